"""Calculations over a grid of parameters, returned as NumPy arrays.

Each function evaluates one calculation of :mod:`tessaro_core` at every point of a grid whose axes are,
in this order: the dose geometries (when ``geometry`` is a sequence), the source energies (when
``energy_ev`` is given) and the thicknesses of some layers (``thickness={layer index: values}``, one
axis per layer, in the mapping's order). Every value equals, bit for bit, what the corresponding
``calculate_*`` call gives on that point's layers and source; the per-point work runs in C++.

The points are split into chunks of ``chunk_size`` points that run one after the other, or on an
``executor``: a :class:`concurrent.futures.Executor` (thread or process pool) or a
``dask.distributed.Client``. The chunks carry the shield as plain data (thicknesses, compositions,
densities), so any worker that can import ``tessaro`` can run them. ``progress=True`` shows a
progress bar (tqdm when it is installed, else lines on standard error); a callable is called with
(points done, points in all) instead.

Example::

    from tessaro import Layer, Material, Source, sweep

    lead, water = Material({"Pb": 1.0}, 11.35), Material({"H2O": 1.0}, 1.0)
    r = sweep.dose([Layer(5.0, lead), Layer(10.0, water)], Source("photon", 1.25e6), "AP",
                   thickness={1: numpy.linspace(1.0, 100.0, 1000)})
    r.dims        # ('thickness[1]',)
    r.values      # the doses, shape (1000,)
    r["flux"]     # any field of the calculation's result
"""
from __future__ import annotations

import math
import operator
import sys
from dataclasses import dataclass, field
from importlib import import_module
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

try:
    import numpy as np
except ImportError as error:  # pragma: no cover - exercised only where NumPy is missing
    raise ImportError(
        "tessaro.sweep needs NumPy; install it with: pip install 'tessaro_core[numpy]'"
    ) from error

import tessaro_core as _core

from . import _sweep
from ._executors import as_completed, cancel_pending, is_dask_client
from ._model_repr import model_parameters
from ._plain import plain_layers as _plain_layers, plain_photon_buildup
from ._types import Geometry, Particle, as_geometry

__all__ = ["SweepResult", "transmission", "flux", "dose", "secondary_photon_dose", "removal_diffusion"]

#: Points per chunk when no chunk size is given.
DEFAULT_CHUNK_SIZE = 10_000

_POINT_KERNEL_FIELDS = ("dose", "flux", "optical_thickness", "transmission_fraction", "buildup_factor",
                        "total_distance_cm")
_SECONDARY_GAMMA_FIELDS = ("neutron_dose", "secondary_photon_dose", "total_dose", "total_distance_cm")
_REMOVAL_DIFFUSION_FIELDS = ("neutron_dose", "fast_photon_dose", "capture_photon_dose", "secondary_photon_dose",
                             "total_dose", "absorptions", "total_distance_cm")

Progress = Union[bool, Callable[[int, int], Any]]
Model = Tuple[str, List[float]]  # a build-up model as plain data: kind and parameters


@dataclass(frozen=True, eq=False)  # arrays have no single truth value: compare the fields instead
class SweepResult:
    """The values of a calculation on a grid.

    ``dims`` names the axes in order ("geometry", "energy_ev", "thickness[i]"), ``coords`` holds each
    axis's values, ``fields`` an array of shape ``shape`` per field of the calculation's result (named
    as its attributes: "dose", "flux", ...). ``values`` is the main field, ``quantity``.
    """

    quantity: str
    dims: Tuple[str, ...]
    coords: Dict[str, np.ndarray]
    fields: Dict[str, np.ndarray]

    @property
    def values(self) -> np.ndarray:
        return self.fields[self.quantity]

    @property
    def shape(self) -> Tuple[int, ...]:
        return tuple(len(self.coords[d]) for d in self.dims)

    def __getitem__(self, name: str) -> np.ndarray:
        return self.fields[name]


def transmission(layers: Sequence[_core.Layer], source: _core.Source, *,
                 thickness: Optional[Mapping[int, Sequence[float]]] = None,
                 energy_ev: Optional[Sequence[float]] = None, executor: Any = None,
                 chunk_size: Optional[int] = None, progress: Progress = False) -> SweepResult:
    """``calculate_transmission`` on a grid; the field is "transmission_fraction"."""
    grid = _Grid.build(layers, source, None, thickness, energy_ev)
    problem = grid.point_kernel([_NO_BUILDUP])
    grid.check(problem)
    data = _run(problem, executor, chunk_size, progress)
    return grid.result("transmission_fraction", data, _POINT_KERNEL_FIELDS, ["transmission_fraction"])


