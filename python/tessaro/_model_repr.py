"""A build-up model's kind and parameters, read back from its repr.

:class:`tessaro_core.BuildupModel` has no readable attributes; its repr writes every parameter in the
shortest form that reads back to the same float, so parsing it gives the model's exact parameters.
"""
from __future__ import annotations

import re
from typing import Tuple

import tessaro_core as _core

_NUMBER = r"-?(?:NaN|inf|[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?)"
_MODEL_FORMS = {
    "none": re.compile(r"BuildupModel\.none\(\)"),
    "linear": re.compile(rf"BuildupModel\.linear\(a=({_NUMBER})\)"),
    "polynomial": re.compile(rf"BuildupModel\.polynomial\(coeffs=\[((?:{_NUMBER}(?:, {_NUMBER})*)?)\]\)"),
    "taylor": re.compile(rf"BuildupModel\.taylor\(a=({_NUMBER}), alpha1=({_NUMBER}), alpha2=({_NUMBER})\)"),
    "constant": re.compile(rf"BuildupModel\.constant\(value=({_NUMBER})\)"),
}


def model_parameters(model: _core.BuildupModel) -> Tuple[str, Tuple[float, ...]]:
    """(kind, parameters) of `model`: "none", "linear", "polynomial" (its coefficients), "taylor" or
    "constant". A repr of any other form raises ValueError."""
    text = repr(model)
    for kind, form in _MODEL_FORMS.items():
        match = form.fullmatch(text)
        if match:
            if kind == "polynomial":
                items = match.group(1)
                return kind, tuple(float(x) for x in items.split(", ")) if items else ()
            return kind, tuple(float(x) for x in match.groups())
    raise ValueError(f"unexpected build-up model {text}")
