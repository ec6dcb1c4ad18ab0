"""The spheres of a shield's OpenMC model, and the thinnest cell OpenMC can track particles through.

OpenMC takes a point whose r² lies within 1e-12 cm² of a sphere's R² to be on that sphere. Across a
cell whose two spheres are closer than that in r², a particle that crosses one sphere is found on both
and cannot be located in any cell: it is lost, and a run that loses enough stops (a single layer
2e-5 cm thick, whose tally shell is then 2e-8 cm, does). Far from the centre, r² − R² is the
difference of two nearly equal numbers: a cell thinner than about 1e-9 of its radius runs, but its
track lengths, hence its tallies, lose their precision (1e-11 of the radius moves a flux by 1e-5).

A cell of the model therefore spans, between its inner radius a and outer radius b, at least
b² − a² >= 1e-11 cm² (ten times OpenMC's tolerance) and b − a >= 1e-9 b.
"""
from __future__ import annotations

import math
from typing import List, Sequence

MIN_SQUARED_GAP_CM2 = 1e-11
MIN_RELATIVE_GAP = 1e-9


def resolvable(inner: float, outer: float) -> bool:
    """Whether OpenMC can track particles through the cell between radii ``inner`` < ``outer``."""
    gap = outer - inner
    return gap * (outer + inner) >= MIN_SQUARED_GAP_CM2 and gap >= MIN_RELATIVE_GAP * outer


def thinnest(inner: float) -> float:
    """The thinnest cell, in cm, that OpenMC can track particles through from radius ``inner``."""
    squared = MIN_SQUARED_GAP_CM2 / (inner + math.sqrt(inner * inner + MIN_SQUARED_GAP_CM2))
    return max(squared, MIN_RELATIVE_GAP * inner / (1.0 - MIN_RELATIVE_GAP))


def _where(radius: float) -> str:
    return "at the source" if radius == 0.0 else f"{radius:g} cm from the source"


def too_thin(what: str, inner: float, outer: float) -> str:
    """The reason a cell from ``inner`` to ``outer`` cannot be run, for a ``ValueError``."""
    return (f"{what} ({outer - inner:.3g} cm thick, {_where(inner)}) is too thin for OpenMC to "
            f"track particles through: a cell there needs at least {thinnest(inner):.3g} cm (its "
            f"spheres must differ by {MIN_SQUARED_GAP_CM2:g} cm² in r² and by "
            f"{MIN_RELATIVE_GAP:g} of the radius, or particles crossing it are lost)")


def cell_radii(start: float, end: float, cuts: Sequence[float]) -> List[float]:
    """Outer radii of the cells of a layer from ``start`` to ``end``, split at those ``cuts`` that
    leave every cell thick enough for OpenMC (see the module docstring)."""
    radii: List[float] = []
    inner = start
    for cut in sorted(set(cuts)):
        if start < cut < end and resolvable(inner, cut) and resolvable(cut, end):
            radii.append(cut)
            inner = cut
    return radii + [end]
