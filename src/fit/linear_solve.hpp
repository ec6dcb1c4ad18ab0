// Dense square linear systems, row-major m×m.
#pragma once

#include <cstddef>
#include <vector>

#include "cancel.hpp"

namespace tessaro::fit {

// Gaussian elimination with partial pivoting (the largest magnitude at or below the diagonal, the
// first such row on ties) and back substitution. Returns false, leaving x unchanged, when a pivot's
// magnitude falls below 1e-15, or when `cancel` stops the elimination.
bool solve_gaussian(std::vector<double> matrix, std::vector<double> rhs, std::size_t m, std::vector<double>& x,
                    Cancel& cancel);

// The minimum-norm least-squares solution, from a singular value decomposition of the matrix; singular
// values below m·ε times the largest are treated as zero. For systems elimination cannot handle.
// Meaningless when `cancel` stops it.
std::vector<double> solve_least_squares(const std::vector<double>& matrix, const std::vector<double>& rhs,
                                        std::size_t m, Cancel& cancel);

}  // namespace tessaro::fit
