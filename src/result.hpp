// A computation's outcome: a value or an error (a KernelError unless stated). Computations never throw.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "kernel_error.hpp"

namespace tessaro {

// True when A is one of the alternatives of the error type E (E a std::variant).
template <class A, class E>
struct is_error_alternative : std::false_type {};
template <class A, class... Es>
struct is_error_alternative<A, std::variant<Es...>> : std::bool_constant<(std::is_same_v<A, Es> || ...)> {};

template <class T, class E = KernelError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  // An error type that is a choice of several takes each of its alternatives directly.
  template <class A>
    requires is_error_alternative<A, E>::value
  Result(A alternative) : v_(std::in_place_index<1>, std::in_place_type<A>, std::move(alternative)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *std::get_if<0>(&v_); }
  const T& value() const& { return *std::get_if<0>(&v_); }
  T&& value() && { return std::move(*std::get_if<0>(&v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return *std::get_if<1>(&v_); }
  E&& error() && { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

// For operations that produce nothing but may fail.
using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace tessaro
