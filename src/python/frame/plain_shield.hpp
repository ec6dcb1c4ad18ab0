// Shields, particles, dose geometries and build-up models given as plain Python data rather than class instances, for
// the modules that receive them across a process boundary or from test code:
//   layers    [(thickness, None | (composition dict, density, fraction type)), ...]
//   model     kind ("none", "linear", "polynomial", "taylor", "constant") and its floats;
//             "geometric_progression": the n energies then n rows (b, c, a, xk, d), 6n floats;
//             "layered-outermost", "layered-broder": the number of tables, then each table as
//             its energy count n followed by its 6n floats
// Each converter returns false with a Python exception set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composition/material.hpp"
#include "particle.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// ValueError "particle must be 'neutron' or 'photon'" unless `text` names one.
bool particle_from(std::string_view text, Particle& out);

// ValueError naming the problem unless `geometry` is a dose geometry.
bool check_geometry_arg(const std::string& geometry);

// A model from its kind and its floats in factory order (the coefficients for a polynomial);
// ValueError on a wrong count or an unknown kind.
bool buildup_model_from(std::string_view kind, const std::vector<double>& params, BuildupModel& out);

// A material given as None (a void layer) or (composition dict, density, fraction type), built as the
// Material constructor builds it.
bool to_material(PyObject* obj, std::optional<Material>& out);

// [(thickness, material), ...] with each material as for to_material, built as the Layer constructor does.
bool to_layers(PyObject* obj, std::vector<Layer>& out);

}  // namespace tessaro::py
