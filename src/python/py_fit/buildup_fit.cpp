// The BuildupFit class: docstrings, read-only views and repr.
#include "python/py_fit/buildup_fit.hpp"

#include <string>

#include "format.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Value = BuildupFitValue;

// In the standard CPython docstring form, the text before the "--" line becomes the class's text
// signature, and the rest becomes the help text.
constexpr const char kClassDoc[] =
    "BuildupFit(points, results)\n--\n\n"
    "Analytical-form fit of build-up factor across a set of MC points.\n\n"
    "Supports 1D (single layer thickness) and multi-D (multi-layer\n"
    "thicknesses) inputs. Form is selected automatically based on\n"
    "dimensionality: Shin-Ishii double-exponential in 1D, thin-plate-spline\n"
    "RBF in multi-D.\n\n"
    "Per-point Monte Carlo statistical uncertainties are pulled from each\n"
    "`BuildupResult.mc_std_dev[quantity] / pk[quantity]` and used as\n"
    "weights in the Shin-Ishii weighted-least-squares fit (low-sigma\n"
    "points pull harder). The thin-plate-spline RBF used for multi-D\n"
    "inputs is currently exact-on-training and does not use the weights.";

// "$self" marks the bound receiver in the text signature, so inspect shows only quantity, warn and
// **kwargs.
constexpr const char kInterpolateDoc[] =
    "interpolate($self, quantity=None, warn=True, **kwargs)\n--\n\n"
    "Predict the build-up factor at the query point.\n\n"
    "`quantity` selects which fit to use; required if multiple quantities\n"
    "are available. Axis names must match those given at construction\n"
    "(passed as keyword arguments).";

// Builds a fresh list on each call, so changes the caller makes to it never reach the fit.
PyObject* string_list(const std::vector<std::string>& items) {
  return build_list(items.size(), [&](std::size_t i) { return to_py_str(items[i]); });
}

PyObject* get_axis_names(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Value>(self, [](const Value& v) { return string_list(v.core.axis_names); }); });
}

PyObject* get_available_quantities(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Value>(self, [](const Value& v) { return string_list(v.core.quantities); }); });
}

// Returns a new dict on each read, mapping each axis name to a (min, max) tuple. It pairs
// axis_names[k] with axis_ranges[k], so both vectors must have the same length and order.
PyObject* get_axis_ranges(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Value>(self, [](const Value& v) -> PyObject* {
      PyRef dict = PyRef::steal(PyDict_New());
      if (!dict) return nullptr;
      for (std::size_t k = 0; k < v.core.axis_names.size(); ++k) {
        PyRef name = PyRef::steal(to_py_str(v.core.axis_names[k]));
        if (!name) return nullptr;
        const fit::AxisRange& r = v.core.axis_ranges[k];
        PyRef range = PyRef::steal(Py_BuildValue("(dd)", r.min, r.max));
        if (!range || PyDict_SetItem(dict.get(), name.get(), range.get()) < 0) return nullptr;
      }
      // Hands the only reference to the caller, so the dict is not freed when `dict` goes out of
      // scope.
      return dict.release();
    });
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&] {
    return with_shared<Value>(self, [](const Value& v) {
      return to_py_str("BuildupFit(axes=" + quote_name_list(v.core.axis_names) +
                  ", n_points=" + std::to_string(v.core.n_points) +
                  ", quantities=" + quote_name_list(v.core.quantities) + ")");
    });
  });
}

}  // namespace

// The arrays are static because the type keeps pointers to them for as long as it exists. None of
// the getset entries has a setter, so assigning to these attributes raises AttributeError.
ClassInfo class_info(Tag<BuildupFitValue>) {
  static PyGetSetDef getset[] = {
      {"axis_names", get_axis_names, nullptr, nullptr, nullptr},
      {"available_quantities", get_available_quantities, nullptr, nullptr, nullptr},
      {"axis_ranges", get_axis_ranges, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // METH_FASTCALL | METH_KEYWORDS is the calling convention that matches the args/nargs/kwnames
  // signature of buildup_fit_interpolate.
  static PyMethodDef methods[] = {
      {"interpolate", method_cast(&buildup_fit_interpolate), METH_FASTCALL | METH_KEYWORDS, kInterpolateDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  ClassInfo info;
  info.name = "BuildupFit";
  info.doc = kClassDoc;
  info.getset = getset;
  info.methods = methods;
  // All the fitting happens in the constructor. Every accessor here reads under shared access
  // only.
  info.constructor = buildup_fit_new;
  info.repr = repr;
  return info;
}

PyTypeObject* buildup_fit_class() { return class_type<BuildupFitValue>(); }

}  // namespace tessaro::py
