"""The options of a campaign's runs, checked once before any run.

Options that are wrong for every run (no particles, an unknown geometry, a seed OpenMC cannot take)
are refused here by the caller. What depends on the machines that run OpenMC (its executable, the
cross-section library, the cores) is checked by :func:`check_machine` where the runs run.
"""
from __future__ import annotations

import math
import operator
import os
import socket
from collections.abc import Iterable, Mapping
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple, Union

from tessaro_core import Quantity

from .._types import Geometry, Particle, as_geometry, as_particle
from ._library import PathLike, library_path
from ._model import openmc_executable

#: The largest whole numbers OpenMC reads for particles and seeds (64 bits) and batches (32 bits).
_MAX_INT64 = 2**63 - 1
_MAX_INT32 = 2**31 - 1

#: The weight windows of each run: (particle, quantity) pairs, the particle None for the source's.
WindowQuantities = Tuple[Tuple[Optional[Particle], Quantity], ...]
Windows = Union[Quantity, bool, None, Mapping[str, Optional[Quantity]],
                Iterable[Tuple[str, Optional[Quantity]]]]


def _whole(name: str, value: Any, low: int, high: int, why: str = "") -> int:
    """``value`` as a whole number from ``low`` to ``high``; ``ValueError`` otherwise."""
    try:
        number = operator.index(value) if not isinstance(value, bool) else None
    except TypeError:
        number = None
    if number is None or not low <= number <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}{why}, "
                         f"got {value!r}")
    return number


def run_options(particles: Any, batches: Any, geometries: Optional[Iterable[Geometry]],
                cross_sections: Optional[PathLike], seed: Any) -> Dict[str, Any]:
    """The options the campaign gives :func:`model` for each run, checked."""
    options: Dict[str, Any] = {
        "particles": _whole("particles", particles, 1, _MAX_INT64),
        "batches": _whole("batches", batches, 2, _MAX_INT32,
                          " (OpenMC gives no statistical error for one batch)"),
        "cross_sections": None if cross_sections is None else str(Path(cross_sections).absolute()),
        "seed": None if seed is None else _whole("seed", seed, 1, _MAX_INT64),
    }
    if geometries is not None:
        if isinstance(geometries, str) or not isinstance(geometries, Iterable):
            raise TypeError("geometries must be a list of geometry names such as ['AP'], got "
                            f"{type(geometries).__name__}")
        options["geometries"] = [as_geometry(geometry) for geometry in geometries]
    return options


def run_threads(threads: Any, on_executor: bool) -> Optional[int]:
    """OpenMC's threads per run: 1 by default on an executor, OpenMC's own choice when serial."""
    if threads is None:
        return 1 if on_executor else None
    return _whole("threads", threads, 1, _MAX_INT32)


def time_limit_seconds(time_limit: Any) -> Optional[float]:
    if time_limit is None:
        return None
    try:
        seconds = float(time_limit) if not isinstance(time_limit, bool) else math.nan
    except (TypeError, ValueError):
        seconds = math.nan
    if not (seconds > 0.0 and math.isfinite(seconds)):
        raise ValueError(f"time_limit must be a number of seconds, finite and > 0, "
                         f"got {time_limit!r}")
    return seconds


def window_quantities(windows: Windows, geometries: Optional[List[Geometry]]) -> WindowQuantities:
    """The weight windows planned for each run, from the forms :func:`weight_windows` takes: a
    ``Quantity`` (windows for the source's particle), True (the dose of the first geometry), False or
    None (no windows), or per particle ``{particle: Quantity or None}`` or ``(particle, Quantity)``
    pairs (for a coupled run, windows for the neutrons and the photons)."""
    if windows is None or windows is False:
        return ()
    if windows is True:
        return ((None, Quantity.dose(geometries[0] if geometries else "AP")),)
    if isinstance(windows, Quantity):
        return ((None, windows),)
    if isinstance(windows, Mapping):
        items: List[Any] = list(windows.items())
    elif isinstance(windows, (str, bytes)) or not isinstance(windows, Iterable):
        raise TypeError("windows must be a Quantity, a bool, or per particle {particle: Quantity} "
                        f"or (particle, Quantity) pairs, got {type(windows).__name__}")
    else:
        items = list(windows)
    chosen: List[Tuple[Optional[Particle], Quantity]] = []
    seen: List[Particle] = []
    for index, item in enumerate(items):
        if not isinstance(item, tuple) or len(item) != 2:
            raise TypeError(f"windows: entry {index} must be a (particle, Quantity) pair, "
                            f"got {type(item).__name__}")
        particle = as_particle(item[0])
        if particle in seen:
            raise ValueError(f"windows: two quantities for the {particle}s")
        seen.append(particle)
        if item[1] is None:
            continue
        if not isinstance(item[1], Quantity):
            raise TypeError(f"windows: the {particle} windows need a Quantity or None, "
                            f"got {type(item[1]).__name__}")
        chosen.append((particle, item[1]))
    return tuple(chosen)


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # pragma: no cover - not Linux
        return os.cpu_count() or 1


def check_machine(threads: Optional[int], cross_sections: Optional[str],
                  builds_models: bool) -> None:
    """What every run needs of the machine it runs on: the ``openmc`` executable, no more OpenMC
    threads than cores and, when the campaign builds the models, the cross-section library."""
    openmc_executable()
    cores = _cores()
    if threads is not None and threads > cores:
        raise ValueError(f"threads={threads} is more than the {cores} cores OpenMC can use on "
                         f"{socket.gethostname()}")
    if builds_models:
        library_path(cross_sections)
