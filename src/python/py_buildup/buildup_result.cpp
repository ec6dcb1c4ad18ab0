// BuildupResult: the class object, its constructor, attributes, repr and garbage-collector support,
// and the accessors the calculator and the fit use.
#include "python/py_buildup/buildup_result.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/py_buildup/buildup_result_value.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Value = BuildupResultValue;

// Getters must return an owned reference, so the stored dict gets one more before being handed
// out.
PyObject* new_ref(PyObject* obj) {
  Py_INCREF(obj);
  return obj;
}

// ---- constructor ----

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The signature has no parameters, so binding rejects any positional or keyword argument. If a
  // dict cannot be made, the value's destructor releases the ones already created.
  return guard_call([&]() -> PyObject* {
    static constexpr Signature sig{"BuildupResult.__new__", nullptr, 0, 0};
    PyObject* unused[1] = {nullptr};
    if (!bind_tuple_arguments(sig, args, kwargs, unused)) return nullptr;
    Value value;
    // Each of the four fields gets its own empty dict, so no two results share a mutable dict at
    // construction.
    for (PyRef* field : {&value.mc, &value.mc_std_dev, &value.pk, &value.buildup}) {
      *field = PyRef::steal(PyDict_New());
      if (!*field) return nullptr;
    }
    // Allocates from the passed type rather than class_type, then builds the value and counter in
    // place just as new_instance does. The counter starts at 0, meaning no readers.
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    auto* inst = reinterpret_cast<Instance<Value>*>(obj);
    new (&inst->value) Value(std::move(value));
    new (&inst->access) AccessCounter(0);
    return obj;
  });
}

// ---- attributes ----

struct DictField {
  // Attribute name, also used in float-check error messages.
  const char* name;
  // Which of the four dict members this attribute reads and writes.
  PyRef Value::*member;
};
// These objects live for the whole program, so their addresses can serve as getset closures.
const DictField kMc{"mc", &Value::mc};
const DictField kMcStdDev{"mc_std_dev", &Value::mc_std_dev};
const DictField kPk{"pk", &Value::pk};
const DictField kBuildup{"buildup", &Value::buildup};

// PyGetSetDef takes a non-const void* closure; get_dict and set_dict only read through it.
void* closure(const DictField& field) { return const_cast<DictField*>(&field); }

PyObject* get_dict(PyObject* self, void* field_ptr) {
  return guard_call([&]() -> PyObject* {
    const auto& field = *static_cast<const DictField*>(field_ptr);
    return with_shared<Value>(self, [&](const Value& v) -> PyObject* {
      // After the collector clears an instance its members are null; this raises RuntimeError
      // instead of handing out null.
      if (!buildup_result_live(v)) return nullptr;
      return new_ref((v.*field.member).get());
    });
  });
}

int set_dict(PyObject* self, PyObject* value, void* field_ptr) {
  return guard_call([&]() -> int {
    const auto& field = *static_cast<const DictField*>(field_ptr);
    PyRef replaced;  // dropped after the access has ended, as dropping it may run Python code
    return with_exclusive<Value>(self, value, [&](Value& v) -> int {
      // The new value must be a dict whose values are all floats; on failure the member keeps its
      // old dict.
      if (!check_dict(value) || !check_float_dict(field.name, value)) return -1;
      // The instance takes its own reference to the new dict, and the old reference moves into
      // replaced, which is declared outside the guard.
      replaced = std::exchange(v.*field.member, PyRef::borrow(value));
      return 0;
    });
  });
}

PyObject* get_optical_thickness(PyObject* self, void*) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Value>(self, [](const Value& v) { return PyFloat_FromDouble(v.optical_thickness); });
  });
}

int set_optical_thickness(PyObject* self, PyObject* value, void*) {
  return guard_call([&]() -> int {
    // Deletion is refused with AttributeError by with_exclusive; a value to_double rejects leaves
    // the old thickness in place.
    return with_exclusive<Value>(self, value, [&](Value& v) -> int {
      double x = 0.0;
      if (!to_double(value, x)) return -1;
      v.optical_thickness = x;
      return 0;
    });
  });
}

// No setter is registered, so source_strength is read-only from Python.
PyObject* get_source_strength(PyObject* self, void*) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Value>(self, [](const Value& v) { return PyFloat_FromDouble(v.source_strength); });
  });
}

// ---- methods without a file of their own ----

PyObject* to_dict(PyObject* self, PyObject*) {
  return guard_call([&]() -> PyObject* {
    // Shared access keeps a writer from swapping dicts while they are copied; the inner dicts go
    // into the new dict as they are, not as copies.
    return with_shared<Value>(self, [](const Value& v) { return buildup_result_to_dict(v); });
  });
}

