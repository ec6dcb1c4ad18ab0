"""Figure of merit of OpenMC's surface dose tally: analog, planned, guarded, OpenMC's generator.

Deep-penetration problems, each run by OpenMC through ``tessaro.openmc`` in five ways (arms):

- ``analog``: no windows;
- ``planned``: the module's plan (``build_weight_windows_maybe`` on the dose of the same shield,
  turned into OpenMC's windows by ``tessaro.openmc.weight_windows``);
- ``buildup``: the plan of ``tessaro.openmc.plan_windows(..., importance="buildup")``, whose
  importance carries the build-up of the library (``--buildup-library``) for every layer whose
  material it covers; where it covers none, or for neutrons, its windows are the planned ones and
  the planned run stands for it (the CSV says so);
- ``guarded``: ``tessaro.openmc.choose_windows`` between analog and the ``buildup`` windows (two
  pilot runs of 2 % of the windowed histories each, same seed), then the production run of its
  choice; its cost counts the pilots;
- ``generator``: the windows of OpenMC's ``openmc.WeightWindowGenerator`` (MAGIC, updated every
  batch of a generating run on the planned mesh); its cost counts the generating run.

Shields: ``concrete`` (1.25 MeV photons, 100 cm ordinary concrete), ``lead-water`` (1.25 MeV
photons, 5 cm lead + 40 cm water), ``iron-bpe`` (14.1 MeV neutrons, 30 cm iron + 30 cm borated
polyethylene, neutron transport) with the build-up library's materials where it has them; and
``photon`` (1.25 MeV, 20 cm lead), ``neutron`` (2 MeV, 60 cm water) and ``coupled`` (14.1 MeV
neutrons through 10 cm iron + 40 cm water, the secondary-photon dose of coupled runs).

Each run's cost is the CPU time of its OpenMC processes (one thread), FOM = 1 / (relative
error² × CPU s), in 40 batches a run; the table gives the FOM of each arm's runs over the seeds
taken together. The arms run interleaved, seed after seed. Every finished run is appended to a
CSV (``--csv``): a rerun skips the runs already there (the same shield, seed, arm and windows), so
the benchmark resumes where it stopped, and reruns the windowed arms whose windows changed (the
library gained an entry). The Markdown summary (``--markdown``) is rewritten after each shield,
with the bias check: no windowed mean more than 3 combined σ from the analog mean of its seed.

    python3 benchmarks/bench_weight_windows_fom.py [--case concrete lead-water ...] [--seeds 3]
        [--scale 1.0] [--limit 600] [--csv FILE] [--markdown FILE] [--buildup-library DIR]
        [--work DIR]

The cross sections are those of ``../shared/openmc_data`` (or ``OPENMC_CROSS_SECTIONS``).
"""
import argparse
import csv
import dataclasses
import hashlib
import json
import math
import os
import pathlib
import resource
import shutil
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
SHARED_LIBRARY = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
PACKAGE_BUILDUP = ROOT / "python" / "tessaro" / "data" / "buildup"
PROVISIONAL_BUILDUP = ROOT / "benchmarks" / "results" / "provisional_buildup"
CSV_DEFAULT = ROOT / "benchmarks" / "results" / "weight_windows_fom.csv"
MARKDOWN_DEFAULT = ROOT / "benchmarks" / "results" / "weight_windows_fom.md"
GEOMETRY = "AP"
BATCHES = 40
PILOT_FRACTION = 0.02
ARMS = ("analog", "planned", "buildup", "guarded", "generator")
FIELDS = ("case", "seed", "arm", "windows", "histories", "cpu", "run_cpu", "extra_cpu",
          "values", "note")


def _library_material(name: str) -> tessaro.Material:
    spec = json.loads((PACKAGE_BUILDUP / "materials.json").read_text())[name]
    return tessaro.Material(spec["composition"], spec["density"], spec["fraction"])


WATER = tessaro.Material({"H1": 2, "O16": 1}, 1.0, "atom")
IRON = tessaro.Material({"Fe54": 0.058, "Fe56": 0.942}, 7.874)
# Polyethylene with 5 % natural boron by mass (B10 19.9 % of the atoms), 0.95 g/cm³.
BORATED_POLYETHYLENE = tessaro.Material(
    {"H1": 0.95 * 0.1437, "C12": 0.95 * 0.8563, "B10": 0.05 * 0.1843, "B11": 0.05 * 0.8157},
    0.95)


