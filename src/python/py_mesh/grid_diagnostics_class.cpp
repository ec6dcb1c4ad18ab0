/*
 * Exposes GridDiagnostics to Python as a class with read-only attributes, each getter generated
 * from a member pointer. The size_t counts become Python ints through get_count, and the double
 * widths and thickness go through the shared get_float_member. class_info hands the getter table
 * to the registry, and grid_diagnostics_class returns the registered type object.
 */
#include "python/py_mesh/grid_diagnostics_class.hpp"

#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Diagnostics = GridDiagnostics;

// There is one instantiation per size_t member, and PyLong_FromSize_t keeps the full unsigned
// range instead of narrowing to a signed long.
template <std::size_t Diagnostics::*Member>
PyObject* get_count(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Diagnostics>(self, [](const Diagnostics& d) { return PyLong_FromSize_t(d.*Member); });
  });
}

template <double Diagnostics::*Member>
constexpr getter get_width = &get_float_member<Diagnostics, Member>;

// Every setter slot is null, so assigning to any attribute fails; the all-null row ends the table,
// as CPython requires.
PyGetSetDef getset[] = {
    {"n_bins", get_count<&Diagnostics::n_bins>, nullptr, nullptr, nullptr},
    {"min_bin_width_cm", get_width<&Diagnostics::min_bin_width_cm>, nullptr, nullptr, nullptr},
    {"max_bin_width_cm", get_width<&Diagnostics::max_bin_width_cm>, nullptr, nullptr, nullptr},
    {"bins_in_voids", get_count<&Diagnostics::bins_in_voids>, nullptr, nullptr, nullptr},
    {"total_thickness_cm", get_width<&Diagnostics::total_thickness_cm>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<GridDiagnostics>) {
  ClassInfo info{"GridDiagnostics"};
  info.getset = getset;
  return info;
}

PyTypeObject* grid_diagnostics_class() { return class_type<GridDiagnostics>(); }

}  // namespace tessaro::py
