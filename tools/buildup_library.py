#!/usr/bin/env python3
"""Computes the photon build-up library with OpenMC, one entry per (material, energy).

Each entry is a point-isotropic source of one photon line at the centre of a sphere of the
material, large enough to stand for an infinite medium (6 mean free paths beyond the deepest
tally). Shells of the same material at depths from 0.5 to 40 mean free paths (of the module's
own attenuation coefficient, coherent scattering included) tally the flux and the ICRP 116
effective dose of the six irradiation geometries. The build-up factor at a depth is the shell's
Monte Carlo value divided by the module's uncollided value averaged over the same shell (exact
for the uncollided part, so the thickness of the shell costs only a second-order term in the
curvature of B: under 0.2 % for the 0.5 mfp shells from 10 mfp on).

Weight windows on a spherical mesh of half a mean free path, in energy groups of the source
energy, keep the number of tracks per unit radius even with depth in every group: their lower
bounds follow the flux times r² measured by pilot runs (the first analog, each next one with the
windows of the one before, continued past where it measured well with the slope of its last good
stretch). OpenMC's tally triggers stop the production run when every depth meets the statistics
target (relative error 2 % to 20 mean free paths, 5 % beyond) or at the entry's batch limit; an
entry that misses the target says so in its file, and ``--more`` runs it again with a new seed
and twice the batches, combining the runs by inverse variance.

The entries run as a ``tessaro.openmc.campaign``: serially, on a local Dask cluster
(``--workers N``, single-threaded worker processes) or on a running one (``--scheduler ADDRESS``,
whose workers need this project, OpenMC and the cross sections at the same path, and the work
folder on a shared file system). The CPU time of an entry is that of its OpenMC processes, read
by the worker process that ran them (one run at a time per worker process). Each finished entry
is written at once to ``python/tessaro/data/buildup/<material>/<energy>.json`` (``--out``) with
its provenance; a rerun skips the entries present.

Usage: python tools/buildup_library.py --cross-sections PATH [--workers 2] [--scheduler ADDR]
       [--only water:1.0] [--more] [--work DIR] [--out DIR]
"""
from __future__ import annotations

import argparse
import datetime
import json
import math
import os
import resource
import shutil
import signal
import subprocess
import sys
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

TOP = Path(__file__).resolve().parent.parent
LIBRARY = TOP / "python" / "tessaro" / "data" / "buildup"

ENERGIES_MEV = (0.1, 0.15, 0.2, 0.3, 0.5, 0.662, 0.8, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0,
                10.0)
MATERIALS = ("water", "concrete", "iron", "lead", "tungsten", "uranium")
GEOMETRIES = ("AP", "PA", "RLAT", "LLAT", "ROT", "ISO")
QUANTITIES = ("flux",) + tuple(f"dose-{g}" for g in GEOMETRIES)
DEPTHS_MFP = (0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0, 12.0, 15.0, 17.5, 20.0,
              25.0, 30.0, 35.0, 40.0)
#: Relative error targets: to 20 mean free paths and beyond.
TARGET_NEAR, TARGET_FAR, NEAR_LIMIT_MFP = 0.02, 0.05, 20.0
#: Material beyond the deepest tally, in mean free paths of the source energy.
MARGIN_MFP = 6.0
#: Window mesh pitch, in mean free paths.
MESH_MFP = 0.5
PILOT_PARTICLES, PILOT_BATCHES, PILOTS = 2000, 10, 4
#: Upper edges of the window energy groups, as fractions of the source energy.
GROUP_FRACTIONS = (0.1, 0.2, 0.35, 0.5, 0.7, 0.9, 1.001)
BATCH_PARTICLES = 20000
FIRST_MAX_BATCHES = 300
TRIGGER_INTERVAL = 5

