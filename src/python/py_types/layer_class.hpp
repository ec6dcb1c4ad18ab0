// The Python class Layer (value type tessaro::Layer) and the converter of `layers` arguments.
#pragma once

#include <vector>

#include "point_kernel/shield.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<Layer>);

// Any sequence but str, each item a Layer copied out ("'float' object cannot be converted to 'Layer'").
bool to_layer_list(PyObject* obj, std::vector<Layer>& out);

}  // namespace tessaro::py