def flux(layers: Sequence[_core.Layer], source: _core.Source, *, buildup: Any = None,
         thickness: Optional[Mapping[int, Sequence[float]]] = None,
         energy_ev: Optional[Sequence[float]] = None, executor: Any = None,
         chunk_size: Optional[int] = None, progress: Progress = False) -> SweepResult:
    """``calculate_flux`` on a grid; the fields are those of its result but "dose"."""
    grid = _Grid.build(layers, source, None, thickness, energy_ev)
    grid.check(grid.point_kernel([_NO_BUILDUP]))
    problem = grid.point_kernel([_plain_buildup(buildup, _flux_probe(grid.particle))])
    data = _run(problem, executor, chunk_size, progress)
    return grid.result("flux", data, _POINT_KERNEL_FIELDS, _POINT_KERNEL_FIELDS[1:])


def dose(layers: Sequence[_core.Layer], source: _core.Source, geometry: Union[Geometry, Sequence[Geometry]], *,
         buildup: Any = None, thickness: Optional[Mapping[int, Sequence[float]]] = None,
         energy_ev: Optional[Sequence[float]] = None, executor: Any = None,
         chunk_size: Optional[int] = None, progress: Progress = False) -> SweepResult:
    """``calculate_dose`` on a grid; the fields are those of its result.

    ``geometry`` is one dose geometry, or a sequence of them for a "geometry" axis. A ``BuildupResult``
    given as ``buildup`` is read at each geometry's key, as ``calculate_dose`` reads it.
    """
    grid = _Grid.build(layers, source, geometry, thickness, energy_ev, with_geometry=True)
    geometries = grid.dose_geometries
    grid.check(grid.point_kernel([_NO_BUILDUP] * len(geometries)))
    models = [_plain_buildup(buildup, _dose_probe(grid.particle, as_geometry(g))) for g in geometries]
    data = _run(grid.point_kernel(models), executor, chunk_size, progress)
    return grid.result("dose", data, _POINT_KERNEL_FIELDS, _POINT_KERNEL_FIELDS)


def secondary_photon_dose(layers: Sequence[_core.Layer], source: _core.Source,
                          geometry: Union[Geometry, Sequence[Geometry]], *, neutron_buildup: Any = None,
                          thickness: Optional[Mapping[int, Sequence[float]]] = None,
                          energy_ev: Optional[Sequence[float]] = None, executor: Any = None,
                          chunk_size: Optional[int] = None, progress: Progress = False) -> SweepResult:
    """``calculate_secondary_photon_dose`` on a grid (a neutron source; monoenergetic unless
    ``energy_ev`` replaces its energy); the main field is "total_dose"."""
    grid = _Grid.build(layers, source, geometry, thickness, energy_ev, with_geometry=True)
    geometries = grid.dose_geometries
    grid.check(grid.secondary_gamma([_NO_BUILDUP] * len(geometries)))
    models = [_plain_buildup(neutron_buildup, _dose_probe("neutron", as_geometry(g))) for g in geometries]
    data = _run(grid.secondary_gamma(models), executor, chunk_size, progress)
    return grid.result("total_dose", data, _SECONDARY_GAMMA_FIELDS, _SECONDARY_GAMMA_FIELDS)


def removal_diffusion(layers: Sequence[_core.Layer], source: _core.Source,
                      geometry: Union[Geometry, Sequence[Geometry]], *, photon_buildup: Any = None,
                      thickness: Optional[Mapping[int, Sequence[float]]] = None,
                      energy_ev: Optional[Sequence[float]] = None, executor: Any = None,
                      chunk_size: Optional[int] = None, progress: Progress = False) -> SweepResult:
    """:func:`tessaro.neutrons.removal_diffusion` on a grid (a neutron source, one energy or a spectrum
    unless ``energy_ev`` replaces it); the main field is "total_dose", the others those of its result
    ("neutron_dose", "fast_photon_dose", "capture_photon_dose", "secondary_photon_dose", "absorptions",
    "total_distance_cm")."""
    grid = _Grid.build(layers, source, geometry, thickness, energy_ev, with_geometry=True)
    problem = grid.removal_diffusion(plain_photon_buildup(photon_buildup, len(grid.layers)))
    grid.check(problem)
    data = _run(problem, executor, chunk_size, progress)
    return grid.result("total_dose", data, _REMOVAL_DIFFUSION_FIELDS, _REMOVAL_DIFFUSION_FIELDS)


# --- The grid and its problems ----------------------------------------------------------------------

_NO_BUILDUP: Model = ("none", [])


@dataclass(frozen=True)
class _Problem:
    """One sweep as plain data: the function of the extension module and its arguments before the
    point range. Picklable by any protocol, so chunks can travel to other processes."""

    function: str
    args: Tuple[Any, ...]
    fields: int
    count: int


def _run_chunk(problem: _Problem, first: int, last: int, out: Optional[np.ndarray] = None) -> np.ndarray:
    """The values of points [first, last) of the problem, one row per point, written into `out` when
    given (a C-contiguous float64 array of that shape)."""
    if out is None:
        out = np.empty((last - first, problem.fields))
    getattr(_sweep, problem.function)(*problem.args, first, last, out)
    return out


