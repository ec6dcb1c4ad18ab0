// The Python class Material: its value type is tessaro::Material.
#pragma once

#include "composition/material.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<Material>);

}  // namespace tessaro::py
