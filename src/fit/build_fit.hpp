// Fits every kept quantity of a set of training points.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cancel.hpp"
#include "fit/fit_core.hpp"
#include "fit/point_data.hpp"

namespace tessaro::fit {

// A FitCore, the text of the reason no fit was made, or a fit stopped by its Cancel.
class FitResult {
 public:
  FitResult(FitCore core) : v_(std::in_place_index<0>, std::move(core)) {}
  static FitResult failure(std::string text) { return FitResult(std::move(text)); }
  static FitResult stopped() { return FitResult(Stopped{}); }

  bool ok() const noexcept { return v_.index() == 0; }
  FitCore& value() & { return *std::get_if<0>(&v_); }
  FitCore&& value() && { return std::move(*std::get_if<0>(&v_)); }
  const std::string& error() const { return *std::get_if<1>(&v_); }

 private:
  struct Stopped {};
  explicit FitResult(std::string text) : v_(std::in_place_index<1>, std::move(text)) {}
  explicit FitResult(Stopped) : v_(std::in_place_index<2>) {}
  std::variant<FitCore, std::string, Stopped> v_;
};

// axis_names: d names in byte order; x: n_points × n_dims coordinates, row by point; quantities: the
// kept keys in byte order, each with n_points values; more points than axes. One axis gives Shin-Ishii models (saturating
// power for keys ending "-coupled-photon"); several give thin-plate splines. Stopped when `cancel` asks.
FitResult build_fit(std::vector<std::string> axis_names, std::vector<double> x, std::size_t n_points,
                    std::size_t n_dims, const std::vector<QuantityData>& quantities, ModelChoice choice,
                    Cancel& cancel);

}  // namespace tessaro::fit