@dataclasses.dataclass
class Case:
    layers: List[tessaro.Layer]
    source: tessaro.Source
    tally: str
    histories: Dict[str, int]  # analog, windowed (planned, buildup, guarded), generating, generator
    coupled: bool = False
    extra_tallies: Tuple[str, ...] = ()


def cases() -> Dict[str, Case]:
    photon = tessaro.Source("photon", 1.25e6)
    return {
        "concrete": Case([tessaro.Layer(100.0, _library_material("concrete"))], photon,
                         "dose-AP-photon", {"analog": 1_000_000, "windowed": 12_000,
                                            "generating": 400, "generator": 2_000}),
        "lead-water": Case([tessaro.Layer(5.0, _library_material("lead")),
                            tessaro.Layer(40.0, _library_material("water"))], photon,
                           "dose-AP-photon", {"analog": 3_000_000, "windowed": 200_000,
                                              "generating": 10_000, "generator": 20_000}),
        "iron-bpe": Case([tessaro.Layer(30.0, IRON), tessaro.Layer(30.0, BORATED_POLYETHYLENE)],
                         tessaro.Source("neutron", 14.1e6), "dose-AP-neutron",
                         {"analog": 1_500_000, "windowed": 30_000, "generating": 1_000,
                          "generator": 3_000}),
        "photon": Case([tessaro.Layer(20.0, _library_material("lead"))], photon,
                       "dose-AP-photon", {"analog": 1_000_000, "windowed": 20_000,
                                          "generating": 2_000, "generator": 2_000}),
        "neutron": Case([tessaro.Layer(60.0, WATER)], tessaro.Source("neutron", 2e6),
                        "dose-AP-neutron", {"analog": 600_000, "windowed": 40_000,
                                            "generating": 1_000, "generator": 1_000}),
        "coupled": Case([tessaro.Layer(10.0, IRON), tessaro.Layer(40.0, WATER)],
                        tessaro.Source("neutron", 14.1e6), "dose-AP-coupled-photon",
                        {"analog": 50_000, "windowed": 50_000, "generating": 2_000,
                         "generator": 2_000},
                        coupled=True, extra_tallies=("dose-AP-neutron",)),
    }


def library() -> pathlib.Path:
    path = pathlib.Path(os.environ.get("OPENMC_CROSS_SECTIONS", SHARED_LIBRARY))
    if not path.is_file():
        sys.exit(f"no cross-section library at {path} (../shared/openmc_data, or set "
                 "OPENMC_CROSS_SECTIONS)")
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


def plans(case: Case, importance: str, buildup_library: pathlib.Path) -> Dict[str, object]:
    out = {case.source.particle: tom.plan_windows(
        case.layers, case.source, tessaro.Quantity.dose(GEOMETRY), importance=importance,
        buildup_library=buildup_library)}
    if case.coupled:
        out["photon"] = tom.plan_windows(
            case.layers, case.source, tessaro.Quantity.secondary_photon_dose(GEOMETRY), "photon",
            importance=importance, buildup_library=buildup_library)
    return out


def signature(plan_set: Dict[str, object]) -> str:
    """A short fingerprint of a set of plans: their grids and bounds."""
    text = json.dumps({p: None if plan is None else [list(plan.r_grid),
                                                     [list(r) for r in plan.lower_bounds]]
                       for p, plan in sorted(plan_set.items())})
    return hashlib.sha256(text.encode()).hexdigest()[:12]


