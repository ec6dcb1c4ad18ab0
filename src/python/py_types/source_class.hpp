// The Python class Source: its value type is tessaro::Source.
#pragma once

#include "point_kernel/shield.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<Source>);

}  // namespace tessaro::py
