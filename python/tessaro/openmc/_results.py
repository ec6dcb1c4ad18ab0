"""Surface tallies of a run read back per source particle, and build-up results from them."""
from __future__ import annotations

import math
import os
from typing import Dict, Iterable, Optional, Sequence, Tuple, Union

import h5py
import numpy as np
import openmc
from openmc.checkvalue import check_filetype_version
from openmc.statepoint import _VERSION_STATEPOINT as STATEPOINT_VERSION

from tessaro_core import (BuildupResult, Layer, Source, calculate_dose, calculate_flux,
                          calculate_secondary_photon_dose)

from .._types import GEOMETRIES, Geometry, as_geometry
from ..buildup import buildup_result as make_buildup_result
from ._library import PathLike
from ._model import UNCOLLIDED, source_lines
from ._points import RESULT_FIELDS

COUPLED = "coupled-photon"
TOTAL = "-total"

Tallies = Union[PathLike, openmc.StatePoint, Iterable[openmc.Tally]]


def _value(name: str, mean: np.ndarray, std: np.ndarray) -> Tuple[float, float]:
    """(mean, standard deviation) of a surface tally, summed over its source-line bins."""
    mean, std = mean.ravel(), std.ravel()
    if name.endswith(UNCOLLIDED):
        # the energy filter's even-numbered bins are the source lines, the odd ones between them
        mean, std = mean[::2], std[::2]
    return float(mean.sum()), float(math.sqrt(float(np.square(std).sum())))


def _is_surface_key(name: str) -> bool:
    base = name[: -len(UNCOLLIDED)] if name.endswith(UNCOLLIDED) else name
    return base.startswith("flux-") or base.startswith("dose-")


def _batch_statistics(sums: np.ndarray, sums_sq: np.ndarray, n: int
                      ) -> Tuple[np.ndarray, np.ndarray]:
    """Mean and standard deviation of the mean of ``n`` batches, as ``openmc.Tally`` gives them
    (0 where the mean is 0; NaN for a single batch, which gives no spread), except where the
    batches agree to rounding: the variance, a difference of nearly equal numbers, may then come
    out below 0, and is 0 (OpenMC's is NaN)."""
    sums = np.asarray(sums, dtype=float)
    mean = sums / n
    std = np.zeros_like(mean)
    nonzero = np.abs(mean) > 0
    if n < 2:
        std[nonzero] = math.nan
    else:
        variance = (np.asarray(sums_sq, dtype=float)[nonzero] / n - mean[nonzero] ** 2) / (n - 1)
        std[nonzero] = np.sqrt(np.maximum(variance, 0.0))
    return mean, std


def _read_statepoint(path: PathLike) -> Dict[str, Tuple[float, float]]:
    """The surface tallies of the statepoint file at ``path``, read from the file itself.

    ``openmc.StatePoint`` makes a ``Tally`` and its ``Filter`` objects under the ids of the file,
    which the run's model, or an earlier read, already holds in this process; it hides OpenMC's
    ``IDWarning`` about them with a process-wide warnings filter, which a read on another thread
    can undo meanwhile. The results are read here as OpenMC reads them, without any such object.
    """
    with h5py.File(path, "r") as f:
        check_filetype_version(f, "statepoint", STATEPOINT_VERSION)
        group = f["tallies"]
        ids = group.attrs["ids"] if group.attrs["n_tallies"] > 0 else []
        values = {}
        for tally_id in ids:
            tally = group[f"tally {tally_id}"]
            if tally.attrs.get("internal") or "name" not in tally:
                continue
            name = tally["name"][()].decode()
            if not _is_surface_key(name):
                continue
            results = tally["results"][()]
            values[name] = _value(name, *_batch_statistics(
                results[..., 0], results[..., 1], int(tally["n_realizations"][()])))
    return values


def surface_tallies(statepoint_or_tallies: Tallies) -> Dict[str, Tuple[float, float]]:
    """The surface tallies of a run of :func:`model`, as {name: (mean, std_dev)}.

    Accepts the statepoint's path, an open ``openmc.StatePoint`` or its tallies. Names are those
    of :func:`model` ("flux-photon", "dose-AP-photon", "flux-photon-uncollided",
    "dose-AP-coupled-photon", ...); values are per source particle, flux in 1/cm² and dose in
    Sv. A path is read straight from the file, with no OpenMC object made (and so no
    ``IDWarning``, whatever thread reads it).
    """
    source = statepoint_or_tallies
    if isinstance(source, (str, os.PathLike)):
        return _read_statepoint(source)
    if isinstance(source, openmc.StatePoint):
        tallies = source.tallies.values()
    elif isinstance(source, dict):
        tallies = source.values()
    else:
        tallies = source
    values = {}
    for tally in tallies:
        if not isinstance(tally, openmc.Tally):
            raise TypeError(f"expected openmc.Tally objects, got {type(tally).__name__}")
        if tally.name and _is_surface_key(tally.name):
            values[tally.name] = _value(tally.name, *_batch_statistics(
                tally.sum, tally.sum_sq, int(tally.num_realizations)))
    return values


