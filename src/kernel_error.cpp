/*
 * Builds KernelError values and turns them into user-facing text. Each factory fills only the
 * fields that its kind's message reads and leaves the others at zero or empty. message() then
 * switches on the kind and formats those fields. Some kinds are shared by two factories, and for
 * those the text field decides which wording is used.
 */
#include "kernel_error.hpp"

#include <cmath>

#include "format.hpp"

namespace tessaro {

namespace {
// Helpers for the kinds whose message needs one number, or one piece of text, and nothing else.
KernelError with_value(ErrorKind kind, double value) { return KernelError{kind, value, 0.0, 0.0, {}}; }
KernelError with_text(ErrorKind kind, std::string text) { return KernelError{kind, 0.0, 0.0, 0.0, std::move(text)}; }
}  // namespace

KernelError invalid_thickness(double value) { return with_value(ErrorKind::InvalidThickness, value); }
KernelError invalid_source_strength(double value) { return with_value(ErrorKind::InvalidSourceStrength, value); }
KernelError invalid_energy(double energy_ev) { return with_value(ErrorKind::InvalidEnergy, energy_ev); }
KernelError invalid_density(double value) { return with_value(ErrorKind::InvalidDensity, value); }
KernelError unknown_nuclide(std::string_view name) { return with_text(ErrorKind::UnknownNuclide, std::string(name)); }
KernelError unknown_element(std::string_view symbol) { return with_text(ErrorKind::UnknownElement, std::string(symbol)); }
KernelError energy_out_of_range(std::string_view name, double energy_ev, double lower, double upper) {
  // The energy goes in value, the data range in lower and upper, and the nuclide name in text. All
  // four appear in the message.
  KernelError e{ErrorKind::EnergyOutOfRange, energy_ev, lower, upper, std::string(name)};
  return e;
}
KernelError invalid_composition() { return KernelError{ErrorKind::InvalidComposition, 0.0, 0.0, 0.0, {}}; }
KernelError unknown_geometry(std::string_view geometry) {
  return with_text(ErrorKind::UnknownGeometry, std::string(geometry));
}
KernelError formula_parse(std::string detail) { return with_text(ErrorKind::FormulaParse, std::move(detail)); }
KernelError data_loading(std::string detail) { return with_text(ErrorKind::DataLoading, std::move(detail)); }
// The optical thickness is stored in lower. Because text stays empty, message prints "at optical
// thickness" rather than "from".
KernelError invalid_buildup_factor(double factor, double optical_thickness) {
  return KernelError{ErrorKind::InvalidBuildupFactor, factor, optical_thickness, 0.0, {}};
}
// This has the same kind as invalid_buildup_factor, but the text is not empty, so message prints
// "from " followed by the origin instead of an optical thickness.
KernelError invalid_buildup_value(double factor, std::string origin) {
  return KernelError{ErrorKind::InvalidBuildupFactor, factor, 0.0, 0.0, std::move(origin)};
}
KernelError invalid_buildup_table(std::string detail) {
  return with_text(ErrorKind::InvalidBuildupTable, std::move(detail));
}
KernelError buildup_energy_out_of_range(double energy_ev, double lower, double upper) {
  return KernelError{ErrorKind::BuildupEnergyOutOfRange, energy_ev, lower, upper, {}};
}
// lower is left at zero because the message prints the lower depth bound as a fixed 0.
KernelError buildup_depth_out_of_range(double depth_mfp, double deepest_mfp) {
  return KernelError{ErrorKind::BuildupDepthOutOfRange, depth_mfp, 0.0, deepest_mfp, {}};
}
// The counts are stored as doubles so that format_float can print them. For example, 2 tables for
// 3 material layers gives the message "has 2 tables for 3 material layers".
KernelError buildup_layer_mismatch(std::size_t tables, std::size_t material_layers) {
  return KernelError{ErrorKind::BuildupLayerMismatch, static_cast<double>(tables),
                     static_cast<double>(material_layers), 0.0, {}};
}
// This has the same kind as buildup_layer_mismatch. Its text is never printed; being non-empty
// only selects the message about needing each layer's optical thickness.
KernelError buildup_needs_layer_depths() {
  return with_text(ErrorKind::BuildupLayerMismatch, "needs layer depths");
}
KernelError cancelled() { return KernelError{ErrorKind::Cancelled, 0.0, 0.0, 0.0, {}}; }

std::string message(const KernelError& e) {
  // An infinity is above zero: its refusal says what else is required.
  const char* const positive = std::isinf(e.value) ? " (must be finite and > 0)" : " (must be > 0)";
  switch (e.kind) {
    case ErrorKind::InvalidThickness:
      return "invalid layer thickness: " + format_float(e.value) + positive;
    case ErrorKind::InvalidSourceStrength:
      return "invalid source strength: " + format_float(e.value) + positive;
    case ErrorKind::InvalidEnergy:
      return "invalid energy: " + format_float(e.value) + " eV" + positive;
    case ErrorKind::InvalidDensity:
      return "invalid density: " + format_float(e.value) + " g/cm\u00b3" + positive;
    case ErrorKind::UnknownNuclide:
      return "unknown nuclide: " + e.text;
    case ErrorKind::UnknownElement:
      return "unknown element: " + e.text;
    case ErrorKind::EnergyOutOfRange:
      return "energy " + format_float(e.value) + " eV is outside data range [" + format_float(e.lower) + ", " +
             format_float(e.upper) + "] for nuclide " + e.text;
    case ErrorKind::InvalidComposition:
      return "invalid composition: fractions must be > 0";
    case ErrorKind::UnknownGeometry:
      return "unknown dose geometry: " + e.text + " (expected AP, PA, RLAT, LLAT, ROT, or ISO)";
    case ErrorKind::FormulaParse:
      return "failed to parse chemical formula: " + e.text;
    case ErrorKind::DataLoading:
      return "data loading error: " + e.text;
    case ErrorKind::InvalidBuildupFactor:
      return "invalid build-up factor: " + format_float(e.value) +
             (e.text.empty() ? " at optical thickness " + format_float(e.lower) : " from " + e.text) +
             " (must be finite and >= 0)";
    case ErrorKind::InvalidBuildupTable:
      return "invalid build-up table: " + e.text;
    case ErrorKind::BuildupEnergyOutOfRange:
      return "energy " + format_float(e.value) + " eV is outside the build-up table's energies [" +
             format_float(e.lower) + ", " + format_float(e.upper) + "] eV";
    case ErrorKind::BuildupDepthOutOfRange:
      return "optical thickness " + format_float(e.value) + " is outside the build-up table's depths [0, " +
             format_float(e.upper) + "] mean free paths";
    // Text decides between the two messages: non-empty means the rule needs each layer's depth,
    // empty means the table and layer counts disagree.
    case ErrorKind::BuildupLayerMismatch:
      if (!e.text.empty())
        return "the layered build-up model's rule needs the optical thickness of each material layer, not only "
               "their sum";
      return "the layered build-up model has " + format_float(e.value) + " tables for " +
             format_float(e.lower) + " material layers (one table per material layer, in order)";
    case ErrorKind::Cancelled:
      return "computation stopped";
  }
  // Reached only for a kind outside the listed enumerators, since every case returns.
  return "unknown error";
}

}  // namespace tessaro