// Static method taking exactly one argument, d, which must be a dict; the work is done by
// buildup_result_from_dict.
PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static constexpr const char* params[] = {"d"};
    static constexpr Signature sig{"BuildupResult.from_dict", params, 1, 1};
    PyObject* d = nullptr;
    if (!bind_arguments(sig, args, nargs, kwnames, &d)) return nullptr;
    if (!arg("d", check_dict(d))) return nullptr;
    return buildup_result_from_dict(d);
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Value>(self, [](const Value& v) -> PyObject* {
      // A cleared instance raises RuntimeError rather than calling repr on null members.
      if (!buildup_result_live(v)) return nullptr;
      PyRef texts[4];
      const PyRef* fields[4] = {&v.mc, &v.mc_std_dev, &v.pk, &v.buildup};
      for (int i = 0; i < 4; ++i) {
        // Each dict's repr is taken first; if any fails, the PyRefs already made are released on
        // return.
        texts[i] = PyRef::steal(PyObject_Repr(fields[i]->get()));
        if (!texts[i]) return nullptr;
      }
      const std::string thickness = format_float(v.optical_thickness);
      const std::string strength = format_float(v.source_strength);
      // %U takes the four repr strings, and %s takes the formatted numbers as C strings.
      return PyUnicode_FromFormat(
          "BuildupResult(mc=%U, mc_std_dev=%U, pk=%U, buildup=%U, optical_thickness=%s, source_strength=%s)",
          texts[0].get(), texts[1].get(), texts[2].get(), texts[3].get(), thickness.c_str(), strength.c_str());
    });
  });
}

// ---- garbage collector ----

// ---- documentation ----

constexpr const char kClassDoc[] =
    "BuildupResult()\n--\n\n"
    "Result of a single Monte Carlo build-up factor computation.\n\n"
    "`mc`, `mc_std_dev`, `pk`, and `buildup` are dicts keyed by quantity string\n"
    "(e.g. \"flux-neutron\", \"dose-AP-neutron\"). `mc`, `mc_std_dev`, and `pk` are stored per\n"
    "source particle when `source_strength == 1.0`; multiply by an absolute\n"
    "strength via `scale(strength)` to land in your chosen unit. `buildup` is\n"
    "a dimensionless ratio (mc / pk) and is unaffected by scaling.";

constexpr const char kSourceStrengthDoc[] =
    "Source strength baked into `mc`, `mc_std_dev`, and `pk`. 1.0 means per\n"
    "source particle (unscaled). Set via `scale()`.";

constexpr const char kScaleDoc[] =
    "scale($self, strength)\n--\n\n"
    "Scale per-source-particle MC and PK values by an absolute source\n"
    "strength. Returns a new BuildupResult; the original is unchanged.\n"
    "`buildup` (the mc/pk ratio) and `optical_thickness` are dimensionless\n"
    "and are not affected. Calling `.scale()` again replaces the previous\n"
    "strength rather than compounding.";

constexpr const char kToDictDoc[] = "to_dict($self)\n--\n\nConvert to a plain dict.";

constexpr const char kFromDictDoc[] =
    "from_dict(d)\n--\n\n"
    "Construct from a dict produced by to_dict.\n\n"
    "At least one of `mc`, `mc_std_dev`, `pk`, or `buildup` must be present;\n"
    "a dict missing all four is rejected so a malformed cache or wrong-shape\n"
    "payload fails fast instead of returning an empty BuildupResult that\n"
    "breaks downstream.";

constexpr const char kSynthesizeDoc[] =
    "synthesize_dose_totals($self)\n--\n\n"
    "Add a synthetic `dose-{geo}-total` entry for each geometry where both\n"
    "the neutron and coupled-photon dose are present. Total dose equals\n"
    "the sum of the two; the buildup factor uses the neutron PK as\n"
    "reference. Idempotent - safe to call repeatedly.\n\n"
    "Useful for results loaded from caches written before the auto-synth\n"
    "landed in `compute_buildup`.";

constexpr const char kSaveDoc[] = "save(results, path)\n--\n\nSave a list of BuildupResult to a JSON file.";
constexpr const char kLoadDoc[] = "load(path)\n--\n\nLoad a list of BuildupResult from a JSON file.";

}  // namespace

// clear_refs empties all four members, so a single null one means the instance was cleared.
bool buildup_result_live(const BuildupResultValue& v) {
  if (v.mc && v.mc_std_dev && v.pk && v.buildup) return true;
  PyErr_SetString(PyExc_RuntimeError, "BuildupResult was cleared by the garbage collector");
  return false;
}

