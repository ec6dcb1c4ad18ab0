/*
 * Builds particles, build-up models, materials and layers from plain Python values, handing each
 * to the kernel's factories and raising their errors through raise_kernel_error. Model parameters
 * arrive as one flat float list; the tabulated kinds are read table by table, each count checked
 * against what remains before table_from reads the floats. Malformed tuples fail with
 * PyArg_ParseTuple's TypeError.
 */
#include "python/frame/plain_shield.hpp"

#include <cmath>
#include <cstddef>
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

namespace {

// A count written as a float at p[at]: a whole number, at most `limit`.
bool read_count(const std::vector<double>& p, std::size_t at, std::size_t limit, std::size_t& out) {
  // The negated range test also rejects NaN, and the floor test rejects fractions, so with the
  // list size as limit, 2.5 or 1e300 fails before the cast.
  if (at >= p.size() || !(p[at] >= 0.0 && p[at] <= static_cast<double>(limit)) || p[at] != std::floor(p[at]))
    return false;
  out = static_cast<std::size_t>(p[at]);
  return true;
}

// A table of n energies from p[at, at + 6n); ValueError unless it is one.
bool table_from(const std::vector<double>& p, std::size_t at, std::size_t n, GpTable& out) {
  std::vector<double> energies(p.begin() + static_cast<std::ptrdiff_t>(at),
                               p.begin() + static_cast<std::ptrdiff_t>(at + n));
  std::vector<GpCoefficients> rows;
  for (std::size_t i = 0; i < n; ++i) {
    // Row i starts after all n energies: with at = 1 and n = 2, the energies sit at 1 and 2, row 0
    // at 3 to 7, row 1 at 8 to 12.
    const double* k = p.data() + at + n + 5 * i;
    rows.push_back(GpCoefficients{k[0], k[1], k[2], k[3], k[4]});
  }
  Result<GpTable> table = make_gp_table(std::move(energies), std::move(rows));
  if (!table) {
    raise_kernel_error(table.error());
    return false;
  }
  out = std::move(*table);
  return true;
}

bool wrong_count() {
  raise(PyExc_ValueError, "wrong number of parameters");
  return false;
}

bool tabulated_model_from(std::string_view kind, const std::vector<double>& p, BuildupModel& out) {
  if (kind == "geometric_progression") {
    // Six floats per energy, so n is p.size() / 6; an empty list gives n = 0, left for
    // make_gp_table to judge.
    if (p.size() % 6 != 0) return wrong_count();
    GpTable table;
    if (!table_from(p, 0, p.size() / 6, table)) return false;
    out = BuildupModel::geometric_progression(std::move(table));
    return true;
  }
  // Layered kinds: p[0] holds the table count, bounded by the list size since each table takes at
  // least its own count float.
  std::size_t count = 0;
  if (!read_count(p, 0, p.size(), count)) return wrong_count();
  std::vector<GpTable> tables(count);
  std::size_t at = 1;
  for (GpTable& table : tables) {
    std::size_t n = 0;
    // The energy count must fit in what remains after its own float: with 13 floats left from at,
    // n may be at most 2.
    if (at >= p.size() || !read_count(p, at, (p.size() - at - 1) / 6, n)) return wrong_count();
    if (!table_from(p, at + 1, n, table)) return false;
    at += 1 + 6 * n;
  }
  // Trailing floats left after the last table make the count wrong.
  if (at != p.size()) return wrong_count();
  Result<BuildupModel> m =
      BuildupModel::layered(std::move(tables), kind == "layered-broder" ? LayerRule::Broder : LayerRule::Outermost);
  if (!m) {
    raise_kernel_error(m.error());
    return false;
  }
  out = std::move(*m);
  return true;
}

}  // namespace

bool buildup_model_from(std::string_view kind, const std::vector<double>& p, BuildupModel& out) {
  if (kind == "geometric_progression" || kind == "layered-outermost" || kind == "layered-broder")
    return tabulated_model_from(kind, p, out);
  // A polynomial takes any count, so its wanted size is the given size; an unknown kind passes
  // here too and is rejected below.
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
  // The tuple must be (dict, float-convertible, str); the format's "material" name appears in the
  // interpreter's TypeError.
  if (!PyArg_ParseTuple(obj, "O!ds:material", &PyDict_Type, &composition_obj, &density, &fraction)) return false;
  std::vector<CompositionEntry> composition;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // Entries are read in dict order; a key or fraction that does not convert stops with that
  // converter's TypeError.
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
  // Each item is a (thickness, material) tuple; a material of None makes a void layer.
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
