#include "testing/hook_args.hpp"

#include <utility>

#include "python/frame/convert.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::testing {

using py::PyRef;

bool particle_from(std::string_view text, Particle& out) {
  const auto p = parse_particle(text);
  if (!p) {
    py::raise(PyExc_ValueError, "particle must be 'neutron' or 'photon'");
    return false;
  }
  out = *p;
  return true;
}

bool buildup_model_from(std::string_view kind, const std::vector<double>& p, BuildupModel& out) {
  const std::size_t wanted =
      kind == "none" ? 0 : kind == "linear" || kind == "constant" ? 1 : kind == "taylor" ? 3 : p.size();
  if (p.size() != wanted) {
    py::raise(PyExc_ValueError, "wrong number of parameters");
    return false;
  }
  if (kind == "none") out = BuildupModel::none();
  else if (kind == "linear") out = BuildupModel::linear(p[0]);
  else if (kind == "polynomial") out = BuildupModel::polynomial(p);
  else if (kind == "taylor") out = BuildupModel::taylor(p[0], p[1], p[2]);
  else if (kind == "constant") out = BuildupModel::constant(p[0]);
  else {
    py::raise(PyExc_ValueError, "unknown build-up model kind");
    return false;
  }
  return true;
}

bool to_material(PyObject* obj, std::optional<Material>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  PyObject* composition_obj;
  double density;
  const char* fraction;
  if (!PyArg_ParseTuple(obj, "O!ds:material", &PyDict_Type, &composition_obj, &density, &fraction)) return false;
  std::vector<CompositionEntry> composition;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(composition_obj, &pos, &key, &value)) {
    CompositionEntry entry;
    if (!py::to_string(key, entry.key) || !py::to_double(value, entry.fraction)) return false;
    composition.push_back(std::move(entry));
  }
  Result<Material> m = make_material(std::move(composition), fraction, density);
  if (!m) {
    py::raise_kernel_error(m.error());
    return false;
  }
  out = std::move(*m);
  return true;
}

bool to_layers(PyObject* obj, std::vector<Layer>& out) {
  return py::to_vector(obj, out, [](PyObject* item, Layer& layer) {
    double thickness;
    PyObject* material_obj;
    if (!PyArg_ParseTuple(item, "dO:layer", &thickness, &material_obj)) return false;
    std::optional<Material> material;
    if (!to_material(material_obj, material)) return false;
    Result<Layer> l = make_layer(thickness, std::move(material));
    if (!l) {
      py::raise_kernel_error(l.error());
      return false;
    }
    layer = std::move(*l);
    return true;
  });
}

PyObject* curve_arrays(const std::optional<data::CurveView>& curve) {
  if (!curve) Py_RETURN_NONE;
  PyRef grid = PyRef::steal(py::to_py_list(curve->grid));
  if (!grid) return nullptr;
  PyRef values = PyRef::steal(py::to_py_list(curve->values));
  if (!values) return nullptr;
  return PyTuple_Pack(2, grid.get(), values.get());
}

}  // namespace tessaro::testing
