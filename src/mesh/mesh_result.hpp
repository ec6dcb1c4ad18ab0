// Outcome of the planning operations: a value, a computation error, or a refused edge count.
#pragma once

#include <string>
#include <variant>

#include "kernel_error.hpp"
#include "result.hpp"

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

// A value or a MeshError; takes a KernelError or an EdgeLimitExceeded directly.
template <class T>
using MeshResult = Result<T, MeshError>;

}  // namespace tessaro
