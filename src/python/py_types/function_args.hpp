// Arguments and results shared by the module functions: the layers and source of a shield problem,
// the dose geometry, and results handed back as class instances.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "point_kernel/shield.hpp"
#include "python/frame/pyclass.hpp"
#include "result.hpp"

namespace tessaro::py {

// `layers` (any sequence of Layer) then `source` (a Source), each reported under its argument name.
bool to_layers_and_source(PyObject* layers_obj, PyObject* source_obj, std::vector<Layer>& layers, Source& source);

// The `geometry` argument: a str that names a dose geometry.
bool to_geometry(PyObject* obj, std::string& out);

// A new instance of the class of T holding the result's value, or its error raised.
template <class T>
PyObject* to_py_instance(Result<T> r) {
  if (!r) return raise_kernel_error(r.error());
  return new_instance(std::move(*r));
}

}  // namespace tessaro::py
