// Pieces the test hooks share: text arguments with their length, particles, build-up models and
// shields given as plain data (from the frame), and the arrays of a table curve.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string_view>
#include <vector>

#include "data/tables.hpp"
#include "python/frame/plain_shield.hpp"

namespace tessaro::testing {

// A string argument with its length (embedded NULs kept), filled by PyArg_ParseTuple's "s#".
struct Text {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  std::string_view view() const { return {data, static_cast<std::size_t>(size)}; }
};

// Particles, build-up models and plain-data shields, shared with the other modules that take them.
using py::buildup_model_from;
using py::particle_from;
using py::to_layers;
using py::to_material;

// (grid, values) as two lists of floats, or None when the table has no such curve.
PyObject* curve_arrays(const std::optional<data::CurveView>& curve);

}  // namespace tessaro::testing
