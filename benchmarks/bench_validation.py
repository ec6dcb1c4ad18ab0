"""The point kernel side by side with OpenMC on a fixed set of spherical shields.

Each shield is a point source at the centre of one spherical layer, run once by OpenMC through
``tessaro.openmc`` (ICRP 116 AP dose at the outer surface, per source particle), with the
weight windows the module plans wherever its planner gives a plan (analog where the skip-gate
says windows would not pay), and compared with the module's own point-kernel values:

- photons of 0.662, 1.25 and 6 MeV through water, ordinary concrete, iron, lead, tungsten and
  uranium, each about 3 and 10 mean free paths thick (thickness = n / μ at the source energy):
  the uncollided dose MC/PK (1 within statistics when the transport and the kernel share their
  attenuation) and the build-up factor, MC total dose / PK uncollided dose;
- neutrons of 2 and 14.1 MeV through water, polyethylene, borated polyethylene (5 % natural
  boron by mass), concrete and iron at two thicknesses each, in coupled runs: the neutron dose
  MC/PK (the removal kernel) and the secondary-photon dose, MC coupled-photon dose /
  ``calculate_secondary_photon_dose``; and a shield of two layers (20 cm iron then 30 cm water,
  14.1 MeV).

Beside the kernel, every neutron shield is compared with the removal-diffusion estimate
(``tessaro.neutrons.removal_diffusion``, default photon build-up), computed from the shield when the
report is written: MC/est for the neutron dose and the secondary-photon dose, and how the build-up
factors MC/PK and MC/est change from the thinner to the thicker shield of each material and energy.

Every MC figure carries its relative error (one standard deviation). The results go row by row
into ``validation-{size}.csv`` in ``--out`` (default ``benchmarks/results``): a rerun skips the
shields already there, so an interrupted run resumes where it stopped. The Markdown table
``validation-{size}.md`` and the figure ``validation-{size}.png`` are written from the CSV at the
end. ``--size quick`` (20,000 photon and 20,000 neutron histories a shield, a few CPU minutes)
is the one whose output is kept with the project; ``--size full`` runs ten times as many.

Needs the ``openmc`` extra (Python 3.12+), matplotlib for the figure, and an OpenMC data library
with photo-atomic data and incident-neutron data with photon production for the shields' nuclides
(the official ENDF/B-VIII.0 library of the OpenMC project has them all), its ``cross_sections.xml``
named by ``OPENMC_CROSS_SECTIONS`` (default: ``../shared/openmc_data`` beside the project):

    OPENMC_CROSS_SECTIONS=.../cross_sections.xml nice python3 benchmarks/bench_validation.py \
        [--size quick|full] [--out DIR] [--only photon|neutron]

``--report-only`` writes the table and the figure from the CSV without running anything (it needs
neither OpenMC nor its data).
"""
import argparse
import csv
import dataclasses
import math
import os
import pathlib
import resource
import sys
import tempfile
import warnings
from typing import Dict, Iterator, List, Optional, Tuple

import tessaro
from tessaro.neutrons import RemovalDiffusionResult, removal_diffusion

ROOT = pathlib.Path(__file__).resolve().parents[1]
SHARED_LIBRARY = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
GEOMETRY = "AP"
BATCHES = 10
SIZES = {"quick": {"photon": 20_000, "neutron": 20_000},
         "full": {"photon": 200_000, "neutron": 200_000}}

# Photon shields: the full compositions by element (the photon data covers every element; OpenMC
# gets inert stand-ins for the nuclides it has no neutron data for).
PHOTON_MATERIALS = {
    "water": tessaro.Material({"H2O": 1.0}, 1.0),
    "concrete": tessaro.Material({"H": 0.01, "C": 0.001, "O": 0.529107, "Na": 0.016,
                                  "Mg": 0.002, "Al": 0.033872, "Si": 0.337021, "K": 0.013,
                                  "Ca": 0.044, "Fe": 0.014}, 2.3),
    "iron": tessaro.Material({"Fe": 1.0}, 7.874),
    "lead": tessaro.Material({"Pb": 1.0}, 11.35),
    "tungsten": tessaro.Material({"W": 1.0}, 19.3),
    "uranium": tessaro.Material({"U": 1.0}, 19.1),
}
PHOTON_ENERGIES_MEV = (0.662, 1.25, 6.0)
MEAN_FREE_PATHS = (3.0, 10.0)


