"""OpenMC weight windows from weight-window plans, each for the particle it was made for."""
from __future__ import annotations

import math
import numbers
from typing import (Any, Iterable, List, Mapping, Optional, Sequence, Tuple, Union, cast,
                    overload)

import numpy as np
import openmc

from tessaro_core import WeightWindowPlan

from .._types import Particle, as_particle

# The lowest energy edge of the plans the module makes, by the particle they were made for: its
# automatic energy bounds start at 1e-5 eV for neutrons and at 1 keV for photons, exactly.
_PLAN_LOWEST_EDGE_EV = {1e-5: "neutron", 1000.0: "photon"}
# OpenMC reads max_split as a C int.
_MAX_SPLIT_LIMIT = 2**31 - 1

Plans = Union[Mapping[str, Optional[WeightWindowPlan]],
              Iterable[Union[WeightWindowPlan, Tuple[str, Optional[WeightWindowPlan]]]]]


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


def is_plan(value: object) -> bool:
    """Whether ``value`` is a weight-window plan: a ``WeightWindowPlan``, or an object with its
    ``r_grid``, ``energy_bounds`` and ``lower_bounds`` (a plan sent as its data)."""
    return isinstance(value, WeightWindowPlan) or all(
        hasattr(value, name) for name in ("r_grid", "energy_bounds", "lower_bounds"))


def plan_particle(plan: object) -> Optional[Particle]:
    """The particle a plan of the module was made for, read from its energy grid (see
    :func:`weight_windows`); None for any other object, whose particle must be given."""
    if not isinstance(plan, WeightWindowPlan):
        return None
    bounds = plan.energy_bounds
    return cast(Optional[Particle], _PLAN_LOWEST_EDGE_EV.get(bounds[0]) if bounds else None)


def _check_options(upper_bound_ratio: float, survival_ratio: float, max_split: int,
                   weight_cutoff: float, max_lower_bound_ratio: Optional[float]) -> None:
    """Refuse the window options OpenMC refuses or mishandles, saying what they must be."""
    def number(value: object) -> float:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            return math.nan
        try:
            return float(value)
        except OverflowError:
            return math.inf

    upper = number(upper_bound_ratio)
    if not (math.isfinite(upper) and upper > 1.0):
        raise ValueError(f"upper_bound_ratio must be finite and > 1, got {upper_bound_ratio!r}")
    survival = number(survival_ratio)
    if not 1.0 <= survival <= upper:
        raise ValueError(
            f"survival_ratio must be at least 1 and at most upper_bound_ratio ({upper_bound_ratio!r})"
            f", got {survival_ratio!r}: a particle that survives roulette gets survival_ratio times "
            "the lower bound, which must lie inside the window")
    if (isinstance(max_split, bool) or not isinstance(max_split, numbers.Integral)
            or not 1 <= max_split <= _MAX_SPLIT_LIMIT):
        raise ValueError(f"max_split must be an integer from 1 to {_MAX_SPLIT_LIMIT}, "
                         f"got {max_split!r}")
    cutoff = number(weight_cutoff)
    if not (math.isfinite(cutoff) and cutoff >= 0.0):
        raise ValueError(f"weight_cutoff must be finite and >= 0, got {weight_cutoff!r}")
    if max_lower_bound_ratio is not None:
        ratio = number(max_lower_bound_ratio)
        if not (math.isfinite(ratio) and ratio >= 1.0):
            raise ValueError("max_lower_bound_ratio must be None or finite and at least 1, got "
                             f"{max_lower_bound_ratio!r}")


def _one(plan: Any, particle: Particle, upper_bound_ratio: float, survival_ratio: float,
         max_split: int, weight_cutoff: float,
         max_lower_bound_ratio: Optional[float]) -> openmc.WeightWindows:
    """The OpenMC weight windows of one plan for ``particle`` (see :func:`weight_windows`)."""
    radii, radial_bins = strictly_increasing(plan.r_grid, "radial grid")
    energies, energy_bins = strictly_increasing(plan.energy_bounds, "energy bounds")
    table = np.asarray(plan.lower_bounds, dtype=float)
    expected = (len(plan.energy_bounds) - 1, len(plan.r_grid) - 1)
    if table.shape != expected:
        raise ValueError(f"lower bounds of shape {table.shape}, expected {expected}")
    table = table[np.ix_(energy_bins, radial_bins)]
    with np.errstate(over="ignore"):
        upper = table * float(upper_bound_ratio)
    if not (np.isfinite(table).all() and (table > 0.0).all() and np.isfinite(upper).all()):
        raise ValueError("lower bounds must be finite and > 0, and finite times upper_bound_ratio")
    lowest = float(table.min())
    if not float(weight_cutoff) < lowest:
        raise ValueError(
            f"weight_cutoff {weight_cutoff!r} must be below the smallest lower bound of the windows "
            f"({lowest:.3g}): OpenMC kills every particle lighter than the cutoff, inside the windows "
            "too")
    lower = table.T.reshape(len(radial_bins), 1, 1, len(energy_bins))
    mesh = openmc.SphericalMesh(radii)
    return openmc.WeightWindows(
        mesh, lower, upper_bound_ratio=float(upper_bound_ratio), energy_bounds=energies,
        particle_type=particle, survival_ratio=float(survival_ratio), max_split=int(max_split),
        weight_cutoff=float(weight_cutoff),
        max_lower_bound_ratio=None if max_lower_bound_ratio is None
        else float(max_lower_bound_ratio))


