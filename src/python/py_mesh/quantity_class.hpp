// The Python class Quantity: its value type is tessaro::Quantity.
#pragma once

#include "mesh/quantity.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<Quantity>);

}  // namespace tessaro::py