def _borated_polyethylene() -> tessaro.Material:
    """Polyethylene with 5 % natural boron by mass (19.9 atom % B10), from its nuclides."""
    b10, b11 = 0.199 * 10.0129, 0.801 * 11.0093
    h, c = 2 * 1.00783, 12.0
    return tessaro.Material({"H1": 0.95 * h / (h + c), "C12": 0.95 * c / (h + c),
                             "B10": 0.05 * b10 / (b10 + b11), "B11": 0.05 * b11 / (b10 + b11)},
                            0.95)


# Neutron shields: built from the nuclides that have neutron data with photon production.
NEUTRON_SHIELDS = {
    "water": (tessaro.Material({"H1": 2, "O16": 1}, 1.0, "atom"), (20.0, 50.0)),
    "polyethylene": (tessaro.Material({"H1": 2, "C12": 1}, 0.94, "atom"), (20.0, 50.0)),
    "borated polyethylene": (_borated_polyethylene(), (20.0, 50.0)),
    "concrete": (tessaro.Material({"H1": 0.01, "O16": 0.529107, "Si28": 0.337021,
                                   "Ca40": 0.044, "Al27": 0.033872, "Fe56": 0.014}, 2.3),
                 (40.0, 80.0)),
    "iron": (tessaro.Material({"Fe54": 5.845, "Fe56": 91.754}, 7.874, "atom"), (20.0, 40.0)),
}
NEUTRON_ENERGIES_MEV = (2.0, 14.1)
# Shields of several layers, from the source outward: (neutron shields' names and thicknesses in cm,
# source energies in MeV).
LAYERED_SHIELDS = [((("iron", 20.0), ("water", 30.0)), (14.1,))]

FIELDS = ["shield", "family", "material", "energy_mev", "thickness_cm", "mfp", "quantity", "mc",
          "rel_err", "pk", "ratio", "windows", "histories", "cpu_s"]


@dataclasses.dataclass
class Shield:
    family: str  # "photon" or "neutron"
    material: str
    energy_mev: float
    thickness_cm: float
    mfp: Optional[float] = None
    layers: Optional[Tuple[Tuple[str, float], ...]] = None  # (material, cm) of several layers

    @property
    def name(self) -> str:
        if self.layers:
            cm = "+".join(f"{t:.4g}" for _, t in self.layers)
            return f"{self.family} {self.material} {self.energy_mev:g} MeV {cm} cm"
        return f"{self.family} {self.material} {self.energy_mev:g} MeV {self.thickness_cm:.4g} cm"

    def shield_layers(self) -> List[tessaro.Layer]:
        if self.layers:
            return [tessaro.Layer(t, NEUTRON_SHIELDS[m][0]) for m, t in self.layers]
        return [tessaro.Layer(self.thickness_cm, material_of(self))]


def shields() -> Iterator[Shield]:
    for material, m in PHOTON_MATERIALS.items():
        for energy in PHOTON_ENERGIES_MEV:
            mu = -math.log(tessaro.calculate_photon_transmission_fraction(
                [tessaro.Layer(1.0, m)], energy * 1e6))
            for n in MEAN_FREE_PATHS:
                yield Shield("photon", material, energy, round(n / mu, 3), n)
    for material, (_, thicknesses) in NEUTRON_SHIELDS.items():
        for energy in NEUTRON_ENERGIES_MEV:
            for thickness in thicknesses:
                yield Shield("neutron", material, energy, thickness)
    for layers, energies in LAYERED_SHIELDS:
        for energy in energies:
            yield Shield("neutron", "+".join(m for m, _ in layers), energy,
                         sum(t for _, t in layers), layers=layers)