def build(case: Case, histories: int, folder: pathlib.Path, seed: int,
          windows: Sequence[openmc.WeightWindows] = ()) -> openmc.Model:
    return tom.model(case.layers, case.source, geometries=[GEOMETRY],
                     particles=max(1, histories // BATCHES), batches=BATCHES,
                     cross_sections=library(), directory=folder, weight_windows=list(windows),
                     seed=seed, photon_transport=case.coupled or case.source.particle == "photon")


def generators(case: Case, mesh: openmc.SphericalMesh) -> List[openmc.WeightWindowGenerator]:
    particles = ["neutron", "photon"] if case.coupled else [case.source.particle]
    return [openmc.WeightWindowGenerator(
        mesh, tessaro.auto_energy_bounds(case.source, particle), particle, method="magic",
        max_realizations=BATCHES, update_interval=1, on_the_fly=True) for particle in particles]


def values_of(statepoint: Optional[pathlib.Path], keys: Sequence[str]) -> Dict[str, List[float]]:
    """{key: [mean, relative error]} of a finished run; empty for a stopped one."""
    if statepoint is None:
        return {}
    tallies = tom.surface_tallies(statepoint)
    out = {}
    for key in keys:
        mean, std = tallies[key]
        out[key] = [mean, std / mean if mean > 0 else math.inf]
    return out


def run_arm(name: str, case: Case, arm: str, seed: int, windows: Dict[str, list],
            limit: float, scale: float, folder: pathlib.Path) -> dict:
    """One run of one arm: the CSV row (without case, seed, arm and windows)."""
    keys = (case.tally,) + case.extra_tallies
    size = {k: max(BATCHES, int(v * scale)) for k, v in case.histories.items()}
    extra_cpu, note = 0.0, ""
    if arm == "analog":
        histories, model = size["analog"], build(case, size["analog"], folder, seed)
    elif arm in ("planned", "buildup"):
        histories = size["windowed"]
        model = build(case, histories, folder, seed, windows[arm])
    elif arm == "guarded":
        choice = tom.choose_windows(
            case.layers, case.source, windows["buildup"], tally=case.tally,
            particles=size["windowed"] // BATCHES, batches=BATCHES,
            pilot_fraction=PILOT_FRACTION, seed=seed, directory=folder / "pilots",
            geometries=[GEOMETRY], cross_sections=library(),
            photon_transport=case.coupled or case.source.particle == "photon")
        extra_cpu = choice.cpu_seconds
        histories = choice.particles * BATCHES
        note = (f"{choice.choice}; pilot FOM analog {choice.analog.fom:.4g}, "
                f"windowed {choice.windowed.fom:.4g}")
        model = build(case, histories, folder, seed + 2,
                      windows["buildup"] if choice.choice == "windowed" else ())
    else:  # generator: a generating run on the planned mesh, then a run on its windows
        histories = size["generator"]
        mesh = windows["planned"][0].mesh
        generating = build(case, size["generating"], folder / "generating", seed,
                           windows["planned"])
        generating.settings.weight_windows = []
        generating.settings.weight_window_generators = generators(case, mesh)
        done, extra_cpu = run_openmc(generating, folder / "generating", limit)
        if done is None:
            return dict(histories=histories, cpu=extra_cpu, run_cpu=0.0, extra_cpu=extra_cpu,
                        values={}, note="generating run stopped")
        generated = openmc.WeightWindowsList.from_hdf5(
            str(folder / "generating" / "weight_windows.h5"))
        model = build(case, histories, folder, seed, generated)
    statepoint, cpu = run_openmc(model, folder, limit)
    return dict(histories=histories, cpu=cpu + extra_cpu, run_cpu=cpu, extra_cpu=extra_cpu,
                values=values_of(statepoint, keys),
                note=note if statepoint else (note + "; stopped").strip("; "))


def load(path: pathlib.Path) -> List[dict]:
    if not path.is_file():
        return []
    with open(path, newline="", encoding="utf-8") as stream:
        rows = list(csv.DictReader(stream))
    for row in rows:
        row["seed"] = int(row["seed"])
        row["values"] = json.loads(row["values"])
        for key in ("histories", "cpu", "run_cpu", "extra_cpu"):
            row[key] = float(row[key])
    return rows


def append(path: pathlib.Path, row: dict) -> None:
    new = not path.is_file()
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "a", newline="", encoding="utf-8") as stream:
        writer = csv.DictWriter(stream, FIELDS)
        if new:
            writer.writeheader()
        writer.writerow(dict(row, values=json.dumps(row["values"])))


