/*
 * Exposes a SecondaryGammaResult to Python as a read-only class. It has five float attributes read
 * straight from the value's fields, a repr showing the three doses and the strength, and a scale
 * method that returns a new instance built by the kernel's scale(). Each entry point runs inside
 * guard_call and reads the value through with_shared. class_info gathers the tables and the repr
 * into the class's ClassInfo, and secondary_gamma_result_class returns the type object that
 * class_type gives for it.
 */
#include "python/py_types/secondary_gamma_result_class.hpp"

#include <string>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// One getter is instantiated per double field from its member pointer, so each getset entry below
// names its field once.
template <double SecondaryGammaResult::*Field>
constexpr getter get_float = &get_float_member<SecondaryGammaResult, Field>;

// The argument is bound by name through the Signature into bound[0] before the value is read, so a
// binding error returns before with_shared is reached.
PyObject* scale_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"strength"};
    static const Signature sig{"SecondaryGammaResult.scale", params, 1, 1};
    PyObject* bound[1];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    return with_shared<SecondaryGammaResult>(self, [&](const SecondaryGammaResult& r) -> PyObject* {
      double strength = 0.0;
      // A strength that does not convert to a float fails here, before the kernel is called; a
      // float that scale() refuses comes back as an error Result instead.
      if (!arg("strength", to_double(bound[0], strength))) return nullptr;
      Result<SecondaryGammaResult> scaled = scale(r, strength);
      if (!scaled) return raise_kernel_error(scaled.error());
      // The scaled value moves into a fresh Python instance, and the instance behind self keeps
      // its own fields.
      return new_instance(std::move(*scaled));
    });
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<SecondaryGammaResult>(self, [](const SecondaryGammaResult& r) -> PyObject* {
      // total_distance_cm is the one attribute left out of the repr.
      const std::string text = "SecondaryGammaResult(neutron=" + format_sci3(r.neutron_dose) +
                               ", gamma=" + format_sci3(r.secondary_photon_dose) +
                               ", total=" + format_sci3(r.total_dose) +
                               ", source_strength=" + format_sci3(r.source_strength) + ")";
      return to_py_str(text);
    });
  });
}

// Every entry has a null setter, so each attribute is read-only; the all-null entry ends the table
// as the C API requires.
PyGetSetDef getset[] = {
    {"neutron_dose", get_float<&SecondaryGammaResult::neutron_dose>, nullptr,
     "Direct (uncollided) neutron dose at the detector. Per source particle\nwhen `source_strength == 1.0`.",
     nullptr},
    {"secondary_photon_dose", get_float<&SecondaryGammaResult::secondary_photon_dose>, nullptr,
     "Secondary gamma dose at the detector. Per source particle when\n`source_strength == 1.0`.", nullptr},
    {"total_dose", get_float<&SecondaryGammaResult::total_dose>, nullptr,
     "Total dose: neutron + secondary gamma. Per source particle when\n`source_strength == 1.0`.", nullptr},
    {"total_distance_cm", get_float<&SecondaryGammaResult::total_distance_cm>, nullptr,
     "Total distance from source to detector (cm).", nullptr},
    {"source_strength", get_float<&SecondaryGammaResult::source_strength>, nullptr,
     "Source strength baked into the dose fields. 1.0 means per source\nparticle (unscaled).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The METH_FASTCALL | METH_KEYWORDS flags match scale_method's argument-array signature, which
// method_cast turns into the pointer type the table stores.
PyMethodDef methods[] = {
    {"scale", method_cast(&scale_method), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, strength)\n--\n\nScale the per-source-particle doses by an absolute source strength.\n"
     "Returns a new SecondaryGammaResult; calling `.scale()` again replaces\nthe previous strength rather "
     "than compounding."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<SecondaryGammaResult>) {
  ClassInfo info{"SecondaryGammaResult"};
  info.doc = "Result of a coupled neutron \u2192 gamma dose calculation.";
  info.getset = getset;
  info.methods = methods;
  info.repr = &repr;
  return info;
}

PyTypeObject* secondary_gamma_result_class() { return class_type<SecondaryGammaResult>(); }

}  // namespace tessaro::py
