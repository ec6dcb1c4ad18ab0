"""Build-up factors of two-layer shields: OpenMC against the rules that combine the layers' factors.

A point source of 0.662 or 1.25 MeV photons sits at the centre of two spherical layers of the
build-up library's materials (lead then water, water then lead, iron then concrete, concrete then
iron), 3 to 10 mean free paths in all. OpenMC (through ``tessaro.openmc``, with the module's
planned weight windows) gives the dose and flux at the outer surface; the build-up factor is that
value over the module's uncollided one. Each rule of ``tessaro.buildup`` that combines the
layers' library factors is then compared with it.

The Monte Carlo rows go into ``multilayer-buildup.csv`` in ``--out`` (default
``benchmarks/results``); a rerun skips the shields already there, so an interrupted run resumes.
The comparison (Markdown, ``multilayer-buildup.md``) is written from the CSV and the library
entries present at the end; ``--compare-only`` writes it without running OpenMC.

Needs the ``openmc`` extra (Python 3.12+) and the nuclear data of ``../shared/openmc_data``
beside the project (or the library ``OPENMC_CROSS_SECTIONS`` names):

    nice python3 benchmarks/bench_multilayer_buildup.py [--out DIR] [--compare-only]
"""
import argparse
import csv
import json
import math
import os
import pathlib
import resource
import sys
import tempfile
import warnings
from typing import Dict, Iterator, List, Tuple

import tessaro

ROOT = pathlib.Path(__file__).resolve().parents[1]
SHARED_LIBRARY = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
MATERIALS_FILE = ROOT / "python" / "tessaro" / "data" / "buildup" / "materials.json"
PAIRS = (("lead", "water"), ("water", "lead"), ("iron", "concrete"), ("concrete", "iron"))
ENERGIES_MEV = (0.662, 1.25)
# optical thicknesses (mean free paths at the source energy) of the inner and outer layer
SPLITS = ((1.5, 1.5), (3.0, 3.0), (5.0, 5.0), (2.0, 6.0), (6.0, 2.0))
QUANTITIES = ("flux-photon", "dose-AP-photon")
HISTORIES = 100_000
BATCHES = 10
FIELDS = ["shield", "inner", "outer", "energy_mev", "tau_inner", "tau_outer", "t_inner_cm",
          "t_outer_cm", "quantity", "mc", "rel_err", "pk", "buildup", "histories", "cpu_s"]


def material(name: str) -> tessaro.Material:
    spec = json.loads(MATERIALS_FILE.read_text(encoding="utf-8"))[name]
    return tessaro.Material(spec["composition"], spec["density"], spec["fraction"])


def mu(name: str, energy_mev: float) -> float:
    layer = tessaro.Layer(1.0, material(name))
    return -math.log(tessaro.calculate_photon_transmission_fraction([layer], energy_mev * 1e6))


def shields() -> Iterator[Tuple[str, str, str, float, float, float]]:
    for inner, outer in PAIRS:
        for energy in ENERGIES_MEV:
            for tau_in, tau_out in SPLITS:
                name = f"{inner}/{outer} {energy:g} MeV {tau_in:g}+{tau_out:g} mfp"
                yield name, inner, outer, energy, tau_in, tau_out


def layers_of(inner: str, outer: str, energy: float, tau_in: float,
              tau_out: float) -> List[tessaro.Layer]:
    return [tessaro.Layer(round(tau_in / mu(inner, energy), 4), material(inner)),
            tessaro.Layer(round(tau_out / mu(outer, energy), 4), material(outer))]


def run_shield(shield: Tuple[str, str, str, float, float, float], library: pathlib.Path,
               workdir: pathlib.Path) -> List[Dict[str, object]]:
    import tessaro.openmc as tom

    name, inner, outer, energy, tau_in, tau_out = shield
    layers = layers_of(inner, outer, energy, tau_in, tau_out)
    source = tessaro.Source("photon", energy * 1e6)
    plan = tessaro.build_weight_windows_maybe(layers, source, tessaro.Quantity.dose("AP"),
                                              "photon")
    windows = None if plan is None else tom.weight_windows(plan, "photon")
    folder = workdir / name.replace(" ", "_").replace("/", "-")
    model = tom.model(layers, source, geometries=["AP"], particles=HISTORIES // BATCHES,
                      batches=BATCHES, cross_sections=library, directory=folder,
                      weight_windows=windows, seed=7)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    statepoint = tom.run(model, folder, threads=1)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    result = tom.buildup_result(statepoint, layers, source)
    rows = []
    for quantity in QUANTITIES:
        mean, std = result.mc[quantity], result.mc_std_dev[quantity]
        rows.append(dict(shield=name, inner=inner, outer=outer, energy_mev=energy,
                         tau_inner=tau_in, tau_outer=tau_out,
                         t_inner_cm=layers[0].thickness, t_outer_cm=layers[1].thickness,
                         quantity=quantity, mc=f"{mean:.6e}", rel_err=f"{std / mean:.4f}",
                         pk=f"{result.pk[quantity]:.6e}",
                         buildup=f"{result.buildup[quantity]:.6g}", histories=HISTORIES,
                         cpu_s=f"{cpu:.1f}"))
    return rows


