#include "python/frame/interrupt.hpp"

#include "python/frame/entry.hpp"

namespace tessaro::py {

namespace {

bool signal_raised(void*) { return PyErr_CheckSignals() != 0; }

}  // namespace

Cancel signal_cancel() {
  Cancel cancel;
  cancel.hook = &signal_raised;
  return cancel;
}

bool was_interrupted(const Cancel& cancel) {
  if (!cancel.stopped) return false;
  if (!PyErr_Occurred()) raise_internal_fault("computation stopped without a pending exception");
  return true;
}

}  // namespace tessaro::py
