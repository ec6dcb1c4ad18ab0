// Material: composition keys with fractions, a density and a fraction type; immutable.
#include "python/py_types/material_class.hpp"

#include <string>
#include <utility>
#include <vector>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// Dict entries in iteration order: str keys ("PyString") and float values, reported without the
// argument prefix. The items are snapshotted first, so a value's __float__ cannot disturb the walk.
bool to_composition(PyObject* obj, std::vector<CompositionEntry>& out) {
  if (!arg("composition", check_dict(obj))) return false;
  // PyDict_Items returns a new list of (key, value) tuples, and steal takes that reference. A null
  // result means Python has already set an error.
  PyRef items = PyRef::steal(PyDict_Items(obj));
  if (!items) return false;
  // The unchecked GET_SIZE and GET_ITEM macros are valid here because PyDict_Items yields a list
  // of 2-tuples.
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  std::vector<CompositionEntry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);  // borrowed from the snapshot
    CompositionEntry e{{}, 0.0};
    // Keys must be str and values convertible to float, checked pair by pair in dict order; the
    // first bad pair stops the walk.
    if (!to_string(PyTuple_GET_ITEM(pair, 0), e.key)) return false;
    if (!to_double(PyTuple_GET_ITEM(pair, 1), e.fraction)) return false;
    entries.push_back(std::move(e));
  }
  // Entries collect in a local vector and are moved into out only when every pair converted, so a
  // failure midway leaves out untouched.
  out = std::move(entries);
  return true;
}

PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"composition", "density", "fraction"};
    // There are three parameters and the first two are required, so fraction may be omitted.
    static const Signature sig{"Material.__new__", params, 3, 2};
    PyObject* a[3];
    if (!bind_tuple_arguments(sig, args, kwargs, a)) return nullptr;
    std::vector<CompositionEntry> composition;
    double density = 0.0;
    // This default holds unless a fraction argument was bound; a null a[2] skips the conversion.
    std::string fraction = "mass";
    // The conversion order composition, density, fraction decides which error is reported when
    // several arguments are bad.
    if (!to_composition(a[0], composition)) return nullptr;
    if (!arg("density", to_double(a[1], density))) return nullptr;
    if (a[2] && !arg("fraction", to_string(a[2], fraction))) return nullptr;
    // The fraction text is passed on as given. Any check of its value, of density, or of the
    // composition happens inside make_material and comes back through its Result.
    auto material = make_material(std::move(composition), std::move(fraction), density);
    if (!material) return raise_kernel_error(material.error());
    return new_instance(std::move(material).value());
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&] {
    return with_shared<Material>(self, [](const Material& m) {
      // The composition is rendered as a list of (key, fraction) pairs in stored order, not as a
      // dict literal.
      std::string text = "Material(composition=[";
      for (std::size_t i = 0; i < m.composition.size(); ++i) {
        if (i) text += ", ";
        // Appended piece by piece: g++ 12 misreads a chain of + here as an overlapping copy.
        text += '(';
        text += quote_string(m.composition[i].key);
        text += ", ";
        text += format_float_list_item(m.composition[i].fraction);
        text += ')';
      }
      text += "], density=";
      text += format_float(m.density);
      text += ", fraction='";
      // The fraction is inserted raw between single quotes, whereas keys pass through
      // quote_string.
      text += m.fraction;
      text += "')";
      return to_py_str(text);
    });
  });
}

PyObject* get_density(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Material>(self, [](const Material& m) { return PyFloat_FromDouble(m.density); }); });
}

PyObject* get_fraction(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Material>(self, [](const Material& m) { return to_py_str(m.fraction); }); });
}

PyObject* get_composition(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Material>(self, [](const Material& m) -> PyObject* {
      // A fresh dict is built on every access, and entries are inserted in stored order.
      PyRef dict = PyRef::steal(PyDict_New());
      if (!dict) return nullptr;
      for (const CompositionEntry& e : m.composition) {
        PyRef key = PyRef::steal(to_py_str(e.key));
        PyRef value = PyRef::steal(PyFloat_FromDouble(e.fraction));
        // PyDict_SetItem does not steal references, so key and value stay owned by their PyRefs.
        // An early return drops them and the partial dict.
        if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
      }
      // release hands the dict's reference to the caller, so the PyRef does not drop it when the
      // scope ends.
      return dict.release();
    });
  });
}

// With METH_NOARGS the second parameter is always NULL. A resolution failure is raised before any
// dict is created.
PyObject* nuclide_mass_fractions(PyObject* self, PyObject*) {
  return guard_call([&] {
    return with_shared<Material>(self, [](const Material& m) -> PyObject* {
      auto resolved = resolve_nuclide_mass_fractions(m);
      if (!resolved) return raise_kernel_error(resolved.error());
      PyRef dict = PyRef::steal(PyDict_New());
      if (!dict) return nullptr;
      for (const NuclideFraction& f : *resolved) {
        PyRef key = PyRef::steal(to_py_str(f.nuclide));
        PyRef value = PyRef::steal(PyFloat_FromDouble(f.mass_fraction));
        if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
      }
      return dict.release();
    });
  });
}

