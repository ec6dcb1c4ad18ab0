// Outcome of the planning operations: a value, a computation error, or a refused edge count.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "kernel_error.hpp"

namespace tessaro {

inline constexpr double kMaxRadialEdges = 100000;

// A log-ratio per bin so small that the radial edge list would grow beyond kMaxRadialEdges.
struct EdgeLimitExceeded {
  double log_ratio_per_bin = 0.0;
  double edges_needed = 0.0;
};

// "log_ratio_per_bin={} would need {} radial edges (limit 100000)".
std::string message(const EdgeLimitExceeded& refusal);

using MeshError = std::variant<KernelError, EdgeLimitExceeded>;

template <class T>
class [[nodiscard]] MeshResult {
 public:
  MeshResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  MeshResult(KernelError error) : v_(std::in_place_index<1>, std::in_place_type<KernelError>, std::move(error)) {}
  MeshResult(EdgeLimitExceeded refusal) : v_(std::in_place_index<1>, std::in_place_type<EdgeLimitExceeded>, refusal) {}
  MeshResult(MeshError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *std::get_if<0>(&v_); }
  const T& value() const& { return *std::get_if<0>(&v_); }
  T&& value() && { return std::move(*std::get_if<0>(&v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const MeshError& error() const& { return *std::get_if<1>(&v_); }
  MeshError&& error() && { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, MeshError> v_;
};

}  // namespace tessaro