def run_case(name: str, case: Case, seeds: int, scale: float, limit: float,
             work: pathlib.Path, table: pathlib.Path, buildup_library: pathlib.Path) -> None:
    pk = tessaro.calculate_dose(case.layers, case.source, GEOMETRY)
    print(f"{name}: {case.source!r} through "
          f"{' + '.join(f'{layer.thickness:g} cm' for layer in case.layers)}, "
          f"tau {pk.optical_thickness:.2f}", flush=True)
    planned, buildup = plans(case, "uncollided", buildup_library), plans(case, "buildup",
                                                                          buildup_library)
    for label, plan_set in (("planned", planned), ("buildup", buildup)):
        print(f"  {label}: " + ", ".join(f"{p} {plan!r}" for p, plan in plan_set.items()))
    windows = {"planned": tom.weight_windows(planned), "buildup": tom.weight_windows(buildup)}
    marks = {"analog": "", "planned": signature(planned), "buildup": signature(buildup),
             "guarded": signature(buildup), "generator": signature(planned)}
    same = marks["buildup"] == marks["planned"]
    for seed in range(1, seeds + 1):
        for arm in ARMS:
            done = {(r["case"], r["seed"], r["arm"], r["windows"]) for r in load(table)}
            if (name, seed, arm, marks[arm]) in done:
                continue
            if arm == "buildup" and same:
                twin = next(r for r in load(table) if (r["case"], r["seed"], r["arm"],
                                                        r["windows"]) ==
                            (name, seed, "planned", marks["planned"]))
                row = dict(twin, arm="buildup", note="same windows as planned (no build-up)")
                append(table, row)
                continue
            folder = work / f"{name}-{arm}-{seed}"
            shutil.rmtree(folder, ignore_errors=True)
            result = run_arm(name, case, arm, seed, windows, limit, scale, folder)
            shutil.rmtree(folder, ignore_errors=True)
            row = dict(case=name, seed=seed, arm=arm, windows=marks[arm], **result)
            append(table, row)
            text = "  ".join(f"{k} {m:.4e} ± {100 * r:.2f} % FOM {fom(r, row['cpu']):.4g}"
                             for k, (m, r) in row["values"].items()) or "stopped"
            print(f"  seed {seed} {arm:9}: {int(row['histories']):>9} histories, "
                  f"CPU {row['cpu']:7.1f} s  {text}  {row['note']}", flush=True)


def fom(rel: float, cpu: float) -> float:
    return 1.0 / (rel * rel * cpu) if rel > 0 and math.isfinite(rel) and cpu > 0 else 0.0


def current(rows: List[dict], name: str, case: Case, buildup_library: pathlib.Path
            ) -> List[dict]:
    """The case's rows for its windows of today (rows of superseded windows left out)."""
    marks = {"analog": "", "planned": signature(plans(case, "uncollided", buildup_library))}
    marks["generator"] = marks["planned"]
    marks["buildup"] = marks["guarded"] = signature(plans(case, "buildup", buildup_library))
    return [r for r in rows if r["case"] == name and r["windows"] == marks[r["arm"]]]


def pooled(rows: List[dict], key: str) -> Optional[float]:
    """The FOM of the seeds' runs taken together: their mean has the variance Σσ² / n², their
    cost is ΣCPU, so FOM = n² / (Σ rel² × Σ CPU)."""
    finished = [r for r in rows if r["values"]]
    if not finished:
        return None
    rel2 = sum(r["values"][key][1] ** 2 for r in finished)
    cpu = sum(r["cpu"] for r in finished)
    n = len(finished)
    return n * n / (rel2 * cpu) if math.isfinite(rel2) and rel2 > 0 and cpu > 0 else 0.0


def cell(value: Optional[float], analog: Optional[float]) -> str:
    if value is None:
        return "–"
    if analog is None:
        return f"{value:.3g}"
    ratio = value / analog if analog else math.inf
    return f"{value:.3g} ({ratio:.2g}×)" if ratio < 100 else f"{value:.3g} ({ratio:.0f}×)"


