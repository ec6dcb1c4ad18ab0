// The photon quantities that the secondary-gamma dose needs at its photon energies: every layer's
// attenuation coefficient and the photon dose coefficient, each evaluated at most once and only when
// first asked for, and kept for every truncation of the shield evaluated afterwards; and, per
// evaluation, the attenuation seen from the middle of each kept layer.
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
#include <string>
#include <string_view>
#include <vector>

#include "data/tables.hpp"
#include "point_kernel/shield.hpp"
#include "point_kernel/truncation.hpp"

namespace tessaro {

class PhotonTables {
 public:
  using Slot = std::uint32_t;

  PhotonTables(std::span<const Layer> layers, std::vector<double> energies, std::string geometry);

  double energy(Slot s) const { return energies_[s]; }

  // Starts an evaluation on the kept layers of `cut`; the attenuation factors of earlier ones are dropped.
  void begin_evaluation(const Truncation& cut);

  // exp(-tau) from the middle of kept layer i outward through the kept layers, tau = 0.5 * mu_i * t_i +
  // sum over kept j > i of mu_j * t_j summed in that order (t the kept thickness), where a coefficient
  // that cannot be evaluated counts as 0. `failed_layer` is the first layer j >= i whose coefficient
  // cannot be evaluated, or the number of kept layers.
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

  // The coefficient of layer j at the slot's energy; 0 when it cannot be evaluated, which `failed` tells.
  double coefficient(std::size_t j, Slot s, bool& failed);
  bool evaluate_coefficient(std::size_t j, Slot s, double& out);
  bool element_xs(std::uint32_t element, Slot s, double& out);

  std::span<const Layer> layers_;
  std::vector<double> energies_;
  std::string geometry_;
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
  std::vector<double> dose_;                // [slot]
  std::vector<State> dose_state_;

  // The current evaluation: [slot][emitting layer], valid where the stamp is `epoch_`.
  Truncation cut_;
  std::uint64_t epoch_ = 0;
  std::vector<double> attenuation_;
  std::vector<std::size_t> first_failure_;
  std::vector<std::uint64_t> stamp_;
};

}  // namespace tessaro