ClassInfo class_info(Tag<BuildupResultValue>) {
  // Static, because the type keeps pointers into this table for as long as it exists.
  static PyGetSetDef getset[] = {
      {"mc", get_dict, set_dict, nullptr, closure(kMc)},
      {"mc_std_dev", get_dict, set_dict, nullptr, closure(kMcStdDev)},
      {"pk", get_dict, set_dict, nullptr, closure(kPk)},
      {"buildup", get_dict, set_dict, nullptr, closure(kBuildup)},
      {"optical_thickness", get_optical_thickness, set_optical_thickness, nullptr, nullptr},
      {"source_strength", get_source_strength, nullptr, kSourceStrengthDoc, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The fast-call entries are cast to PyCFunction; the METH_FASTCALL | METH_KEYWORDS flags tell
  // the interpreter their real signature.
  static PyMethodDef methods[] = {
      {"scale", method_cast(&buildup_result_scale), METH_FASTCALL | METH_KEYWORDS, kScaleDoc},
      {"to_dict", to_dict, METH_NOARGS, kToDictDoc},
      {"from_dict", method_cast(&from_dict), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kFromDictDoc},
      {"synthesize_dose_totals", buildup_result_synthesize_dose_totals, METH_NOARGS, kSynthesizeDoc},
      {"save", method_cast(&buildup_result_save), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kSaveDoc},
      {"load", method_cast(&buildup_result_load), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kLoadDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  ClassInfo info;
  info.name = "BuildupResult";
  info.doc = kClassDoc;
  info.getset = getset;
  info.methods = methods;
  info.constructor = construct;
  info.repr = repr;
  // traverse and clear cover the same four dicts; setting traverse also makes create_class mark
  // the type for GC.
  info.traverse = &traverse_refs<Value, &Value::mc, &Value::mc_std_dev, &Value::pk, &Value::buildup>;
  info.clear = &clear_refs<Value, &Value::mc, &Value::mc_std_dev, &Value::pk, &Value::buildup>;
  return info;
}

// Created on the first call and cached after that.
PyTypeObject* buildup_result_class() { return class_type<BuildupResultValue>(); }

bool is_buildup_result(PyObject* obj) { return is_instance<BuildupResultValue>(obj); }

bool lookup_buildup_factor(PyObject* result, const std::string& key, double& out) {
  // A failed type lookup leaves an error pending, which is passed on; otherwise a conversion error
  // naming BuildupResult is raised.
  if (!is_buildup_result(result)) return PyErr_Occurred() ? false : conversion_error(result, "BuildupResult");
  SharedAccess guard(access_of<Value>(result));
  if (!guard.ok()) return false;
  const Value& v = value_of<Value>(result);
  if (!buildup_result_live(v)) return false;
  // An own reference keeps the dict alive while lookups and key conversions run.
  PyRef buildup = PyRef::borrow(v.buildup.get());
  PyRef key_obj = PyRef::steal(to_py_str(key));
  if (!key_obj) return false;
  // The borrowed result is null both when the key is missing and on error; PyErr_Occurred below
  // tells the two apart.
  PyRef found = PyRef::borrow(PyDict_GetItemWithError(buildup.get(), key_obj.get()));
  // A present value that to_double rejects fails with to_double's error.
  if (found) return to_double(found.get(), out);
  if (PyErr_Occurred()) return false;

  // Not there: name the keys that are, sorted by their UTF-8 bytes.
  std::vector<std::string> available;
  PyRef keys = PyRef::steal(PyDict_Keys(buildup.get()));
  if (!keys) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
    PyRef text = PyRef::steal(PyObject_Str(PyList_GET_ITEM(keys.get(), i)));
    if (!text) return false;
    // backslashreplace lets keys that cannot be encoded strictly still be listed.
    PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "backslashreplace"));
    if (!bytes) return false;
    available.emplace_back(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
  }
  // Bytewise order puts uppercase before lowercase, so "Z" comes before "a".
  std::sort(available.begin(), available.end());
  raise(PyExc_ValueError,
        "BuildupResult doesn't contain '" + key + "'. Available: " + quote_string_list(available));
  return false;
}

// The three new references outlive the guard, so callers can keep using the dicts after the access
// ends.
bool buildup_result_dicts(PyObject* result, PyRef& buildup, PyRef& pk, PyRef& mc_std_dev) {
  if (!is_buildup_result(result)) return PyErr_Occurred() ? false : conversion_error(result, "BuildupResult");
  SharedAccess guard(access_of<Value>(result));
  if (!guard.ok()) return false;
  const Value& v = value_of<Value>(result);
  if (!buildup_result_live(v)) return false;
  buildup = PyRef::borrow(v.buildup.get());
  pk = PyRef::borrow(v.pk.get());
  mc_std_dev = PyRef::borrow(v.mc_std_dev.get());
  return true;
}

}  // namespace tessaro::py