# Order of the computation: the sources people ask about first (Cs-137, then Co-60 behind lead, whose
# two lines need the lead entries around them, then Co-60 in the other materials).
FIRST = ([(m, 0.662) for m in ("water", "concrete", "iron", "lead")]
         + [("lead", e) for e in (1.25, 1.5, 1.0)]
         + [(m, e) for e in (1.25, 1.0, 1.5) for m in ("water", "concrete", "iron")])
SECOND = [(m, e) for e in (0.3, 0.5, 0.8, 2.0, 3.0) for m in ("water", "concrete", "iron", "lead")]
THIRD = [(m, e) for e in ENERGIES_MEV for m in ("water", "concrete", "iron", "lead")]
FOURTH = [(m, e) for e in (0.662, 1.0, 1.25, 1.5, 0.3, 0.5, 0.8, 2.0, 3.0) + ENERGIES_MEV
          for m in ("tungsten", "uranium")]


def order() -> List[Tuple[str, float]]:
    seen: List[Tuple[str, float]] = []
    for pair in FIRST + SECOND + THIRD + FOURTH:
        if pair not in seen:
            seen.append(pair)
    return seen


def energy_name(energy_mev: float) -> str:
    return f"{energy_mev:g}"


ENTRIES = LIBRARY


def entry_path(material: str, energy_mev: float) -> Path:
    return ENTRIES / material / f"{energy_name(energy_mev)}.json"


def library_material(name: str) -> Any:
    import tessaro_core
    spec = json.loads((LIBRARY / "materials.json").read_text())[name]
    return tessaro_core.Material(spec["composition"], spec["density"], spec["fraction"])


def attenuation(name: str, energy_mev: float) -> float:
    """The module's total attenuation coefficient (1/cm) of a library material at an energy."""
    import tessaro_core
    layer = tessaro_core.Layer(1.0, library_material(name))
    return -math.log(tessaro_core.calculate_photon_transmission_fraction([layer],
                                                                          energy_mev * 1e6))


def dose_coefficients(name: str, energy_mev: float) -> Dict[str, float]:
    """The module's dose per flux (Sv cm²) at the source energy, per quantity ("flux": 1)."""
    import tessaro_core
    source = tessaro_core.Source("photon", energy_mev * 1e6)
    layers = [tessaro_core.Layer(1.0, library_material(name))]
    flux = tessaro_core.calculate_flux(layers, source).flux
    values = {"flux": 1.0}
    for g in GEOMETRIES:
        dose = tessaro_core.calculate_dose(layers, source, g).dose
        values[f"dose-{g}"] = float(dose) / flux
    return values


def shells(mu: float) -> List[Tuple[float, float]]:
    """Inner and outer radii (cm) of the tally shell at each depth."""
    out = []
    for depth in DEPTHS_MFP:
        half = 0.05 if depth < 1.0 else 0.1 if depth < 10.0 else 0.25
        out.append(((depth - half) / mu, (depth + half) / mu))
    return out


def uncollided_shell_flux(mu: float, inner: float, outer: float) -> float:
    """The uncollided flux e^(-mu r)/(4 pi r^2) averaged over the shell's volume."""
    volume = 4.0 / 3.0 * math.pi * (outer ** 3 - inner ** 3)
    return (math.exp(-mu * inner) - math.exp(-mu * outer)) / (mu * volume)


def mesh_edges(mu: float) -> List[float]:
    radius = (DEPTHS_MFP[-1] + MARGIN_MFP) / mu
    count = int(round((DEPTHS_MFP[-1] + MARGIN_MFP) / MESH_MFP))
    return [radius * i / count for i in range(count + 1)]


def group_edges(energy_mev: float) -> List[float]:
    """Energy edges (eV) of the window groups, as fractions of the source energy."""
    return [0.0] + [f * energy_mev * 1e6 for f in GROUP_FRACTIONS]


