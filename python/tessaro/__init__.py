"""Companion package of the ``tessaro_core`` point-kernel shielding module.

``tessaro`` re-exports the 27 names of :mod:`tessaro_core` (the very same objects) and adds what
engineers use day to day around them.
"""
from __future__ import annotations

from importlib import metadata as _metadata

import tessaro_core as _core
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

__all__ = list(_core.__all__)
