// Turns a `buildup=` argument (None, BuildupModel, InterpolationResult or BuildupResult) into a model.
#pragma once

#include <string>

#include "point_kernel/buildup.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// `key` is the quantity key of the calculation ("flux-neutron", "dose-AP-photon", ...).
bool resolve_buildup(PyObject* argument, const std::string& key, BuildupModel& out);

}  // namespace tessaro::py
