// The Python class WeightWindowPlan: its value type is tessaro::WeightWindowPlan.
#pragma once

#include "mesh/weight_window_plan.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<WeightWindowPlan>);

// A new Python list of floats.
PyObject* new_float_list(std::span<const double> values);

}  // namespace tessaro::py
