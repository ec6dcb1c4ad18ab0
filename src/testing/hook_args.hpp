// Pieces the test hooks share: text arguments with their length, particles, build-up models and
// shields given as plain data, and the arrays of a table curve.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string_view>
#include <vector>

#include "composition/material.hpp"
#include "data/tables.hpp"
#include "particle.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro::testing {

// A string argument with its length (embedded NULs kept), filled by PyArg_ParseTuple's "s#".
struct Text {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  std::string_view view() const { return {data, static_cast<std::size_t>(size)}; }
};

// ValueError "particle must be 'neutron' or 'photon'" unless `text` names one.
bool particle_from(std::string_view text, Particle& out);

// A model from its kind ("none", "linear", "polynomial", "taylor" or "constant") and its floats in
// factory order (the coefficients for a polynomial); ValueError on a wrong count or an unknown kind.
bool buildup_model_from(std::string_view kind, const std::vector<double>& params, BuildupModel& out);

// A material given as None (a void layer) or (composition dict, density, fraction type), built as the
// Material constructor builds it.
bool to_material(PyObject* obj, std::optional<Material>& out);

// [(thickness, material), ...] with each material as for to_material, built as the Layer constructor does.
bool to_layers(PyObject* obj, std::vector<Layer>& out);

// (grid, values) as two lists of floats, or None when the table has no such curve.
PyObject* curve_arrays(const std::optional<data::CurveView>& curve);

}  // namespace tessaro::testing
