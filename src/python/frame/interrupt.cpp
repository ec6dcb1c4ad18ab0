/*
 * Runs pending signal handlers for the cancel hook and makes sure a stopped computation leaves an
 * exception set.
 */
#include "python/frame/interrupt.hpp"

#include "python/frame/entry.hpp"

namespace tessaro::py {

bool signal_handler_raised(void*) { return PyErr_CheckSignals() != 0; }

bool report_interruption() {
  if (!PyErr_Occurred()) raise_internal_fault("computation stopped without a pending exception");
  return true;
}

}  // namespace tessaro::py
