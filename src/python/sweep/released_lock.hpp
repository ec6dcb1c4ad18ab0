// Running a sweep's points without the interpreter lock, so that other threads run Python meanwhile,
// while still acting on signals (Ctrl-C above all) within milliseconds when the sweep runs on the main
// thread: the Cancel it hands out takes the lock back every few milliseconds to run the pending signal
// handlers, and stops the computation when one of them raised. Elsewhere signal handlers never run,
// so the Cancel never asks for the lock and never stops.
#pragma once

#include <chrono>

#include "cancel.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// 1 when signal handlers run in this thread (the main thread of the main interpreter), 0 when not,
// -1 with the exception set when it cannot tell: finding out runs Python code, where a pending signal
// handler may raise (Ctrl-C's KeyboardInterrupt), which must not be lost.
int handles_signals();

class ReleasedLock {
 public:
  // Releases the lock (also given back when an exception unwinds through the holder); the Cancel
  // polls for signals when `polls_signals` (handles_signals() said 1).
  explicit ReleasedLock(bool polls_signals);
  ~ReleasedLock() { PyEval_RestoreThread(state_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

  // The Cancel for the computation run while the lock is released; it refers to this holder.
  Cancel cancel() { return Cancel{polls_signals_ ? &run_signal_handlers : nullptr, this}; }

 private:
  static constexpr std::chrono::milliseconds kPollInterval{5};

  // The hook: at most once per kPollInterval, runs the pending signal handlers with the lock held;
  // true when one raised (its exception then stays set in the thread).
  static bool run_signal_handlers(void* holder);

  bool polls_signals_;
  std::chrono::steady_clock::time_point last_poll_;
  PyThreadState* state_;
};

}  // namespace tessaro::py
