// A computation's outcome: a value or a KernelError. Computations never throw.
#pragma once

#include <utility>
#include <variant>

#include "kernel_error.hpp"

namespace tessaro {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(KernelError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *std::get_if<0>(&v_); }
  const T& value() const& { return *std::get_if<0>(&v_); }
  T&& value() && { return std::move(*std::get_if<0>(&v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const KernelError& error() const& { return *std::get_if<1>(&v_); }
  KernelError&& error() && { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, KernelError> v_;
};

// For operations that produce nothing but may fail.
using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace tessaro
