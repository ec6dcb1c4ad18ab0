"""Figures of shielding results: dose and build-up factor against thickness, the shield's cross-section,
and the weight-window lower bounds of a plan against radius.

Needs matplotlib (``pip install "tessaro_core[plot]"``); ``import tessaro`` alone never imports it.
Every function draws on the ``ax`` it is given, or on a new :class:`matplotlib.figure.Figure` when
``ax`` is None, and returns the axes it drew on; nothing goes through ``pyplot``'s global state, so the
functions work under any backend and in scripts without a display (``ax.figure.savefig(path)``).

The curve functions take precomputed arrays (lists, tuples or NumPy arrays), for example the
thicknesses of a sweep and the doses computed for them.
"""
from __future__ import annotations

import math
from typing import Any, Dict, Iterable, List, Optional, Sequence

try:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure
    from matplotlib.patches import Wedge
except ImportError as error:
    raise ImportError(
        "tessaro.plot needs matplotlib; install it with: pip install \"tessaro_core[plot]\""
    ) from error

from tessaro_core import Layer, WeightWindowPlan

__all__ = [
    "buildup_versus_thickness",
    "dose_versus_thickness",
    "shield_cross_section",
    "weight_window_bounds",
]

#: Fill colours of the layers of a cross-section, cycled from the source outward.
LAYER_COLOURS = ("#8c96a8", "#c9a26b", "#7fb3a6", "#b58db6", "#d4c06a", "#94b86a", "#d08c7a")


def dose_versus_thickness(
    thickness_cm: Iterable[float],
    dose: Iterable[float],
    *,
    label: Optional[str] = None,
    unit: str = "Sv per source particle",
    xlabel: str = "shield thickness (cm)",
    ax: Optional[Axes] = None,
    **line_options: Any,
) -> Axes:
    """Draw one dose curve against shield thickness on a logarithmic dose axis.

    Args:
        thickness_cm: Thicknesses (cm), one per dose value.
        dose: Doses at those thicknesses, in ``unit`` (for example ``CalcResult.dose`` values, which are
            per source particle unless scaled).
        label: Legend text of the curve; a legend is drawn when given.
        unit: Unit shown in the axis label.
        xlabel: Label of the thickness axis.
        ax: Axes to draw on; a new figure is made when None.
        **line_options: Passed to :meth:`matplotlib.axes.Axes.plot` (colour, line style, marker...).

    Returns:
        The axes drawn on.

    Raises:
        ValueError: The two arrays differ in length, are empty, or no dose is positive.
    """
    x, y = _paired(thickness_cm, dose, "thickness_cm", "dose")
    if not any(v > 0 for v in y):
        raise ValueError("dose must hold at least one positive value to be drawn on a logarithmic axis")
    ax = _curve(ax, x, y, label, xlabel, f"dose ({unit})", line_options)
    ax.set_yscale("log")
    return ax


def buildup_versus_thickness(
    thickness_cm: Iterable[float],
    buildup_factor: Iterable[float],
    *,
    label: Optional[str] = None,
    xlabel: str = "shield thickness (cm)",
    ax: Optional[Axes] = None,
    **line_options: Any,
) -> Axes:
    """Draw one build-up factor curve against shield thickness, with the line B = 1 for reference.

    Args:
        thickness_cm: Thicknesses (cm), one per build-up factor.
        buildup_factor: Build-up factors at those thicknesses (``CalcResult.buildup_factor``).
        label: Legend text of the curve; a legend is drawn when given.
        xlabel: Label of the thickness axis.
        ax: Axes to draw on; a new figure is made when None.
        **line_options: Passed to :meth:`matplotlib.axes.Axes.plot`.

    Returns:
        The axes drawn on.

    Raises:
        ValueError: The two arrays differ in length or are empty.
    """
    x, y = _paired(thickness_cm, buildup_factor, "thickness_cm", "buildup_factor")
    ax = _curve(ax, x, y, label, xlabel, "build-up factor B", line_options)
    ax.axhline(1.0, color="grey", linestyle=":", linewidth=1)
    return ax


def shield_cross_section(
    layers: Sequence[Layer],
    names: Optional[Sequence[str]] = None,
    *,
    ax: Optional[Axes] = None,
) -> Axes:
    """Draw a quarter of the spherical shield in cross-section: the point source at the centre and each
    layer as a ring, void layers hatched, with a legend naming each layer and its thickness.

    Args:
        layers: The shield, from the source outward.
        names: One name per layer; by default "layer 1", "layer 2", ... and "void" for void layers.
        ax: Axes to draw on; a new figure is made when None.

    Returns:
        The axes drawn on.

    Raises:
        TypeError: An entry of ``layers`` is not a ``Layer``.
        ValueError: ``layers`` is empty, or ``names`` does not hold one name per layer.
    """
    layers = _layers(layers)
    if not layers:
        raise ValueError("a shield needs at least one layer to be drawn")
    labels = _layer_names(layers, names)
    ax = _axes(ax)
    inner = 0.0
    colour = 0
    for layer, name in zip(layers, labels):
        outer = inner + layer.thickness
        legend = f"{name} ({layer.thickness:g} cm)"
        if layer.has_material:
            style: Dict[str, Any] = {"facecolor": LAYER_COLOURS[colour % len(LAYER_COLOURS)]}
            colour += 1
        else:
            style = {"facecolor": "white", "hatch": ".."}
        ax.add_patch(Wedge((0.0, 0.0), outer, 0.0, 90.0, width=layer.thickness, edgecolor="black", linewidth=0.8,
                           label=legend, **style))
        inner = outer
    ax.plot([0.0], [0.0], marker="*", markersize=12, color="crimson", linestyle="none", label="point source",
            clip_on=False, zorder=3)
    ax.set_xlim(0.0, inner * 1.02)
    ax.set_ylim(0.0, inner * 1.02)
    ax.set_aspect("equal")
    ax.set_xlabel("radius (cm)")
    ax.set_yticks([])
    ax.set_title("shield cross-section")
    ax.legend(loc="upper right", fontsize="small", framealpha=0.9)
    return ax


