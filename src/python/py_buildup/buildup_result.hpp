// BuildupResult: one Monte Carlo run's tallies, point-kernel values and build-up factors.
#pragma once

#include <string>

#include "python/frame/pyclass.hpp"

namespace tessaro::py {

bool is_buildup_result(PyObject* obj);

// float(result.buildup[key]); a missing key raises ValueError
// "BuildupResult doesn't contain '{key}'. Available: [...]".
bool lookup_buildup_factor(PyObject* result, const std::string& key, double& out);

// New references to the live `buildup`, `pk` and `mc_std_dev` dicts of a BuildupResult.
bool buildup_result_dicts(PyObject* result, PyRef& buildup, PyRef& pk, PyRef& mc_std_dev);

}  // namespace tessaro::py
