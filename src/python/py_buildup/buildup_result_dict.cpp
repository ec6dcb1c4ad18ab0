// BuildupResult to and from its plain dict form, and the float check on every dict that enters it.
#include <utility>

#include "python/frame/pending_error.hpp"
#include "python/py_buildup/buildup_result_value.hpp"

namespace tessaro::py {

namespace {

// Builds a TypeError such as "BuildupResult.pk value at key 'x' must be float, got str". A failing
// repr or a missing type name is replaced by a placeholder unless clear_unless_severe keeps the
// error. Always returns false, so callers can return its result directly.
bool float_value_error(const char* field, PyObject* key, PyObject* value) {
  PyRef key_text = PyRef::steal(PyObject_Repr(key));
  if (!key_text) {
    if (!clear_unless_severe()) return false;
    key_text = PyRef::steal(PyUnicode_FromString("<unrepr>"));
    if (!key_text) return false;
  }
  PyRef type_text = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
  if (!type_text || !PyUnicode_Check(type_text.get())) {
    if (!clear_unless_severe()) return false;
    type_text = PyRef::steal(PyUnicode_FromString("<unknown>"));
    if (!type_text) return false;
  }
  PyRef message = PyRef::steal(PyUnicode_FromFormat("BuildupResult.%s value at key %U must be float, got %U", field,
                                                    key_text.get(), type_text.get()));
  // If the message could not be built, its own error is already set.
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
  return false;
}

// d[key] as a new reference; null when absent (no error set) or on error (error set).
PyRef dict_item(PyObject* d, const char* key) {
  PyRef key_obj = PyRef::steal(PyUnicode_FromString(key));
  if (!key_obj) return PyRef();
  // The borrowed item becomes an owned reference, and stays null when the key is missing.
  return PyRef::borrow(PyDict_GetItemWithError(d, key_obj.get()));
}

// d[key] as a float when present; `present` tells whether it was.
bool optional_float(PyObject* d, const char* key, bool& present, double& out) {
  PyRef key_obj = PyRef::steal(PyUnicode_FromString(key));
  return key_obj && lookup_float(d, key_obj.get(), present, out);
}

}  // namespace

// A missing key gives present false with a true result; false means an error is set, from the
// lookup or from to_double.
bool lookup_float(PyObject* dict, PyObject* key, bool& present, double& out) {
  PyRef item = PyRef::borrow(PyDict_GetItemWithError(dict, key));
  present = static_cast<bool>(item);
  if (!item) return !PyErr_Occurred();
  return to_double(item.get(), out);
}

// Every value must convert to a float. Only a pending conversion failure is replaced with a
// TypeError naming the field and key; any other error is left as it is.
bool check_float_dict(const char* field, PyObject* dict) {
  return for_each_float(
      dict, [](PyObject*, double) { return true; },
      [&](PyObject* key, PyObject* value) {
        if (!conversion_failure_pending()) return false;
        PyErr_Clear();
        return float_value_error(field, key, value);
      });
}

// A cleared result raises RuntimeError. The four inner dicts are inserted by reference, and the
// two numbers as new floats.
PyObject* buildup_result_to_dict(const BuildupResultValue& v) {
  if (!buildup_result_live(v)) return nullptr;
  PyRef out = PyRef::steal(PyDict_New());
  if (!out) return nullptr;
  const std::pair<const char*, PyObject*> dicts[] = {
      {"mc", v.mc.get()}, {"mc_std_dev", v.mc_std_dev.get()}, {"pk", v.pk.get()}, {"buildup", v.buildup.get()}};
  for (const auto& [name, dict] : dicts) {
    if (PyDict_SetItemString(out.get(), name, dict) < 0) return nullptr;
  }
  const std::pair<const char*, double> numbers[] = {{"optical_thickness", v.optical_thickness},
                                                    {"source_strength", v.source_strength}};
  for (const auto& [name, x] : numbers) {
    PyRef number = PyRef::steal(PyFloat_FromDouble(x));
    if (!number || PyDict_SetItemString(out.get(), name, number.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* buildup_result_from_dict(PyObject* d) {
  static constexpr const char* kFields[] = {"mc", "mc_std_dev", "pk", "buildup"};

  // Only checks that at least one of the four keys exists; {"optical_thickness": 1.0} alone is
  // rejected.
  bool any = false;
  for (const char* name : kFields) {
    PyRef key = PyRef::steal(PyUnicode_FromString(name));
    if (!key) return nullptr;
    const int has = PyDict_Contains(d, key.get());
    if (has < 0) return nullptr;
    if (has) {
      any = true;
      break;
    }
  }
  if (!any) {
    PyErr_SetString(PyExc_ValueError,
                    "BuildupResult.from_dict: dict missing all of 'mc', 'mc_std_dev', 'pk', 'buildup' - looks "
                    "like a malformed or wrong-shape payload.");
    return nullptr;
  }

  BuildupResultValue value;
  bool present = false;
  // Missing numbers keep the defaults of BuildupResultValue; present is filled in but not used.
  if (!optional_float(d, "optical_thickness", present, value.optical_thickness)) return nullptr;
  if (!optional_float(d, "source_strength", present, value.source_strength)) return nullptr;

  PyRef* slots[] = {&value.mc, &value.mc_std_dev, &value.pk, &value.buildup};
  for (int i = 0; i < 4; ++i) {
    PyRef item = dict_item(d, kFields[i]);
    // A present field must be a dict and is kept as the same object; an absent field becomes a new
    // empty dict.
    if (item) {
      if (!check_dict(item.get())) return nullptr;
      *slots[i] = std::move(item);
    } else {
      if (PyErr_Occurred()) return nullptr;
      *slots[i] = PyRef::steal(PyDict_New());
      if (!*slots[i]) return nullptr;
    }
  }
  // All four dicts are checked to be dicts before any float check, so a non-dict field is reported
  // ahead of a bad value.
  for (int i = 0; i < 4; ++i) {
    if (!check_float_dict(kFields[i], slots[i]->get())) return nullptr;
  }
  // The new instance shares the dicts taken from d rather than copies.
  return new_instance(std::move(value));
}

}  // namespace tessaro::py