def _secondary_photon_dose(layers: Sequence[Layer], source: Source, geometry: Geometry) -> float:
    """The module's secondary-photon dose of the source, its lines weighted for a spectrum."""
    if isinstance(source.energy, float):
        return calculate_secondary_photon_dose(layers, source, geometry).secondary_photon_dose
    return math.fsum(w * calculate_secondary_photon_dose(
        layers, Source("neutron", e), geometry).secondary_photon_dose
        for e, w in source_lines(source))


def _add_dose_totals(result: BuildupResult) -> None:
    """Add to ``result`` the module's own totals of its neutron and coupled-photon doses.

    ``BuildupResult.synthesize_dose_totals`` also rewrites the coupled-photon entries relative to
    the neutron point kernel: it runs on a copy, and only its "dose-{geo}-total" entries are
    taken.
    """
    scratch = BuildupResult.from_dict({name: dict(getattr(result, name))
                                       for name in RESULT_FIELDS})
    scratch.synthesize_dose_totals()
    for name in RESULT_FIELDS:
        getattr(result, name).update(
            {k: v for k, v in getattr(scratch, name).items() if k.endswith(TOTAL)})


def buildup_result(statepoint_or_tallies: Tallies, layers: Sequence[Layer], source: Source,
                   geometries: Optional[Iterable[Geometry]] = None) -> BuildupResult:
    """The Monte Carlo build-up result of a run of :func:`model` on ``layers`` and ``source``.

    For "flux-{particle}" and "dose-{geometry}-{particle}" of each geometry (default: every
    geometry the run tallied, in the order AP, PA, RLAT, LLAT, ROT, ISO): ``mc`` is the total
    tally per source particle, ``mc_std_dev`` its standard deviation (relative error × mean),
    ``pk`` the module's uncollided point-kernel value on the same shield (``calculate_flux`` /
    ``calculate_dose``), ``buildup`` = mc / pk, and ``optical_thickness`` the shield's.

    A coupled run (a neutron source with photon transport) adds, per geometry,
    "dose-{geometry}-coupled-photon": ``pk`` is the module's secondary-photon dose on the same
    shield (``calculate_secondary_photon_dose(...).secondary_photon_dose``; for a spectrum, the
    sum over its lines weighted by their probabilities) and ``buildup`` = mc / pk (none where
    the module makes no secondary photons, a shield of void or of nuclides without production
    data: ``pk`` is then 0 and the run's other keys are kept as usual). Its
    "dose-{geometry}-total" entries are those of ``BuildupResult.synthesize_dose_totals``: mc the
    sum of the neutron and coupled-photon doses, their standard deviations added in quadrature,
    and pk and buildup relative to the neutron point kernel.
    """
    tallies = surface_tallies(statepoint_or_tallies)
    particle = source.particle
    if geometries is None:
        geometries = [g for g in GEOMETRIES if f"dose-{g}-{particle}" in tallies]
    checked = [as_geometry(g) for g in geometries]
    shield = list(layers)
    flux = calculate_flux(shield, source)
    pk = {f"flux-{particle}": flux.flux}
    for geometry in checked:
        dose = calculate_dose(shield, source, geometry).dose
        assert dose is not None, "calculate_dose always gives a dose"
        pk[f"dose-{geometry}-{particle}"] = dose
    coupled = [g for g in checked if particle == "neutron" and f"dose-{g}-{COUPLED}" in tallies]
    for geometry in coupled:
        pk[f"dose-{geometry}-{COUPLED}"] = _secondary_photon_dose(shield, source, geometry)
    mc, mc_std_dev = {}, {}
    for key, value in pk.items():
        if key not in tallies:
            raise ValueError(f"the run has no tally {key!r}: build the model with this "
                             "particle and geometry")
        if not value > 0.0 and not key.endswith(COUPLED):
            raise ValueError(f"the point-kernel {key} is {value}: no build-up factor")
        mc[key], mc_std_dev[key] = tallies[key]
    result = make_buildup_result(mc=mc, mc_std_dev=mc_std_dev, pk=pk,
                                 optical_thickness=flux.optical_thickness)
    if coupled:
        _add_dose_totals(result)
    return result