def material_of(shield: Shield) -> tessaro.Material:
    if shield.family == "photon":
        return PHOTON_MATERIALS[shield.material]
    return NEUTRON_SHIELDS[shield.material][0]


def run_shield(shield: Shield, histories: int, library: pathlib.Path,
               workdir: pathlib.Path) -> List[Dict[str, object]]:
    """One OpenMC run of ``shield``: its CSV rows."""
    import tessaro.openmc as tom

    layers = shield.shield_layers()
    particle = shield.family
    source = tessaro.Source(particle, shield.energy_mev * 1e6)
    plans = {particle: tessaro.build_weight_windows_maybe(
        layers, source, tessaro.Quantity.dose(GEOMETRY), particle)}
    if particle == "neutron":
        plans["photon"] = tessaro.build_weight_windows_maybe(
            layers, source, tessaro.Quantity.secondary_photon_dose(GEOMETRY), "photon")
    windows = tom.weight_windows(plans)
    folder = workdir / shield.name.replace(" ", "_")
    model = tom.model(layers, source, geometries=[GEOMETRY], particles=histories // BATCHES,
                      batches=BATCHES, cross_sections=library, directory=folder,
                      weight_windows=windows, seed=1)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    statepoint = tom.run(model, folder, threads=1)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    tallies = tom.surface_tallies(statepoint)
    result = tom.buildup_result(statepoint, layers, source)
    dose = f"dose-{GEOMETRY}-{particle}"
    if particle == "photon":
        # (quantity, MC key, PK value): the uncollided dose, then the build-up factor
        compared = [("uncollided", dose + "-uncollided", result.pk[dose]),
                    ("buildup", dose, result.pk[dose])]
    else:
        coupled = f"dose-{GEOMETRY}-coupled-photon"
        compared = [("neutron", dose, result.pk[dose]),
                    ("coupled-photon", coupled, result.pk[coupled])]
    rows = []
    for quantity, key, pk in compared:
        mean, std = tallies[key]
        rows.append(dict(
            shield=shield.name, family=shield.family, material=shield.material,
            energy_mev=shield.energy_mev, thickness_cm=shield.thickness_cm,
            mfp="" if shield.mfp is None else shield.mfp, quantity=quantity,
            mc=f"{mean:.6e}", rel_err=f"{std / mean:.4f}" if mean > 0 else "inf",
            pk=f"{pk:.6e}", ratio=f"{mean / pk:.6g}",
            windows="+".join(str(w.particle_type) for w in windows) or "none",
            histories=histories, cpu_s=f"{cpu:.1f}"))
    return rows


def read_rows(path: pathlib.Path) -> List[Dict[str, str]]:
    if not path.exists():
        return []
    with open(path, newline="", encoding="utf-8") as stream:
        return list(csv.DictReader(stream))


def _ratio(row: Dict[str, str]) -> str:
    ratio, rel = float(row["ratio"]), float(row["rel_err"])
    digits = f"{ratio:.3g}" if ratio < 1000 else f"{ratio:,.0f}"
    return f"{digits} ± {100 * rel:.1f} %"


def estimates() -> Dict[str, RemovalDiffusionResult]:
    """The removal-diffusion estimate of every neutron shield, by shield name."""
    out = {}
    for shield in shields():
        if shield.family == "neutron":
            source = tessaro.Source("neutron", shield.energy_mev * 1e6)
            out[shield.name] = removal_diffusion(shield.shield_layers(), source, GEOMETRY)
    return out


def estimate_ratio(row: Dict[str, str], estimate: RemovalDiffusionResult) -> float:
    """MC / the estimate of the row's quantity (neutron or coupled-photon)."""
    value = estimate.neutron_dose if row["quantity"] == "neutron" else estimate.secondary_photon_dose
    return float(row["mc"]) / value


def _estimate_cell(row: Dict[str, str], estimate: RemovalDiffusionResult) -> str:
    return f"{estimate_ratio(row, estimate):.3g} ± {100 * float(row['rel_err']):.1f} %"


