#include "python/py_types/resolve_buildup.hpp"

#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/py_buildup/buildup_result.hpp"
#include "python/py_buildup/interpolation_result.hpp"
#include "python/py_types/buildup_model_class.hpp"

namespace tessaro::py {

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
    out = BuildupModel::constant(value);
    return true;
  }
  if (PyErr_Occurred()) return false;
  if (is_buildup_result(argument)) {
    double value = 0.0;
    if (!lookup_buildup_factor(argument, key, value)) return false;
    out = BuildupModel::constant(value);
    return true;
  }
  if (PyErr_Occurred()) return false;
  PyErr_SetString(PyExc_TypeError, "buildup must be BuildupModel, BuildupResult, or InterpolationResult");
  return false;
}

}  // namespace tessaro::py
