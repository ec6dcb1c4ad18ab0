"""Build-up fits of Monte Carlo points whose predictions carry an uncertainty."""
from __future__ import annotations

import math
import random
import statistics
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from tessaro_core import BuildupFit, BuildupResult, InterpolationResult

REPLICAS = 16
FOLDS = 10
_SEED = 20240611
# exp() of a larger number overflows: a factor drawn that far off is off the scale anyway.
_MAX_EXPONENT = 700.0

Point = Mapping[str, float]
Coordinates = Dict[str, float]


def relative_error(result: BuildupResult, quantity: str) -> float:
    """The relative uncertainty of ``result``'s build-up factor of ``quantity``, as the fit
    weighs it: mc_std_dev / pk (0.01 for a missing standard deviation, at least 1e-10) when pk > 0,
    else 0.01, over the factor."""
    factor = float(result.buildup[quantity])
    pk = float(result.pk.get(quantity, 0.0))
    std_dev = float(result.mc_std_dev.get(quantity, 0.01))
    sigma = max(std_dev / pk, 1e-10) if pk > 0.0 else 0.01
    return abs(sigma / factor)


def _drawn(result: BuildupResult, quantities: Sequence[str], rng: random.Random) -> BuildupResult:
    """A copy of ``result`` whose build-up factors of ``quantities`` are drawn from their
    uncertainties (log-normally about the factor)."""
    buildup = dict(result.buildup)
    for quantity in quantities:
        exponent = relative_error(result, quantity) * rng.gauss(0.0, 1.0)
        factor = float(buildup[quantity])
        buildup[quantity] = factor * math.exp(max(-_MAX_EXPONENT, min(_MAX_EXPONENT, exponent)))
    return BuildupResult.from_dict({"mc": result.mc, "mc_std_dev": result.mc_std_dev,
                                    "pk": result.pk, "buildup": buildup,
                                    "optical_thickness": result.optical_thickness,
                                    "source_strength": result.source_strength})


def _spread(replicas: Sequence[BuildupFit], quantity: str, axes: Mapping[str, Any]) -> float:
    """The standard deviation of the replicas' predictions of ``quantity`` at ``axes``."""
    return statistics.stdev(replica.interpolate(quantity=quantity, warn=False, **axes).value
                            for replica in replicas)


def _form_errors(points: Sequence[Coordinates], results: Sequence[BuildupResult], n_axes: int,
                 quantities: Sequence[str], replicas: Sequence[BuildupFit]) -> Dict[str, float]:
    """The relative error of the fit's form per quantity, from fits with points left out (see
    :class:`PointsFit`); NaN where there are too few points to leave any out."""
    n = len(points)
    folds = min(n, FOLDS)
    smallest = n - math.ceil(n / folds)  # points in the smallest fit with points left out
    if n < 3 or smallest < n_axes + 1:
        return {quantity: math.nan for quantity in quantities}
    checks: Dict[str, List[Tuple[float, float, bool]]] = {quantity: [] for quantity in quantities}
    for fold in range(folds):
        kept = [i for i in range(n) if i % folds != fold]
        part = BuildupFit([points[i] for i in kept], [results[i] for i in kept])
        for i in range(fold, n, folds):
            for quantity in quantities:
                predicted = part.interpolate(quantity=quantity, warn=False, **points[i])
                factor = float(results[i].buildup[quantity])
                noise = math.hypot(relative_error(results[i], quantity),
                                   _spread(replicas, quantity, points[i]) / factor)
                checks[quantity].append((predicted.value / factor - 1.0, noise * noise,
                                         not predicted.is_extrapolated))
    errors = {}
    for quantity, entries in checks.items():
        inside = [(d, v) for d, v, interior in entries if interior]
        errors[quantity] = math.sqrt(_excess_variance(inside or [(d, v) for d, v, _ in entries]))
    return errors


def _excess_variance(checks: Sequence[Tuple[float, float]]) -> float:
    """The variance s² that, added to each check's Monte Carlo variance v, makes its difference d
    most likely (normal differences of variance v + s², s² on a fine logarithmic grid from 0 up to
    the largest d²): a check with a large Monte Carlo error weighs little."""
    largest = max(d * d for d, _ in checks)
    candidates = [0.0] + [largest * math.pow(10.0, -k / 20.0) for k in range(241)]

    def unlikelihood(s2: float) -> float:
        return math.fsum(math.log(v + s2) + d * d / (v + s2) for d, v in checks)

    return min(candidates, key=unlikelihood)


