"""Photon build-up factors of the build-up library, per material and line, for window planning.

The library keeps, for each of its materials (``materials.json``) and photon energies, an entry
``<material>/<energy in MeV>.json``: the build-up factor of the flux and of the six doses at depths
in mean free paths of the module's own attenuation coefficient, from an infinite-medium OpenMC run.

:func:`line_model` gives, for a layer's material and a quantity key ("flux" or "dose-AP", ...), a
function B(energy_eV, tau) of a photon line and an optical thickness, or None where the library
does not cover the material (or has no entry for that key). Where the package provides
``tessaro.buildup.model(material, quantity)`` (a ``BuildupModel`` evaluated per line), that model of
the library material a layer's material matches is used (a line or depth it refuses gets B = 1);
for another library folder the entries are read here, B interpolated linearly in the logarithm between
tabulated depths (from B = 1 at depth 0, the last slope continued beyond the deepest) and log-log
between tabulated energies at the same depth. A line outside the tabulated energies is not
covered: B = 1 there.
"""
from __future__ import annotations

import bisect
import json
import math
import os
import re
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict, List, Optional, Sequence, Tuple, Union

import tessaro_core
from tessaro_core import Layer, Material, Source

from .. import buildup as _buildup_package
from ..coefficients import attenuation_coefficient

#: The library shipped with the package.
LIBRARY = Path(__file__).resolve().parents[1] / "data" / "buildup"
#: Largest L1 distance between element mass fractions for a material to count as a library one.
MATCH_TOLERANCE = 0.02

LineModel = Callable[[float, float], float]
PathLike = Union[str, "os.PathLike[str]"]


def _elements(material: Material) -> Dict[str, float]:
    """Element mass fractions of a material (its nuclides' fractions summed per element)."""
    out: Dict[str, float] = {}
    for nuclide, fraction in material.nuclide_mass_fractions().items():
        element = re.match(r"[A-Z][a-z]?", nuclide)
        key = element.group(0) if element else nuclide
        out[key] = out.get(key, 0.0) + float(fraction)
    return out


def library_material(material: Material, library: Path) -> Optional[str]:
    """The name of the library material of the same composition (density aside), or None."""
    index = library / "materials.json"
    if not index.is_file():
        return None
    own = _elements(material)
    best: Optional[Tuple[float, str]] = None
    for name, entry in json.loads(index.read_text(encoding="utf-8")).items():
        theirs = _elements(Material(entry["composition"], entry["density"], entry["fraction"]))
        distance = sum(abs(own.get(k, 0.0) - theirs.get(k, 0.0)) for k in set(own) | set(theirs))
        if distance <= MATCH_TOLERANCE and (best is None or distance < best[0]):
            best = (distance, name)
    return None if best is None else best[1]


@dataclass(frozen=True)
class _Table:
    """B of one material and quantity: energies (eV, increasing) × depths (mfp)."""

    energies: Tuple[float, ...]
    depths: Tuple[Tuple[float, ...], ...]
    factors: Tuple[Tuple[float, ...], ...]

    def at_depth(self, row: int, tau: float) -> float:
        depths, factors = self.depths[row], self.factors[row]
        points = [(0.0, 1.0)] + [(d, b) for d, b in zip(depths, factors) if b > 0.0]
        if tau <= 0.0 or len(points) < 2:
            return 1.0
        k = bisect.bisect_right([d for d, _ in points], tau) - 1
        k = min(k, len(points) - 2)
        (x0, b0), (x1, b1) = points[k], points[k + 1]
        return math.exp(math.log(b0) + (math.log(b1) - math.log(b0)) * (tau - x0) / (x1 - x0))

    def __call__(self, energy: float, tau: float) -> float:
        if not self.energies[0] <= energy <= self.energies[-1]:
            return 1.0
        k = bisect.bisect_left(self.energies, energy)
        if self.energies[k] == energy:
            return self.at_depth(k, tau)
        e0, e1 = self.energies[k - 1], self.energies[k]
        b0, b1 = self.at_depth(k - 1, tau), self.at_depth(k, tau)
        w = math.log(energy / e0) / math.log(e1 / e0)
        return math.exp(math.log(b0) + w * (math.log(b1) - math.log(b0)))


def _table(name: str, key: str, library: Path) -> Optional[_Table]:
    rows: List[Tuple[float, Tuple[float, ...], Tuple[float, ...]]] = []
    for path in sorted((library / name).glob("*.json")):
        entry = json.loads(path.read_text(encoding="utf-8"))
        values = entry.get("quantities", {}).get(key)
        if values is None:
            continue
        rows.append((float(entry["energy_MeV"]) * 1e6, tuple(float(d) for d in entry["depths_mfp"]),
                     tuple(float(b) for b in values["buildup"])))
    if not rows:
        return None
    rows.sort()
    return _Table(tuple(r[0] for r in rows), tuple(r[1] for r in rows), tuple(r[2] for r in rows))


def _from_package(material: Material, key: str) -> Optional[LineModel]:
    """The package's own per-line model of the library material ``material`` matches, where it has
    one (a material the library does not hold, or an entry not computed yet, has none)."""
    model = getattr(_buildup_package, "model")
    name = library_material(material, LIBRARY)
    if name is None:
        return None
    try:
        with warnings.catch_warnings():
            # library energies not computed yet are interpolated across; lines beyond the computed
            # ones are refused by the model when evaluated, which gives them no build-up here
            warnings.simplefilter("ignore", UserWarning)
            buildup = model(name, key)
    except (KeyError, LookupError, ValueError):
        return None
    if buildup is None:
        return None

    def factor(energy: float, tau: float) -> float:
        if not tau > 0.0:
            return 1.0
        mu = attenuation_coefficient(material, energy, "photon")
        layers = [Layer(tau / mu, material)]
        try:
            return tessaro_core.calculate_flux(layers, Source("photon", energy),
                                               buildup=buildup).buildup_factor
        except ValueError:  # a line or a depth the model does not cover: no build-up
            return 1.0

    return factor


def line_model(material: Optional[Material], key: str,
               library: Optional[PathLike] = None) -> Optional[LineModel]:
    """B(energy_eV, tau) of photons in ``material`` for the quantity ``key``, or None where the
    library does not cover the material (a void layer is never covered)."""
    if material is None:
        return None
    if library is None and hasattr(_buildup_package, "model"):
        return _from_package(material, key)
    folder = LIBRARY if library is None else Path(library)
    name = library_material(material, folder)
    return None if name is None else _table(name, key, folder)


def broder(models: Sequence[Optional[LineModel]], energy: float,
           taus: Sequence[float]) -> float:
    """B of a line through layers of optical thicknesses ``taus`` (in order from the source):
    1 + Σ_n [B_n(T_n) − B_n(T_(n−1))], T_n the optical thickness through layer n, B_n the model
    of layer n's material (a layer without one adds nothing)."""
    total, inner = 1.0, 0.0
    for model, tau in zip(models, taus):
        outer = inner + tau
        if model is not None and tau > 0.0:
            total += model(energy, outer) - model(energy, inner)
        inner = outer
    return total
