"""Figure of merit of OpenMC's surface dose tally: analog, planned windows, OpenMC's generator.

Three deep-penetration problems, each run by OpenMC through ``tessaro.openmc`` in three ways:
analog; with the weight windows planned by the module (``build_weight_windows_maybe`` on the
dose quantity of the same shield, turned into OpenMC's by ``tessaro.openmc.weight_windows``);
and with the windows of OpenMC's own ``openmc.WeightWindowGenerator`` (its MAGIC method,
iterated on the fly over the batches of a generating run) on the same spherical mesh, whose
generating run is counted in its cost:

- ``photon``: 1.25 MeV photons from the centre of a 20 cm lead sphere (13.3 mean free paths);
- ``neutron``: 2 MeV neutrons through 60 cm of water (H1 and O16), neutron transport only;
- ``coupled``: 14.1 MeV neutrons through 10 cm of iron (Fe54, Fe56) and 40 cm of water, coupled
  neutron-photon runs; the tally is the secondary-photon dose "dose-AP-coupled-photon" (the
  neutron dose of the same runs is reported too). The planned windows are the neutron plan of
  the neutron dose and the photon plan of ``Quantity.secondary_photon_dose("AP")``, target
  "photon" (a plan the skip-gate refuses leaves that particle without windows).

Each run is timed by the CPU time of the OpenMC process (``getrusage(RUSAGE_CHILDREN)`` around
it, one OpenMP thread), not by OpenMC's transport time, which counts the wait for a busy
machine's cores. FOM = 1 / (relative error² × CPU seconds). The three ways run interleaved, seed
after seed, so a change of machine load falls on all three alike. A run that goes over
``--limit`` CPU seconds is stopped (``RLIMIT_CPU``) and reported as such. The photon and neutron problems use the
small library of the tests; the coupled one needs the neutron data of iron with its photon
production, from ``../shared/openmc_data`` (or ``OPENMC_CROSS_SECTIONS``).

    python3 benchmarks/bench_weight_windows_fom.py [--case photon neutron coupled] [--seeds 3]
        [--scale 1.0] [--limit 600] [--markdown FILE]

``--scale`` multiplies the number of histories of every run.
"""
import argparse
import dataclasses
import math
import os
import pathlib
import resource
import signal
import subprocess
import sys
import tempfile
from typing import Dict, List, Optional, Sequence, Tuple

import openmc

import tessaro
import tessaro.openmc as tom
from tessaro.openmc._model import openmc_executable

ROOT = pathlib.Path(__file__).resolve().parents[1]
TEST_LIBRARY = ROOT / "tests" / "openmc_data" / "cross_sections.xml"
SHARED_LIBRARY = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
GEOMETRY = "AP"
BATCHES = 10
WATER = tessaro.Material({"H1": 2, "O16": 1}, 1.0, "atom")
IRON = tessaro.Material({"Fe54": 0.058, "Fe56": 0.942}, 7.874)


@dataclasses.dataclass
class Case:
    layers: List[tessaro.Layer]
    source: tessaro.Source
    tally: str
    histories: Dict[str, int]  # per way: analog, planned, generator (its generating run: "generating")
    coupled: bool = False
    shared_library: bool = False
    extra_tallies: Tuple[str, ...] = ()


CASES = {
    "photon": Case([tessaro.Layer(20.0, tessaro.Material({"Pb": 1.0}, 11.35))],
                   tessaro.Source("photon", 1.25e6), "dose-AP-photon",
                   {"analog": 3_000_000, "planned": 20_000, "generator": 2_000,
                    "generating": 2_000}),
    "neutron": Case([tessaro.Layer(60.0, WATER)], tessaro.Source("neutron", 2e6),
                    "dose-AP-neutron",
                    {"analog": 600_000, "planned": 40_000, "generator": 1_000,
                     "generating": 1_000}),
    "coupled": Case([tessaro.Layer(10.0, IRON), tessaro.Layer(40.0, WATER)],
                    tessaro.Source("neutron", 14.1e6), "dose-AP-coupled-photon",
                    {"analog": 50_000, "planned": 50_000, "generator": 2_000,
                     "generating": 2_000},
                    coupled=True, shared_library=True, extra_tallies=("dose-AP-neutron",)),
}
WAYS = ("analog", "planned", "generator")


def library(case: Case) -> pathlib.Path:
    if not case.shared_library:
        return TEST_LIBRARY
    path = pathlib.Path(os.environ.get("OPENMC_CROSS_SECTIONS", SHARED_LIBRARY))
    if not path.is_file():
        sys.exit(f"no cross-section library at {path}: the coupled case needs iron's neutron data "
                 "(../shared/openmc_data, or set OPENMC_CROSS_SECTIONS)")
    return path


