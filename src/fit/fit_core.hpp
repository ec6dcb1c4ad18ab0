// A finished build-up fit: its axes, the models per quantity key and the composite totals.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit_model.hpp"

namespace tessaro::fit {

struct AxisRange {
  double min = 0.0;
  double max = 0.0;
};

struct FitCore {
  std::vector<std::string> axis_names;  // sorted by byte order
  std::vector<AxisRange> axis_ranges;   // training range per axis
  std::size_t n_points = 0;
  std::size_t n_dims = 0;
  ModelChoice model_choice = ModelChoice::Auto;
  std::vector<std::string> quantities;  // kept keys, sorted by byte order
  std::optional<std::string> default_quantity;
  std::map<std::string, FitModel> fits;
  // dose-{geo}-total → {dose-{geo}-neutron, dose-{geo}-coupled-photon}, predicted as their sum.
  std::map<std::string, std::array<std::string, 2>> composites;
};

}  // namespace tessaro::fit
