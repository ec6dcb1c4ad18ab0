#include "mesh/mesh_result.hpp"

#include "format.hpp"

namespace tessaro {

std::string message(const EdgeLimitExceeded& refusal) {
  // Counts beyond 1e16 are not worth writing out digit by digit.
  const std::string needed = refusal.edges_needed < 1e16 ? format_float(refusal.edges_needed)
                                                          : "more than " + format_float(1e16);
  return "log_ratio_per_bin=" + format_float(refusal.log_ratio_per_bin) + " would need " + needed +
         " radial edges (limit " + format_float(kMaxRadialEdges) + ")";
}

}  // namespace tessaro
