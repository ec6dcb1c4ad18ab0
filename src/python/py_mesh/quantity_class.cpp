/*
 * Exposes Quantity to Python through three static factories and a repr; class_info registers no
 * constructor. Each factory binds its arguments against a function-local static Signature,
 * converts them, calls the kernel factory and wraps the value with new_instance. repr reads the
 * stored kind and rebuilds the factory call that produces it.
 */
#include "python/py_mesh/quantity_class.hpp"

#include <string>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

PyObject* make_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"Quantity.flux", nullptr, 0, 0};
    // flux() still goes through bind_arguments with an empty signature, so stray arguments take
    // the same checking path as the other factories. The one-slot array only gives the binder a
    // valid output pointer.
    PyObject* unused[1] = {nullptr};
    if (!bind_arguments(sig, args, nargs, kwnames, unused)) return nullptr;
    return new_instance(flux_quantity());
  });
}

// The factories taking a geometry, stored exactly as given.
template <Quantity (*Make)(std::string)>
PyObject* make_with_geometry(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[1];
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  std::string geometry;
  // A failed str conversion is reported under the name geometry. The moved string goes to
  // whichever kernel factory the template argument selects.
  if (!arg("geometry", to_string(bound[0], geometry))) return nullptr;
  return new_instance(Make(std::move(geometry)));
}

const char* const kGeometryParam[] = {"geometry"};

PyObject* make_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"Quantity.dose", kGeometryParam, 1, 1};
    return make_with_geometry<&dose_quantity>(sig, args, nargs, kwnames);
  });
}

PyObject* make_secondary_photon_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"Quantity.secondary_photon_dose", kGeometryParam, 1, 1};
    return make_with_geometry<&secondary_photon_dose_quantity>(sig, args, nargs, kwnames);
  });
}

// Each kind maps to the call that builds it, and the geometry passes through quote_string. A Dose
// quantity on geometry AP prints as Quantity.dose with AP quoted inside the parentheses.
std::string quantity_repr(const Quantity& q) {
  switch (q.kind) {
    case QuantityKind::Flux:
      return "Quantity.flux()";
    case QuantityKind::Dose:
      return "Quantity.dose(" + quote_string(q.geometry) + ")";
    case QuantityKind::SecondaryPhotonDose:
      return "Quantity.secondary_photon_dose(" + quote_string(q.geometry) + ")";
  }
  // This is reached only when kind holds a value outside the three handled enumerators, since each
  // case returns.
  return "Quantity.flux()";
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Quantity>(self, [](const Quantity& q) -> PyObject* {
      return to_py_str(quantity_repr(q));
    });
  });
}

// The flags are shared by all three factories. Arguments arrive as a vector plus a kwnames tuple,
// and METH_STATIC means no instance is passed as self.
constexpr int kStaticFast = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef methods[] = {
    {"flux", method_cast(&make_flux), kStaticFast, "flux()\n--\n\n"},
    {"dose", method_cast(&make_dose), kStaticFast, "dose(geometry)\n--\n\n"},
    {"secondary_photon_dose", method_cast(&make_secondary_photon_dose), kStaticFast,
     "secondary_photon_dose(geometry)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<Quantity>) {
  ClassInfo info{"Quantity"};
  info.doc =
      "The tally quantity driving the WW map.\n\n"
      "Construct via classmethods: Quantity.flux(), Quantity.dose(\"AP\"),\n"
      "Quantity.secondary_photon_dose(\"AP\").";
  info.methods = methods;
  info.repr = &repr;
  return info;
}

PyTypeObject* quantity_class() { return class_type<Quantity>(); }

}  // namespace tessaro::py
