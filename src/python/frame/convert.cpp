/*
 * Converts Python objects to C++ values and back, and shapes the exceptions raised on failure.
 * Each converter sets a Python exception and returns false, or nullptr, when it fails. arg then
 * prefixes a TypeError with the argument's name, keeping its cause. extract_energy_spec first
 * tries a single number, then a sequence of (energy, weight) pairs, and replaces an ordinary
 * conversion failure with the caller's message.
 */
#include "python/frame/convert.hpp"

#include "python/frame/pending_error.hpp"

namespace tessaro::py {

std::string type_name(PyObject* obj) {
  // __qualname__ gives the nested class name; tp_name is the fallback when it is missing or not a
  // str.
  PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    if (const char* s = PyUnicode_AsUTF8(name.get())) return s;
  }
  clear_unless_severe();
  return Py_TYPE(obj)->tp_name;
}

bool conversion_error(PyObject* obj, const char* target) {
  std::string text = "'";
  text += type_name(obj);
  if (PyErr_Occurred()) return false;  // interrupted while reading the name
  text += "' object cannot be converted to '";
  text += target;
  text += '\'';
  raise(PyExc_TypeError, text);
  return false;
}

bool arg(const char* name, bool ok) {
  // Only a TypeError is rewritten; success and any other exception pass through unchanged.
  if (ok || !PyErr_ExceptionMatches(PyExc_TypeError)) return ok;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalising makes the value an exception instance whose text and cause can be read.
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef t = PyRef::steal(type), v = PyRef::steal(value), tb = PyRef::steal(traceback);
  PyRef text = PyRef::steal(v ? PyObject_Str(v.get()) : PyUnicode_FromString(""));
  if (!text) return false;
  // Example: for name "thickness" and the text "must be real number, not str", the new message is
  // "argument 'thickness': must be real number, not str".
  PyRef prefixed = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!prefixed) return false;
  PyRef remapped = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, prefixed.get()));
  if (!remapped) return false;
  if (v) {
    if (PyObject* cause = PyException_GetCause(v.get())) PyException_SetCause(remapped.get(), cause);  // steals
  }
  PyErr_SetObject(PyExc_TypeError, remapped.get());
  return false;
}

bool to_double(PyObject* obj, double& out) {
  // The exact-float path skips the call; subclasses and other objects go through PyFloat_AsDouble,
  // which may call their conversion methods.
  if (PyFloat_CheckExact(obj)) {
    out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  const double v = PyFloat_AsDouble(obj);
  // -1.0 is a valid value, so it is a failure only when an exception is pending.
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool to_bool(PyObject* obj, bool& out) {
  // Only True and False are accepted; ints such as 0 or 1 are refused.
  if (!PyBool_Check(obj)) return conversion_error(obj, "PyBool");
  out = obj == Py_True;
  return true;
}

bool to_string(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) return conversion_error(obj, "PyString");
  Py_ssize_t len = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
  if (!s) return false;
  out.assign(s, static_cast<std::size_t>(len));
  return true;
}

bool check_dict(PyObject* obj) { return PyDict_Check(obj) ? true : conversion_error(obj, "PyDict"); }
bool check_list(PyObject* obj) { return PyList_Check(obj) ? true : conversion_error(obj, "PyList"); }

bool begin_sequence(PyObject* obj, PyRef& iterator) {
  // A str is a sequence, but it is refused so that its characters are never read as elements.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return false;
  }
  if (!PySequence_Check(obj)) return conversion_error(obj, "Sequence");
  iterator = PyRef::steal(PyObject_GetIter(obj));
  return static_cast<bool>(iterator);
}

std::size_t exact_length(PyObject* obj) {
  if (PyList_CheckExact(obj)) return static_cast<std::size_t>(PyList_GET_SIZE(obj));
  if (PyTuple_CheckExact(obj)) return static_cast<std::size_t>(PyTuple_GET_SIZE(obj));
  // Any other type, including subclasses of list or tuple, gives 0.
  return 0;
}

bool to_double_vector(PyObject* obj, std::vector<double>& out) { return to_vector(obj, out, to_double); }

bool extract_energy_spec(PyObject* obj, const char* message, EnergySpec& out) {
  // An ordinary failure becomes the caller's message; an interrupt or the like passes unchanged.
  auto refuse = [&] {
    if (PyErr_Occurred()) {
      if (!conversion_failure_pending()) return false;
      PyErr_Clear();
    }
    PyErr_SetString(PyExc_TypeError, message);
    return false;
  };
  double mono = 0.0;
  if (to_double(obj, mono)) {
    out = EnergySpec::mono(mono);
    return true;
  }
  // An exception that is not a conversion failure, such as an interrupt, is passed on as it is.
  if (!conversion_failure_pending()) return false;
  PyErr_Clear();
  if (PyUnicode_Check(obj)) return refuse();
  std::vector<EnergyLine> lines;
  const bool ok = to_vector(obj, lines, [](PyObject* item, EnergyLine& line) {
    // Each item must be exactly an (energy, weight) pair, e.g. [(1e6, 0.4), (2e6, 0.6)].
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
      PyErr_SetString(PyExc_TypeError, "expected a 2-tuple");
      return false;
    }
    return to_double(PyTuple_GET_ITEM(item, 0), line.energy_ev) && to_double(PyTuple_GET_ITEM(item, 1), line.weight);
  });
  if (!ok) return refuse();
  out = EnergySpec::spectrum(std::move(lines));
  return true;
}

PyObject* to_py_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_py_list(std::span<const double> values) {
  return build_list(values.size(), [&](std::size_t i) { return PyFloat_FromDouble(values[i]); });
}

PyObject* to_py_float(const Result<double>& r) {
  if (!r) return raise_kernel_error(r.error());
  return PyFloat_FromDouble(*r);
}

PyObject* raise_kernel_error(const KernelError& error) { return raise(PyExc_ValueError, message(error)); }

PyObject* raise(PyObject* type, const std::string& text) {
  // Sized, so that text carrying a NUL character (a caller's geometry or key) is kept whole.
  PyRef value = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // If decoding itself fails, its own exception is left set; nullptr is returned either way.
  if (value) PyErr_SetObject(type, value.get());
  return nullptr;
}

}  // namespace tessaro::py
