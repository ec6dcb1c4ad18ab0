"""A file of build-up points: each point's coordinates kept with its build-up result.

The file is a JSON array, written with indent 2, of objects
``{"point": {name: value, ...}, "result": {...}}``, where "result" is the object
``BuildupResult.save`` writes for that result (its ``to_dict()``). Point values are numbers
(candidate fit axes: thicknesses, energies, ...) or text (labels such as a material or a
geometry). A number must read back as the same number: finite, and an integer no larger than a
float can hold. Two points are the same point when they have the same names with equal values:
numbers are compared exactly (2 and 2.0 are equal, 2**53 and 2**53 + 1 are not).

The file is read only when it is a regular file (a FIFO or a device at its path is refused rather
than waited on). It is written as ``BuildupResult.save`` writes its own: a regular file is replaced
at once by a complete new one (a temporary file in the same folder, flushed to disk, then renamed
over it) that keeps its mode and owner, so a failed or interrupted write leaves the old content;
symbolic links are followed; a FIFO or device is written in place. A name that is a hard link of the
file is not followed: the replacement is a new file, and the other names keep the old content. Writers
of one file take turns: each holds an exclusive lock (``flock``) on the side file ``.NAME.lock``
beside it while it reads and replaces the file, so processes adding points at once lose none. The
lock file stays: removing it would let two writers lock different files.
"""
from __future__ import annotations

import json
import math
import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from tessaro_core import BuildupResult

from .. import _files
from ._fit import PointsFit
from ._storage import read_json, writers_lock

PathLike = Union[str, "os.PathLike[str]"]
Point = Dict[str, Any]


def _check_value(name: str, value: Any, where: str) -> None:
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise TypeError(f"{where}: point value {name!r} must be a number or str, "
                        f"got {type(value).__name__}")
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"{where}: point value {name!r} is {value}: a point is stored and "
                         "compared by its values, which must be finite numbers or text")
    if isinstance(value, int):
        try:
            float(value)
        except OverflowError:
            raise ValueError(
                f"{where}: point value {name!r} is an integer of {len(str(abs(value)))} digits, "
                "too large for a points file: its numbers must be at most about 1.8e308 in size, "
                "the largest a float holds") from None


def _check_point(point: Any, where: str) -> Point:
    if not isinstance(point, dict):
        raise TypeError(f"{where}: a point must be a dict, got {type(point).__name__}")
    for name, value in point.items():
        if not isinstance(name, str):
            raise TypeError(f"{where}: point names must be str, got {name!r}")
        _check_value(name, value, where)
    return point


def _exact(value: Any) -> Any:
    """A point value as it is compared: an integer that a float holds exactly as that float (2 is
    2.0), any other integer as it is (2**53 + 1 is not 2**53); zero without its sign."""
    if isinstance(value, int) and not isinstance(value, bool):
        try:
            number = float(value)
        except OverflowError:
            return value
        return number + 0.0 if number == value else value
    if isinstance(value, float):
        return value + 0.0
    return value


def point_key(point: Point) -> str:
    """A point's identity: its names in sorted order with their values, numbers compared exactly (see
    the module docstring). Equal points have equal keys, and different points different ones."""
    return json.dumps({name: _exact(value) for name, value in point.items()}, sort_keys=True)


def _entries(points: Iterable[Tuple[Point, BuildupResult]]) -> List[Dict[str, Any]]:
    """The file's JSON entries of (point, result) pairs, each checked."""
    entries = []
    for index, pair in enumerate(points):
        try:
            point, result = pair
        except (TypeError, ValueError):
            raise TypeError(f"entry {index}: expected a (point, BuildupResult) pair") from None
        _check_point(point, f"entry {index}")
        if not isinstance(result, BuildupResult):
            raise TypeError(f"entry {index}: expected a BuildupResult, "
                            f"got {type(result).__name__}")
        entries.append({"point": dict(point), "result": result.to_dict()})
    return entries


def save_points(path: PathLike, points: Iterable[Tuple[Point, BuildupResult]]) -> None:
    """Write (point, result) pairs to ``path``, replacing its content (see the module docstring)."""
    text = json.dumps(_entries(points), indent=2)
    with writers_lock(path):
        _files.write_text(path, text)


def load_points(path: PathLike) -> List[Tuple[Point, BuildupResult]]:
    """Read the (point, result) pairs of a file written by :func:`save_points`, in file order.

    ``ValueError`` naming the file says what is wrong with one that is not such a file (no regular
    file, no JSON, an entry of another form, a point value that a points file cannot hold)."""
    entries = read_json(path, "points file")
    name = os.fsdecode(path)
    if not isinstance(entries, list):
        raise ValueError(f"{name}: expected a JSON array of points, got {type(entries).__name__}")
    pairs = []
    for index, entry in enumerate(entries):
        where = f"{name}: entry {index}"
        if not isinstance(entry, dict) or "point" not in entry or "result" not in entry:
            raise ValueError(f"{where}: expected an object with 'point' and 'result'")
        if not isinstance(entry["result"], dict):
            raise ValueError(f"{where}: 'result' must be an object")
        try:
            point = _check_point(entry["point"], where)
            result = BuildupResult.from_dict(entry["result"])
        except (TypeError, ValueError) as error:  # the point's checks name the entry already
            message = str(error)
            raise ValueError(message if message.startswith(where)
                             else f"{where}: {message}") from None
        pairs.append((point, result))
    return pairs