def window_bounds(edges: Sequence[float], flux: np.ndarray, mu: float) -> np.ndarray:
    """Lower weight bounds per mesh bin and energy group from a flux per bin and group.

    The bounds follow flux × r² in each group with one scale for all groups, so every group keeps
    about the same number of tracks per unit radius at every depth: the few photons near the
    source energy that carry the penetration are split from the source on, while the scattered
    population that builds up near the source is rouletted. The scale puts a source particle of
    weight 1 inside the first window of the top group. Past the deepest tally the bounds stay flat.
    """
    mids = np.array([(a + b) / 2 for a, b in zip(edges, edges[1:])])
    values = np.asarray(flux, dtype=float) * (mids ** 2)[:, None]
    bounds = values * (0.5 / values[0, -1])
    last = np.searchsorted(mids, (DEPTHS_MFP[-1] + 1.0) / mu)
    if last < len(mids):
        bounds[last:, :] = bounds[last - 1, :]
    return bounds


def measured_flux(edges: Sequence[float], mean: np.ndarray, rel: np.ndarray,
                  mu: float) -> np.ndarray:
    """A pilot's flux per bin and group, filled where its statistics are poor.

    In each group, bins before the first good one take its value; past the last bin of good
    statistics the flux is continued with the slope of the stretch before it, held between the
    uncollided slope and 0.8 of it (deep in the medium the build-up only flattens the fall by
    about that much, so the windows err towards splitting, which lets the next pilot see
    deeper). A group with no good bin takes the shape of the top group.
    """
    mids = np.array([(a + b) / 2 for a, b in zip(edges, edges[1:])])
    mean = np.asarray(mean, dtype=float)
    rel = np.asarray(rel, dtype=float)
    out = np.empty_like(mean)
    steepest = -mu * (mids[1] - mids[0])
    groups = list(range(mean.shape[1] - 1, -1, -1))  # the top group first
    for g in groups:
        good = (mean[:, g] > 0) & (rel[:, g] < 0.2)
        if not good.any():
            out[:, g] = out[:, -1] * 1e-3
            continue
        logf = np.log(np.where(good, mean[:, g] * mids ** 2, 1.0))
        first = int(np.argmax(good))
        last = first
        while last + 1 < len(mids) and good[last + 1]:
            last += 1
        col = logf.copy()
        col[:first] = logf[first]
        ok = list(range(max(first, last - 4), last + 1))
        slope = steepest
        if len(ok) >= 2:
            slope = (logf[ok[-1]] - logf[ok[0]]) / (ok[-1] - ok[0])
        slope = min(max(slope, steepest), 0.8 * steepest)
        for i in range(last + 1, len(mids)):
            col[i] = logf[last] + slope * (i - last)
        out[:, g] = np.exp(col) / mids ** 2
    return out


# --- The OpenMC model ---------------------------------------------------------------------------