def weight_window_bounds(
    plan: WeightWindowPlan,
    layers: Optional[Sequence[Layer]] = None,
    names: Optional[Sequence[str]] = None,
    *,
    energy_bin: Optional[int] = None,
    ax: Optional[Axes] = None,
) -> Axes:
    """Draw the lower weight bounds of a plan against radius, one step per radial bin, with the layer
    boundaries of the shield marked and named.

    Args:
        plan: The weight-window plan (from ``build_weight_windows_maybe``).
        layers: The shield the plan was made for; when given, its boundaries are drawn as dotted lines
            and each layer is named.
        names: One name per layer (only with ``layers``); by default as in :func:`shield_cross_section`.
        energy_bin: The energy bin to draw; all bins when None.
        ax: Axes to draw on; a new figure is made when None.

    Returns:
        The axes drawn on.

    Raises:
        TypeError: ``plan`` is not a ``WeightWindowPlan``, or an entry of ``layers`` is not a ``Layer``.
        ValueError: ``energy_bin`` is not a bin of the plan, or ``names`` is given without ``layers`` or
            does not hold one name per layer.
    """
    if not isinstance(plan, WeightWindowPlan):
        raise TypeError(f"plan must be a WeightWindowPlan, got {type(plan).__name__}")
    edges = plan.r_grid
    rows = plan.lower_bounds
    energies = plan.energy_bounds
    if energy_bin is None:
        chosen = list(range(len(rows)))
    elif isinstance(energy_bin, bool) or not isinstance(energy_bin, int) or not 0 <= energy_bin < len(rows):
        raise ValueError(f"energy_bin must be one of the plan's {len(rows)} energy bins (0 to {len(rows) - 1}), "
                         f"got {energy_bin!r}")
    else:
        chosen = [energy_bin]
    if names is not None and layers is None:
        raise ValueError("names need the layers they name")
    shield = _layers(layers) if layers is not None else []
    labels = _layer_names(shield, names)
    ax = _axes(ax)
    for g in chosen:
        ax.stairs(rows[g], edges, baseline=None, label=f"energy bin {g}: {energies[g]:.4g} to {energies[g + 1]:.4g} eV")
    inner = 0.0
    for layer, name in zip(shield, labels):
        outer = inner + layer.thickness
        ax.axvline(outer, color="grey", linestyle=":", linewidth=1)
        ax.text((inner + outer) / 2, 0.03, name, transform=ax.get_xaxis_transform(), rotation=90,
                ha="center", va="bottom", fontsize=8, color="dimgrey")
        inner = outer
    ax.set_yscale("log")
    ax.set_xlabel("radius (cm)")
    ax.set_ylabel("weight-window lower bound")
    ax.set_title(f"weight windows: {len(edges) - 1} radial bins, tau_total = {plan.tau_total:.2f}")
    ax.legend(loc="upper right", fontsize="small")
    return ax


def _axes(ax: Optional[Axes]) -> Axes:
    if ax is not None:
        return ax
    figure = Figure(figsize=(7.0, 4.5), layout="constrained")
    new: Axes = figure.subplots()
    return new


def _curve(ax: Optional[Axes], x: List[float], y: List[float], label: Optional[str], xlabel: str, ylabel: str,
           line_options: Dict[str, Any]) -> Axes:
    ax = _axes(ax)
    ax.plot(x, y, label=label, **line_options)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.grid(True, which="major", alpha=0.3)
    if label is not None:
        ax.legend()
    return ax


def _paired(x: Iterable[float], y: Iterable[float], x_name: str, y_name: str) -> tuple[List[float], List[float]]:
    xs = [float(v) for v in x]
    ys = [float(v) for v in y]
    if len(xs) != len(ys):
        raise ValueError(f"{x_name} and {y_name} must have the same length, got {len(xs)} and {len(ys)}")
    if not xs:
        raise ValueError(f"{x_name} and {y_name} are empty: nothing to draw")
    if not all(math.isfinite(v) for v in xs):
        raise ValueError(f"{x_name} must hold finite numbers")
    return xs, ys


def _layers(layers: Sequence[Layer]) -> List[Layer]:
    shield = list(layers)
    for i, layer in enumerate(shield):
        if not isinstance(layer, Layer):
            raise TypeError(f"layers[{i}] must be a Layer, got {type(layer).__name__}")
    return shield


def _layer_names(layers: Sequence[Layer], names: Optional[Sequence[str]]) -> List[str]:
    if names is None:
        return [f"layer {i + 1}" if layer.has_material else "void" for i, layer in enumerate(layers)]
    if isinstance(names, str):
        raise TypeError("names must be a sequence of str, one per layer, not a single str")
    labels = [str(name) for name in names]
    if len(labels) != len(layers):
        raise ValueError(f"names must hold one name per layer: {len(layers)} layers, {len(labels)} names")
    return labels