def summary(rows: List[dict], names: Sequence[str], all_cases: Dict[str, Case],
            buildup_library: pathlib.Path) -> str:
    table = ["| shield | tally | seeds | analog | planned | build-up importance | guarded "
             "(pilots counted) | OpenMC generator (generating counted) |",
             "|---|---|---|---|---|---|---|---|"]
    notes, choices = [], []
    for name in names:
        case = all_cases[name]
        mine = current(rows, name, case, buildup_library)
        if not mine:
            continue
        for key in (case.tally,) + case.extra_tallies:
            foms = {arm: pooled([r for r in mine if r["arm"] == arm], key) for arm in ARMS}
            analog = foms["analog"]
            cells = [cell(analog, None)] + [cell(foms[a], analog) for a in ARMS[1:]]
            seeds = len({r["seed"] for r in mine})
            table.append(f"| {name} | {key} | {seeds} | " + " | ".join(cells) + " |")
            worst = {arm: 0.0 for arm in ARMS[1:]}
            for row in mine:
                if row["arm"] == "analog" or not row["values"]:
                    continue
                twin = [r for r in mine if r["arm"] == "analog" and r["seed"] == row["seed"]
                        and r["values"]]
                if not twin:
                    continue
                (m1, r1), (m2, r2) = twin[0]["values"][key], row["values"][key]
                if math.isfinite(r1) and math.isfinite(r2):
                    worst[row["arm"]] = max(worst[row["arm"]],
                                            abs(m2 - m1) / math.hypot(m1 * r1, m2 * r2))
            notes.append(f"{name} {key}: largest |windowed − analog| / combined σ of a seed: "
                         + ", ".join(f"{arm} {value:.2f}" + (" (BIAS)" if value > 3.0 else "")
                                     for arm, value in worst.items()))
        for row in mine:
            if row["arm"] == "guarded":
                choices.append(f"{name} seed {row['seed']}: {row['note']}")
            if row["arm"] == "buildup" and row["note"]:
                choices.append(f"{name} seed {row['seed']} build-up arm: {row['note']}")
    return "\n".join(table + [""] + notes + ["", "Guard choices and notes:", ""]
                     + [f"- {c}" for c in choices])


def main() -> None:
    all_cases = cases()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", nargs="+", choices=list(all_cases), default=list(all_cases))
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiplies the number of histories of every run")
    parser.add_argument("--limit", type=float, default=600.0,
                        help="CPU seconds after which a run is stopped")
    parser.add_argument("--csv", type=pathlib.Path, default=CSV_DEFAULT,
                        help="the runs, appended as they finish; a rerun resumes from them")
    parser.add_argument("--markdown", type=pathlib.Path, default=MARKDOWN_DEFAULT)
    parser.add_argument("--buildup-library", type=pathlib.Path, default=PACKAGE_BUILDUP,
                        help="folder of the build-up library's entries (default the package's; "
                             f"{PROVISIONAL_BUILDUP.relative_to(ROOT)} holds provisional ones, "
                             "see provisional_buildup.py)")
    parser.add_argument("--work", type=pathlib.Path, default=None,
                        help="folder of the runs (a temporary one by default, removed at the end)")
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-ww-fom-")) if args.work is None \
        else args.work
    try:
        for name in args.case:
            run_case(name, all_cases[name], args.seeds, args.scale, args.limit, work, args.csv,
                     args.buildup_library)
            text = summary(load(args.csv), list(all_cases), all_cases, args.buildup_library)
            args.markdown.write_text(HEADER + text + "\n", encoding="utf-8")
            print("\n" + text, flush=True)
    finally:
        if args.work is None:
            shutil.rmtree(work, ignore_errors=True)


HEADER = """\
Figure of merit of the AP surface dose tally, FOM = 1 / (relative error² × CPU s of the OpenMC
processes, one thread), of the seeds' runs taken together (n² / (Σ rel² × Σ CPU s) over n seeds;
40 batches a run), the arms run interleaved; ratios to analog in brackets.
`python3 benchmarks/bench_weight_windows_fom.py` (runs in `benchmarks/results/weight_windows_fom.csv`;
sizes in the script). The guarded arm counts its two pilot runs (analog and build-up windows, 2 %
of the windowed histories each), the generator arm its generating run.

"""


if __name__ == "__main__":
    main()