def build_model(name: str, energy_mev: float, folder: Path, bounds: Optional[np.ndarray],
                particles: int, batches: int, seed: int, library: str,
                triggers: bool) -> Any:
    import openmc
    import openmc.data
    from tessaro.openmc import material as omc_material
    from tessaro.openmc._library import run_library

    mu = attenuation(name, energy_mev)
    edges = mesh_edges(mu)
    shell_list = shells(mu)
    fill = omc_material(library_material(name), name=name)
    # cells end at every mesh edge (windows are checked where particles cross surfaces), except
    # inside a tally shell, which stays one cell
    cuts = [r for r in edges[1:]
            if not any(a - 1e-9 * b < r < b + 1e-9 * b for a, b in shell_list)]
    radii = sorted(set(cuts) | {r for s in shell_list for r in s})
    cells, inner, tally_cells = [], None, []
    shell_index = {}
    for i, (a, b) in enumerate(shell_list):
        shell_index[round(b, 9)] = i
    for r in radii:
        outer = openmc.Sphere(r=r, boundary_type="vacuum" if r == radii[-1] else "transmission")
        region = -outer if inner is None else (+inner & -outer)
        cell = openmc.Cell(fill=fill, region=region)
        cells.append(cell)
        if inner is not None:
            i = shell_index.get(round(r, 9))
            if i is not None and abs(inner.r - shell_list[i][0]) < 1e-9 * r:
                tally_cells.append((i, cell))
        inner = outer
    tally_cells.sort(key=lambda pair: pair[0])
    if len(tally_cells) != len(shell_list):
        raise RuntimeError("tally shells do not line up with the cells")

    materials = openmc.Materials([fill])
    materials.cross_sections = str(run_library(fill.get_nuclides(), "photon", library, folder))

    settings = openmc.Settings()
    settings.run_mode = "fixed source"
    settings.particles = int(particles)
    settings.batches = int(batches)
    settings.photon_transport = True
    settings.seed = int(seed)
    settings.output = {"tallies": False}
    settings.source = openmc.IndependentSource(
        space=openmc.stats.Point(), angle=openmc.stats.Isotropic(),
        energy=openmc.stats.Discrete([energy_mev * 1e6], [1.0]), particle="photon")
    mesh = openmc.SphericalMesh(edges)
    groups = group_edges(energy_mev)
    if bounds is not None:
        table = np.asarray(bounds, dtype=float)
        lower = table.reshape(table.shape[0], 1, 1, table.shape[1])
        settings.weight_windows = [openmc.WeightWindows(
            mesh, lower, upper_bound_ratio=5.0, energy_bounds=groups,
            particle_type="photon", survival_ratio=3.0, max_split=10)]
        settings.weight_windows_on = True
        settings.weight_window_checkpoints = {"collision": True, "surface": True}
    if triggers:
        settings.trigger_active = True
        settings.trigger_max_batches = int(batches)
        settings.trigger_batch_interval = TRIGGER_INTERVAL
        settings.batches = TRIGGER_INTERVAL * 2

    tallies = []
    mesh_tally = openmc.Tally(name="mesh-flux")
    mesh_tally.filters = [openmc.MeshFilter(mesh), openmc.EnergyFilter(groups),
                          openmc.ParticleFilter(["photon"])]
    mesh_tally.scores = ["flux"]
    tallies.append(mesh_tally)
    near = [c for i, c in tally_cells if DEPTHS_MFP[i] <= NEAR_LIMIT_MFP]
    far = [c for i, c in tally_cells if DEPTHS_MFP[i] > NEAR_LIMIT_MFP]
    for quantity in QUANTITIES:
        if quantity == "flux":
            function = None
        else:
            geometry = quantity.split("-")[1]
            energies, coefficients = openmc.data.dose_coefficients("photon", geometry, "icrp116")
            function = openmc.EnergyFunctionFilter(
                [float(e) for e in energies], [float(c) * 1e-12 for c in coefficients],
                interpolation="log-log")
        for part, group, target in (("near", near, TARGET_NEAR), ("far", far, TARGET_FAR)):
            tally = openmc.Tally(name=f"{quantity}-{part}")
            tally.filters = [openmc.CellFilter(group), openmc.ParticleFilter(["photon"])]
            if function is not None:
                tally.filters.append(function)
            tally.scores = ["flux"]
            if triggers:
                tally.triggers = [openmc.Trigger("rel_err", target)]
            tallies.append(tally)
    return openmc.Model(openmc.Geometry(cells), materials, settings, openmc.Tallies(tallies))


def _seed(name: str, energy_mev: float, round_: int, stage: int) -> int:
    text = f"{name}:{energy_name(energy_mev)}:{round_}:{stage}"
    return 1 + int.from_bytes(text.encode(), "little") % (2 ** 40)


