// Converters from Python objects to plain values. Each returns false with a Python exception set.
// Wrap a converter call in `arg(name, ...)` to add the "argument '{name}': " prefix to a TypeError.
// Also the few builders of Python objects from plain values that many classes and functions share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "energy_spec.hpp"
#include "python/frame/interrupt.hpp"
#include "python/frame/pyref.hpp"
#include "result.hpp"

namespace tessaro::py {

// The `__qualname__` of the object's type, as shown in conversion messages.
std::string type_name(PyObject* obj);

// Sets TypeError "'{type}' object cannot be converted to '{target}'"; returns false. An interrupt met
// while reading the type's name is left pending instead.
bool conversion_error(PyObject* obj, const char* target);

// Adds the "argument '{name}': " prefix when a TypeError is set; passes `ok` through.
bool arg(const char* name, bool ok);

bool to_double(PyObject* obj, double& out);      // float(), including __float__ and __index__
bool to_bool(PyObject* obj, bool& out);          // a bool instance only ("PyBool")
bool to_string(PyObject* obj, std::string& out); // a str instance ("PyString")
bool check_dict(PyObject* obj);                  // a dict instance ("PyDict")
bool check_list(PyObject* obj);                  // a list instance ("PyList")

// Any sequence but str ("Can't extract `str` to `Vec`", else "Sequence"), each item converted by `item`.
// The result holds what iterating the sequence yields, whatever its __len__ claims.
template <class T, class F>
bool to_vector(PyObject* obj, std::vector<T>& out, F item);
bool to_double_vector(PyObject* obj, std::vector<double>& out);

// Mono for a float-convertible object, else a sequence (not str) of 2-tuples of floats; any failure is
// replaced by TypeError(message).
bool extract_energy_spec(PyObject* obj, const char* message, EnergySpec& out);

// Raises the error as ValueError carrying its message; returns nullptr (or false / -1 via the variants).
PyObject* raise_kernel_error(const KernelError& error);

// Sets `type` with the message; returns nullptr.
PyObject* raise(PyObject* type, const std::string& message);

// Plain values to new Python objects; null with an exception set on failure.
PyObject* to_py_str(std::string_view text);            // str of UTF-8 text, embedded NULs kept
PyObject* to_py_list(std::span<const double> values);  // list of floats
PyObject* to_py_float(const Result<double>& r);        // float, or the error raised (raise_kernel_error)

// A list of `size` items; item(i) returns item i as a new reference, or null with an exception set.
template <class F>
PyObject* build_list(std::size_t size, F item) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(size)));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < size; ++i) {
    PyObject* value = item(i);
    if (!value) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), value);  // steals
  }
  return list.release();
}

// Begins an iteration over any sequence but str; see to_vector.
bool begin_sequence(PyObject* obj, PyRef& iterator);

// The item count of an exact list or tuple, which the interpreter itself keeps; 0 for any other
// sequence, whose __len__ is the caller's code and may claim any number (or fail). Only a reservation
// hint: the conversion holds what the iteration yields.
std::size_t exact_length(PyObject* obj);

inline constexpr std::size_t kReserveLimit = 1024;  // items reserved up front at most

template <class T, class F>
bool to_vector(PyObject* obj, std::vector<T>& out, F item) {
  PyRef it;
  if (!begin_sequence(obj, it)) return false;
  std::vector<T> values;
  values.reserve(std::min(exact_length(obj), kReserveLimit));
  Cancel cancel = signal_cancel();
  while (PyRef next = PyRef::steal(PyIter_Next(it.get()))) {
    T v{};
    if (!item(next.get(), v)) return false;
    values.push_back(std::move(v));
    // A sequence of billions of items (a range, say) takes long to read: let an interrupt stop it.
    if (stop_requested(cancel)) return false;
  }
  if (PyErr_Occurred()) return false;
  out = std::move(values);
  return true;
}

}  // namespace tessaro::py
