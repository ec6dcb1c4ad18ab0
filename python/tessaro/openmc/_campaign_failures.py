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
from typing import Any, Dict, Optional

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
    key = point_key(point)
    if failure is None and key not in read_failures(path):  # nothing to forget: no write, no lock
        return
    with writers_lock(path):
        failures = read_failures(path)
        if failure is None:
            if failures.pop(key, None) is None:
                return
        else:
            failures[key] = failure
        entries = [{"point": f.point, "error": f.error, "traceback": f.traceback}
                   for f in failures.values()]
        _files.write_text(os.fspath(path), json.dumps({"failures": entries}, indent=2))
