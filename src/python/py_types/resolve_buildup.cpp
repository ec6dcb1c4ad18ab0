#include "python/py_types/resolve_buildup.hpp"

#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/py_buildup/buildup_result.hpp"
#include "python/py_buildup/interpolation_result.hpp"
#include "python/py_types/buildup_model_class.hpp"

namespace tessaro::py {

namespace {

// A given factor becomes a constant model unless no calculation could apply it (ValueError naming
// `origin`, where the factor was read).
bool constant_buildup(double value, const std::string& origin, BuildupModel& out) {
  if (!valid_buildup_factor(value)) {
    raise_kernel_error(invalid_buildup_value(value, origin));
    return false;
  }
  out = BuildupModel::constant(value);
  return true;
}

}  // namespace

bool resolve_buildup(PyObject* argument, const std::string& key, BuildupModel& out) {
  if (is_absent(argument)) {
    out = BuildupModel::none();
    return true;
  }
  if (is_instance<BuildupModel>(argument)) return extract_instance<BuildupModel>(argument, out);
  if (PyErr_Occurred()) return false;  // the class object could not be created
  if (is_instance<InterpolationResultValue>(argument)) {
    double value = 0.0;
    if (!interpolation_result_value(argument, value)) return false;
    return constant_buildup(value, "InterpolationResult.value", out);
  }
  if (PyErr_Occurred()) return false;
  if (is_buildup_result(argument)) {
    double value = 0.0;
    if (!lookup_buildup_factor(argument, key, value)) return false;
    return constant_buildup(value, "BuildupResult.buildup['" + key + "']", out);
  }
  if (PyErr_Occurred()) return false;
  PyErr_SetString(PyExc_TypeError, "buildup must be BuildupModel, BuildupResult, or InterpolationResult");
  return false;
}

}  // namespace tessaro::py
