"""OpenMC weight windows from a weight-window plan."""
from __future__ import annotations

from typing import List, Optional, Sequence, Tuple

import numpy as np
import openmc

from tessaro_core import WeightWindowPlan

from .._types import Particle, as_particle


def strictly_increasing(edges: Sequence[float], what: str) -> Tuple[List[float], List[int]]:
    """The edges with repeats dropped, and the indices of the bins that keep a width.

    A repeated edge closes a bin of zero width, which is dropped with it; an edge below the one
    before it, a non-finite edge or fewer than two distinct edges raise ``ValueError``.
    """
    kept: List[float] = []
    bins: List[int] = []
    for index, edge in enumerate(edges):
        edge = float(edge)
        if not np.isfinite(edge):
            raise ValueError(f"{what} edge {index} is {edge}")
        if kept and edge < kept[-1]:
            raise ValueError(f"{what} edges decrease at index {index}: {kept[-1]} then {edge}")
        if kept and edge == kept[-1]:
            continue
        if kept:
            bins.append(index - 1)
        kept.append(edge)
    if len(kept) < 2:
        raise ValueError(f"{what} needs at least two distinct edges, got {list(edges)}")
    return kept, bins


def weight_windows(plan: WeightWindowPlan, particle: Particle, *,
                   upper_bound_ratio: float = 5.0, survival_ratio: float = 3.0,
                   max_split: int = 10, weight_cutoff: float = 1e-38,
                   max_lower_bound_ratio: Optional[float] = None) -> openmc.WeightWindows:
    """The OpenMC weight windows of a plan, for ``particle`` ("neutron" or "photon").

    The mesh is an ``openmc.SphericalMesh`` on the plan's radial edges (one polar and one
    azimuthal bin); repeated edges are dropped with their zero-width bins, so the mesh edges
    strictly increase. The energy bounds are the plan's, and its lower bounds, shape (nE, nr),
    are transposed to OpenMC's (nr, 1, 1, nE). Upper bounds are ``upper_bound_ratio`` × lower;
    ``survival_ratio``, ``max_split``, ``weight_cutoff`` and ``max_lower_bound_ratio`` go to
    OpenMC unchanged. ``particle`` is the target particle the plan was built for.
    """
    for attribute in ("r_grid", "energy_bounds", "lower_bounds"):
        if not hasattr(plan, attribute):
            raise TypeError(f"plan must be a WeightWindowPlan, got {type(plan).__name__}")
    particle = as_particle(particle)
    if not upper_bound_ratio > 1.0:
        raise ValueError(f"upper_bound_ratio must be > 1, got {upper_bound_ratio}")
    radii, radial_bins = strictly_increasing(plan.r_grid, "radial grid")
    energies, energy_bins = strictly_increasing(plan.energy_bounds, "energy bounds")
    table = np.asarray(plan.lower_bounds, dtype=float)
    expected = (len(plan.energy_bounds) - 1, len(plan.r_grid) - 1)
    if table.shape != expected:
        raise ValueError(f"lower bounds of shape {table.shape}, expected {expected}")
    table = table[np.ix_(energy_bins, radial_bins)]
    lower = table.T.reshape(len(radial_bins), 1, 1, len(energy_bins))
    mesh = openmc.SphericalMesh(radii)
    return openmc.WeightWindows(
        mesh, lower, upper_bound_ratio=float(upper_bound_ratio), energy_bounds=energies,
        particle_type=particle, survival_ratio=float(survival_ratio), max_split=int(max_split),
        weight_cutoff=float(weight_cutoff), max_lower_bound_ratio=max_lower_bound_ratio)
