// The photon quantities that the secondary-gamma dose needs at its photon energies, each evaluated at
// most once per calculation and only when first asked for: every layer's attenuation coefficient,
// the attenuation seen from the middle of each layer, and the photon dose coefficient.
//
// Energies are addressed by slot (an index into the list given at construction). A layer's
// coefficient is the material's macroscopic photon coefficient, summed over its nuclides exactly as
// macroscopic_coefficient sums it, but each element's cross section is looked up once per energy and
// shared by all its nuclides in all layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "data/tables.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro {

class PhotonTables {
 public:
  using Slot = std::uint32_t;

  PhotonTables(std::span<const Layer> layers, std::vector<double> energies, std::string_view geometry);

  double energy(Slot s) const { return energies_[s]; }

  // exp(-tau) from the middle of layer i outward, tau = 0.5 * mu_i * t_i + sum over j > i of mu_j * t_j
  // summed in that order, where a coefficient that cannot be evaluated counts as 0. `failed_layer` is
  // the first layer j >= i whose coefficient cannot be evaluated, or the number of layers.
  double attenuation(std::size_t i, Slot s, std::size_t& failed_layer);

  // The photon dose coefficient (pSv cm^2) at the slot's energy; false outside the dose table.
  bool dose_coefficient_at(Slot s, double& out);

 private:
  enum class State : std::uint8_t { Unknown, Ok, Failed };

  struct NuclideTerm {
    std::uint32_t element;  // index into elements_
    double mass_fraction;
    double atomic_mass;
  };
  struct LayerPlan {
    bool is_void = false;
    bool by_lookup = false;  // evaluated by layer_coefficient (no usable resolution cache)
    double density = 0.0;
    std::vector<NuclideTerm> nuclides;
  };

  double coefficient(std::size_t j, Slot s, std::size_t& failed);
  bool evaluate_coefficient(std::size_t j, Slot s, double& out);
  bool element_xs(std::uint32_t element, Slot s, double& out);

  std::span<const Layer> layers_;
  std::vector<double> energies_;
  std::string_view geometry_;
  std::size_t n_layers_;
  std::vector<LayerPlan> plans_;
  std::vector<std::string_view> elements_;  // element symbols
  // The photon dose curve when the geometry names one as written; otherwise every slot asks
  // dose_coefficient, which also accepts other spellings and reports what it cannot find.
  std::optional<data::CurveView> dose_curve_;

  std::vector<double> xs_;                  // [slot][element], barns
  std::vector<State> xs_state_;
  std::vector<double> mu_;                  // [slot][layer], 1/cm
  std::vector<State> mu_state_;
  std::vector<double> attenuation_;         // [slot][emitting layer]
  std::vector<std::size_t> first_failure_;  // [slot][emitting layer]; kUnknown until evaluated
  std::vector<double> dose_;                // [slot]
  std::vector<State> dose_state_;
};

}  // namespace tessaro
