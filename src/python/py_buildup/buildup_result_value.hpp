// The value inside a BuildupResult and the operations its methods share.
#pragma once

#include "python/frame/pyclass.hpp"

namespace tessaro::py {

// The four dicts are held live: attribute reads return these very objects. They are null only
// after the garbage collector has cleared an instance caught in a reference cycle.
struct BuildupResultValue {
  PyRef mc;          // quantity key -> Monte Carlo tally value
  PyRef mc_std_dev;  // quantity key -> one-sigma uncertainty of mc
  PyRef pk;          // quantity key -> point-kernel value
  PyRef buildup;     // quantity key -> mc / pk
  double optical_thickness = 0.0;
  double source_strength = 1.0;  // strength baked into mc, mc_std_dev and pk
};

ClassInfo class_info(Tag<BuildupResultValue>);

// False with RuntimeError set when the garbage collector has cleared the dicts.
bool buildup_result_live(const BuildupResultValue& value);

// dict[key] converted to float when present; `present` tells whether it was (absence is no error).
bool lookup_float(PyObject* dict, PyObject* key, bool& present, double& out);

// Walks the dict in insertion order, converting each value with float(): each(key, x) for a value that
// converts (false ends the walk as a failure); refused(key, value), with float()'s error set, for the
// first that does not, its result being the walk's.
template <class Each, class Refused>
bool for_each_float(PyObject* dict, Each each, Refused refused) {
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    // Held while float() runs: a __float__ may change the dict.
    PyRef k = PyRef::borrow(key);
    PyRef v = PyRef::borrow(value);
    double x = 0.0;
    if (!to_double(v.get(), x)) return refused(k.get(), v.get());
    if (!each(k.get(), x)) return false;
  }
  return true;
}

// TypeError "BuildupResult.{field} value at key {key!r} must be float, got {type}" at the first value
// (in insertion order) that float() refuses.
bool check_float_dict(const char* field, PyObject* dict);

// The plain dict form: the four live dicts, then the two numbers.
PyObject* buildup_result_to_dict(const BuildupResultValue& value);

// A new BuildupResult from a dict (the caller has checked that `d` is a dict).
PyObject* buildup_result_from_dict(PyObject* d);

// Method entries.
PyObject* buildup_result_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* buildup_result_synthesize_dose_totals(PyObject* self, PyObject* unused);
PyObject* buildup_result_save(PyObject* unused, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* buildup_result_load(PyObject* unused, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tessaro::py
