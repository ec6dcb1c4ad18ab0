/*
 * Runs a point-kernel sweep through evaluate_points. For each (geometry, energy) pair it prepares
 * a PointKernelSource once from the working layers, the energy and the particle, with the geometry
 * only when dose is wanted. Each point then runs point_kernel_through on its own thicknesses and
 * writes six values.
 */
#include "sweep/point_kernel_sweep.hpp"

#include <limits>
#include <string_view>

#include "cancel.hpp"
#include "point_kernel/calc.hpp"
#include "point_kernel/truncation.hpp"
#include "sweep/sweep_points.hpp"

namespace tessaro {

namespace {

struct Prepared {
  PointKernelSource source;
  // Points into sweep.models, so the sweep must outlive every evaluation.
  const BuildupModel* model;
};

}  // namespace

Status evaluate_point_kernel_sweep(const PointKernelSweep& sweep, std::size_t first, std::size_t last,
                                   std::span<double> out, Cancel& cancel) {
  const bool with_dose = !sweep.geometries.empty();
  auto prepare = [&](std::span<const Layer> layers, std::size_t g, std::size_t e) {
    // Without geometries a null geometry pointer is passed, so no dose is prepared.
    const std::string_view geometry = with_dose ? std::string_view(sweep.geometries[g]) : std::string_view();
    return Prepared{prepare_point_kernel(layers, sweep.energies[e], sweep.particle, with_dose ? &geometry : nullptr,
                                         cancel),
                    &sweep.models[g]};
  };
  auto evaluate = [&](const Prepared& p, std::span<const Layer> layers, std::span<double> values) -> Status {
    // One step of a sum over the layers per energy of the source.
    if (stop_requested(cancel, layers.size() * p.source.energies.size())) return cancelled();
    Result<CalcResult> r = point_kernel_through(layers, whole_shield(layers), p.source, *p.model);
    if (!r) return std::move(r).error();
    // A result without a dose is stored as NaN, keeping six values per point.
    values[0] = r->dose ? *r->dose : std::numeric_limits<double>::quiet_NaN();
    values[1] = r->flux;
    values[2] = r->optical_thickness;
    values[3] = r->transmission_fraction;
    values[4] = r->buildup_factor;
    values[5] = r->total_distance_cm;
    return ok_status();
  };
  return evaluate_points<Prepared>(sweep.grid, sweep.layers, first, last, kPointKernelFields, out, cancel, prepare,
                                   evaluate);
}

}  // namespace tessaro
