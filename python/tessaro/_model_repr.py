"""A build-up model's kind and parameters, read back from its repr.

:class:`tessaro_core.BuildupModel` has no readable attributes; its repr writes every parameter in the
shortest form that reads back to the same float, so parsing it gives the model's exact parameters.
A tabulated model's lists are written as JSON arrays of numbers (its values are finite).
"""
from __future__ import annotations

import json
import re
from typing import List, Optional, Tuple

import tessaro_core as _core

_NUMBER = r"-?(?:NaN|inf|[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?)"
_MODEL_FORMS = {
    "none": re.compile(r"BuildupModel\.none\(\)"),
    "linear": re.compile(rf"BuildupModel\.linear\(a=({_NUMBER})\)"),
    "polynomial": re.compile(rf"BuildupModel\.polynomial\(coeffs=\[((?:{_NUMBER}(?:, {_NUMBER})*)?)\]\)"),
    "taylor": re.compile(rf"BuildupModel\.taylor\(a=({_NUMBER}), alpha1=({_NUMBER}), alpha2=({_NUMBER})\)"),
    "constant": re.compile(rf"BuildupModel\.constant\(value=({_NUMBER})\)"),
}


_TABLE = re.compile(r"BuildupModel\.geometric_progression\(energies_ev=(\[[^\]]*\]), coefficients=(\[(?:\[[^\]]*\](?:, )?)*\])\)")
_LAYERED = re.compile(r'BuildupModel\.layered\(models=\[(.*)\], rule="(outermost|broder)"\)')


def _table_parameters(energies: str, rows: str) -> Tuple[float, ...]:
    """A table's energies then its rows (b, c, a, xk, d), as floats: the plain form of the tables."""
    flat = [float(e) for e in json.loads(energies)]
    for row in json.loads(rows):
        flat.extend(float(k) for k in row)
    return tuple(flat)


def _tabulated_parameters(text: str) -> Optional[Tuple[str, Tuple[float, ...]]]:
    match = _TABLE.fullmatch(text)
    if match:
        return "geometric_progression", _table_parameters(*match.groups())
    match = _LAYERED.fullmatch(text)
    if not match:
        return None
    tables = list(_TABLE.finditer(match.group(1)))
    if ", ".join(t.group(0) for t in tables) != match.group(1):
        return None
    flat: List[float] = [float(len(tables))]
    for table in tables:
        values = _table_parameters(*table.groups())
        flat.append(float(len(values) // 6))
        flat.extend(values)
    return f"layered-{match.group(2)}", tuple(flat)


def model_parameters(model: _core.BuildupModel) -> Tuple[str, Tuple[float, ...]]:
    """(kind, parameters) of `model`: "none", "linear", "polynomial" (its coefficients), "taylor",
    "constant", "geometric_progression" (its n energies, then its n rows of five coefficients) or
    "layered-outermost" / "layered-broder" (the number of tables, then each table as its number of
    energies and its parameters as for "geometric_progression"). A repr of any other form raises
    ValueError."""
    text = repr(model)
    tabulated = _tabulated_parameters(text)
    if tabulated is not None:
        return tabulated
    for kind, form in _MODEL_FORMS.items():
        match = form.fullmatch(text)
        if match:
            if kind == "polynomial":
                items = match.group(1)
                return kind, tuple(float(x) for x in items.split(", ")) if items else ()
            return kind, tuple(float(x) for x in match.groups())
    raise ValueError(f"unexpected build-up model {text}")


def _table_model(values: Tuple[float, ...]) -> _core.BuildupModel:
    n = len(values) // 6
    rows = [values[n + 5 * i:n + 5 * i + 5] for i in range(n)]
    return _core.BuildupModel.geometric_progression(list(values[:n]), rows)


def tabulated_model(kind: str, parameters: Tuple[float, ...]) -> _core.BuildupModel:
    """The model of `kind` "geometric_progression", "layered-outermost" or "layered-broder" from its
    plain parameters (as model_parameters gives them). Parameters of a wrong count raise ValueError."""
    def count(at: int, limit: int) -> int:
        if at >= len(parameters) or not 0 <= parameters[at] <= limit or parameters[at] != int(parameters[at]):
            raise ValueError(f"wrong number of parameters for a {kind} build-up model")
        return int(parameters[at])

    if kind == "geometric_progression":
        if len(parameters) % 6:
            raise ValueError(f"wrong number of parameters for a {kind} build-up model")
        return _table_model(parameters)
    if kind not in ("layered-outermost", "layered-broder"):
        raise ValueError(f"unknown build-up model kind {kind!r}")
    models = []
    at = 1
    for _ in range(count(0, len(parameters))):
        n = count(at, (len(parameters) - at - 1) // 6)
        models.append(_table_model(parameters[at + 1:at + 1 + 6 * n]))
        at += 1 + 6 * n
    if at != len(parameters):
        raise ValueError(f"wrong number of parameters for a {kind} build-up model")
    return _core.BuildupModel.layered(models, "broder" if kind == "layered-broder" else "outermost")