def read_rows(path: pathlib.Path) -> List[Dict[str, str]]:
    if not path.exists():
        return []
    with open(path, newline="", encoding="utf-8") as stream:
        return list(csv.DictReader(stream))


def run_missing(library: pathlib.Path, table: pathlib.Path, workdir: pathlib.Path) -> None:
    done = {r["shield"] for r in read_rows(table)}
    new_file = not table.exists()
    with open(table, "a", newline="", encoding="utf-8") as stream:
        writer = csv.DictWriter(stream, fieldnames=FIELDS)
        if new_file:
            writer.writeheader()
        for shield in shields():
            if shield[0] in done:
                continue
            rows = run_shield(shield, library, workdir)
            writer.writerows(rows)
            stream.flush()
            print(f"{shield[0]}: " + ", ".join(
                f"{r['quantity']} B {r['buildup']} ± {float(r['rel_err']) * 100:.1f} %"
                for r in rows) + f" ({rows[0]['cpu_s']} CPU s)", flush=True)


def rule_estimates(row: Dict[str, str]) -> Dict[str, float]:
    """The build-up factor of each layered rule of tessaro.buildup for a row's shield."""
    try:
        from tessaro import buildup
        layered = buildup.layered_model
        rules = buildup.LAYER_RULES
    except (ImportError, AttributeError):
        return {}
    energy = float(row["energy_mev"])
    layers = [tessaro.Layer(float(row["t_inner_cm"]), material(row["inner"])),
              tessaro.Layer(float(row["t_outer_cm"]), material(row["outer"]))]
    source = tessaro.Source("photon", energy * 1e6)
    quantity = "flux" if row["quantity"] == "flux-photon" else "dose-AP"
    out = {}
    for rule in rules:
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # library energies not yet computed
                model = layered([row["inner"], row["outer"]], quantity, rule=rule)
            if quantity == "flux":
                out[rule] = tessaro.calculate_flux(layers, source, model).buildup_factor
            else:
                out[rule] = tessaro.calculate_dose(layers, source, "AP", model).buildup_factor
        except ValueError:  # the library has no entry at this energy yet
            continue
    return out


def markdown(rows: List[Dict[str, str]]) -> str:
    """The comparison table: each rule's factor over the Monte Carlo one, per shield and quantity
    (shields the library cannot give any rule for yet are listed below it), and each rule's
    spread: the smallest and largest ratio and the geometric mean of the deviation."""
    rules: List[str] = []
    table = []
    missing = []
    for row in rows:
        estimates = rule_estimates(row)
        if not estimates:
            if row["shield"] not in missing:
                missing.append(row["shield"])
            continue
        for rule in estimates:
            if rule not in rules:
                rules.append(rule)
        table.append((row, estimates))
    head = ["shield", "quantity", "B Monte Carlo"] + [f"{r} / MC" for r in rules]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    ratios: Dict[Tuple[str, str], List[float]] = {}
    for row, estimates in table:
        b = float(row["buildup"])
        cells = [row["shield"], row["quantity"], f"{b:.3g} ± {float(row['rel_err']) * 100:.1f} %"]
        for rule in rules:
            if rule in estimates:
                ratio = estimates[rule] / b
                ratios.setdefault((rule, row["quantity"]), []).append(ratio)
                cells.append(f"{ratio:.2f}")
            else:
                cells.append("")
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    for (rule, quantity), values in sorted(ratios.items()):
        spread = math.exp(sum(abs(math.log(v)) for v in values) / len(values))
        lines.append(f"- {rule}, {quantity}: {len(values)} shields, rule / MC from {min(values):.2f} "
                     f"to {max(values):.2f}, geometric mean deviation ×{spread:.2f}")
    if missing:
        lines.append(f"- not compared yet (library entries missing): {', '.join(missing)}")
    return "\n".join(lines) + "\n"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "benchmarks" / "results")
    parser.add_argument("--compare-only", action="store_true")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    table = args.out / "multilayer-buildup.csv"
    if not args.compare_only:
        library = pathlib.Path(os.environ.get("OPENMC_CROSS_SECTIONS", SHARED_LIBRARY))
        if not library.is_file():
            sys.exit(f"no cross-section library at {library}: set OPENMC_CROSS_SECTIONS")
        with tempfile.TemporaryDirectory(prefix="bench-multilayer-") as scratch:
            run_missing(library, table, pathlib.Path(scratch))
    text = markdown(read_rows(table))
    (args.out / "multilayer-buildup.md").write_text(text, encoding="utf-8")
    print(text)


if __name__ == "__main__":
    main()
