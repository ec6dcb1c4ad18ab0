#include "python/sweep/released_lock.hpp"

#include "python/frame/interrupt.hpp"

namespace tessaro::py {

namespace {

// Signal handlers run only in the main thread of the main interpreter.
bool handles_signals() {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  PyRef main = threading ? PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : PyRef();
  PyRef ident = main ? PyRef::steal(PyObject_GetAttrString(main.get(), "ident")) : PyRef();
  if (!ident) {  // no way to tell: polling costs little and never stops a call that no handler stops
    PyErr_Clear();
    return true;
  }
  return PyLong_AsUnsignedLong(ident.get()) == PyThread_get_thread_ident();
}

}  // namespace

ReleasedLock::ReleasedLock()
    : polls_signals_(handles_signals()), last_poll_(std::chrono::steady_clock::now()), state_(PyEval_SaveThread()) {}

bool ReleasedLock::run_signal_handlers(void* holder) {
  ReleasedLock& self = *static_cast<ReleasedLock*>(holder);
  const auto now = std::chrono::steady_clock::now();
  if (now - self.last_poll_ < kPollInterval) return false;
  PyEval_RestoreThread(self.state_);
  const bool raised = signal_handler_raised(nullptr);
  self.state_ = PyEval_SaveThread();
  self.last_poll_ = std::chrono::steady_clock::now();
  return raised;
}

}  // namespace tessaro::py
