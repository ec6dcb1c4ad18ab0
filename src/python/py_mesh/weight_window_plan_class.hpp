// The Python class WeightWindowPlan: its value type is tessaro::WeightWindowPlan.
#pragma once

#include "mesh/weight_window_plan.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<WeightWindowPlan>);

}  // namespace tessaro::py
