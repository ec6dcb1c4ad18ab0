// BuildupResult.scale and BuildupResult.synthesize_dose_totals.
#include <cmath>
#include <string>
#include <utility>

#include "geometry.hpp"
#include "kernel_error.hpp"
#include "point_kernel/source_strength.hpp"
#include "positive_finite.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/py_buildup/buildup_result_value.hpp"

namespace tessaro::py {

namespace {

using Value = BuildupResultValue;

bool set_float(PyObject* dict, PyObject* key, double x) {
  PyRef number = PyRef::steal(PyFloat_FromDouble(x));
  return number && PyDict_SetItem(dict, key, number.get()) == 0;
}

// A new dict with the same keys in the same order, each value as float(value) * factor.
PyRef scaled_dict(PyObject* dict, double factor) {
  PyRef out = PyRef::steal(PyDict_New());
  if (!out) return out;
  const bool ok = for_each_float(
      dict, [&](PyObject* key, double x) { return set_float(out.get(), key, x * factor); },
      [](PyObject*, PyObject*) { return false; });
  return ok ? std::move(out) : PyRef();
}

PyRef key_text(const char* format, std::string_view geometry) {
  const std::string g(geometry);
  return PyRef::steal(PyUnicode_FromFormat(format, g.c_str()));
}

// The total-dose entries of one geometry. Every value is read before anything is written, so a
// failed conversion leaves this geometry's entries as they were.
bool synthesize_geometry(PyObject* mc, PyObject* mc_std_dev, PyObject* pk, PyObject* buildup,
                         std::string_view geometry) {
  PyRef n = key_text("dose-%s-neutron", geometry);
  PyRef c = key_text("dose-%s-coupled-photon", geometry);
  PyRef t = key_text("dose-%s-total", geometry);
  if (!n || !c || !t) return false;

  const int has_n = PyDict_Contains(mc, n.get());
  if (has_n <= 0) return has_n == 0;
  const int has_c = PyDict_Contains(mc, c.get());
  if (has_c <= 0) return has_c == 0;

  bool present = false;
  double mn = 0.0, mcp = 0.0;
  if (!lookup_float(mc, n.get(), present, mn)) return false;
  if (!present) return true;  // removed by a __float__ meanwhile
  if (!lookup_float(mc, c.get(), present, mcp)) return false;
  if (!present) return true;
  double sn = 0.0, sc = 0.0;
  if (!lookup_float(mc_std_dev, n.get(), present, sn)) return false;
  if (!present) sn = 0.0;
  if (!lookup_float(mc_std_dev, c.get(), present, sc)) return false;
  if (!present) sc = 0.0;
  bool has_pk = false;
  double p = 0.0;
  if (!lookup_float(pk, n.get(), has_pk, p)) return false;

  const double total = mn + mcp;
  if (!set_float(mc, t.get(), total)) return false;
  if (!set_float(mc_std_dev, t.get(), std::sqrt(sn * sn + sc * sc))) return false;
  if (!has_pk) return true;
  if (!set_float(pk, t.get(), p)) return false;
  if (p > 0.0) {
    if (!set_float(buildup, t.get(), total / p)) return false;
    if (!set_float(pk, c.get(), p)) return false;
    if (!set_float(buildup, c.get(), mcp / p)) return false;
  }
  return true;
}

}  // namespace

PyObject* buildup_result_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static constexpr const char* params[] = {"strength"};
    static constexpr Signature sig{"BuildupResult.scale", params, 1, 1};
    PyObject* strength_arg = nullptr;
    if (!bind_arguments(sig, args, nargs, kwnames, &strength_arg)) return nullptr;
    // The receiver is held first: code run by the conversion cannot change it under the call.
    return with_shared<Value>(self, [&](const Value& v) -> PyObject* {
      double strength = 0.0;
      if (!arg("strength", to_double(strength_arg, strength))) return nullptr;
      if (!positive_finite(strength)) return raise_kernel_error(invalid_source_strength(strength));
      if (!buildup_result_live(v)) return nullptr;
      // A stored strength that is not finite and > 0 (only a hand-made dict can carry one) cannot be
      // divided out; refusing it beats returning infinities, NaN or zeros.
      const Result<double> rescale = rescale_factor(strength, v.source_strength);
      if (!rescale) return raise_kernel_error(rescale.error());
      const double factor = *rescale;
      Value scaled;
      scaled.mc = scaled_dict(v.mc.get(), factor);
      if (!scaled.mc) return nullptr;
      scaled.mc_std_dev = scaled_dict(v.mc_std_dev.get(), factor);
      if (!scaled.mc_std_dev) return nullptr;
      scaled.pk = scaled_dict(v.pk.get(), factor);
      if (!scaled.pk) return nullptr;
      scaled.buildup = PyRef::steal(PyDict_Copy(v.buildup.get()));
      if (!scaled.buildup) return nullptr;
      scaled.optical_thickness = v.optical_thickness;
      scaled.source_strength = strength;
      return new_instance(std::move(scaled));
    });
  });
}

PyObject* buildup_result_synthesize_dose_totals(PyObject* self, PyObject*) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Value>(self, [&](const Value& v) -> PyObject* {
      if (!buildup_result_live(v)) return nullptr;
      // The dicts are mutated in place; the stored objects stay in place while Python code runs.
      PyRef mc = PyRef::borrow(v.mc.get());
      PyRef mc_std_dev = PyRef::borrow(v.mc_std_dev.get());
      PyRef pk = PyRef::borrow(v.pk.get());
      PyRef buildup = PyRef::borrow(v.buildup.get());
      for (std::string_view g : kGeometries) {
        if (!synthesize_geometry(mc.get(), mc_std_dev.get(), pk.get(), buildup.get(), g)) return nullptr;
      }
      Py_RETURN_NONE;
    });
  });
}

}  // namespace tessaro::py
