/*
 * Converts the sweep functions' shared Python arguments into kernel values. At the first bad item
 * it raises a Python error and returns false, so callers just return null. to_geometries,
 * to_models and to_thickness_axes fill their vectors item by item through to_vector. check_range
 * needs the grid already filled in: it checks the model count and the point range against that
 * grid, then acquires the writable out buffer the range is written into.
 */
#include "python/sweep/sweep_args.hpp"

#include <string>
#include <utility>

#include "python/frame/convert.hpp"
#include "python/frame/plain_shield.hpp"

namespace tessaro::py {

bool to_geometries(PyObject* obj, std::vector<std::string>& out) {
  return to_vector(obj, out, [](PyObject* item, std::string& geometry) {
    // A non-str item fails in to_string; check_geometry_arg then rejects a string that is not a
    // dose geometry.
    return to_string(item, geometry) && check_geometry_arg(geometry);
  });
}

bool to_models(PyObject* obj, std::vector<BuildupModel>& out) {
  return to_vector(obj, out, [](PyObject* item, BuildupModel& model) {
    const char* kind = nullptr;
    PyObject* params_obj = nullptr;
    // Each item must be a tuple of a str and one object; that object must then convert to floats
    // that buildup_model_from accepts for that kind.
    if (!PyArg_ParseTuple(item, "sO:model", &kind, &params_obj)) return false;
    std::vector<double> params;
    return to_double_vector(params_obj, params) && buildup_model_from(kind, params, model);
  });
}

bool to_thickness_axes(PyObject* obj, std::size_t n_layers, std::vector<ThicknessAxis>& out) {
  // The axes are built in a local and moved out only once every check has passed, so out is left
  // untouched on failure.
  std::vector<ThicknessAxis> axes;
  if (!to_vector(obj, axes, [n_layers](PyObject* item, ThicknessAxis& axis) {
        Py_ssize_t layer = 0;
        PyObject* values_obj = nullptr;
        if (!PyArg_ParseTuple(item, "nO:thickness axis", &layer, &values_obj)) return false;
        // Negative indices are refused rather than counted from the end: for 3 layers both -1 and
        // 3 fail.
        if (layer < 0 || static_cast<std::size_t>(layer) >= n_layers) {
          raise(PyExc_ValueError, "thickness axis of layer " + std::to_string(layer) + " outside the shield of " +
                                      std::to_string(n_layers) + " layers");
          return false;
        }
        FloatBuffer values;
        if (!values.acquire(values_obj, false, "thickness values")) return false;
        axis.layer = static_cast<std::size_t>(layer);
        // The values are copied, because the buffer view is released when `values` goes out of
        // scope at the end of this item.
        axis.values.assign(values.values().begin(), values.values().end());
        return true;
      }))
    return false;
  // Each axis is compared with all earlier ones, so the error names the layer of the first
  // repeated index.
  for (std::size_t a = 0; a < axes.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      if (axes[a].layer == axes[b].layer) {
        raise(PyExc_ValueError, "two thickness axes for layer " + std::to_string(axes[a].layer));
        return false;
      }
    }
  }
  // Only after the layout checks are the thickness values themselves checked by the kernel, with
  // its error raised as a kernel error.
  if (Status s = check_thicknesses(axes); !s) {
    raise_kernel_error(s.error());
    return false;
  }
  out = std::move(axes);
  return true;
}

bool check_range(const SweepGrid& grid, std::size_t models, Py_ssize_t first, Py_ssize_t last, PyObject* out_obj,
                 std::size_t fields, PointRange& range) {
  // grid.geometries must already be set by the caller, since the model count is compared against
  // it.
  if (models != grid.geometries) {
    raise(PyExc_ValueError, "one build-up model per geometry is needed");
    return false;
  }
  std::size_t count = 0;
  if (!point_count(grid, count)) {
    raise(PyExc_ValueError, "too many points in the grid");
    return false;
  }
  // last may equal count because the range is half-open, and first == last gives an empty range,
  // which then needs an empty out buffer.
  if (first < 0 || last < first || static_cast<std::size_t>(last) > count) {
    raise(PyExc_ValueError, "points " + std::to_string(first) + " to " + std::to_string(last) +
                                " outside the grid of " + std::to_string(count) + " points");
    return false;
  }
  range.first = static_cast<std::size_t>(first);
  range.last = static_cast<std::size_t>(last);
  // first and last are stored before out is acquired, so on failure range is only partly filled
  // and the caller discards it.
  if (!range.out.acquire(out_obj, true, "out")) return false;
  // Compared by division: the product of a huge range and `fields` would wrap around.
  const std::size_t size = range.out.values().size();
  // With fields 6 and the range [10, 14), out must hold exactly 24 floats: 25 fails the remainder
  // test and 18 fails the quotient test.
  if (size % fields != 0 || size / fields != range.last - range.first) {
    raise(PyExc_ValueError, "out must hold " + std::to_string(fields) + " floats per point");
    return false;
  }
  return true;
}

}  // namespace tessaro::py
