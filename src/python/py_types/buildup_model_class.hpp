// The Python class BuildupModel: its value type is tessaro::BuildupModel.
#pragma once

#include "point_kernel/buildup.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<BuildupModel>);

}  // namespace tessaro::py
