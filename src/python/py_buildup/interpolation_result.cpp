// InterpolationResult: value, sigma, extrapolation flag and the live dict of extrapolated axes.
#include "python/py_buildup/interpolation_result.hpp"

#include <utility>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Value = InterpolationResultValue;

// Value and sigma are required and pass through to_double. The flag is converted only when it is
// given. When no axes dict is passed, each instance gets its own new empty dict, so two instances
// never share a default. A dict that is passed is kept as the same object, so later changes made
// through the caller's reference show up on the instance.
PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"value", "sigma", "is_extrapolated", "extrapolated_axes"};
    static const Signature sig{"InterpolationResult.__new__", params, 4, 2};
    PyObject* a[4];
    if (!bind_tuple_arguments(sig, args, kwargs, a)) return nullptr;
    double value = 0.0, sigma = 0.0;
    bool extrapolated = false;
    if (!arg("value", to_double(a[0], value)) || !arg("sigma", to_double(a[1], sigma))) return nullptr;
    if (a[2] && !arg("is_extrapolated", to_bool(a[2], extrapolated))) return nullptr;
    PyRef axes;
    if (is_absent(a[3])) {
      axes = PyRef::steal(PyDict_New());
      if (!axes) return nullptr;
    } else {
      if (!arg("extrapolated_axes", check_dict(a[3]))) return nullptr;
      // Borrowing adds a reference without copying, which keeps the attribute live as the header
      // promises.
      axes = PyRef::borrow(a[3]);
    }
    return new_interpolation_result(value, sigma, extrapolated, std::move(axes));
  });
}

// Only the two numbers and the flag are printed; the axes dict is left out. The flag appears in
// lowercase, as true or false.
PyObject* repr(PyObject* self) {
  return guard_call([&] {
    return with_shared<Value>(self, [](const Value& v) {
      const std::string text = "InterpolationResult(value=" + format_float(v.value) + ", sigma=" +
                               format_float(v.sigma) + ", is_extrapolated=" + (v.is_extrapolated ? "true" : "false") +
                               ")";
      return to_py_str(text);
    });
  });
}

// Getters and setters: a double member, the flag, and the dict. Setters report conversion failures
// without an argument prefix, like the other writable classes.
template <double Value::*Member>
constexpr getter get_double = &get_float_member<Value, Member>;

// The value is converted inside exclusive access. If to_double fails, the setter returns -1 with
// its error set and the member keeps its old value.
template <double Value::*Member>
int set_double(PyObject* self, PyObject* value, void*) {
  return guard_call([&] {
    return with_exclusive<Value>(self, value, [&](Value& v) {
      double d = 0.0;
      if (!to_double(value, d)) return -1;
      v.*Member = d;
      return 0;
    });
  });
}

PyObject* get_extrapolated(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Value>(self, [](const Value& v) { return PyBool_FromLong(v.is_extrapolated); }); });
}

int set_extrapolated(PyObject* self, PyObject* value, void*) {
  return guard_call([&] {
    return with_exclusive<Value>(self, value, [&](Value& v) {
      bool b = false;
      if (!to_bool(value, b)) return -1;
      v.is_extrapolated = b;
      return 0;
    });
  });
}

// Returns a new reference to the stored dict itself, so mutating the result mutates the instance.
// It gives None only after the garbage collector's clear hook has emptied the member.
PyObject* get_axes(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Value>(self, [](const Value& v) {
      PyObject* axes = v.extrapolated_axes ? v.extrapolated_axes.get() : Py_None;
      Py_INCREF(axes);
      return axes;
    });
  });
}

int set_axes(PyObject* self, PyObject* value, void*) {
  return guard_call([&] {
    PyRef replaced;  // dropped after the access has ended, as dropping it may run Python code
    return with_exclusive<Value>(self, value, [&](Value& v) {
      // The check comes before the exchange, so a rejected value leaves the current dict in place.
      if (!check_dict(value)) return -1;
      replaced = std::exchange(v.extrapolated_axes, PyRef::borrow(value));
      return 0;
    });
  });
}

// All four attributes have setters. The dict setter accepts only dicts, so None cannot be
// assigned, though the getter can return None.
PyGetSetDef getset[] = {
    {"value", get_double<&Value::value>, set_double<&Value::value>, nullptr, nullptr},
    {"sigma", get_double<&Value::sigma>, set_double<&Value::sigma>, nullptr, nullptr},
    {"is_extrapolated", get_extrapolated, set_extrapolated, nullptr, nullptr},
    {"extrapolated_axes", get_axes, set_axes, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<InterpolationResultValue>) {
  ClassInfo info{"InterpolationResult"};
  info.doc =
      "InterpolationResult(value, sigma, is_extrapolated=False, extrapolated_axes=None)\n--\n\n"
      "Result of a BuildupTable interpolation query.";
  info.getset = getset;
  info.constructor = construct;
  info.repr = repr;
  // Reporting and clearing the axes dict lets the cycle collector free an instance whose dict
  // refers back to it.
  info.traverse = &traverse_refs<Value, &Value::extrapolated_axes>;
  info.clear = &clear_refs<Value, &Value::extrapolated_axes>;
  return info;
}

PyTypeObject* interpolation_result_class() { return class_type<InterpolationResultValue>(); }

PyObject* new_interpolation_result(double value, double sigma, bool is_extrapolated, PyRef axes) {
  return new_instance(InterpolationResultValue{value, sigma, is_extrapolated, std::move(axes)});
}

// The shared access covers only the read. If access is refused, this returns false and leaves
// `out` untouched.
bool interpolation_result_value(PyObject* obj, double& out) {
  SharedAccess guard(access_of<InterpolationResultValue>(obj));
  if (!guard.ok()) return false;
  out = value_of<InterpolationResultValue>(obj).value;
  return true;
}

}  // namespace tessaro::py
