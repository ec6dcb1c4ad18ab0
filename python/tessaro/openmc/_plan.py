"""Weight-window plans whose importance follows the real response: the uncollided point kernel
times the build-up of the build-up library."""
from __future__ import annotations

import copyreg
import math
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Sequence, Tuple, Union, cast

from tessaro_core import (Layer, Quantity, Source, WeightWindowPlan, auto_energy_bounds,
                          build_radial_grid, build_weight_windows_maybe, importance_at)

from .._types import Particle
from ..coefficients import attenuation_coefficient
from ._buildup_tables import LineModel, PathLike, broder, line_model
from ._model import source_lines

IMPORTANCES = ("uncollided", "buildup")
#: The skip-gate of the module's plans: windows pay from this attenuation of the importance on.
_GATE_TAU = 3.0
_FLOOR = 1e-300
_RELATIVE_FLOOR = 1e-6


@dataclass(frozen=True)
class ImportancePlan:
    """A weight-window plan of :func:`plan_windows` for an importance other than the module's.

    The same fields as :class:`tessaro.WeightWindowPlan` (radial edges in cm, energy edges in eV,
    lower bounds of shape (nE, nr), the natural-log attenuation of the importance across the
    shield), so :func:`weight_windows` and the plots take it alike, plus the importance it follows
    and, per layer, whether the build-up of the layer's material entered it.
    """

    r_grid: Tuple[float, ...]
    energy_bounds: Tuple[float, ...]
    lower_bounds: Tuple[Tuple[float, ...], ...]
    tau_total: float
    importance: str
    buildup_layers: Tuple[bool, ...]

    def __repr__(self) -> str:
        return (f"ImportancePlan(n_r_bins={max(len(self.r_grid) - 1, 0)}, "
                f"n_e_bins={max(len(self.energy_bounds) - 1, 0)}, "
                f"tau_total={self.tau_total:.3f}, importance={self.importance!r})")


Plan = Union[WeightWindowPlan, ImportancePlan]
Importance = Callable[[Source, float], float]


def _quantity_key(quantity: Quantity) -> Tuple[str, Optional[str]]:
    """(kind, library key) of a quantity: ("flux", "flux"), ("dose", "dose-AP"), or
    ("secondary_photon_dose", None)."""
    if not isinstance(quantity, Quantity):
        raise TypeError(f"quantity must be a tessaro Quantity, got {type(quantity).__name__}")
    reduced = copyreg.dispatch_table[Quantity](quantity)
    assert isinstance(reduced, tuple)
    kind, geometry = reduced[1]
    if kind == "flux":
        return kind, "flux"
    if kind == "dose":
        return kind, f"dose-{str(geometry).upper()}"
    return kind, None


def _buildup_importance(layers: Sequence[Layer], quantity: Quantity,
                        models: Sequence[Optional[LineModel]]) -> Importance:
    """I(r) of a probe source: per line, the module's importance times the line's build-up
    through the part of the shield inside r (Broder's rule over the layers), weighted by the
    lines' probabilities."""
    mu_cache: Dict[Tuple[int, float], float] = {}

    def mu(index: int, energy: float) -> float:
        key = (index, energy)
        if key not in mu_cache:
            material = layers[index].material
            assert material is not None, "void layers have no optical thickness"
            mu_cache[key] = attenuation_coefficient(material, energy, "photon")
        return mu_cache[key]

    def importance(probe: Source, r: float) -> float:
        total = 0.0
        for energy, probability in source_lines(probe):
            uncollided = importance_at(layers, Source(probe.particle, energy), quantity, r)
            taus, inner = [], 0.0
            for index, layer in enumerate(layers):
                inside = min(max(r - inner, 0.0), layer.thickness)
                inner += layer.thickness
                taus.append(0.0 if layer.material is None else mu(index, energy) * inside)
            total += probability * uncollided * broder(models, energy, taus)
        return total

    return importance


