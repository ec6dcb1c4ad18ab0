// Every entry from Python runs inside guard_call: a C++ exception never crosses into the interpreter.
#pragma once

#include <exception>
#include <new>

#include "python/frame/pyref.hpp"

namespace tessaro::py {

// Raises the dedicated internal-fault exception (derived from BaseException); returns nullptr.
PyObject* raise_internal_fault(const char* what);

template <class F>
auto guard_call(F&& f) noexcept -> decltype(f()) {
  using R = decltype(f());
  constexpr R failure = [] {
    if constexpr (std::is_pointer_v<R>) return R(nullptr);
    else return R(-1);
  }();
  try {
    return f();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_fault(e.what());
  } catch (...) {
    raise_internal_fault("unknown internal fault");
  }
  return failure;
}

}  // namespace tessaro::py
