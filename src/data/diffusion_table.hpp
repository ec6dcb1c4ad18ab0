// The few-group constants of the removal-diffusion estimate, per nuclide (written by
// tools/tablegen/diffusion.py, where the groups and the averaging are described), read in place.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tessaro::data {

// The group structure shared by every record.
struct DiffusionGroups {
  std::span<const double> bounds;        // n_groups + 1 energies (eV), descending; the last group is thermal
  std::span<const double> backgrounds;   // barns per atom of the self-shielded sets, ascending
  std::span<const double> photon_edges;  // n_bins + 1 photon energies (eV), ascending
  std::size_t n_groups() const { return bounds.size() - 1; }
  std::size_t n_bins() const { return photon_edges.size() - 1; }
};

// Group averages in barns; each span holds n_groups values.
struct GroupSet {
  std::span<const double> total, elastic, absorption, inelastic;
};

struct DiffusionNuclide {
  double awr = 0.0;  // mass relative to the neutron
  GroupSet dilute;
  std::size_t n_shielded = 0;      // 0, or one set per background
  const double* shielded = nullptr;  // read through shielded_set()
  const double* photons = nullptr;   // null without secondary-gamma data; read through the two below
  std::size_t n_groups = 0, n_bins = 0;

  GroupSet shielded_set(std::size_t i) const;
  // Photons (barns) and their energy (barn eV) made per unit flux in group g, by bin.
  std::span<const double> photon_counts(std::size_t g) const { return {photons + g * n_bins, n_bins}; }
  std::span<const double> photon_energies(std::size_t g) const {
    return {photons + (n_groups + g) * n_bins, n_bins};
  }
};

DiffusionGroups diffusion_groups();
// Nothing when the nuclide has no record (exact, case-sensitive key).
std::optional<DiffusionNuclide> diffusion_nuclide(std::string_view nuclide);

}  // namespace tessaro::data
