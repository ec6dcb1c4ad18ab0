#include "python/frame/plain_shield.hpp"

#include <utility>

#include "geometry.hpp"
#include "python/frame/convert.hpp"

namespace tessaro::py {

bool particle_from(std::string_view text, Particle& out) {
  const auto p = parse_particle(text);
  if (!p) {
    raise(PyExc_ValueError, "particle must be 'neutron' or 'photon'");
    return false;
  }
  out = *p;
  return true;
}

bool check_geometry_arg(const std::string& geometry) {
  if (std::optional<std::string> problem = check_geometry(geometry)) {
    raise(PyExc_ValueError, *problem);
    return false;
  }
  return true;
}

bool buildup_model_from(std::string_view kind, const std::vector<double>& p, BuildupModel& out) {
  const std::size_t wanted =
      kind == "none" ? 0 : kind == "linear" || kind == "constant" ? 1 : kind == "taylor" ? 3 : p.size();
  if (p.size() != wanted) {
    raise(PyExc_ValueError, "wrong number of parameters");
    return false;
  }
  if (kind == "none") out = BuildupModel::none();
  else if (kind == "linear") out = BuildupModel::linear(p[0]);
  else if (kind == "polynomial") out = BuildupModel::polynomial(p);
  else if (kind == "taylor") out = BuildupModel::taylor(p[0], p[1], p[2]);
  else if (kind == "constant") out = BuildupModel::constant(p[0]);
  else {
    raise(PyExc_ValueError, "unknown build-up model kind");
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
    if (!to_string(key, entry.key) || !to_double(value, entry.fraction)) return false;
    composition.push_back(std::move(entry));
  }
  Result<Material> m = make_material(std::move(composition), fraction, density);
  if (!m) {
    raise_kernel_error(m.error());
    return false;
  }
  out = std::move(*m);
  return true;
}

bool to_layers(PyObject* obj, std::vector<Layer>& out) {
  return to_vector(obj, out, [](PyObject* item, Layer& layer) {
    double thickness;
    PyObject* material_obj;
    if (!PyArg_ParseTuple(item, "dO:layer", &thickness, &material_obj)) return false;
    std::optional<Material> material;
    if (!to_material(material_obj, material)) return false;
    Result<Layer> l = make_layer(thickness, std::move(material));
    if (!l) {
      raise_kernel_error(l.error());
      return false;
    }
    layer = std::move(*l);
    return true;
  });
}

}  // namespace tessaro::py
