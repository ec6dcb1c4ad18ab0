/*
 * Turns an optional table curve into a Python (grid, values) tuple of float lists. An absent curve
 * gives None; a failed list returns nullptr with the Python error set.
 */
#include "testing/hook_args.hpp"

#include "python/frame/convert.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::testing {

using py::PyRef;

PyObject* curve_arrays(const std::optional<data::CurveView>& curve) {
  if (!curve) Py_RETURN_NONE;
  PyRef grid = PyRef::steal(py::to_py_list(curve->grid));
  if (!grid) return nullptr;
  PyRef values = PyRef::steal(py::to_py_list(curve->values));
  if (!values) return nullptr;
  // PyTuple_Pack takes its own references, so the PyRefs can release theirs on return.
  return PyTuple_Pack(2, grid.get(), values.get());
}

}  // namespace tessaro::testing