class PointsFit:
    """A :class:`~tessaro_core.BuildupFit` of Monte Carlo points whose predictions carry an
    uncertainty.

    It is fitted from ``points`` and ``results`` as ``BuildupFit(points, results)`` is, and answers
    as that fit does: the same ``axis_names``, ``available_quantities``, ``axis_ranges``, and an
    ``interpolate`` with the same arguments, warnings and errors, whose
    :class:`~tessaro_core.InterpolationResult` (a ``buildup=`` argument as any) has the same
    ``value``. Its ``sigma``, NaN in a ``BuildupFit``'s, is here an uncertainty of the value: two
    parts, estimated from the points themselves and added in quadrature.

    - The Monte Carlo errors of the points: the fit is repeated on 16 copies of the points in
      which each build-up factor is drawn anew from its own standard deviation (log-normally, so
      that it stays positive; a fixed seed makes this repeatable), and the spread (standard
      deviation) of the copies' predictions at the query point is this part.
    - The form of the fit, which may not follow the factors between the points: the fit is
      repeated with each point left out (with more than 10 points, each of 10 groups of them,
      every tenth point) and asked for the factor at the point left out. The relative error of the
      form, ``form_errors`` (one number per quantity), is the spread s that, with the Monte Carlo
      errors of those checks (the point's own and the spread above), makes their differences most
      likely as normal errors: a check whose point has a large Monte Carlo error weighs little.
      Only the points within the others' range on every axis count, where there are such points:
      leaving out a point at the end of the range makes an extrapolation.

    The form part needs at least three points (and, with several axes, more points in each
    repeated fit than axes); with fewer it is NaN, and so is ``sigma``. Outside the range of the
    points ``sigma`` says nothing of the extrapolation: the result is marked extrapolated.
    ``buildup_fit`` is the ``BuildupFit`` of the points. Making one costs up to 27 fits of the
    points (about 0.3 s for 11 points of three quantities), and a prediction 17 evaluations.
    """

    __slots__ = ("_fit", "_replicas", "_form_errors")

    def __init__(self, points: Sequence[Point], results: Sequence[BuildupResult]) -> None:
        coordinates = [dict(p) for p in points]
        results = list(results)
        self._fit = BuildupFit(coordinates, results)
        quantities = self._fit.available_quantities
        rng = random.Random(_SEED)
        self._replicas = tuple(
            BuildupFit(coordinates, [_drawn(r, quantities, rng) for r in results])
            for _ in range(REPLICAS))
        self._form_errors = _form_errors(coordinates, results, len(self._fit.axis_names),
                                         quantities, self._replicas)

    @property
    def buildup_fit(self) -> BuildupFit:
        """The ``BuildupFit`` of the points."""
        return self._fit

    @property
    def axis_names(self) -> List[str]:
        """The axis names, sorted (as ``BuildupFit.axis_names``)."""
        return self._fit.axis_names

    @property
    def available_quantities(self) -> List[str]:
        """The fitted quantity keys, sorted (as ``BuildupFit.available_quantities``)."""
        return self._fit.available_quantities

    @property
    def axis_ranges(self) -> Dict[str, Tuple[float, float]]:
        """Axis name → (min, max) of the points (as ``BuildupFit.axis_ranges``)."""
        return self._fit.axis_ranges

    @property
    def form_errors(self) -> Dict[str, float]:
        """Quantity key → relative error of the fit's form (NaN with too few points)."""
        return dict(self._form_errors)

    def interpolate(self, quantity: Optional[str] = None, warn: bool = True,
                    **axes: Any) -> InterpolationResult:
        """The build-up factor at the point given by the axis keywords, with its uncertainty.

        As ``BuildupFit.interpolate`` (``quantity`` is needed when several are fitted; outside the
        points' range the result is marked extrapolated and, with ``warn``, a ``UserWarning`` is
        issued), with ``sigma`` the uncertainty of the value (see the class docstring).
        """
        result = self._fit.interpolate(quantity=quantity, warn=warn, **axes)
        name = quantity if quantity is not None else self._fit.available_quantities[0]
        spread = _spread(self._replicas, name, axes)
        sigma = math.hypot(spread, abs(result.value) * self._form_errors[name])
        return InterpolationResult(result.value, sigma, result.is_extrapolated,
                                   result.extrapolated_axes)

    def __repr__(self) -> str:
        return "PointsFit" + repr(self._fit)[len("BuildupFit"):]
