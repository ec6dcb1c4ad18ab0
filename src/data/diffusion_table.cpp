/*
 * Reads the removal-diffusion records of the packed table in place, as spans into its storage. The
 * record under the empty key holds the group structure shared by all records. Each nuclide record
 * holds its mass ratio, its dilute group sets and the offsets of optional shielded and photon
 * blocks.
 */
#include "data/diffusion_table.hpp"

#include <bit>
#include <cstdint>

#include "data/table_layout.hpp"

namespace tessaro::data {

namespace {

constexpr layout::Table diffusion_table{tessaro_table_removal_diffusion, layout::kDiffusionRecordWords};

GroupSet group_set(const double* base, std::size_t n) {
  return {{base, n}, {base + n, n}, {base + 2 * n, n}, {base + 3 * n, n}};
}

}  // namespace

GroupSet DiffusionNuclide::shielded_set(std::size_t i) const {
  // Each shielded set spans 4 * n_groups doubles, so set i begins i such blocks after the first.
  return group_set(shielded + 4 * n_groups * i, n_groups);
}

DiffusionGroups diffusion_groups() {
  const std::uint64_t* rec = diffusion_table.find("");
  const std::size_t n_groups = rec[6], n_bins = rec[7];
  // The backgrounds are written just before the photon edges: their count is the offsets' distance.
  return {diffusion_table.floats(rec[3], n_groups + 1), diffusion_table.floats(rec[4], rec[5] - rec[4]),
          diffusion_table.floats(rec[5], n_bins + 1)};
}

std::optional<DiffusionNuclide> diffusion_nuclide(std::string_view nuclide) {
  if (nuclide.empty()) return std::nullopt;  // the empty key holds the group structure
  const std::uint64_t* rec = diffusion_table.find(nuclide);
  if (rec == nullptr) return std::nullopt;
  DiffusionNuclide d;
  d.awr = std::bit_cast<double>(rec[2]);
  d.n_groups = rec[6];
  d.n_bins = rec[7];
  d.dilute = group_set(diffusion_table.floats(rec[3], 4 * d.n_groups).data(), d.n_groups);
  // An offset of zero means the block is absent, which leaves the pointer null.
  if (rec[4] != 0) {
    d.shielded = diffusion_table.floats(rec[4], 0).data();
    d.n_shielded = diffusion_groups().backgrounds.size();
  }
  if (rec[5] != 0) d.photons = diffusion_table.floats(rec[5], 0).data();
  return d;
}

}  // namespace tessaro::data