def run_openmc(model: openmc.Model, folder: pathlib.Path, limit: float
               ) -> Tuple[Optional[pathlib.Path], float]:
    """Run ``model`` in ``folder`` on one thread: (statepoint or None if stopped, CPU seconds)."""
    folder.mkdir(parents=True, exist_ok=True)
    model.export_to_model_xml(str(folder / "model.xml"))
    env = dict(os.environ, OMP_NUM_THREADS="1")
    seconds = max(1, int(limit))

    def cpu_limit() -> None:  # in the child: the kernel stops it after ``limit`` CPU seconds
        resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds + 5))

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    process = subprocess.run([openmc_executable(), "-s", "1", "model.xml"], cwd=folder, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=cpu_limit)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if process.returncode in (-signal.SIGXCPU, -signal.SIGKILL):
        return None, cpu
    if process.returncode != 0:
        raise RuntimeError(f"OpenMC failed in {folder}: {process.stderr.decode(errors='replace')}")
    statepoints = sorted(folder.glob("statepoint.*.h5"))
    return statepoints[-1], cpu


def planned_windows(case: Case) -> List[openmc.WeightWindows]:
    plans = {case.source.particle: tessaro.build_weight_windows_maybe(
        case.layers, case.source, tessaro.Quantity.dose(GEOMETRY), case.source.particle)}
    if case.coupled:
        plans["photon"] = tessaro.build_weight_windows_maybe(
            case.layers, case.source, tessaro.Quantity.secondary_photon_dose(GEOMETRY), "photon")
    for particle, plan in plans.items():
        print(f"  {particle} plan: {plan!r}")
    return tom.weight_windows(plans)


def generators(case: Case, mesh: openmc.SphericalMesh) -> List[openmc.WeightWindowGenerator]:
    particles = ["neutron", "photon"] if case.coupled else [case.source.particle]
    return [openmc.WeightWindowGenerator(
        mesh, tessaro.auto_energy_bounds(case.source, particle), particle, method="magic",
        max_realizations=BATCHES, update_interval=1, on_the_fly=True) for particle in particles]


