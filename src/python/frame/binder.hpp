// Binds Python call arguments to a callable's parameters, with the interpreter's TypeError wording.
#pragma once

#include "python/frame/pyref.hpp"

namespace tessaro::py {

// Static description of a callable. `display` is the name used in messages: "calculate_flux" for a
// module function, "BuildupModel.taylor" for a method, "Layer.__new__" for a constructor.
struct Signature {
  const char* display;
  const char* const* params;  // parameter names in order
  int n_params;
  int n_required;             // leading parameters without defaults
  bool var_keywords = false;  // accepts **kwargs (unknown keywords collected instead of refused)
};

// Vector-call form. Fills out[0..n_params) with borrowed references, nullptr where not given.
// With var_keywords, unknown keywords are collected into *extra (a new dict, or left empty when none).
// Returns false with a TypeError set.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out,
                    PyRef* extra = nullptr);

// Tuple/dict form, used by constructors (tp_new).
bool bind_tuple_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out,
                          PyRef* extra = nullptr);

// True when the argument is absent or None.
inline bool is_absent(PyObject* arg) { return arg == nullptr || arg == Py_None; }

}  // namespace tessaro::py