def _children_cpu() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def _pilot_run(name: str, energy_mev: float, folder: Path, library: str,
               bounds: Optional[np.ndarray], seed: int) -> np.ndarray:
    """One pilot run with the given lower bounds (None: analog); the flux it measured per mesh
    bin and energy group, filled where its statistics are poor (see measured_flux)."""
    import openmc
    from tessaro.openmc._model import openmc_executable

    mu = attenuation(name, energy_mev)
    edges = mesh_edges(mu)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    model = build_model(name, energy_mev, folder, bounds, PILOT_PARTICLES, PILOT_BATCHES,
                        seed, library, triggers=False)
    model.export_to_model_xml(str(folder / "model.xml"))
    with open(folder / "openmc.log", "wb") as log:
        subprocess.run([openmc_executable(), "-s", "1"], cwd=folder, stdout=log,
                       stderr=subprocess.STDOUT, check=True)
    with openmc.StatePoint(str(folder / f"statepoint.{PILOT_BATCHES}.h5")) as sp:
        tally = sp.get_tally(name="mesh-flux")
        count = len(edges) - 1
        mean = np.asarray(tally.mean, dtype=float).reshape(count, -1)
        std = np.asarray(tally.std_dev, dtype=float).reshape(count, -1)
    rel = np.where(mean > 0, std / np.where(mean > 0, mean, 1.0), np.inf)
    return measured_flux(edges, mean, rel, mu)


def _run_pilots(name: str, energy_mev: float, folder: Path, library: str,
                round_: int) -> Tuple[np.ndarray, int]:
    """The pilot runs; the lower bounds they give the production run and their histories.

    The first is analog (no guess of the build-up can make it split without bound); each next
    one follows the flux of the one before; the production run follows the last one's.
    """
    mu = attenuation(name, energy_mev)
    edges = mesh_edges(mu)
    flux = _pilot_run(name, energy_mev, folder / "pilot-1", library, None,
                      _seed(name, energy_mev, round_, 0))
    for stage in range(2, PILOTS + 1):
        flux = _pilot_run(name, energy_mev, folder / f"pilot-{stage}", library,
                          window_bounds(edges, flux, mu), _seed(name, energy_mev, round_, stage))
    return window_bounds(edges, flux, mu), PILOTS * PILOT_PARTICLES * PILOT_BATCHES


def build(point: Dict[str, Any], folder: Path) -> Any:
    """The campaign's build: runs the pilot, gives the production model."""
    import openmc  # noqa: F401

    name, energy, round_ = point["material"], float(point["energy"]), int(point["round"])
    library = os.environ["TESSARO_LIBRARY_CROSS_SECTIONS"]
    folder = Path(folder)
    start = _children_cpu()
    bounds, pilot_histories = _run_pilots(name, energy, folder, library, round_)
    max_batches = FIRST_MAX_BATCHES * (2 ** round_)
    seed = _seed(name, energy, round_, 1000)
    (folder / "run.json").write_text(json.dumps({
        "children_cpu_start": start, "pilot_histories": pilot_histories, "seed": seed,
        "pilot_seed": _seed(name, energy, round_, 0), "batch_particles": BATCH_PARTICLES,
        "max_batches": max_batches}))
    return build_model(name, energy, folder, bounds, BATCH_PARTICLES, max_batches, seed,
                       library, triggers=True)


