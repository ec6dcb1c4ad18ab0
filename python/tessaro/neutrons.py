"""Neutron and secondary-photon doses beyond the point kernel: the removal-diffusion estimate.

:func:`removal_diffusion` estimates, for a neutron point source at the centre of spherical layers,
the neutron dose and the secondary-photon dose at the outer surface, per source neutron, without a
Monte Carlo run: the removal kernel's uncollided neutrons (hydrogen's whole cross section removing)
feed a few-group diffusion calculation in the same shells that slows them down to thermal energies;
every group makes photons by the nuclides' secondary-gamma data (split into those made by
absorption, "capture", and the rest, "fast"), and the photons reach the surface attenuated by the
module's coefficients with a photon build-up factor. The guide page "Removal-diffusion estimate"
describes the method, its assumptions and its measured accuracy.

Example::

    from tessaro import Layer, Material, Source
    from tessaro.neutrons import removal_diffusion

    water = Material({"H1": 2, "O16": 1}, 1.0, "atom")
    r = removal_diffusion([Layer(50.0, water)], Source("neutron", 2e6), "AP")
    r.neutron_dose, r.capture_photon_dose, r.total_dose   # Sv per source neutron
"""
from __future__ import annotations

import array
from dataclasses import dataclass, replace
from typing import Any, Optional, Sequence, Union

import tessaro_core as _core

from . import _sweep
from ._plain import plain_layers, plain_photon_buildup
from ._types import Geometry

__all__ = ["RemovalDiffusionResult", "removal_diffusion"]

PhotonBuildup = Union[None, _core.BuildupModel, Sequence[Optional[_core.BuildupModel]]]


@dataclass(frozen=True)
class RemovalDiffusionResult:
    """The removal-diffusion estimate at the outer surface of a shield (Sv per source neutron when
    ``source_strength`` is 1).

    ``secondary_photon_dose`` = ``fast_photon_dose`` (photons made by neutrons other than by
    absorption: inelastic scattering and the like, including the uncollided beam's) +
    ``capture_photon_dose`` (photons made by absorption: radiative capture, (n, alpha));
    ``total_dose`` = ``neutron_dose`` + ``secondary_photon_dose``. ``absorptions`` is the number of
    neutrons absorbed in the shield per source neutron (not scaled by the strength).
    """

    neutron_dose: float
    fast_photon_dose: float
    capture_photon_dose: float
    secondary_photon_dose: float
    total_dose: float
    absorptions: float
    total_distance_cm: float
    source_strength: float = 1.0

    def scale(self, strength: float) -> "RemovalDiffusionResult":
        """A new result with the doses for an absolute source strength; calling it again replaces the
        previous strength rather than compounding it."""
        strength = float(strength)
        _core.BuildupResult().scale(strength)  # the module's own check: "invalid source strength"
        ratio = strength / self.source_strength
        return replace(self, neutron_dose=self.neutron_dose * ratio, fast_photon_dose=self.fast_photon_dose * ratio,
                       capture_photon_dose=self.capture_photon_dose * ratio,
                       secondary_photon_dose=self.secondary_photon_dose * ratio, total_dose=self.total_dose * ratio,
                       source_strength=strength)


def removal_diffusion(layers: Sequence[_core.Layer], source: _core.Source, geometry: Geometry, *,
                      photon_buildup: PhotonBuildup = None) -> RemovalDiffusionResult:
    """The removal-diffusion estimate of the neutron and secondary-photon dose at the outer surface.

    ``layers`` are the shield's layers from the source outward (at least one), ``source`` a neutron
    :class:`Source` (one energy or a spectrum, between 1e-3 eV and 20 MeV), ``geometry`` the dose
    geometry ("AP", "PA", "RLAT", "LLAT", "ROT" or "ISO").

    ``photon_buildup`` is the photon build-up: None for the default everywhere, one
    :class:`BuildupModel` for every layer, or a sequence with a BuildupModel or None (the default)
    per layer. Photons reaching the surface take the build-up of the outermost layer with a material:
    an analytical model the same factor at every photon energy, a table (such as
    ``tessaro.buildup.model("water", "dose-AP")``) its factor at each photon energy. The default, used
    where no model is given and for photon energies a table does not reach, is B = 1 + a(E) tau^b(E),
    fitted to the dose build-up that OpenMC gives for a point source at the centre of a water sphere
    seen at its surface (3 and 10 mean free paths at 0.662, 1.25 and 6 MeV): it suits water, concrete,
    polyethylene and iron; give a model for lead or tungsten, which build up less.
    """
    plain = plain_layers(layers)
    if not isinstance(source, _core.Source):
        raise TypeError(f"argument 'source': '{type(source).__qualname__}' object cannot be converted to 'Source'")
    if not isinstance(geometry, str):
        raise TypeError(f"argument 'geometry': '{type(geometry).__qualname__}' object cannot be converted to 'PyString'")
    models = plain_photon_buildup(photon_buildup, len(plain))
    out = array.array("d", bytes(8 * _sweep.REMOVAL_DIFFUSION_FIELDS))
    _sweep.removal_diffusion(plain, source.particle, [source.energy], [geometry], models, [], 0, 1, out)
    return RemovalDiffusionResult(*out)
