"""Companion package of the ``tessaro_core`` point-kernel shielding module.

``tessaro`` re-exports the 27 names of :mod:`tessaro_core` (the very same objects) and adds what
engineers use day to day around them: pickling and copying of the module's classes (registered on
import, see :mod:`tessaro.pickling`), :func:`attenuation_coefficient`, :func:`dose_coefficient` and
:func:`buildup_result`.
"""
from __future__ import annotations

from importlib import metadata as _metadata

from tessaro import pickling as pickling  # registers the reducers of the module's classes
from tessaro._types import Geometry, Particle
from tessaro.buildup import buildup_result
from tessaro.coefficients import attenuation_coefficient, dose_coefficient
from tessaro_core import (
    BuildupFit,
    BuildupModel,
    BuildupResult,
    CalcResult,
    GridDiagnostics,
    InterpolationResult,
    Layer,
    Material,
    Quantity,
    SecondaryGammaResult,
    Source,
    WeightWindowPlan,
    auto_energy_bounds,
    build_radial_grid,
    build_weight_windows_maybe,
    calculate_dose,
    calculate_flux,
    calculate_neutron_dose_rate,
    calculate_neutron_transmission_fraction,
    calculate_neutron_uncollided_flux,
    calculate_photon_dose_rate,
    calculate_photon_transmission_fraction,
    calculate_photon_uncollided_flux,
    calculate_secondary_photon_dose,
    calculate_transmission,
    grid_diagnostics,
    importance_at,
)

try:
    __version__ = _metadata.version("tessaro_core")
except _metadata.PackageNotFoundError:  # running from a build tree, not an installed distribution
    __version__ = "0+unknown"

# The module's 27 names in its own order, then the package's additions.
__all__ = [
    "Material",
    "Layer",
    "CalcResult",
    "BuildupModel",
    "SecondaryGammaResult",
    "Source",
    "BuildupResult",
    "InterpolationResult",
    "BuildupFit",
    "Quantity",
    "WeightWindowPlan",
    "GridDiagnostics",
    "calculate_neutron_transmission_fraction",
    "calculate_photon_transmission_fraction",
    "calculate_neutron_uncollided_flux",
    "calculate_photon_uncollided_flux",
    "calculate_neutron_dose_rate",
    "calculate_photon_dose_rate",
    "calculate_secondary_photon_dose",
    "calculate_transmission",
    "calculate_flux",
    "calculate_dose",
    "build_radial_grid",
    "importance_at",
    "auto_energy_bounds",
    "build_weight_windows_maybe",
    "grid_diagnostics",
    "Geometry",
    "Particle",
    "attenuation_coefficient",
    "buildup_result",
    "dose_coefficient",
]
