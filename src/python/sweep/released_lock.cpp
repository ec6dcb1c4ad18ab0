/*
 * Finds out whether the calling thread runs signal handlers, and implements the hook that briefly
 * retakes the released lock to run them.
 */
#include "python/sweep/released_lock.hpp"

#include "python/frame/interrupt.hpp"

namespace tessaro::py {

int handles_signals() {
  // Signal handlers run only in the main interpreter, so a sub-interpreter answers 0 without
  // running any Python.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return 0;
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  PyRef main = threading ? PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : PyRef();
  PyRef ident = main ? PyRef::steal(PyObject_GetAttrString(main.get(), "ident")) : PyRef();
  if (!ident) return -1;
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
  // PyLong_AsUnsignedLong also returns this value on error, so PyErr_Occurred tells an error from
  // a real identifier.
  if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred()) return -1;
  return main_ident == PyThread_get_thread_ident() ? 1 : 0;
}

ReleasedLock::ReleasedLock(bool polls_signals)
    : polls_signals_(polls_signals), last_poll_(std::chrono::steady_clock::now()), state_(PyEval_SaveThread()) {}

bool ReleasedLock::run_signal_handlers(void* holder) {
  ReleasedLock& self = *static_cast<ReleasedLock*>(holder);
  const auto now = std::chrono::steady_clock::now();
  // Between polls only the clock is read, without taking the lock.
  if (now - self.last_poll_ < kPollInterval) return false;
  PyEval_RestoreThread(self.state_);
  const bool raised = signal_handler_raised(nullptr);
  self.state_ = PyEval_SaveThread();
  // The clock is read again after the handlers ran, so the next interval counts from the end of
  // this poll.
  self.last_poll_ = std::chrono::steady_clock::now();
  return raised;
}

}  // namespace tessaro::py
