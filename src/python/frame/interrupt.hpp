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

// The hook: runs the interpreter's pending signal handlers (PyErr_CheckSignals); true when one of
// them raised (KeyboardInterrupt for Ctrl-C), whose exception then stays set. Handlers that return
// normally let the computation go on.
bool signal_handler_raised(void* unused);

// Ensures the exception of a stopped computation is set (were it somehow missing, the internal-fault
// exception is set instead); returns true.
bool report_interruption();

inline Cancel signal_cancel() { return Cancel{&signal_handler_raised, nullptr}; }

// True when a signal handler stopped the computation; its exception is then set, so the caller
// returns null.
inline bool was_interrupted(const Cancel& cancel) { return cancel.stopped && report_interruption(); }

}  // namespace tessaro::py
