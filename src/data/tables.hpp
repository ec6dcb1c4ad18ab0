// The embedded energy-dependent tables, referenced in place. Keys are searched in byte order.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "particle.hpp"

namespace tessaro::data {

struct CurveView {
  std::string_view key;
  std::span<const double> grid;    // eV, non-decreasing
  std::span<const double> values;  // same length as grid
};

struct SpectrumView {
  double incident_energy_ev;
  std::span<const double> energy_ev;  // outgoing photon energies
  std::span<const double> pdf;        // per eV
};

struct ContinuumView {
  std::span<const double> incident_grid;  // eV
  std::span<const double> xs_barn;        // production cross section on incident_grid
  std::size_t n_spectra;
  const void* spectra;  // opaque, read through spectrum()
  SpectrumView spectrum(std::size_t i) const;
};

struct SecondaryGammaRecordView {
  std::string_view name;
  std::span<const double> incident_grid;  // shared by all lines; empty when there are none
  std::span<const double> line_energies;  // eV, ascending
  const double* line_values;              // n_lines rows of incident_grid.size() values
  std::size_t n_continuum;
  const void* continuum;  // opaque, read through continuum_component()

  std::size_t n_lines() const { return line_energies.size(); }
  std::span<const double> line(std::size_t i) const {
    return {line_values + i * incident_grid.size(), incident_grid.size()};
  }
  ContinuumView continuum_component(std::size_t i) const;
};

// Nothing when the key is absent (exact, case-sensitive match).
std::optional<CurveView> neutron_curve(std::string_view nuclide);
std::optional<CurveView> photon_curve(std::string_view element);
// `geometry` must already be upper case ("AP", "ISO", ...).
std::optional<CurveView> dose_curve(Particle particle, std::string_view geometry);
std::optional<SecondaryGammaRecordView> secondary_gamma_record(std::string_view nuclide);

// Table sizes, for reports.
std::size_t neutron_curve_count();
std::size_t photon_curve_count();
std::size_t secondary_gamma_record_count();

// The keys of each table in stored order, for reports and tests.
enum class TableId { NeutronRemoval, PhotonXs, NeutronDose, PhotonDose, SecondaryGamma };
std::size_t table_size(TableId table);
std::string_view table_key(TableId table, std::size_t i);  // i < table_size(table)

}  // namespace tessaro::data
