// The module's computation error: a kind with the values its message needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro {

enum class ErrorKind {
  InvalidThickness,
  InvalidSourceStrength,
  InvalidEnergy,
  InvalidDensity,
  UnknownNuclide,
  UnknownElement,
  EnergyOutOfRange,
  InvalidComposition,
  UnknownGeometry,
  FormulaParse,
  DataLoading,
  // A build-up factor that is NaN, infinite or negative, from a model at an optical thickness or from
  // a value given for it (a Monte Carlo result, an interpolation result).
  InvalidBuildupFactor,
  // A tabulated build-up model: a table that cannot be used (text says why), an energy outside its
  // energies (value, lower, upper), a depth beyond its deepest (value, upper), or a layered model whose
  // tables do not match the shield's material layers (value: tables, lower: material layers).
  InvalidBuildupTable,
  BuildupEnergyOutOfRange,
  BuildupDepthOutOfRange,
  BuildupLayerMismatch,
  // Not a failure of the computation: its Cancel asked it to stop (cancel.hpp). Whoever installed
  // the hook reports why; this kind only unwinds the computation.
  Cancelled,
};

struct KernelError {
  ErrorKind kind;
  double value = 0.0;  // thickness, strength, energy, density or build-up factor
  double lower = 0.0;  // EnergyOutOfRange; the optical thickness of InvalidBuildupFactor
  double upper = 0.0;  // EnergyOutOfRange only
  std::string text;    // name, symbol, geometry or detail; where an InvalidBuildupFactor came from
};

KernelError invalid_thickness(double value);
KernelError invalid_source_strength(double value);
KernelError invalid_energy(double energy_ev);
KernelError invalid_density(double value);
KernelError unknown_nuclide(std::string_view name);
KernelError unknown_element(std::string_view symbol);
KernelError energy_out_of_range(std::string_view name, double energy_ev, double lower, double upper);
KernelError invalid_composition();
KernelError unknown_geometry(std::string_view geometry);
KernelError formula_parse(std::string detail);
KernelError data_loading(std::string detail);
KernelError invalid_buildup_factor(double factor, double optical_thickness);
// `origin` names the value, as in "from InterpolationResult.value".
KernelError invalid_buildup_value(double factor, std::string origin);
KernelError invalid_buildup_table(std::string detail);
KernelError buildup_energy_out_of_range(double energy_ev, double lower, double upper);
KernelError buildup_depth_out_of_range(double depth_mfp, double deepest_mfp);
KernelError buildup_layer_mismatch(std::size_t tables, std::size_t material_layers);
// A layered model whose rule needs each material layer's optical thickness, given only their sum.
KernelError buildup_needs_layer_depths();
KernelError cancelled();

// The user-facing text of the error.
std::string message(const KernelError& error);

}  // namespace tessaro
