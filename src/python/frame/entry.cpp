#include "python/frame/entry.hpp"

namespace tessaro::py {

PyObject* raise_internal_fault(const char* what) {
  // Derived from BaseException so that `except Exception` does not swallow a broken invariant.
  static PyObject* fault_class = nullptr;
  if (!fault_class) {
    fault_class = PyErr_NewExceptionWithDoc("tessaro_core.InternalFault",
                                            "An internal invariant of tessaro_core was broken.",
                                            PyExc_BaseException, nullptr);
    if (!fault_class) return nullptr;
  }
  PyErr_SetString(fault_class, what);
  return nullptr;
}

}  // namespace tessaro::py
