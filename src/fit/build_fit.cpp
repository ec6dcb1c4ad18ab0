/*
 * Checks the shapes of the training data, records each axis's observed range, then fits every
 * quantity in turn and adds composite totals. One axis gives a saturating-power fit for keys
 * ending in the coupled-photon suffix and a Shin-Ishii fit otherwise; several axes share one
 * thin-plate basis built from the coordinates alone. Cancellation is checked after each quantity,
 * and a stop discards the partial core.
 */
#include "fit/build_fit.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include "fit/saturating_power_fit.hpp"
#include "fit/shin_ishii_fit.hpp"
#include "fit/thin_plate_spline_fit.hpp"

namespace tessaro::fit {
namespace {

constexpr std::string_view kCoupledSuffix = "-coupled-photon";
constexpr std::string_view kDosePrefix = "dose-";
constexpr std::string_view kTotalSuffix = "-total";

std::vector<AxisRange> axis_ranges(std::span<const double> x, std::size_t n_points, std::size_t n_dims) {
  // Ranges start empty (min +inf, max −inf) so the first point sets both; a NaN coordinate never
  // changes them since its comparisons are false.
  std::vector<AxisRange> ranges(n_dims, AxisRange{INFINITY, -INFINITY});
  for (std::size_t i = 0; i < n_points; ++i) {
    for (std::size_t k = 0; k < n_dims; ++k) {
      const double v = x[i * n_dims + k];
      if (v < ranges[k].min) ranges[k].min = v;
      if (v > ranges[k].max) ranges[k].max = v;
    }
  }
  return ranges;
}

void add_composites(FitCore& core) {
  for (const std::string& key : core.quantities) {
    const std::string_view k = key;
    // Keeps prefix and suffix from overlapping, as "dose-" plus "-total" is 11 bytes; for
    // "dose-AP-total" geo is "AP", pairing "dose-AP-neutron" with "dose-AP-coupled-photon".
    if (!(k.starts_with(kDosePrefix) && k.size() > 10 && k.ends_with(kTotalSuffix))) continue;
    const std::string geo(k.substr(kDosePrefix.size(), k.size() - kDosePrefix.size() - kTotalSuffix.size()));
    std::string neutron = "dose-" + geo + "-neutron";
    std::string coupled = "dose-" + geo + "-coupled-photon";
    // A total is added only when both parts were fitted.
    if (core.fits.contains(neutron) && core.fits.contains(coupled))
      core.composites[key] = {std::move(neutron), std::move(coupled)};
  }
}

}  // namespace

FitResult build_fit(std::vector<std::string> axis_names, std::vector<double> x, std::size_t n_points,
                    std::size_t n_dims, const std::vector<QuantityData>& quantities, ModelChoice choice,
                    Cancel& cancel) {
  // The checks run in this order, so a zero-axis ShinIshii request reports the one-axis rule.
  if (choice == ModelChoice::ShinIshii && n_dims != 1)
    return FitResult::failure("model='shin_ishii' is only valid for 1D fits; got n_dims=" + std::to_string(n_dims));
  if (n_dims == 0)
    return FitResult::failure("BuildupFit needs at least one coordinate axis; every point is an empty dict");
  // The spline's linear part alone has n_dims + 1 coefficients: fewer points leave the fit
  // under-determined (its system singular whatever the values), so it would only be a costly guess.
  if (n_points <= n_dims)
    return FitResult::failure("BuildupFit needs more points than axes: a fit over " + std::to_string(n_dims) +
                              " axes takes at least " + std::to_string(n_dims + 1) + " points, got " +
                              std::to_string(n_points));
  if (axis_names.size() != n_dims || x.size() != n_points * n_dims)
    return FitResult::failure("BuildupFit: coordinates do not match the number of points and axes");
  for (const QuantityData& q : quantities) {
    if (q.data.y.size() != n_points || q.data.sigma.size() != n_points)
      return FitResult::failure("BuildupFit: values of '" + q.key + "' do not match the number of points");
  }

  FitCore core;
  core.axis_ranges = axis_ranges(x, n_points, n_dims);
  core.axis_names = std::move(axis_names);
  core.n_points = n_points;
  core.n_dims = n_dims;
  core.model_choice = choice;
  for (const QuantityData& q : quantities) core.quantities.push_back(q.key);
  if (quantities.size() == 1) core.default_quantity = quantities.front().key;

  std::optional<ThinPlateBasis> basis;
  for (const QuantityData& q : quantities) {
    if (n_dims == 1) {
      if (q.key.size() >= kCoupledSuffix.size() && std::string_view(q.key).ends_with(kCoupledSuffix))
        core.fits.insert_or_assign(q.key, fit_saturating_power(x, q.data, cancel));
      else
        core.fits.insert_or_assign(q.key, fit_shin_ishii(x, q.data, cancel));
    } else {
      // The basis depends only on the coordinates, so it is made once for the first quantity and
      // reused.
      if (!basis) basis = make_thin_plate_basis(x, n_points, n_dims, cancel);
      core.fits.insert_or_assign(q.key, fit_thin_plate_spline(*basis, q.data, cancel));
    }
    // Checked after each fit, so a stop loses the quantities already done.
    if (cancel.stopped) return FitResult::stopped();
  }
  add_composites(core);
  // Converts to a successful FitResult through its implicit constructor.
  return core;
}

}  // namespace tessaro::fit