def _lower_bounds(importance: Importance, source: Source, r_grid: Sequence[float],
                  energy_bounds: Sequence[float]) -> Tuple[Tuple[float, ...], ...]:
    """The module's lower-bound table, for ``importance``: the importance at each radial bin's
    midpoint, per energy bin (the source itself where one of its energies lies in the bin, else a
    line at the bin's geometric centre), normalised to a largest value of 1 and floored at 1e-6.
    A failed evaluation counts as the floor."""
    if len(r_grid) < 2 or len(energy_bounds) < 2:
        return ()
    energies = [e for e, _ in source_lines(source)]
    rows: List[List[float]] = []
    for lo, hi in zip(energy_bounds[:-1], energy_bounds[1:]):
        row = []
        for inner, outer in zip(r_grid[:-1], r_grid[1:]):
            try:
                probe = (source if any(lo <= e <= hi for e in energies)
                         else Source(source.particle, math.sqrt(lo * hi)))
                value = importance(probe, (inner + outer) * 0.5)
            except ValueError:
                value = _FLOOR
            row.append(value if value >= _FLOOR else _FLOOR)
        rows.append(row)
    largest = max([_FLOOR] + [v for row in rows for v in row if not math.isnan(v)])
    return tuple(tuple(max(v, _RELATIVE_FLOOR * largest) / largest for v in row) for row in rows)


def plan_windows(layers: Sequence[Layer], source: Source, quantity: Quantity,
                 target_particle: Optional[str] = None, *, importance: str = "uncollided",
                 log_ratio_per_bin: float = 1.0, min_bin_width_cm: float = 0.5,
                 buildup_library: Optional[PathLike] = None) -> Optional[Plan]:
    """The weight-window plan of a shield, with the importance of your choice, or None where the
    windows would not pay (the importance falls by less than e³ across the shield, or the grid has
    fewer than three bins).

    ``importance="uncollided"`` (the default) is the module's own plan,
    ``build_weight_windows_maybe``, unchanged. ``importance="buildup"`` follows the response with
    its scattered particles: for a photon source and a flux or dose quantity, the module's
    importance of each source line times the line's build-up factor through the part of the shield
    inside r, from the build-up library for every layer whose material the library covers
    (Broder's rule across layers; a layer it does not cover, or a line outside its energies, adds
    no build-up). The plan has the module's radial grid and energy bounds, and lower bounds made
    as the module makes them (the importance at each bin's midpoint, normalised to 1, floored at
    1e-6); its skip-gate looks at the attenuation of this importance. Neutron sources and the
    secondary-photon dose keep the uncollided importance for now.

    ``target_particle`` ("neutron" or "photon") defaults to the source's particle;
    ``buildup_library`` is a folder of library entries (default: the package's own).
    The result goes to :func:`weight_windows` either way.
    """
    if importance not in IMPORTANCES:
        raise ValueError(f"importance must be 'uncollided' or 'buildup', got {importance!r}")
    if not isinstance(source, Source):
        raise TypeError(f"source must be a tessaro Source, got {type(source).__name__}")
    target = cast(Particle, source.particle if target_particle is None else target_particle)
    kind, key = _quantity_key(quantity)
    layers = list(layers)
    if importance == "uncollided":
        return build_weight_windows_maybe(layers, source, quantity, target, log_ratio_per_bin,
                                          min_bin_width_cm)
    energy_bounds = auto_energy_bounds(source, target)  # checks the target particle first
    for layer in layers:
        if not isinstance(layer, Layer):
            raise TypeError(f"layers must hold tessaro Layer objects, got {type(layer).__name__}")
    thickness = sum(layer.thickness for layer in layers)
    if not layers or not thickness > 0.0:
        return None
    follows_buildup = source.particle == "photon" and key is not None
    models = [line_model(layer.material, key, buildup_library) if follows_buildup and key else None
              for layer in layers]
    if any(model is not None for model in models):
        function = _buildup_importance(layers, quantity, models)
    else:
        def function(probe: Source, r: float) -> float:
            return importance_at(layers, probe, quantity, r)
    inner, outer = function(source, 1e-6 * thickness), function(source, thickness)
    tau_total = math.log(max(inner, _FLOOR) / max(outer, _FLOOR))
    tau_total = tau_total if tau_total > 0.0 else 0.0
    r_grid = build_radial_grid(layers, source, quantity, log_ratio_per_bin, min_bin_width_cm)
    if not (tau_total >= _GATE_TAU and len(r_grid) >= 4):
        return None
    return ImportancePlan(tuple(r_grid), tuple(energy_bounds),
                          _lower_bounds(function, source, r_grid, energy_bounds), tau_total,
                          importance, tuple(model is not None for model in models))
