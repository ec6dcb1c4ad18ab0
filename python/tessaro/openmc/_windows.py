"""OpenMC weight windows from a weight-window plan."""
from __future__ import annotations

from typing import Any, Iterable, List, Mapping, Optional, Sequence, Tuple, Union, overload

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


def _one(plan: WeightWindowPlan, particle: Particle, upper_bound_ratio: float,
         survival_ratio: float, max_split: int, weight_cutoff: float,
         max_lower_bound_ratio: Optional[float]) -> openmc.WeightWindows:
    """The OpenMC weight windows of one plan for ``particle`` (see :func:`weight_windows`)."""
    for attribute in ("r_grid", "energy_bounds", "lower_bounds"):
        if not hasattr(plan, attribute):
            raise TypeError(f"plan must be a WeightWindowPlan, got {type(plan).__name__}")
    particle = as_particle(particle)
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


def _pairs(plans: Union[Mapping[str, Optional[WeightWindowPlan]],
                        Iterable[Tuple[str, Optional[WeightWindowPlan]]]]
           ) -> List[Tuple[Particle, WeightWindowPlan]]:
    """(particle, plan) pairs of a mapping or a sequence of pairs, None plans left out."""
    items = list(plans.items()) if isinstance(plans, Mapping) else list(plans)
    pairs: List[Tuple[Particle, WeightWindowPlan]] = []
    seen: List[Particle] = []
    for index, item in enumerate(items):
        if not isinstance(item, tuple) or len(item) != 2:
            raise TypeError(f"plans: entry {index} must be a (particle, plan) pair, got {item!r}")
        particle, plan = as_particle(item[0]), item[1]
        if particle in seen:
            raise ValueError(f"plans: two plans for the {particle}s")
        seen.append(particle)
        if plan is not None:
            pairs.append((particle, plan))
    return pairs


@overload
def weight_windows(plan: WeightWindowPlan, particle: Particle, *,
                   upper_bound_ratio: float = ..., survival_ratio: float = ...,
                   max_split: int = ..., weight_cutoff: float = ...,
                   max_lower_bound_ratio: Optional[float] = ...) -> openmc.WeightWindows: ...


@overload
def weight_windows(plan: Union[Mapping[str, Optional[WeightWindowPlan]],
                               Sequence[Tuple[str, Optional[WeightWindowPlan]]]],
                   particle: None = ..., *,
                   upper_bound_ratio: float = ..., survival_ratio: float = ...,
                   max_split: int = ..., weight_cutoff: float = ...,
                   max_lower_bound_ratio: Optional[float] = ...) -> List[openmc.WeightWindows]: ...


def weight_windows(plan: Any, particle: Optional[Particle] = None, *,
                   upper_bound_ratio: float = 5.0, survival_ratio: float = 3.0,
                   max_split: int = 10, weight_cutoff: float = 1e-38,
                   max_lower_bound_ratio: Optional[float] = None) -> Any:
    """The OpenMC weight windows of a plan, for ``particle`` ("neutron" or "photon").

    The mesh is an ``openmc.SphericalMesh`` on the plan's radial edges (one polar and one
    azimuthal bin); repeated edges are dropped with their zero-width bins, so the mesh edges
    strictly increase. The energy bounds are the plan's, and its lower bounds, shape (nE, nr),
    are transposed to OpenMC's (nr, 1, 1, nE). Upper bounds are ``upper_bound_ratio`` × lower;
    ``survival_ratio``, ``max_split``, ``weight_cutoff`` and ``max_lower_bound_ratio`` go to
    OpenMC unchanged. ``particle`` is the target particle the plan was built for.

    For a run with windows for both particles (a coupled neutron-photon run) pass the plans
    with their particles and no ``particle``: a dict ``{"neutron": plan, "photon": plan}`` or a
    sequence of ``(particle, plan)`` pairs. The result is then a list of
    ``openmc.WeightWindows``, one per particle whose plan is not None (a plan is None where the
    planner's skip-gate found windows would not pay), for :func:`model`'s ``weight_windows``.
    """
    if not upper_bound_ratio > 1.0:
        raise ValueError(f"upper_bound_ratio must be > 1, got {upper_bound_ratio}")
    options = (upper_bound_ratio, survival_ratio, max_split, weight_cutoff, max_lower_bound_ratio)
    if isinstance(plan, (Mapping, list, tuple)):
        if particle is not None:
            raise TypeError("pass particle= only with a single plan; several plans carry "
                            "their particles as {particle: plan} or (particle, plan) pairs")
        return [_one(p, name, *options) for name, p in _pairs(plan)]
    if particle is None:
        raise TypeError("weight_windows() needs the particle of a single plan "
                        "(\"neutron\" or \"photon\")")
    return _one(plan, particle, *options)