def build(case: Case, histories: int, folder: pathlib.Path, seed: int,
          windows: Sequence[openmc.WeightWindows] = ()) -> openmc.Model:
    return tom.model(case.layers, case.source, geometries=[GEOMETRY],
                     particles=max(1, histories // BATCHES), batches=BATCHES,
                     cross_sections=library(case), directory=folder, weight_windows=list(windows),
                     seed=seed, photon_transport=case.coupled or case.source.particle == "photon")


def measure(statepoint: Optional[pathlib.Path], cpu: float, keys: Sequence[str]
            ) -> Dict[str, Tuple[float, float, float]]:
    """{key: (mean, relative error, FOM)} of a finished run; empty for a stopped one."""
    if statepoint is None:
        return {}
    tallies = tom.surface_tallies(statepoint)
    values = {}
    for key in keys:
        mean, std = tallies[key]
        relative = std / mean if mean > 0 else math.inf
        values[key] = (mean, relative, 1.0 / (relative * relative * cpu) if mean > 0 else 0.0)
    return values


def run_case(name: str, case: Case, seeds: int, scale: float, limit: float,
             workdir: pathlib.Path) -> List[dict]:
    keys = (case.tally,) + case.extra_tallies
    pk = tessaro.calculate_dose(case.layers, case.source, GEOMETRY)
    print(f"{name}: {case.source!r} through "
          f"{' + '.join(f'{layer.thickness:g} cm' for layer in case.layers)}, "
          f"tau {pk.optical_thickness:.2f}")
    windows = planned_windows(case)
    mesh = windows[0].mesh if windows else None
    rows = []
    for seed in range(1, seeds + 1):
        for way in WAYS:
            folder = workdir / f"{name}-{way}-{seed}"
            histories = max(BATCHES, int(case.histories[way] * scale))
            generating_cpu = 0.0
            if way == "analog":
                model = build(case, histories, folder, seed)
            elif way == "planned":
                model = build(case, histories, folder, seed, windows)
            else:
                assert mesh is not None, "the generator shares the planned mesh"
                # built with the planned windows for their cells and checkpoints, then without
                # them: the generator makes its own on the same mesh, batch after batch
                generating = build(case, max(BATCHES, int(case.histories["generating"] * scale)),
                                   folder / "generating", seed, windows)
                generating.settings.weight_windows = []
                generating.settings.weight_window_generators = generators(case, mesh)
                done, generating_cpu = run_openmc(generating, folder / "generating", limit)
                if done is None:
                    rows.append(dict(case=name, seed=seed, way=way, histories=histories,
                                     cpu=generating_cpu, stopped="generating run", values={}))
                    print(f"  seed {seed} {way:9}: generating run stopped after "
                          f"{generating_cpu:.0f} CPU s")
                    continue
                generated = openmc.WeightWindowsList.from_hdf5(
                    str(folder / "generating" / "weight_windows.h5"))
                model = build(case, histories, folder, seed, generated)
            statepoint, cpu = run_openmc(model, folder, limit)
            values = measure(statepoint, cpu + generating_cpu, keys)
            rows.append(dict(case=name, seed=seed, way=way, histories=histories,
                             cpu=cpu + generating_cpu, generating_cpu=generating_cpu,
                             run_cpu=cpu, stopped=None if statepoint else "run", values=values))
            text = "  ".join(f"{k} {m:.4e} ± {100 * r:.2f} % FOM {f:.4g}"
                             for k, (m, r, f) in values.items()) or "stopped"
            print(f"  seed {seed} {way:9}: {histories:>9} histories, CPU {cpu:7.1f} s"
                  + (f" + {generating_cpu:.1f} s generating" if generating_cpu else "")
                  + f"  {text}", flush=True)
    return rows


def mean(values: List[float]) -> Optional[float]:
    return sum(values) / len(values) if values else None


def _ratio(fom: float, analog: Optional[float]) -> str:
    if not analog:
        return f"{fom:.3g}"
    ratio = fom / analog
    return f"{fom:.3g} ({ratio:.2g}×)" if ratio < 100 else f"{fom:.3g} ({ratio:.0f}×)"


def summary(name: str, case: Case, rows: List[dict]) -> List[str]:
    """Markdown rows: mean FOM per way and tally, with the ratio to analog, and the generator's
    FOM without its generating run."""
    lines = []
    for key in (case.tally,) + case.extra_tallies:
        finished = [r for r in rows if r["values"]]
        foms = {way: mean([r["values"][key][2] for r in finished if r["way"] == way])
                for way in WAYS}
        foms["production only"] = mean([1.0 / (r["values"][key][1] ** 2 * r["run_cpu"])
                                        for r in finished if r["way"] == "generator"])
        analog = foms["analog"]
        cells = ["stopped" if fom is None else _ratio(fom, None if way == "analog" else analog)
                 for way, fom in foms.items()]
        lines.append(f"| {name} | {key} | {len({r['seed'] for r in rows})} | " + " | ".join(cells)
                     + " |")
    return lines


def agreement(rows: List[dict], key: str) -> float:
    """The largest |windowed − analog| / combined σ over the seeds and windowed ways."""
    worst = 0.0
    for row in rows:
        if row["way"] == "analog" or not row["values"]:
            continue
        analog = next(r for r in rows if r["way"] == "analog" and r["seed"] == row["seed"])
        if not analog["values"]:
            continue
        (m1, r1, _), (m2, r2, _) = analog["values"][key], row["values"][key]
        worst = max(worst, abs(m2 - m1) / math.hypot(m1 * r1, m2 * r2))
    return worst


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", nargs="+", choices=list(CASES), default=list(CASES))
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--limit", type=float, default=600.0,
                        help="CPU seconds after which a run is stopped")
    parser.add_argument("--markdown", type=pathlib.Path, default=None,
                        help="write the summary table to this Markdown file too")
    args = parser.parse_args()
    table = ["| problem | tally | seeds | analog | planned windows | OpenMC generator "
             "| generator, production run only |", "|---|---|---|---|---|---|---|"]
    notes = []
    with tempfile.TemporaryDirectory(prefix="bench-ww-fom-") as scratch:  # the runs' statepoints
        for name in args.case:
            case = CASES[name]
            rows = run_case(name, case, args.seeds, args.scale, args.limit, pathlib.Path(scratch))
            table += summary(name, case, rows)
            for key in (case.tally,) + case.extra_tallies:
                notes.append(f"{name} {key}: windowed means within {agreement(rows, key):.2f} "
                             "combined σ of the analog mean of their seed")
    text = "\n".join(table + [""] + notes)
    print("\nFOM = 1 / (relative error² × CPU s of OpenMC, generating run included)\n" + text)
    if args.markdown:
        args.markdown.write_text(text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
