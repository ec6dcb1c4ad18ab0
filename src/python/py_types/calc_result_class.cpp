/*
 * Exposes CalcResult to Python as read-only attributes plus a scale method and a repr. The float
 * fields share get_float_member through the get_float alias, and the optional dose maps to None
 * when empty. scale sees the receiver only as const and builds a new instance from the kernel's
 * scale result.
 */
#include "python/py_types/calc_result_class.hpp"

#include <string>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

template <double CalcResult::*Field>
constexpr getter get_float = &get_float_member<CalcResult, Field>;

PyObject* get_dose(PyObject* self, void*) {
  return guard_call([&]() -> PyObject* {
    return with_shared<CalcResult>(self, [](const CalcResult& r) -> PyObject* {
      // An empty optional returns None rather than 0.0, so "no dose conversion" stays distinct
      // from a zero dose.
      if (!r.dose) Py_RETURN_NONE;
      return PyFloat_FromDouble(*r.dose);
    });
  });
}

PyObject* scale_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"strength"};
    static const Signature sig{"CalcResult.scale", params, 1, 1};
    PyObject* bound[1];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    // Binding happens before the instance is read. strength is converted inside the callback, and
    // a strength the kernel scale refuses through its Result is raised as a kernel error.
    return with_shared<CalcResult>(self, [&](const CalcResult& r) -> PyObject* {
      double strength = 0.0;
      if (!arg("strength", to_double(bound[0], strength))) return nullptr;
      Result<CalcResult> scaled = scale(r, strength);
      if (!scaled) return raise_kernel_error(scaled.error());
      return new_instance(std::move(*scaled));
    });
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<CalcResult>(self, [](const CalcResult& r) -> PyObject* {
      std::string text = "CalcResult(flux=" + format_sci3(r.flux);
      // The dose segment appears only when present. Without it the text reads CalcResult(flux=...,
      // transmission=..., source_strength=...), each value formatted by format_sci3.
      if (r.dose) text += ", dose=" + format_sci3(*r.dose);
      text += ", transmission=" + format_sci3(r.transmission_fraction) +
              ", source_strength=" + format_sci3(r.source_strength) + ")";
      return to_py_str(text);
    });
  });
}

// Every setter slot is null, so all seven attributes are read-only from Python.
PyGetSetDef getset[] = {
    {"flux", get_float<&CalcResult::flux>, nullptr,
     "Flux at the outer surface (geometry \u00d7 transmission \u00d7 B). Per source\nparticle when "
     "`source_strength == 1.0`; otherwise scaled by that\nstrength.",
     nullptr},
    {"dose", &get_dose, nullptr,
     "Dose at the outer surface (None if dose conversion was not applied).\nPer source particle when "
     "`source_strength == 1.0`; otherwise scaled\nby that strength. The unit follows the unit of the strength "
     "supplied:\nparticles/sec gives Sv/s, particles/hr gives Sv/hr, particles/shot\ngives Sv/shot.",
     nullptr},
    {"optical_thickness", get_float<&CalcResult::optical_thickness>, nullptr,
     "Total optical thickness (sum of \u03a3_r,i \u00d7 t_i).", nullptr},
    {"transmission_fraction", get_float<&CalcResult::transmission_fraction>, nullptr,
     "Transmission fraction exp(-optical_thickness).", nullptr},
    {"buildup_factor", get_float<&CalcResult::buildup_factor>, nullptr, "Build-up factor applied.", nullptr},
    {"total_distance_cm", get_float<&CalcResult::total_distance_cm>, nullptr,
     "Total distance from source to outer surface (cm).", nullptr},
    {"source_strength", get_float<&CalcResult::source_strength>, nullptr,
     "Source strength baked into `flux` and `dose`. 1.0 means per source\nparticle (unscaled).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Unlike the factory classes this method has no METH_STATIC, so self is the instance; "$self" in
// the text signature marks that bound parameter.
PyMethodDef methods[] = {
    {"scale", method_cast(&scale_method), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, strength)\n--\n\nScale the per-source-particle flux and dose by an absolute source\nstrength. "
     "Returns a new CalcResult; the original is unchanged. Calling\n`.scale()` again replaces the previous "
     "strength rather than compounding."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<CalcResult>) {
  ClassInfo info{"CalcResult"};
  info.doc = "Result of a flux or dose calculation.";
  info.getset = getset;
  info.methods = methods;
  info.repr = &repr;
  return info;
}

PyTypeObject* calc_result_class() { return class_type<CalcResult>(); }

}  // namespace tessaro::py