def _for_particle(plan: Any, particle: Optional[object]) -> Particle:
    """The particle to make the windows of ``plan`` for: the given one, checked against the one
    the plan was made for, or that one."""
    made = plan_particle(plan)
    if particle is None:
        if made is None:
            raise TypeError("weight_windows() needs the particle of a plan the module did not make "
                            "(\"neutron\" or \"photon\")")
        return made
    checked = as_particle(particle)
    if made is not None and made != checked:
        raise ValueError(f"the plan was made for {made}s (target_particle {made!r}), not for "
                         f"{checked}s: plan the {checked}s' windows with target_particle "
                         f"{checked!r}")
    return checked


def _pairs(plans: Plans) -> List[Tuple[Particle, Any]]:
    """(particle, plan) pairs of a mapping, or of an iterable of pairs and plans (a plan of the
    module stands for the pair of its own particle); None plans are left out."""
    items: List[Any] = list(plans.items()) if isinstance(plans, Mapping) else list(plans)
    pairs: List[Tuple[Particle, Any]] = []
    seen: List[Particle] = []
    for index, item in enumerate(items):
        made = plan_particle(item)
        if made is not None:
            item = (made, item)
        if not isinstance(item, tuple) or len(item) != 2:
            raise TypeError(f"plans: entry {index} must be a (particle, plan) pair or a "
                            f"WeightWindowPlan, got {item!r}")
        particle = as_particle(item[0])
        if particle in seen:
            raise ValueError(f"plans: two plans for the {particle}s")
        seen.append(particle)
        if item[1] is None:
            continue
        if not is_plan(item[1]):
            raise TypeError(f"plans: entry {index} holds a {type(item[1]).__name__}, not a "
                            "WeightWindowPlan")
        pairs.append((_for_particle(item[1], particle), item[1]))
    return pairs


@overload
def weight_windows(plan: WeightWindowPlan, particle: Optional[Particle] = ..., *,
                   upper_bound_ratio: float = ..., survival_ratio: float = ...,
                   max_split: int = ..., weight_cutoff: float = ...,
                   max_lower_bound_ratio: Optional[float] = ...) -> openmc.WeightWindows: ...


@overload
def weight_windows(plan: Plans, particle: None = ..., *,
                   upper_bound_ratio: float = ..., survival_ratio: float = ...,
                   max_split: int = ..., weight_cutoff: float = ...,
                   max_lower_bound_ratio: Optional[float] = ...) -> List[openmc.WeightWindows]: ...


def weight_windows(plan: Any, particle: Optional[Particle] = None, *,
                   upper_bound_ratio: float = 5.0, survival_ratio: float = 3.0,
                   max_split: int = 10, weight_cutoff: float = 1e-38,
                   max_lower_bound_ratio: Optional[float] = None) -> Any:
    """The OpenMC weight windows of a plan, for the particle it was made for.

    A plan of :func:`~tessaro_core.build_weight_windows_maybe` knows its particle: the module's
    energy grid of a neutron plan starts at 1e-5 eV and that of a photon plan at 1 keV, and the
    windows are made for that particle. ``particle`` ("neutron" or "photon") may name it again,
    and a plan made for the other particle is refused; it is needed only for an object that
    carries a plan's data (``r_grid``, ``energy_bounds``, ``lower_bounds``) without being one.

    The mesh is an ``openmc.SphericalMesh`` on the plan's radial edges (one polar and one
    azimuthal bin); repeated edges are dropped with their zero-width bins, so the mesh edges
    strictly increase. The energy bounds are the plan's, and its lower bounds, shape (nE, nr),
    are transposed to OpenMC's (nr, 1, 1, nE). Upper bounds are ``upper_bound_ratio`` × lower.
    The options go to OpenMC as given once checked: ``upper_bound_ratio`` finite and > 1;
    ``survival_ratio`` from 1 to ``upper_bound_ratio`` (a particle that survives roulette gets
    this multiple of the lower bound, inside the window); ``max_split`` an integer from 1 (no
    splitting) to 2**31 - 1; ``weight_cutoff`` finite, >= 0 and below the smallest lower bound
    (OpenMC kills every particle lighter than it); ``max_lower_bound_ratio`` None or finite and
    at least 1. A ``ValueError`` says which is wrong.

    For a run with windows for both particles (a coupled neutron-photon run) pass the plans
    together and no ``particle``: a dict ``{"neutron": plan, "photon": plan}``, or any iterable
    (a list, a generator, ...) of ``(particle, plan)`` pairs or of plans. The result is then a
    list of ``openmc.WeightWindows``, one per particle whose plan is not None (a plan is None
    where the planner's skip-gate found windows would not pay), for :func:`model`'s
    ``weight_windows``; two plans for one particle, or a plan under the other particle's name,
    are refused.
    """
    _check_options(upper_bound_ratio, survival_ratio, max_split, weight_cutoff,
                   max_lower_bound_ratio)
    options = (upper_bound_ratio, survival_ratio, max_split, weight_cutoff, max_lower_bound_ratio)
    if is_plan(plan):
        return _one(plan, _for_particle(plan, particle), *options)
    if isinstance(plan, (str, bytes)) or not isinstance(plan, Iterable):
        raise TypeError("plan must be a WeightWindowPlan, a {particle: plan} dict or an iterable "
                        f"of (particle, plan) pairs, got {type(plan).__name__}")
    if particle is not None:
        raise TypeError("pass particle= only with a single plan; several plans carry "
                        "their particles as {particle: plan} or (particle, plan) pairs")
    return [_one(p, name, *options) for name, p in _pairs(plan)]
