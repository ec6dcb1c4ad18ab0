// The largest energy a source emits.
#pragma once

#include "energy_spec.hpp"

namespace tessaro {

// The energy of a monoenergetic source; for a spectrum the largest line energy, as a running maximum
// from 0.0 that skips NaN (an empty spectrum gives 0.0).
double max_source_energy(const EnergySpec& energy);

}  // namespace tessaro