def flatness(rows: List[Dict[str, str]], est: Dict[str, RemovalDiffusionResult]) -> List[str]:
    """How the neutron and coupled-photon build-up factors change from the thinner to the thicker
    shield of each single-layer material and energy, taken against the kernel and against the
    estimate: the factor at the thicker shield / that at the thinner one."""
    by = {(r["shield"], r["quantity"]): r for r in rows}
    pairs: Dict[tuple, List[Dict[str, str]]] = {}
    for r in rows:
        if r["family"] == "neutron" and r["quantity"] == "neutron" and "+" not in r["material"]:
            pairs.setdefault((r["material"], r["energy_mev"]), []).append(r)
    lines = ["| material | MeV | thicknesses | neutron MC/PK change | neutron MC/est change | "
             "photon MC/PK change | photon MC/est change |", "|---|---|---|---|---|---|---|"]
    spread = {k: [] for k in ("n-pk", "n-est", "p-pk", "p-est")}
    for (material, energy), group in pairs.items():
        if len(group) != 2:
            continue
        thin, thick = sorted(group, key=lambda r: float(r["thickness_cm"]))
        cells = []
        for quantity, key in (("neutron", "n"), ("coupled-photon", "p")):
            a, b = by[(thin["shield"], quantity)], by[(thick["shield"], quantity)]
            pk = float(b["ratio"]) / float(a["ratio"])
            ev = estimate_ratio(b, est[b["shield"]]) / estimate_ratio(a, est[a["shield"]])
            spread[key + "-pk"].append(abs(math.log(pk)))
            spread[key + "-est"].append(abs(math.log(ev)))
            cells += [f"{pk:.3g}", f"{ev:.3g}"]
        lines.append(f"| {material} | {float(energy):g} | {float(thin['thickness_cm']):g} → "
                     f"{float(thick['thickness_cm']):g} cm | " + " | ".join(cells) + " |")
    if spread["n-pk"]:
        def typical(values: List[float]) -> str:
            return f"{math.exp(sum(values) / len(values)):.3g}"
        lines += ["", "Geometric mean of the change (its size, whichever the direction): neutron factor "
                  f"{typical(spread['n-pk'])} against the kernel, {typical(spread['n-est'])} against the "
                  f"estimate; coupled-photon factor {typical(spread['p-pk'])} against the kernel, "
                  f"{typical(spread['p-est'])} against the estimate."]
    return lines


def library_buildup(row: Dict[str, str]) -> Optional[float]:
    """The build-up library's AP-dose factor of a photon row's shield (its per-line model at the
    shield's optical thickness), or None where the library has no entry for it yet."""
    from tessaro import buildup
    if row["material"] not in buildup.MATERIALS:
        return None
    layers = [tessaro.Layer(float(row["thickness_cm"]), buildup.library_material(row["material"]))]
    source = tessaro.Source("photon", float(row["energy_mev"]) * 1e6)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # library energies not yet computed
            model = buildup.model(row["material"], f"dose-{GEOMETRY}")
        return tessaro.calculate_dose(layers, source, GEOMETRY, model).buildup_factor
    except ValueError:  # no entry at this energy yet
        return None


def _library_cell(row: Dict[str, str]) -> str:
    """Monte Carlo build-up of a finite shield over the library's infinite-medium factor."""
    factor = library_buildup(row)
    if factor is None:
        return "not yet computed"
    return f"{float(row['ratio']) / factor:.3g} ± {float(row['rel_err']) * 100:.1f} %"