@dataclass
class _Grid:
    layers: List[Tuple[float, Any]]
    particle: Particle
    energies: List[Any]
    geometries: Optional[List[str]]  # None: no dose geometry (transmission and flux)
    axes: List[Tuple[int, np.ndarray]]
    coords: Dict[str, np.ndarray] = field(default_factory=dict)

    @classmethod
    def build(cls, layers: Any, source: Any, geometry: Any, thickness: Any, energy_ev: Any, *,
              with_geometry: bool = False) -> "_Grid":
        plain = _plain_layers(layers)
        if not isinstance(source, _core.Source):
            raise TypeError(f"argument 'source': '{type(source).__qualname__}' object cannot be converted to 'Source'")
        coords: Dict[str, np.ndarray] = {}
        if with_geometry and geometry is None:
            raise TypeError("argument 'geometry': 'NoneType' object cannot be converted to 'PyString'")
        geometries = _geometries(geometry)
        if geometries is not None and not isinstance(geometry, str):
            coords["geometry"] = np.array(geometries, dtype=object)
        if energy_ev is None:
            energies = [source.energy]
        else:
            values = _float_axis(energy_ev, "energy_ev")
            coords["energy_ev"] = values
            energies = values.tolist()
        axes: List[Tuple[int, np.ndarray]] = []
        for key, values in (thickness or {}).items():
            index = _layer_index(key, len(plain))
            if any(index == i for i, _ in axes):
                raise ValueError(f"thickness of layer {index} given twice")
            name = f"thickness[{index}]"
            coords[name] = _float_axis(values, name)
            axes.append((index, coords[name]))
        return cls(plain, source.particle, energies, geometries, axes, coords)

    @property
    def dose_geometries(self) -> List[str]:
        assert self.geometries is not None, "built with_geometry"
        return self.geometries

    def point_kernel(self, models: List[Model]) -> _Problem:
        return self._problem("point_kernel", _sweep.POINT_KERNEL_FIELDS, models)

    def secondary_gamma(self, models: List[Model]) -> _Problem:
        return self._problem("secondary_gamma", _sweep.SECONDARY_GAMMA_FIELDS, models)

    def removal_diffusion(self, photon_buildup: Any) -> _Problem:
        return self._problem("removal_diffusion", _sweep.REMOVAL_DIFFUSION_FIELDS, photon_buildup)

    def _problem(self, function: str, fields: int, models: Any) -> _Problem:
        args = (self.layers, self.particle, self.energies, self.geometries, models, self.axes)
        return _Problem(function, args, fields, math.prod(self.shape))

    @property
    def shape(self) -> Tuple[int, ...]:
        """The grid's shape: one axis per coordinate (a single geometry or energy makes none)."""
        return tuple(len(values) for values in self.coords.values())

    @staticmethod
    def check(problem: _Problem) -> None:
        """Refuses bad input here, before any chunk is sent anywhere."""
        _run_chunk(problem, 0, 0)

    def result(self, quantity: str, data: np.ndarray, names: Sequence[str], kept: Sequence[str]) -> SweepResult:
        fields = {name: data[:, names.index(name)].reshape(self.shape) for name in kept}
        return SweepResult(quantity, tuple(self.coords), dict(self.coords), fields)


def _geometries(geometry: Any) -> Optional[List[str]]:
    """None for no geometry, else the geometries as a list (one for a str)."""
    if geometry is None or isinstance(geometry, str):
        return None if geometry is None else [geometry]
    return [g for g in geometry]  # item by item: a length may lie


def _float_axis(values: Any, name: str) -> np.ndarray:
    """A one-dimensional float64 array of numbers (bools and integers included, text refused), always
    a copy: the caller's array may change while the sweep runs (from a progress callback or another
    thread) or after it, and neither may reach the points or the result's coords. Anything but an
    array is read item by item, so a sequence whose length is wrong cannot size the copy."""
    if isinstance(values, np.ndarray):
        array = np.array(values, copy=True)
    else:
        try:
            items = None if isinstance(values, (str, bytes)) else iter(values)
        except TypeError:
            items = None
        # Without items: a zero-dimensional array, refused below as not one-dimensional.
        array = np.asarray(values if items is None else [v for v in items])
    if array.ndim != 1:
        raise ValueError(f"{name} must be a one-dimensional sequence of numbers")
    if array.dtype.kind not in "biuf" and not (array.dtype == object and all(_is_number(v) for v in array)):
        raise TypeError(f"{name} must be a sequence of numbers")
    return np.ascontiguousarray(array, dtype=np.float64)


