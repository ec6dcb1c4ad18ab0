// Runs the simplex minimiser from several starts and keeps the best finite result.
#pragma once

#include <span>

#include "fit/nelder_mead.hpp"

namespace tessaro::fit {

// Starts are tried in order; a result replaces the best so far only when its objective is finite and
// strictly lower, so ties keep the earlier start. With no finite result the answer is starts[0]. When
// `cancel` stops the search the answer is meaningless.
Params3 multi_start_minimum(const Objective3& objective, std::span<const Params3> starts, const Params3& steps,
                            Cancel& cancel);

}  // namespace tessaro::fit
