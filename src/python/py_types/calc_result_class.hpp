// The Python class CalcResult: its value type is tessaro::CalcResult.
#pragma once

#include "point_kernel/calc.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<CalcResult>);

}  // namespace tessaro::py
