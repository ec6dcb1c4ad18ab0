/*
 * Returns a monoenergetic source's own energy, or scans a spectrum's lines for the highest energy.
 */
#include "mesh/source_energy.hpp"

namespace tessaro {

double max_source_energy(const EnergySpec& energy) {
  if (!energy.is_spectrum) return energy.energy_ev;
  double largest = 0.0;
  for (const EnergyLine& line : energy.lines)
    if (line.energy_ev > largest) largest = line.energy_ev;  // NaN never compares greater
  return largest;
}

}  // namespace tessaro
