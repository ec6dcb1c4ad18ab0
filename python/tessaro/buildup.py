"""A :class:`BuildupResult` made from Monte Carlo and point-kernel values, with its build-up factors."""
from __future__ import annotations

from typing import Mapping, Optional

from tessaro_core import BuildupResult

__all__ = ["buildup_result"]


def buildup_result(
    *,
    mc: Optional[Mapping[str, float]] = None,
    mc_std_dev: Optional[Mapping[str, float]] = None,
    pk: Optional[Mapping[str, float]] = None,
    optical_thickness: float = 0.0,
    source_strength: float = 1.0,
) -> BuildupResult:
    """A new BuildupResult holding copies of ``mc``, ``mc_std_dev`` and ``pk`` (dicts keyed by quantity,
    e.g. "dose-AP-neutron"), whose ``buildup`` is mc / pk for every key of ``mc`` that ``pk`` holds with a
    value greater than 0 (a key without a positive point-kernel value gets no build-up factor, as in
    ``BuildupResult.synthesize_dose_totals``).

    Every value must convert to float (else the TypeError of BuildupResult); the source strength, which
    ``mc``, ``mc_std_dev`` and ``pk`` are expressed for, must be finite and greater than 0.
    """
    strength = float(source_strength)
    BuildupResult().scale(strength)  # the module's own check: "invalid source strength" unless finite and > 0
    mc_values = dict(mc or {})
    pk_values = dict(pk or {})
    result = BuildupResult.from_dict(
        {
            "mc": mc_values,
            "mc_std_dev": dict(mc_std_dev or {}),
            "pk": pk_values,
            "buildup": {},
            "optical_thickness": optical_thickness,
            "source_strength": strength,
        }
    )
    ratios = {}
    for key, value in mc_values.items():
        if key in pk_values:
            reference = float(pk_values[key])
            if reference > 0.0:
                ratios[key] = float(value) / reference
    result.buildup = ratios
    return result