def add_point(path: PathLike, point: Point, result: BuildupResult) -> None:
    """Append one (point, result) pair to the file at ``path``, creating it if missing. The file is
    read and replaced under the writers' lock, so points that other processes add meanwhile stay."""
    new = _entries([(point, result)])
    with writers_lock(path):
        try:
            pairs = load_points(path)
        except FileNotFoundError:
            pairs = []
        _files.write_text(path, json.dumps(_entries(pairs) + new, indent=2))


def _numeric(value: Any) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _finite_number(value: Any) -> Optional[float]:
    """``value`` as a float when it is a finite number (not a bool), else None. An integer too large
    for a float (JSON allows any number of digits) is no finite number either."""
    if not _numeric(value):
        return None
    try:
        number = float(value)
    except OverflowError:
        return None
    return number if math.isfinite(number) else None


# the dicts of a BuildupResult, keyed by quantity
RESULT_FIELDS = ("mc", "mc_std_dev", "pk", "buildup")


def _summed_parts(key: str, keys: Sequence[str]) -> Optional[Tuple[str, str]]:
    """The neutron and coupled-photon keys of ``key`` when it is a "dose-{geo}-total" whose two
    parts are both in ``keys`` (``BuildupFit`` then predicts it as their sum); else None."""
    if len(key) <= 10 or not (key.startswith("dose-") and key.endswith("-total")):
        return None
    geometry = key[len("dose-"):-len("-total")]
    parts = (f"dose-{geometry}-neutron", f"dose-{geometry}-coupled-photon")
    return parts if all(part in keys for part in parts) else None


def _fitted_quantities(path: PathLike, first: BuildupResult,
                       quantities: Optional[Sequence[str]]) -> List[str]:
    """The quantity keys to fit: the given ones, checked, or by default every key of the first
    point but the totals ``BuildupFit`` would predict as the sum of their parts."""
    available = list(first.buildup)
    if quantities is None:
        return [k for k in available if _summed_parts(k, available) is None]
    if isinstance(quantities, str):
        raise TypeError("quantities must be a list of quantity keys, not one str")
    chosen = list(dict.fromkeys(quantities))
    for key in chosen:
        if key not in available:
            raise ValueError(f"{path}: the first point has no build-up factor {key!r} "
                             f"(it has {', '.join(repr(k) for k in available)})")
        parts = _summed_parts(key, chosen)
        if parts is not None:
            raise ValueError(
                f"{path}: fit {key!r} without {parts[1]!r} or {parts[0]!r}: with both, the fit "
                "would predict the total as the sum of their build-up factors, which refer to "
                "different point-kernel doses")
    return chosen


def _restricted(result: BuildupResult, keys: Sequence[str]) -> BuildupResult:
    """A copy of ``result`` holding only the entries of ``keys``."""
    fields: Dict[str, Any] = {name: {k: v for k, v in getattr(result, name).items() if k in keys}
                              for name in RESULT_FIELDS}
    fields["optical_thickness"] = result.optical_thickness
    fields["source_strength"] = result.source_strength
    return BuildupResult.from_dict(fields)


def fit(path: PathLike, axes: Optional[Sequence[str]] = None,
        where: Optional[Point] = None,
        quantities: Optional[Sequence[str]] = None) -> PointsFit:
    """The fit of the points in the file at ``path``: a :class:`PointsFit`, which answers as a
    ``BuildupFit`` of them does, and gives each prediction an uncertainty (``sigma``) from the
    points' Monte Carlo errors and a check of the fit with points left out.

    ``where`` keeps only the points whose values match it (for example {"material": "Pb"}).
    ``axes`` names the point values that are the fit's coordinates; by default, every numeric
    value that differs between the kept points (a value all points share, such as the source
    energy of a thickness series, is no axis).

    ``quantities`` names the quantity keys to fit (any key of the points' build-up factors, for
    example ``["dose-AP-coupled-photon"]``); by default every key of the first point, except a
    "dose-{geo}-total" whose neutron and coupled-photon keys are there too. The build-up factors
    of a coupled run refer to different point-kernel doses (the coupled-photon one to the
    module's secondary-photon dose, the total to the neutron dose), so the sum of the two parts'
    factors is not the total's: a total is fitted on its own (``quantities=["dose-AP-total"]``),
    and asking for a total together with both its parts is refused.
    """
    pairs = load_points(path)
    if where:
        pairs = [(p, r) for p, r in pairs
                 if all(name in p and p[name] == value for name, value in where.items())]
    if not pairs:
        raise ValueError(f"{path}: no points to fit" + (f" matching {where}" if where else ""))
    points = [p for p, _ in pairs]
    if axes is None:
        names = sorted({name for p in points for name, v in p.items() if _numeric(v)})
        axes = [name for name in names
                if any(name not in p or p[name] != points[0].get(name) for p in points)]
        if not axes:
            raise ValueError(f"{path}: no numeric point value differs between the points")
    coordinates = []
    for index, p in enumerate(points):
        row = {}
        for name in axes:
            number = _finite_number(p.get(name))
            if number is None:
                raise ValueError(f"{path}: point {index} has no finite number {name!r}")
            row[name] = number
        coordinates.append(row)
    keys = _fitted_quantities(path, pairs[0][1], quantities)
    return PointsFit(coordinates, [_restricted(r, keys) for _, r in pairs])
