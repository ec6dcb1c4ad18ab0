// The energy of a source: one energy, or (energy, relative weight) pairs kept as given.
#pragma once

#include <vector>

namespace tessaro {

struct EnergyLine {
  double energy_ev;
  double weight;
};

struct EnergySpec {
  bool is_spectrum = false;
  double energy_ev = 0.0;         // when !is_spectrum
  std::vector<EnergyLine> lines;  // when is_spectrum

  static EnergySpec mono(double e) { return EnergySpec{false, e, {}}; }
  static EnergySpec spectrum(std::vector<EnergyLine> l) { return EnergySpec{true, 0.0, std::move(l)}; }
};

}  // namespace tessaro
