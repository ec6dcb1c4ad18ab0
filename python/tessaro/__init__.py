"""Companion package of the ``tessaro_core`` point-kernel shielding module.

``tessaro`` re-exports the 27 names of :mod:`tessaro_core` (the very same objects) and adds what
engineers use day to day around them.
"""
from __future__ import annotations

from importlib import import_module as _import_module
from importlib import metadata as _metadata
from pkgutil import extend_path as _extend_path

import tessaro_core as _core

# The package's own extension modules (tessaro._sweep) are installed beside this file; a developer
# build writes them into <build>/tessaro/, which joins the package here when <build> is on sys.path.
__path__ = _extend_path(__path__, __name__)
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


def __getattr__(name: str) -> object:
    # tessaro.sweep needs NumPy, so it is imported on first use rather than with the package.
    if name == "sweep":
        return _import_module(".sweep", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
