// The arguments the sweep functions share: the dose geometries, one build-up model per geometry, the
// thickness axes, and the range of points with the buffer that receives their values.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "point_kernel/buildup.hpp"
#include "python/frame/pyref.hpp"
#include "python/sweep/float_buffer.hpp"
#include "sweep/sweep_grid.hpp"

namespace tessaro::py {

// A sequence of str, each a dose geometry (ValueError naming the first that is not).
bool to_geometries(PyObject* obj, std::vector<std::string>& out);

// A sequence of (kind, [floats]) pairs, each a model as the plain-data model converter builds it.
bool to_models(PyObject* obj, std::vector<BuildupModel>& out);

// A sequence of (layer index, float64 buffer) pairs for a shield of `n_layers` layers: each index in
// range and used once, each thickness one the Layer constructor accepts.
bool to_thickness_axes(PyObject* obj, std::size_t n_layers, std::vector<ThicknessAxis>& out);

// The points [first, last) of `grid` and the buffer of `fields` floats per point that receives them:
// a range inside the grid and a buffer of exactly the range's size. `models` must match the geometries.
struct PointRange {
  std::size_t first = 0;
  std::size_t last = 0;
  FloatBuffer out;
};
bool check_range(const SweepGrid& grid, std::size_t models, Py_ssize_t first, Py_ssize_t last, PyObject* out_obj,
                 std::size_t fields, PointRange& range);

}  // namespace tessaro::py