def read(statepoint: Path, point: Dict[str, Any]) -> Any:
    """The campaign's read: the build-up factors of the run, with the entry written beside it."""
    import openmc
    import tessaro_core

    name, energy, round_ = point["material"], float(point["energy"]), int(point["round"])
    folder = Path(statepoint).parent
    run = json.loads((folder / "run.json").read_text())
    cpu = _children_cpu() - run["children_cpu_start"]
    mu = attenuation(name, energy)
    coefficients = dose_coefficients(name, energy)
    shell_list = shells(mu)
    values: Dict[str, Dict[str, List[float]]] = {}
    with openmc.StatePoint(str(statepoint)) as sp:
        batches = int(sp.current_batch)
        histories = batches * int(sp.n_particles)
        for quantity in QUANTITIES:
            means, errs = [], []
            for part in ("near", "far"):
                tally = sp.get_tally(name=f"{quantity}-{part}")
                means += list(np.asarray(tally.mean, dtype=float).ravel())
                errs += list(np.asarray(tally.std_dev, dtype=float).ravel())
            factors, rel = [], []
            for (inner, outer), mean, err in zip(shell_list, means, errs):
                volume = 4.0 / 3.0 * math.pi * (outer ** 3 - inner ** 3)
                pk = uncollided_shell_flux(mu, inner, outer) * coefficients[quantity]
                factors.append(mean / volume / pk)
                rel.append(err / mean if mean > 0 else math.inf)
            values[quantity] = {"buildup": factors, "rel_err": rel}
    run.update({"histories": histories, "batches": batches, "cpu_seconds": cpu})
    (folder / "result.json").write_text(json.dumps({"values": values, "run": run}))
    # the campaign's points file holds the factors with finite errors (a depth no particle reached
    # is left out there; the entry file says so)
    mc, std = {}, {}
    for q in QUANTITIES:
        for i, d in enumerate(DEPTHS_MFP):
            b, r = values[q]["buildup"][i], values[q]["rel_err"][i]
            if b > 0 and math.isfinite(b) and math.isfinite(r):
                mc[f"{q}-photon@{d:g}mfp"] = b
                std[f"{q}-photon@{d:g}mfp"] = b * r
    result = tessaro_core.BuildupResult()
    result.mc = mc
    result.mc_std_dev = std
    result.pk = {k: 1.0 for k in mc}
    result.buildup = dict(mc)
    return result


# --- Entries ------------------------------------------------------------------------------------

def target_of(depth: float) -> float:
    return TARGET_NEAR if depth <= NEAR_LIMIT_MFP else TARGET_FAR


def combine(runs: Sequence[Dict[str, Any]]) -> Dict[str, Dict[str, List[float]]]:
    """Inverse-variance mean of the runs' build-up factors, per quantity and depth."""
    out: Dict[str, Dict[str, List[float]]] = {}
    for quantity in QUANTITIES:
        factors, rels = [], []
        for i in range(len(DEPTHS_MFP)):
            num = den = 0.0
            for run in runs:
                b = run["values"][quantity]["buildup"][i]
                r = run["values"][quantity]["rel_err"][i]
                if b > 0 and math.isfinite(r) and r > 0:
                    w = 1.0 / (b * r) ** 2
                    num += w * b
                    den += w
            mean = num / den if den > 0 else 0.0
            factors.append(mean)
            rels.append(math.sqrt(1.0 / den) / mean if den > 0 and mean > 0 else math.inf)
        out[quantity] = {"buildup": factors, "rel_err": rels}
    return out


def write_entry(name: str, energy: float, runs: Sequence[Dict[str, Any]], library: str) -> Path:
    import openmc

    values = combine(runs)
    misses = []
    for quantity in QUANTITIES:
        for depth, rel in zip(DEPTHS_MFP, values[quantity]["rel_err"]):
            if not rel <= target_of(depth):
                misses.append(f"{quantity} at {depth:g} mfp: {100 * rel:.2f} %")
    mu = attenuation(name, energy)
    entry = {
        "material": name,
        "energy_MeV": energy,
        "mu_per_cm": mu,
        "mean_free_path_cm": 1.0 / mu,
        "depths_mfp": list(DEPTHS_MFP),
        "quantities": {q: {"buildup": [round(b, 6) for b in values[q]["buildup"]],
                           "rel_err": [round(r, 5) if math.isfinite(r) else None
                                       for r in values[q]["rel_err"]]}
                       for q in QUANTITIES},
        "meets_target": not misses,
        "flag": None if not misses else (
            "relative error above the target (2 % to 20 mfp, 5 % beyond) at "
            + "; ".join(misses[:6]) + ("; ..." if len(misses) > 6 else "")),
        "provenance": {
            "generator": "tools/buildup_library.py",
            "code": f"OpenMC {openmc.__version__}",
            "data": "photo-atomic data of ENDF/B-VIII.0 (HDF5 library "
                    f"{Path(library).parent.name}/{Path(library).name}); "
                    "thick-target bremsstrahlung, atomic relaxation (fluorescence), coherent "
                    "scattering as OpenMC treats them",
            "geometry": f"sphere of {DEPTHS_MFP[-1] + MARGIN_MFP:g} mfp, tally shells of "
                        "0.1 mfp below 1 mfp, 0.2 mfp to 8 mfp and 0.5 mfp from 10 mfp, centred "
                        "on each depth; B = shell-averaged "
                        "Monte Carlo value / shell-averaged uncollided value of the module",
            "runs": [{k: r["run"][k] for k in ("histories", "pilot_histories", "seed",
                                                "pilot_seed", "batches", "cpu_seconds")}
                     for r in runs],
            "histories": sum(r["run"]["histories"] + r["run"]["pilot_histories"] for r in runs),
            "cpu_seconds": round(sum(r["run"]["cpu_seconds"] for r in runs), 1),
            "date": datetime.date.today().isoformat(),
        },
    }
    path = entry_path(name, energy)
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_suffix(".json.tmp")
    tmp.write_text(json.dumps(entry, indent=1) + "\n")
    tmp.replace(path)
    return path


