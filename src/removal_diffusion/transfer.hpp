// Where a scattered neutron lands among the groups of the removal-diffusion estimate.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tessaro {

// The fraction of neutrons scattered elastically at `energy_ev` by a nucleus of mass ratio `awr` that
// land in each group (isotropic in the centre of mass: uniform in [alpha E, E]). `bounds` are the
// group bounds (descending); the last group reaches down to 0; out has one value per group.
void elastic_destination(double energy_ev, double awr, std::span<const double> bounds, std::span<double> out);

// The same for inelastic scattering: an evaporation spectrum E' exp(-E'/theta) below the incident
// energy, with the nuclear temperature theta = 3.2 MeV sqrt(E / (awr MeV)).
void inelastic_destination(double energy_ev, double awr, std::span<const double> bounds, std::span<double> out);

// Group-to-group fractions from each slowing-down group, its energies spread evenly in lethargy:
// row g (n_groups values, row-major) from group g; the thermal group's row is 0.
struct GroupTransfer {
  std::vector<double> elastic;
  std::vector<double> inelastic;
};
GroupTransfer group_transfer(double awr, std::span<const double> bounds);

// Row g again, for neutrons spread evenly in lethargy over [lower bound of g, top] only (the group
// holding a source of energy `top`, which has no neutron above it).
void narrow_transfer_row(GroupTransfer& t, double awr, std::span<const double> bounds, std::size_t g, double top);

}  // namespace tessaro
