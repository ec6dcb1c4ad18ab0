/*
 * Binds each embedded table symbol to its record width and turns found records into views whose
 * spans point into the table words. Every lookup runs Table::find on the key, then reads the
 * record's offset and count words. The secondary-gamma views keep raw word pointers that
 * continuum_component and spectrum later decode against gamma_table.
 */
#include "data/tables.hpp"

#include <bit>

#include "data/indexed_curve.hpp"
#include "data/table_layout.hpp"
#include "interpolation/log_log.hpp"
#include "interpolation/log_log_steps.hpp"

namespace tessaro::data {

namespace {

using layout::Table;

constexpr Table neutron_table{tessaro_table_neutron_removal, layout::kCurveRecordWords};
constexpr Table photon_table{tessaro_table_photon_xs, layout::kCurveRecordWords};
constexpr Table neutron_dose_table{tessaro_table_dose_neutron, layout::kCurveRecordWords};
constexpr Table photon_dose_table{tessaro_table_dose_photon, layout::kCurveRecordWords};
constexpr Table gamma_table{tessaro_table_secondary_gamma, layout::kGammaRecordWords};

// The trailing return is reached only for a value outside the listed enumerators.
const Table& table_of(TableId id) {
  switch (id) {
    case TableId::NeutronRemoval: return neutron_table;
    case TableId::PhotonXs: return photon_table;
    case TableId::NeutronDose: return neutron_dose_table;
    case TableId::PhotonDose: return photon_dose_table;
    case TableId::SecondaryGamma: return gamma_table;
  }
  return neutron_table;
}

std::optional<CurveView> find_curve(const Table& table, std::string_view key) {
  const std::uint64_t* rec = table.find(key);
  if (rec == nullptr) return std::nullopt;
  // Record words: 0 and 1 key offset and length, 2 grid offset, 3 values offset, 4 the shared
  // point count.
  return CurveView{table.key(rec), table.floats(rec[2], rec[4]), table.floats(rec[3], rec[4])};
}

std::optional<IndexedCurve> find_indexed(const Table& table, std::string_view key) {
  const std::uint64_t* rec = table.find(key);
  if (rec == nullptr) return std::nullopt;
  // Words 5 to 7 add the bucket-starts offset (0 meaning none) and the first and last grid
  // energies as bit patterns.
  return IndexedCurve{CurveView{table.key(rec), table.floats(rec[2], rec[4]), table.floats(rec[3], rec[4])},
                      std::bit_cast<double>(rec[6]), std::bit_cast<double>(rec[7]),
                      rec[5] == 0 ? nullptr : table.uint32s(rec[5])};
}

}  // namespace

std::optional<IndexedCurve> indexed_neutron_curve(std::string_view nuclide) {
  return find_indexed(neutron_table, nuclide);
}

std::optional<IndexedCurve> indexed_photon_curve(std::string_view element) { return find_indexed(photon_table, element); }

std::optional<double> interpolate(const IndexedCurve& c, double x) {
  // The bounds come from the record, so the grid is touched only where the search leads.
  if (!(x >= c.first && x <= c.last) || c.curve.grid.size() < 2) return std::nullopt;
  // A NaN x already failed the range test above, since both comparisons are false; without bucket
  // starts the whole grid is searched.
  if (c.starts == nullptr) return log_log_interpolate(c.curve.grid, c.curve.values, x);
  // first > 0, so bit patterns order the energies; bucket b holds x with bits >> shift == base + b.
  const std::uint64_t base = std::bit_cast<std::uint64_t>(c.first) >> layout::kBucketShift;
  const std::uint64_t b = (std::bit_cast<std::uint64_t>(x) >> layout::kBucketShift) - base;
  const std::size_t lo = c.starts[b];
  // The values around the bracket are needed next; fetch them while the grid is searched.
  __builtin_prefetch(c.curve.values.data() + lo);
  // starts[b] and starts[b + 1] bound the grid indices searched, so the lookup touches one
  // bucket's slice.
  const std::size_t i = last_not_above(c.curve.grid, lo, c.starts[b + 1], x);
  return log_log_on_interval(c.curve.grid, c.curve.values, x, i);
}

std::optional<CurveView> neutron_curve(std::string_view nuclide) { return find_curve(neutron_table, nuclide); }

std::optional<CurveView> photon_curve(std::string_view element) { return find_curve(photon_table, element); }

std::optional<CurveView> dose_curve(Particle particle, std::string_view geometry) {
  return find_curve(particle == Particle::Neutron ? neutron_dose_table : photon_dose_table, geometry);
}

std::optional<SecondaryGammaRecordView> secondary_gamma_record(std::string_view nuclide) {
  const std::uint64_t* rec = gamma_table.find(nuclide);
  if (rec == nullptr) return std::nullopt;
  SecondaryGammaRecordView view;
  view.name = gamma_table.key(rec);
  // Gamma record words: 2 and 3 the incident grid offset and count, 4 and 5 the line energies, 6
  // the line table, 7 the continuum array, 8 its length.
  view.incident_grid = gamma_table.floats(rec[2], rec[3]);
  view.line_energies = gamma_table.floats(rec[4], rec[5]);
  // Only the start is kept; line(i) sizes each row by the incident grid.
  view.line_values = gamma_table.floats(rec[6], 0).data();
  view.n_continuum = static_cast<std::size_t>(rec[8]);
  view.continuum = gamma_table.words + rec[7];
  return view;
}

ContinuumView SecondaryGammaRecordView::continuum_component(std::size_t i) const {
  // Each continuum entry is five words: grid offset, cross-section offset, their shared count,
  // spectra offset, spectrum count.
  const auto* c = static_cast<const std::uint64_t*>(continuum) + i * layout::kContinuumWords;
  ContinuumView view;
  view.incident_grid = gamma_table.floats(c[0], c[2]);
  view.xs_barn = gamma_table.floats(c[1], c[2]);
  view.n_spectra = static_cast<std::size_t>(c[4]);
  view.spectra = gamma_table.words + c[3];
  return view;
}

SpectrumView ContinuumView::spectrum(std::size_t i) const {
  const auto* s = static_cast<const std::uint64_t*>(spectra) + i * layout::kSpectrumWords;
  // Spectrum words: the incident energy as bits, the energy and pdf offsets, and their shared
  // count.
  return SpectrumView{std::bit_cast<double>(s[0]), gamma_table.floats(s[1], s[3]), gamma_table.floats(s[2], s[3])};
}

std::size_t neutron_curve_count() { return neutron_table.size(); }
std::size_t photon_curve_count() { return photon_table.size(); }
std::size_t secondary_gamma_record_count() { return gamma_table.size(); }

std::size_t table_size(TableId table) { return table_of(table).size(); }
std::string_view table_key(TableId table, std::size_t i) {
  const Table& t = table_of(table);
  return t.key(t.record(i));
}

}  // namespace tessaro::data
