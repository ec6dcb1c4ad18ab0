// Turns a `buildup=` argument (None, BuildupModel, InterpolationResult or BuildupResult) into a model.
#pragma once

#include <string>

#include "point_kernel/buildup.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// `key` is the quantity key of the calculation ("flux-neutron", "dose-AP-photon", ...).
bool resolve_buildup(PyObject* argument, const std::string& key, BuildupModel& out);

// The same with the key built by make_key() only when the argument is given.
template <class MakeKey>
bool resolve_buildup_with(PyObject* argument, MakeKey make_key, BuildupModel& out) {
  if (is_absent(argument)) {
    out = BuildupModel::none();
    return true;
  }
  return resolve_buildup(argument, make_key(), out);
}

}  // namespace tessaro::py
