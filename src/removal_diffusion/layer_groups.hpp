// The macroscopic group constants of each layer of a shield for the removal-diffusion estimate: the
// nuclides' few-group cross sections (self-shielded by the rest of their layer), their slowing-down
// fractions, and the photon production of every group, split into production by absorption and by the
// other reactions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/diffusion_table.hpp"
#include "point_kernel/shield.hpp"
#include "removal_diffusion/transfer.hpp"
#include "result.hpp"

namespace tessaro {

// The group of an energy (eV): the slowing-down group holding it, or the thermal group below the last.
std::size_t group_of(std::span<const double> bounds, double energy_ev);

// A nuclide's cross sections in one group (barns).
struct GroupValues {
  double total, elastic, absorption, inelastic;
};
GroupValues dilute_values(const data::DiffusionNuclide& d, std::size_t g);

// A nuclide of the shield: its record, its slowing-down fractions and whether it is hydrogen.
struct ShieldNuclide {
  std::string name;
  data::DiffusionNuclide data;
  GroupTransfer transfer;
  bool hydrogen = false;
  double source_group_scale = 1.0;  // its cross sections in the source's group, scaled to below the source
};

// A nuclide of a layer: which one of the shield's and its atoms per barn cm.
struct LayerMember {
  std::size_t nuclide = 0;
  double atoms = 0.0;
};

// Macroscopic group constants of a layer (1/cm), and its photon production per unit flux by bin.
struct LayerGroups {
  bool is_void = true;
  std::vector<LayerMember> members;
  std::vector<double> total, absorption, transport, removal;  // [group]
  std::vector<double> transfer;                               // [from * groups + to]
  std::vector<double> fast, capture, energy;                  // [group * bins + bin]; energy in eV/cm
};

struct ShieldGroups {
  std::vector<ShieldNuclide> nuclides;
  std::vector<LayerGroups> layers;
};

// `source_energy` is a monoenergetic source's energy (eV): its group holds neutrons below it only, and
// takes the cross sections and slowing-down fractions of that part. None for a spectrum. Fails with
// the errors of the material resolution, of an atomic mass, of the removal cross sections, and
// UnknownNuclide for a nuclide without group constants.
Result<ShieldGroups> shield_groups(std::span<const Layer> layers, const data::DiffusionGroups& groups,
                                   std::optional<double> source_energy);

}  // namespace tessaro
