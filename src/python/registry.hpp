// The module's classes and functions, as the registration list in module.cpp refers to them.
#pragma once

#include "python/frame/pyref.hpp"

namespace tessaro::py {

// Class objects, each created on first use.
PyTypeObject* material_class();
PyTypeObject* layer_class();
PyTypeObject* calc_result_class();
PyTypeObject* buildup_model_class();
PyTypeObject* secondary_gamma_result_class();
PyTypeObject* source_class();
PyTypeObject* buildup_result_class();
PyTypeObject* interpolation_result_class();
PyTypeObject* buildup_fit_class();
PyTypeObject* quantity_class();
PyTypeObject* weight_window_plan_class();
PyTypeObject* grid_diagnostics_class();

// Module function definitions.
extern PyMethodDef calculate_neutron_transmission_fraction_def;
extern PyMethodDef calculate_photon_transmission_fraction_def;
extern PyMethodDef calculate_neutron_uncollided_flux_def;
extern PyMethodDef calculate_photon_uncollided_flux_def;
extern PyMethodDef calculate_neutron_dose_rate_def;
extern PyMethodDef calculate_photon_dose_rate_def;
extern PyMethodDef calculate_secondary_photon_dose_def;
extern PyMethodDef calculate_transmission_def;
extern PyMethodDef calculate_flux_def;
extern PyMethodDef calculate_dose_def;
extern PyMethodDef build_radial_grid_def;
extern PyMethodDef importance_at_def;
extern PyMethodDef auto_energy_bounds_def;
extern PyMethodDef build_weight_windows_maybe_def;
extern PyMethodDef grid_diagnostics_def;

}  // namespace tessaro::py