using MixFn = Result<Material> (*)(const Material&, double, const Material&, double);

// Shared body of the two mixing factories. fn selects the kernel rule, and the || chain converts
// mat_a, frac_a, mat_b, frac_b in order, stopping at and naming the first failure.
PyObject* mix(const Signature& sig, MixFn fn, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* a[4];
  if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
  Material mat_a, mat_b;
  double frac_a = 0.0, frac_b = 0.0;
  if (!arg("mat_a", extract_instance(a[0], mat_a)) || !arg("frac_a", to_double(a[1], frac_a)) ||
      !arg("mat_b", extract_instance(a[2], mat_b)) || !arg("frac_b", to_double(a[3], frac_b)))
    return nullptr;
  auto mixed = fn(mat_a, frac_a, mat_b, frac_b);
  if (!mixed) return raise_kernel_error(mixed.error());
  return new_instance(std::move(mixed).value());
}

// Both signatures share this parameter list, so volume_mix and mass_mix accept the same keyword
// names.
const char* const mix_params[] = {"mat_a", "frac_a", "mat_b", "frac_b"};

PyObject* volume_mix_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    static const Signature sig{"Material.volume_mix", mix_params, 4, 4};
    return mix(sig, &volume_mix, args, nargs, kwnames);
  });
}

PyObject* mass_mix_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    static const Signature sig{"Material.mass_mix", mix_params, 4, 4};
    return mix(sig, &mass_mix, args, nargs, kwnames);
  });
}

PyGetSetDef getset[] = {
    {"density", get_density, nullptr, "Get the density in g/cm\u00b3.", nullptr},
    {"composition", get_composition, nullptr, "Get the composition as a dict.", nullptr},
    {"fraction", get_fraction, nullptr, "Get the fraction type (\"mass\" or \"atom\").", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// nuclide_mass_fractions is an instance method. The two mixing methods carry METH_STATIC and are
// called on the class.
PyMethodDef methods[] = {
    {"nuclide_mass_fractions", nuclide_mass_fractions, METH_NOARGS,
     "nuclide_mass_fractions($self)\n--\n\n"
     "Get the resolved nuclide-level mass fractions as a dict.\n\n"
     "All composition entries (elements, nuclides, formulas) are expanded to individual nuclides\n"
     "with normalized mass fractions summing to 1.0."},
    {"volume_mix", method_cast(volume_mix_entry), METH_STATIC | METH_FASTCALL | METH_KEYWORDS,
     "volume_mix(mat_a, frac_a, mat_b, frac_b)\n--\n\n"
     "Mix two materials by volume fraction.\n\n"
     "The fractions are normalized if they do not sum to 1. The result has density and composition\n"
     "computed from the volume-weighted combination.\n\n"
     "Args:\n"
     "    mat_a: First material.\n"
     "    frac_a: Volume fraction of the first material.\n"
     "    mat_b: Second material.\n"
     "    frac_b: Volume fraction of the second material."},
    {"mass_mix", method_cast(mass_mix_entry), METH_STATIC | METH_FASTCALL | METH_KEYWORDS,
     "mass_mix(mat_a, frac_a, mat_b, frac_b)\n--\n\n"
     "Mix two materials by mass fraction.\n\n"
     "The fractions are normalized if they do not sum to 1. The density of the result follows\n"
     "(1 / rho_mix = w_a / rho_a + w_b / rho_b).\n\n"
     "Args:\n"
     "    mat_a: First material.\n"
     "    frac_a: Mass fraction of the first material.\n"
     "    mat_b: Second material.\n"
     "    frac_b: Mass fraction of the second material."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<Material>) {
  ClassInfo info{"Material"};
  info.doc =
      "Material(composition, density, fraction=\"mass\")\n--\n\n"
      "A material defined by composition and density (g/cm\u00b3).\n\n"
      "Composition keys can be element symbols (\"Fe\"), nuclide names (\"Fe56\") or chemical\n"
      "formulas (\"H2O\"). Fractions can be \"mass\" (the default) or \"atom\".\n\n"
      "Args:\n"
      "    composition: Dict mapping element, nuclide or formula to fraction.\n"
      "    density: Density in g/cm\u00b3.\n"
      "    fraction: Fraction type, \"mass\" or \"atom\".";
  info.getset = getset;
  info.methods = methods;
  info.constructor = construct;
  info.repr = repr;
  return info;
}

PyTypeObject* material_class() { return class_type<Material>(); }

}  // namespace tessaro::py
