/*
 * Classifies the pending exception so that converters replace only ordinary conversion failures,
 * never severe ones.
 */
#include "python/frame/pending_error.hpp"

namespace tessaro::py {

bool severe_error_pending() {
  PyObject* type = PyErr_Occurred();
  if (!type) return false;
  // MemoryError derives from Exception, so it is named apart to count as severe.
  return !PyErr_GivenExceptionMatches(type, PyExc_Exception) || PyErr_GivenExceptionMatches(type, PyExc_MemoryError);
}

bool conversion_failure_pending() {
  PyObject* type = PyErr_Occurred();
  return type && !severe_error_pending() && !PyErr_GivenExceptionMatches(type, PyExc_RuntimeError);
}

bool clear_unless_severe() {
  if (severe_error_pending()) return false;
  PyErr_Clear();
  return true;
}

}  // namespace tessaro::py
