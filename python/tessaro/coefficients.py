"""A material's attenuation coefficient and a dose conversion coefficient, read back exactly through
the calculations of ``tessaro_core``."""
from __future__ import annotations

import math
from typing import List, SupportsFloat, SupportsIndex, Union

import tessaro_core as _core
from tessaro_core import BuildupModel, Layer, Material, Source

from tessaro._types import Geometry, Particle

__all__ = ["attenuation_coefficient", "dose_coefficient"]

_UNIT_LAYER_CM = 1.0
_VOID = (Layer(_UNIT_LAYER_CM),)
_PICOSIEVERT = 1e-12  # the calculations' dose is coefficient (pSv cm²) x flux x 1e-12
_GOLDEN = (math.sqrt(5.0) - 1.0) / 2.0


def _one_energy(energy_ev: Union[SupportsFloat, SupportsIndex]) -> float:
    if isinstance(energy_ev, (str, bytes)):
        raise TypeError("energy_ev must be a float (one energy in eV)")
    try:
        return float(energy_ev)
    except TypeError:
        raise TypeError("energy_ev must be a float (one energy in eV)") from None


def attenuation_coefficient(material: Material, energy_ev: float, particle: Particle) -> float:
    """Macroscopic coefficient of a material at one energy, in 1/cm: the neutron removal coefficient
    Σ_r or the photon attenuation coefficient μ, exactly as the calculations use it.

    It is the optical thickness of a 1 cm layer of the material (0 + μ × 1 is μ, bit for bit).
    """
    source = Source(particle, _one_energy(energy_ev))
    return _core.calculate_flux([Layer(_UNIT_LAYER_CM, material)], source).optical_thickness


def _candidates(flux: float, dose: float) -> List[float]:
    # The coefficients within a few units in the last place of dose / flux / 1e-12 that give back
    # this dose exactly, as the calculation forms it: coefficient x flux x 1e-12, left to right.
    estimate = dose / flux / _PICOSIEVERT
    near = [estimate]
    below = above = estimate
    for _ in range(6):
        below = math.nextafter(below, -math.inf)
        above = math.nextafter(above, math.inf)
        near += [below, above]
    return sorted(h for h in near if h * flux * _PICOSIEVERT == dose)


def dose_coefficient(geometry: Geometry, particle: Particle, energy_ev: float) -> float:
    """Effective-dose conversion coefficient in pSv·cm² for an irradiation geometry ("AP", "PA",
    "RLAT", "LLAT", "ROT" or "ISO"), a particle and one energy, exactly as the calculations use it.

    It is read back from the dose behind a void shield: the dose is the coefficient times the flux
    times 1e-12, and the coefficient is the one value that gives back that dose. Where two
    neighbouring values round to the same dose, a second calculation with another flux (a constant
    build-up factor chosen to tell them apart) decides between them.
    """
    source = Source(particle, _one_energy(energy_ev))
    result = _core.calculate_dose(_VOID, source, geometry)
    flux, dose = result.flux, result.dose
    assert dose is not None
    if dose == 0.0:
        return 0.0
    candidates = _candidates(flux, dose)
    if not candidates:  # cannot happen with IEEE arithmetic; keep the plain quotient then
        return dose / flux / _PICOSIEVERT
    for k in range(1, 1000):
        if len(candidates) == 1:
            break
        factor = 1.0 + (k * _GOLDEN) % 1.0
        flux_k = flux * factor  # the flux of the same shield with a constant build-up factor
        if len({h * flux_k * _PICOSIEVERT for h in candidates}) < len(candidates):
            continue
        probe = _core.calculate_dose(_VOID, source, geometry, BuildupModel.constant(factor))
        candidates = [h for h in candidates if h * probe.flux * _PICOSIEVERT == probe.dose] or candidates
    # One candidate is left in every case met; were two ever left, they differ in the last bit only.
    return candidates[0]
