// Source: a particle kind and a single energy or a spectrum kept as given; immutable.
#include "python/py_types/source_class.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "format.hpp"
#include "kernel_error.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// The first infinite energy, if any. No source has one: it is refused at construction, with the message
// a calculation gives. Other energies are left to the calculations, which refuse those not above zero
// (and the importance function takes the largest energy of a spectrum ignoring its NaN entries).
const double* infinite_energy(const EnergySpec& energy) {
  if (!energy.is_spectrum) return std::isinf(energy.energy_ev) ? &energy.energy_ev : nullptr;
  for (const EnergyLine& line : energy.lines)
    if (std::isinf(line.energy_ev)) return &line.energy_ev;
  return nullptr;
}

PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"particle", "energy"};
    static const Signature sig{"Source.__new__", params, 2, 2};
    PyObject* a[2];
    if (!bind_tuple_arguments(sig, args, kwargs, a)) return nullptr;
    std::string name;
    if (!arg("particle", to_string(a[0], name))) return nullptr;
    // The particle is checked before the energy is converted.
    const auto particle = parse_particle(name);
    if (!particle) return raise(PyExc_ValueError, "particle must be 'neutron' or 'photon', got '" + name + "'");
    EnergySpec energy;
    if (!extract_energy_spec(a[1], "energy must be a float or list of (energy_eV, weight) tuples", energy)) return nullptr;
    if (const double* e = infinite_energy(energy)) return raise_kernel_error(invalid_energy(*e));
    return new_instance(Source{*particle, std::move(energy)});
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&] {
    return with_shared<Source>(self, [](const Source& s) {
      const std::string energy = s.energy.is_spectrum ? std::to_string(s.energy.lines.size()) + " lines"
                                                      : format_fixed(s.energy.energy_ev, 0) + " eV";
      return to_py_str("Source(particle='" + std::string(particle_name(s.particle)) + "', energy=" + energy + ")");
    });
  });
}

PyObject* get_particle(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Source>(self, [](const Source& s) { return to_py_str(particle_name(s.particle)); }); });
}

PyObject* get_energy(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Source>(self, [](const Source& s) -> PyObject* {
      if (!s.energy.is_spectrum) return PyFloat_FromDouble(s.energy.energy_ev);
      return build_list(s.energy.lines.size(), [&](std::size_t i) {
        return Py_BuildValue("(dd)", s.energy.lines[i].energy_ev, s.energy.lines[i].weight);
      });
    });
  });
}

PyGetSetDef getset[] = {
    {"particle", get_particle, nullptr, "Get the particle type (\"neutron\" or \"photon\").", nullptr},
    {"energy", get_energy, nullptr,
     "Get the energy specification (eV).\n\n"
     "Returns a float (eV) for monoenergetic, or list of (energy_eV, weight) for a spectrum.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<Source>) {
  ClassInfo info{"Source"};
  info.doc =
      "Source(particle, energy)\n--\n\n"
      "A radiation source with particle type and energy (eV).\n\n"
      "Args:\n"
      "    particle: \"neutron\" or \"photon\".\n"
      "    energy: Energy in eV (float), or list of (energy_eV, weight) tuples for a spectrum.";
  info.getset = getset;
  info.constructor = construct;
  info.repr = repr;
  return info;
}

PyTypeObject* source_class() { return class_type<Source>(); }

}  // namespace tessaro::py
