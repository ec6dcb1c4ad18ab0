// Interruptible computations. The interpreter lock stays held while the kernel computes, so a signal
// (Ctrl-C's SIGINT above all) would only be acted on once the call returned; long computations
// therefore poll a Cancel whose hook runs the pending signal handlers, and stop when one raised.
//
//   std::optional<Result<X>> r = run_interruptible([&](Cancel& cancel) { return compute(..., cancel); });
//   if (!r) return nullptr;  // a stop beats any outcome, so *r is only looked at when none came
#pragma once

#include <optional>
#include <type_traits>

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

// Runs compute(cancel) with a signal Cancel; its result, or nullopt (the exception set) when a signal
// handler stopped it.
template <class F>
std::optional<std::invoke_result_t<F&, Cancel&>> run_interruptible(F compute) {
  Cancel cancel = signal_cancel();
  std::optional<std::invoke_result_t<F&, Cancel&>> r(compute(cancel));
  if (was_interrupted(cancel)) return std::nullopt;
  return r;
}

}  // namespace tessaro::py