def markdown(rows: List[Dict[str, str]]) -> str:
    """The tables: photons (uncollided MC/PK, build-up) and neutrons (neutron, coupled-photon, each
    against the kernel and against the removal-diffusion estimate), then the extremes and how flat the
    neutron factors are against thickness."""
    by = {(r["shield"], r["quantity"]): r for r in rows}
    names = list(dict.fromkeys(r["shield"] for r in rows))
    est = estimates()
    lines: List[str] = []
    for family, first, second in (("photons", "uncollided", "buildup"),
                                  ("neutrons", "neutron", "coupled-photon")):
        extra = family == "neutrons"
        library = family == "photons"
        lines += [f"| {family} | MeV | thickness | windows | {first} MC/PK | {second} MC/PK |"
                  + (f" {first} MC/est | {second} MC/est |" if extra else "")
                  + (" build-up MC/library |" if library else ""),
                  "|---|---|---|---|---|---|" + ("---|---|" if extra else "")
                  + ("---|" if library else "")]
        for name in names:
            if (name, first) not in by:
                continue
            a, b = by[(name, first)], by[(name, second)]
            thickness = f"{float(a['thickness_cm']):.4g} cm"
            if "+" in a["material"]:
                thickness = name.split(" MeV ")[1]
            if a["mfp"]:
                thickness += f" ({float(a['mfp']):g} mfp)"
            line = (f"| {a['material']} | {float(a['energy_mev']):g} | {thickness} | "
                    f"{a['windows']} | {_ratio(a)} | {_ratio(b)} |")
            if extra:
                line += f" {_estimate_cell(a, est[name])} | {_estimate_cell(b, est[name])} |"
            if library:
                line += f" {_library_cell(b)} |"
            lines.append(line)
        lines.append("")
    lines += ["Extremes of each family: the largest and the smallest MC/PK (PK/MC = 1 / MC/PK):",
              ""]
    for quantity in ("uncollided", "buildup", "neutron", "coupled-photon"):
        family = sorted((r for r in rows if r["quantity"] == quantity),
                        key=lambda r: float(r["ratio"]))
        if family:
            lines.append(f"- {quantity}: " + "; ".join(
                f"{r['shield']}, MC/PK {_ratio(r)}, PK/MC {1.0 / float(r['ratio']):.3g}"
                for r in (family[-1], family[0])))
    for quantity in ("neutron", "coupled-photon"):
        family = sorted((r for r in rows if r["quantity"] == quantity and r["shield"] in est),
                        key=lambda r: estimate_ratio(r, est[r["shield"]]))
        if family:
            lines.append(f"- {quantity} against the removal-diffusion estimate: " + "; ".join(
                f"{r['shield']}, MC/est {_estimate_cell(r, est[r['shield']])}"
                for r in (family[-1], family[0])))
    if any(r["quantity"] == "uncollided" for r in rows):
        pulls = [(abs(float(r["ratio"]) - 1.0) / max(float(r["rel_err"]) * float(r["ratio"]),
                                                      1e-300), r["shield"])
                 for r in rows if r["quantity"] == "uncollided"]
        pull, name = max(pulls)
        lines.append(f"- uncollided MC/PK furthest from 1 in standard deviations: {name}, "
                     f"{pull:.1f} σ")
    if est:
        lines += ["", "Neutron and coupled-photon build-up factors from the thinner to the thicker shield "
                  "(factor at the thicker / at the thinner), against the kernel (MC/PK) and against the "
                  "removal-diffusion estimate (MC/est):", ""] + flatness(rows, est)
    return "\n".join(lines) + "\n"