def _is_number(value: Any) -> bool:
    try:
        operator.index(value)
        return True
    except TypeError:
        return hasattr(value, "__float__") and not isinstance(value, (str, bytes))


def _layer_index(key: Any, n_layers: int) -> int:
    try:
        index = operator.index(key)
    except TypeError:
        raise TypeError(f"thickness keys must be layer indices, got {type(key).__qualname__}") from None
    if not -n_layers <= index < n_layers:
        raise IndexError(f"thickness of layer {index}: the shield has {n_layers} layers")
    return index % n_layers


# --- Build-up models as plain data --------------------------------------------------------------------

def _plain_buildup(buildup: Any, probe: Callable[[Any], float]) -> Model:
    """(kind, parameters) of the model a calculation would apply for `buildup`.

    A BuildupModel has no readable parameters; its repr writes each of them in a form that reads back
    to the same float, so it is parsed. Anything else (a BuildupResult, an InterpolationResult, or a
    wrong type) is resolved by the module itself, through `probe`: a calculation on a void shield whose
    build-up factor is the constant the model becomes, or whose error is the one to raise.
    """
    if buildup is None:
        return _NO_BUILDUP
    if isinstance(buildup, _core.BuildupModel):
        kind, parameters = model_parameters(buildup)
        return (kind, list(parameters))
    return ("constant", [probe(buildup)])


def _flux_probe(particle: Particle) -> Callable[[Any], float]:
    def probe(buildup: Any) -> float:
        return float(_core.calculate_flux([_core.Layer(1.0)], _core.Source(particle, 1e6), buildup).buildup_factor)
    return probe


def _dose_probe(particle: Particle, geometry: Geometry) -> Callable[[Any], float]:
    def probe(buildup: Any) -> float:
        source = _core.Source(particle, 1e6)  # inside every dose table
        return float(_core.calculate_dose([_core.Layer(1.0)], source, geometry, buildup).buildup_factor)
    return probe


# --- Running the chunks ---------------------------------------------------------------------------------

def _run(problem: _Problem, executor: Any, chunk_size: Optional[int], progress: Progress) -> np.ndarray:
    """All points of the problem, one row each, computed chunk by chunk."""
    size = DEFAULT_CHUNK_SIZE if chunk_size is None else operator.index(chunk_size)
    if size < 1:
        raise ValueError(f"chunk_size must be at least 1, got {size}")
    ranges = [(a, min(a + size, problem.count)) for a in range(0, problem.count, size)]
    data = np.empty((problem.count, problem.fields))
    bar = _Progress.start(progress, problem.count)
    try:
        if executor is None:
            for first, last in ranges:
                _run_chunk(problem, first, last, data[first:last])
                bar.advance(last - first)
        else:
            for (first, last), part in zip(ranges, _run_on(executor, problem, ranges, bar)):
                data[first:last] = part
    finally:
        bar.close()
    return data


def _run_on(executor: Any, problem: _Problem, ranges: List[Tuple[int, int]], bar: "_Progress") -> List[Any]:
    """The chunks' values in order, from a concurrent.futures executor or a dask.distributed client.
    After a failed chunk the chunks not yet started are cancelled, and the first failure in point
    order is raised; any exception while submitting or waiting (Ctrl-C, a raising progress callable)
    cancels them too before it propagates."""
    futures: List[Any] = []
    try:
        if is_dask_client(executor):
            shared = executor.scatter(problem, broadcast=True, hash=False)  # a fresh key: no race with a release
            for a, b in ranges:
                futures.append(executor.submit(_run_chunk, shared, a, b, pure=False))
        else:
            for a, b in ranges:
                futures.append(executor.submit(_run_chunk, problem, a, b))
        size = {f: b - a for f, (a, b) in zip(futures, ranges)}
        for future in as_completed(executor)(futures):
            if future.exception() is not None:
                cancel_pending(futures)
                break
            bar.advance(size[future])
    except BaseException:
        cancel_pending(futures)
        raise
    return [f.result() for f in futures if not f.cancelled()]


class _Progress:
    """Reports points done: a tqdm bar, lines on standard error, a caller's callable, or nothing."""

    def __init__(self, report: Callable[[int], None], close: Callable[[], None]) -> None:
        self.advance = report
        self.close = close

    @classmethod
    def start(cls, progress: Progress, total: int) -> "_Progress":
        if progress is False or progress is None:
            return cls(lambda n: None, lambda: None)
        if callable(progress):
            done = [0]

            def report(n: int) -> None:
                done[0] += n
                progress(done[0], total)
            return cls(report, lambda: None)
        try:
            tqdm = import_module("tqdm.auto").tqdm
        except ImportError:
            return cls.start(lambda done, n: print(f"sweep: {done}/{n} points", file=sys.stderr, flush=True), total)
        bar = tqdm(total=total, unit="pt", desc="sweep")
        return cls(bar.update, bar.close)
