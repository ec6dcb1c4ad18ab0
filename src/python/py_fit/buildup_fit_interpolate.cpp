// BuildupFit.interpolate: picks the quantity, reads the axis keywords, warns about extrapolation and
// returns an InterpolationResult.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/extrapolation.hpp"
#include "fit/predict.hpp"
#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/py_buildup/interpolation_result.hpp"
#include "python/py_fit/buildup_fit.hpp"

namespace tessaro::py {

namespace {

using Value = BuildupFitValue;

// The quantity to predict: the given one if the fit has it, else the fit's only one.
bool choose_quantity(const fit::FitCore& core, const std::optional<std::string>& given, std::string& out) {
  // With no quantity given, the fit's default quantity is used when it has one. Otherwise a
  // ValueError lists the choices.
  if (!given) {
    if (!core.default_quantity) {
      raise(PyExc_ValueError,
            "Fit has multiple quantities " + quote_name_list(core.quantities) + "; pass quantity= to disambiguate.");
      return false;
    }
    out = *core.default_quantity;
    return true;
  }
  out = *given;
  // A given name must match one of the fit's quantities exactly; no case folding or trimming is
  // done.
  if (std::find(core.quantities.begin(), core.quantities.end(), out) != core.quantities.end()) return true;
  raise(PyExc_ValueError,
        "Quantity '" + out + "' not available. Available: " + quote_name_list(core.quantities));
  return false;
}

// The axis keywords, which must name exactly the fit's axes, as a point in axis-name order.
bool read_point(const fit::FitCore& core, PyObject* kwargs, std::vector<double>& x) {
  // A call with no axis keywords at all fails here, before any sorting or conversion.
  if (!kwargs || PyDict_GET_SIZE(kwargs) == 0) {
    raise(PyExc_ValueError, "Expected axes " + quote_name_list(core.axis_names) + ", got none");
    return false;
  }
  struct Entry {
    std::string name;
    PyRef value;
  };
  std::vector<Entry> entries;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // Values are held while all the names are read, so code run by a later conversion cannot free
  // them.
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    Entry e;
    if (!to_string(key, e.name)) return false;
    e.value = PyRef::borrow(value);
    entries.push_back(std::move(e));
  }
  // Sorting by name bytes puts the coordinates in the fit's axis order. For example, t2=3, t1=1
  // gives names [t1, t2] and x = [1, 3]. A missing, extra or misspelled axis makes the lists
  // differ, so it fails before any value is converted.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  if (names != core.axis_names) {
    raise(PyExc_ValueError,
          "Expected axes " + quote_name_list(core.axis_names) + ", got " + quote_name_list(names));
    return false;
  }
  x.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (!arg(entries[k].name.c_str(), to_double(entries[k].value.get(), x[k]))) return false;
  return true;
}

// Writes one clause per axis outside its range, with the value and the simulated bounds. Two such
// axes give two clauses joined by "; " inside a single message.
std::string warning_text(const fit::FitCore& core, const std::vector<fit::Extrapolation>& outside) {
  std::string joined;
  for (const fit::Extrapolation& e : outside) {
    if (!joined.empty()) joined += "; ";
    joined += core.axis_names[e.axis] + "=" + format_float(e.value) + " is outside simulated range [" +
              format_float(e.min) + ", " + format_float(e.max) + "]";
  }
  return "Extrapolating: " + joined + ". Build-up factor may be inaccurate.";
}

// warnings.warn(message, UserWarning); an exception it raises (a filter set to "error") is kept.
bool issue_warning(const std::string& message) {
  // warnings.warn is looked up on every call, and so is UserWarning from builtins. If a filter
  // turns the warning into an exception, false is returned with that exception set.
  PyRef warnings = PyRef::steal(PyImport_ImportModule("warnings"));
  if (!warnings) return false;
  PyRef warn = PyRef::steal(PyObject_GetAttrString(warnings.get(), "warn"));
  if (!warn) return false;
  PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
  if (!builtins) return false;
  PyRef category = PyRef::steal(PyObject_GetAttrString(builtins.get(), "UserWarning"));
  if (!category) return false;
  PyRef text = PyRef::steal(to_py_str(message));
  if (!text) return false;
  PyRef done = PyRef::steal(PyObject_CallFunctionObjArgs(warn.get(), text.get(), category.get(), nullptr));
  return static_cast<bool>(done);
}

// {axis name: (value, min, max)} for each axis outside its range.
PyRef extrapolated_axes(const fit::FitCore& core, const std::vector<fit::Extrapolation>& outside) {
  // An empty dict when no axis lies outside its range.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return dict;
  for (const fit::Extrapolation& e : outside) {
    const std::string& name = core.axis_names[e.axis];
    PyRef key = PyRef::steal(to_py_str(name));
    if (!key) return PyRef();
    PyRef entry = PyRef::steal(Py_BuildValue("(ddd)", e.value, e.min, e.max));
    if (!entry || PyDict_SetItem(dict.get(), key.get(), entry.get()) < 0) return PyRef();
  }
  return dict;
}

}  // namespace

PyObject* buildup_fit_interpolate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"quantity", "warn"};
    static const Signature sig{"BuildupFit.interpolate", params, 2, 0, true};
    PyObject* a[2];
    PyRef kwargs;
    if (!bind_arguments(sig, args, nargs, kwnames, a, &kwargs)) return nullptr;
    // Arguments are converted after the receiver is held, like the other methods that use shared
    // access.
    return with_shared<Value>(self, [&](const Value& v) -> PyObject* {
      std::optional<std::string> quantity_arg;
      if (!is_absent(a[0]) && !arg("quantity", to_string(a[0], quantity_arg.emplace()))) return nullptr;
      bool warn = true;
      if (a[1] && !arg("warn", to_bool(a[1], warn))) return nullptr;
      const fit::FitCore& core = v.core;
      std::string quantity;
      if (!choose_quantity(core, quantity_arg, quantity)) return nullptr;
      std::vector<double> x;
      if (!read_point(core, kwargs.get(), x)) return nullptr;
      const std::vector<fit::Extrapolation> outside = fit::find_extrapolations(core.axis_ranges, x);
      // The warning comes before the prediction, so a warning turned into an error aborts the call
      // with no result. With warn=False, the flag and the axes dict are still filled in.
      if (!outside.empty() && warn && !issue_warning(warning_text(core, outside))) return nullptr;
      const std::optional<double> value = fit::predict(core, quantity, x);
      // An empty prediction is reported as a ValueError naming the quantity.
      if (!value) return raise(PyExc_ValueError, "Quantity '" + quantity + "' not in fits");
      PyRef axes = extrapolated_axes(core, outside);
      if (!axes) return nullptr;
      // On this path sigma is NaN on every call, because no uncertainty is computed for a
      // prediction.
      return new_interpolation_result(*value, NAN, !outside.empty(), std::move(axes));
    });
  });
}

}  // namespace tessaro::py