def load_runs(name: str, energy: float, work: Path) -> List[Dict[str, Any]]:
    """The raw results of an entry's finished runs, from the work folder's runs."""
    runs = []
    for result in sorted(work.glob(f"library.runs/*material={name}*/result.json")):
        folder = result.parent.name
        if f"energy={energy_name(energy)}," not in folder and \
                f"energy={float(energy)}," not in folder:
            continue
        runs.append(json.loads(result.read_text()))
    return runs


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cross-sections", required=True)
    parser.add_argument("--workers", type=int, default=0,
                        help="a local Dask cluster of N single-threaded workers (0: serial)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--only", action="append", default=[],
                        help="material:energy (MeV), repeatable; default the whole library")
    parser.add_argument("--more", action="store_true",
                        help="run again the entries that miss the target, with more batches")
    parser.add_argument("--work", default=str(TOP / "build" / "buildup-library"))
    parser.add_argument("--out", default=str(LIBRARY),
                        help="folder of the entries (default: the package's library)")
    args = parser.parse_args()
    global ENTRIES
    ENTRIES = Path(args.out).resolve()

    library = str(Path(args.cross_sections).resolve())
    os.environ["TESSARO_LIBRARY_CROSS_SECTIONS"] = library
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    pairs = order()
    if args.only:
        pairs = [(m, float(e)) for m, e in (o.split(":") for o in args.only)]
    points = []
    for name, energy in pairs:
        path = entry_path(name, energy)
        if not path.exists():
            points.append({"material": name, "energy": energy, "round": 0})
        elif args.more:
            entry = json.loads(path.read_text())
            if not entry["meets_target"]:
                points.append({"material": name, "energy": energy,
                               "round": len(entry["provenance"]["runs"])})
    if not points:
        print("nothing to compute")
        return
    print(f"{len(points)} entries to compute", flush=True)

    from tessaro.openmc import campaign

    written = set()

    def export(_: Any = None) -> None:
        for point in points:
            key = (point["material"], point["energy"], point["round"])
            if key in written:
                continue
            runs = load_runs(point["material"], point["energy"], work)
            if len(runs) > point["round"]:
                path = write_entry(point["material"], point["energy"], runs, library)
                written.add(key)
                print(f"wrote {path}", flush=True)

    executor: Any = None
    cluster = None
    if args.scheduler:
        from distributed import Client
        executor = Client(args.scheduler)
    elif args.workers:
        from distributed import Client, LocalCluster
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        executor = Client(cluster)
    try:
        summary = campaign(points, build, work / "library.json", executor, read=read,
                           threads=1, progress=export)
        export()
        print(summary, flush=True)
    finally:
        if executor is not None:
            executor.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    # Ctrl-C stops the campaign (which keeps what is done), even where the tool was started in
    # the background of a shell that ignores SIGINT for its children.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