def figure(rows: List[Dict[str, str]], path: pathlib.Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(11, 5.2))
    photons = [r for r in rows if r["family"] == "photon"]
    neutrons = [r for r in rows if r["family"] == "neutron"]
    for ax, family, quantities in ((axes[0], photons, ("uncollided", "buildup")),
                                   (axes[1], neutrons, ("neutron", "coupled-photon"))):
        names = list(dict.fromkeys(r["shield"] for r in family))
        for quantity, marker in zip(quantities, ("o", "s")):
            xs, ys, es = [], [], []
            for index, name in enumerate(names):
                row = next((r for r in family if r["shield"] == name and r["quantity"] == quantity),
                           None)
                if row is not None:
                    xs.append(index)
                    ys.append(float(row["ratio"]))
                    es.append(float(row["ratio"]) * float(row["rel_err"]))
            ax.errorbar(xs, ys, yerr=es, fmt=marker, ms=4, capsize=2, label=f"{quantity} MC/PK")
        if quantities[0] == "neutron":
            est = estimates()
            for quantity, marker in zip(quantities, ("^", "v")):
                points = [(index, estimate_ratio(row, est[name]), float(row["rel_err"]))
                          for index, name in enumerate(names)
                          for row in family if row["shield"] == name and row["quantity"] == quantity]
                ax.errorbar([p[0] for p in points], [p[1] for p in points],
                            yerr=[p[1] * p[2] for p in points], fmt=marker, ms=4, capsize=2,
                            label=f"{quantity} MC/removal-diffusion")
            for bound in (0.5, 2.0):
                ax.axhline(bound, color="grey", lw=0.6, ls=":")
        ax.axhline(1.0, color="grey", lw=0.8)
        ax.set_yscale("log")
        labels = []
        for name in names:
            row = next(r for r in family if r["shield"] == name)
            depth = (f"{float(row['mfp']):g} mfp" if row["mfp"]
                     else f"{float(row['thickness_cm']):g} cm")
            material = row["material"].replace("polyethylene", "PE")
            if "+" in row["material"]:
                depth = name.split(" MeV ")[1]
            labels.append(f"{material} {float(row['energy_mev']):g} MeV {depth}")
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(labels, rotation=90, fontsize=6)
        ax.legend(fontsize=7)
        ax.grid(True, which="major", axis="y", lw=0.3)
    axes[0].set_title("photons: uncollided dose and build-up factor", fontsize=9)
    axes[1].set_title("neutrons: against the kernels and the removal-diffusion estimate", fontsize=9)
    axes[0].set_ylabel("Monte Carlo / point kernel")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def run_missing(args: argparse.Namespace, library: pathlib.Path, table: pathlib.Path,
                workdir: pathlib.Path) -> None:
    """Runs the shields not yet in the CSV ``table`` in ``workdir``, adding their rows."""
    done = {r["shield"] for r in read_rows(table)}
    new_file = not table.exists()
    with open(table, "a", newline="", encoding="utf-8") as stream:
        writer = csv.DictWriter(stream, fieldnames=FIELDS)
        if new_file:
            writer.writeheader()
        for shield in shields():
            if shield.name in done or (args.only and shield.family != args.only):
                continue
            rows = run_shield(shield, SIZES[args.size][shield.family], library, workdir)
            writer.writerows(rows)
            stream.flush()
            print("  ".join([shield.name, rows[0]["windows"], f"{rows[0]['cpu_s']} CPU s"]
                            + [f"{r['quantity']} {_ratio(r)}" for r in rows]), flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", choices=list(SIZES), default="quick")
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "benchmarks" / "results")
    parser.add_argument("--only", choices=["photon", "neutron"], default=None)
    parser.add_argument("--report-only", action="store_true",
                        help="write the table and the figure from the CSV, running nothing")
    parser.add_argument("--workdir", type=pathlib.Path, default=None,
                        help="folder for the OpenMC runs (default: a temporary one, removed at "
                             "the end)")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    table = args.out / f"validation-{args.size}.csv"
    if args.report_only:
        report(table, args.out, args.size)
        return
    library = pathlib.Path(os.environ.get("OPENMC_CROSS_SECTIONS", SHARED_LIBRARY))
    if not library.is_file():
        sys.exit(f"no cross-section library at {library}: set OPENMC_CROSS_SECTIONS to the "
                 "cross_sections.xml of an OpenMC data library (such as the official ENDF/B-VIII.0 one)")
    print(f"cross sections: {library}")
    if args.workdir is None:
        with tempfile.TemporaryDirectory(prefix="bench-validation-") as scratch:
            run_missing(args, library, table, pathlib.Path(scratch))
    else:
        run_missing(args, library, table, args.workdir)
    report(table, args.out, args.size)


def report(table: pathlib.Path, out: pathlib.Path, size: str) -> None:
    rows = read_rows(table)
    text = markdown(rows)
    (out / f"validation-{size}.md").write_text(text, encoding="utf-8")
    figure(rows, out / f"validation-{size}.png")
    print(text)


if __name__ == "__main__":
    main()
