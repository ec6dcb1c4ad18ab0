"""The failures file of a points file: the runs that failed in the campaigns on it.

``<stem>.campaign.json`` beside the points file holds a JSON object
``{"failures": [{"point": {...}, "error": "...", "traceback": "..."}, ...]}``, at most one entry per
point. It is written as the points file is: each change is read and written under the writers' lock
of the file, and every write replaces the file at once.
"""
from __future__ import annotations

import json
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Collection, Dict, Optional

from .. import _files
from ._points import Point, _check_point, point_key
from ._storage import read_json, writers_lock


@dataclass(frozen=True)
class CampaignFailure:
    """A run that failed: its point, the error ("TypeError: ...") and the traceback."""

    point: Point
    error: str
    traceback: str = ""


def _failure(entry: Any, where: str) -> CampaignFailure:
    if not isinstance(entry, dict):
        raise ValueError(f"{where}: expected an object with 'point' and 'error', "
                         f"got {type(entry).__name__}")
    point, error, trace = entry.get("point"), entry.get("error"), entry.get("traceback", "")
    if not isinstance(error, str) or not isinstance(trace, str):
        raise ValueError(f"{where}: 'error' and 'traceback' must be text")
    try:
        checked = _check_point(point, where)
    except TypeError as problem:
        raise ValueError(str(problem)) from None
    return CampaignFailure(checked, error, trace)


def read_failures(path: Path) -> Dict[str, CampaignFailure]:
    """The failures in the failures file at ``path`` by point key (none when it is missing);
    ``ValueError`` naming the file when it is not such a file."""
    try:
        content = read_json(path, "failures file")
    except FileNotFoundError:
        return {}
    if not isinstance(content, dict) or not isinstance(content.get("failures"), list):
        found = ("an object without a 'failures' list" if isinstance(content, dict)
                 else f"a JSON {type(content).__name__}")
        raise ValueError(f"{path}: expected the failures file of a campaign, a JSON object "
                         f'{{"failures": [...]}}, found {found} (remove the file to forget the '
                         "failures it held)")
    failures: Dict[str, CampaignFailure] = {}
    for index, entry in enumerate(content["failures"]):
        failure = _failure(entry, f"{path}: failure {index}")
        failures[point_key(failure.point)] = failure
    return failures


def record_failure(path: Path, point: Point, failure: Optional[CampaignFailure]) -> None:
    """Records ``failure`` as the failure of ``point`` in the failures file at ``path``, or with
    None forgets the point's failure; a file that would not change is not written."""
    if failure is None:
        forget_failures(path, {point_key(point)})
        return
    with writers_lock(path):
        failures = read_failures(path)
        failures[point_key(point)] = failure
        _write(path, failures)


def forget_failures(path: Path, keys: Collection[str]) -> None:
    """Forgets the failures of the points of ``keys`` (point keys) in the failures file at
    ``path``; a file that would not change is neither locked nor written."""
    if not set(keys) & set(read_failures(path)):
        return
    with writers_lock(path):
        failures = read_failures(path)
        kept = {key: failure for key, failure in failures.items() if key not in keys}
        if len(kept) != len(failures):
            _write(path, kept)


def _write(path: Path, failures: Dict[str, CampaignFailure]) -> None:
    entries = [{"point": f.point, "error": f.error, "traceback": f.traceback}
               for f in failures.values()]
    _files.write_text(os.fspath(path), json.dumps({"failures": entries}, indent=2))
