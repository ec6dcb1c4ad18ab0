// A shield is a list of spherical shells from the source outward; a source is a particle and an energy.
#pragma once

#include <optional>
#include <span>

#include "composition/material.hpp"
#include "energy_spec.hpp"
#include "particle.hpp"
#include "result.hpp"

namespace tessaro {

struct Layer {
  double thickness = 0.0;             // cm, > 0
  std::optional<Material> material;   // none: a void layer
};

struct Source {
  Particle particle = Particle::Neutron;
  EnergySpec energy;
};

// Fails with InvalidThickness unless thickness is finite and > 0.
Result<Layer> make_layer(double thickness, std::optional<Material> material);

// 0 for a void layer, else the material's macroscopic coefficient (1/cm). The energy is not checked.
Result<double> layer_coefficient(const Layer& layer, double energy_ev, Particle particle);

}  // namespace tessaro
