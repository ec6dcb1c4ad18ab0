// Interruptible computations. The interpreter lock stays held while the kernel computes, so a signal
// (Ctrl-C's SIGINT above all) would only be acted on once the call returned; long computations
// therefore poll a Cancel whose hook runs the pending signal handlers, and stop when one raised.
//
//   Cancel cancel = signal_cancel();
//   Result<X> r = compute(..., cancel);
//   if (was_interrupted(cancel)) return nullptr;  // before r is looked at: a stop beats any outcome
#pragma once

#include "cancel.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// A Cancel whose hook runs the interpreter's pending signal handlers (PyErr_CheckSignals) and stops
// the computation when one of them raised (KeyboardInterrupt for Ctrl-C); that exception stays set.
// Handlers that return normally let the computation go on.
Cancel signal_cancel();

// True when a signal handler stopped the computation; its exception is then set (were it somehow
// missing, the internal-fault exception is set instead), so the caller returns null.
bool was_interrupted(const Cancel& cancel);

}  // namespace tessaro::py
