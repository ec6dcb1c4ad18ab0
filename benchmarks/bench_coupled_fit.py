"""How well the fits of a coupled run series predict the total dose between their runs.

2 MeV neutrons cross water (H1 and O16) 10 to 40 cm thick, in coupled OpenMC runs through
``tessaro.openmc`` (ICRP 116 AP dose at the outer surface, per source neutron, one run every 5 cm).
The runs at 10, 20, 30 and 40 cm are fitted with ``tessaro.openmc.fit``; the runs at 15, 25 and
35 cm are the check. The total dose there is predicted two ways:

- the sum of the parts: the neutron factor's fit times the module's neutron dose plus the
  coupled-photon factor's fit times the module's secondary-photon dose;
- the total's own fit ("dose-AP-total", the total dose over the neutron kernel) times the module's
  neutron dose.

Each prediction is given with the uncertainty the fits give it (``sigma``, the parts' in
quadrature) and its difference from the run. The points go into ``coupled_points.json`` in
``--workdir`` (default: a temporary folder, removed at the end); a rerun with the same folder skips
the thicknesses already there. The table is printed and written to ``--out``
(default ``benchmarks/results/coupled-fit.md``).

Needs the ``openmc`` extra (Python 3.12+); the nuclear data is the project's
``tests/openmc_data`` unless ``--cross-sections`` names another library. About four CPU minutes
of OpenMC:

    nice python3 benchmarks/bench_coupled_fit.py [--workdir DIR] [--out FILE]
"""
import argparse
import datetime
import math
import pathlib
import tempfile
from typing import List

import openmc

import tessaro
import tessaro.openmc as tom

ROOT = pathlib.Path(__file__).resolve().parents[1]
LIBRARY = ROOT / "tests" / "openmc_data" / "cross_sections.xml"
WATER = tessaro.Material({"H1": 2, "O16": 1}, 1.0, fraction="atom")
SOURCE = tessaro.Source("neutron", 2e6)
FITTED_CM = (10.0, 20.0, 30.0, 40.0)
CHECKED_CM = (15.0, 25.0, 35.0)
PARTICLES, BATCHES, SEED = 20_000, 5, 1
NEUTRON, PHOTON, TOTAL = "dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total"


def run_series(points: pathlib.Path, workdir: pathlib.Path, library: pathlib.Path) -> None:
    done = {p["water_cm"] for p, _ in tom.load_points(points)} if points.exists() else set()
    for water_cm in sorted(set(FITTED_CM + CHECKED_CM) - done):
        layers = [tessaro.Layer(water_cm, WATER)]
        folder = workdir / f"water-{water_cm:g}cm"
        model = tom.model(layers, SOURCE, geometries=["AP"], particles=PARTICLES,
                          batches=BATCHES, cross_sections=library, directory=folder, seed=SEED)
        tom.add_point(points, {"water_cm": water_cm},
                      tom.buildup_result(tom.run(model, folder), layers, SOURCE))
        print(f"ran {water_cm:g} cm", flush=True)


def described(library: pathlib.Path) -> str:
    """The library as the table names it: the project's own by its folder, another by its path."""
    if library.resolve() == LIBRARY:
        return "the project's tests/openmc_data (H1 ENDF/B-VIII.0, O16 ENDF/B-VII.1)"
    return str(library)


def table(points: pathlib.Path, fitted: pathlib.Path, library: pathlib.Path) -> List[str]:
    results = {p["water_cm"]: r for p, r in tom.load_points(points)}
    tom.save_points(fitted, [({"water_cm": t}, results[t]) for t in FITTED_CM])
    fits = {key: tom.fit(fitted, quantities=[key]) for key in (NEUTRON, PHOTON, TOTAL)}
    lines = [
        f"2 MeV neutrons through water, coupled OpenMC {openmc.__version__} runs of "
        f"{BATCHES} × {PARTICLES:,} histories (seed {SEED}), data: {described(library)}; fitted from {', '.join(f'{t:g}' for t in FITTED_CM)} cm, "
        f"{datetime.date.today().isoformat()}.",
        "",
        "Relative form error of each fit (from its points left out): "
        + ", ".join(f"{key} {fits[key].form_errors[key]:.1%}" for key in fits) + ".",
        "",
        "| water | total dose of the run | sum of the parts, off by | its sigma "
        "| total's own fit, off by | its sigma |",
        "|---|---|---|---|---|---|",
    ]
    for water_cm in CHECKED_CM:
        layers = [tessaro.Layer(water_cm, WATER)]
        neutron_pk = tessaro.calculate_dose(layers, SOURCE, "AP").dose
        photon_pk = tessaro.calculate_secondary_photon_dose(layers, SOURCE,
                                                            "AP").secondary_photon_dose
        n, p, t = (fits[key].interpolate(water_cm=water_cm) for key in (NEUTRON, PHOTON, TOTAL))
        parts = n.value * neutron_pk + p.value * photon_pk
        parts_sigma = math.hypot(n.sigma * neutron_pk, p.sigma * photon_pk)
        total = t.value * neutron_pk
        run = results[water_cm]
        mc, mc_sigma = run.mc[TOTAL], run.mc_std_dev[TOTAL]
        lines.append(f"| {water_cm:g} cm | {mc:.3e} Sv ± {mc_sigma / mc:.1%} "
                     f"| {parts / mc - 1:+.1%} | {parts_sigma / parts:.1%} "
                     f"| {total / mc - 1:+.1%} | {t.sigma / t.value:.1%} |")
    return lines


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workdir", type=pathlib.Path, default=None)
    parser.add_argument("--out", type=pathlib.Path,
                        default=ROOT / "benchmarks" / "results" / "coupled-fit.md")
    parser.add_argument("--cross-sections", type=pathlib.Path, default=LIBRARY)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="coupled-fit-") as scratch:
        workdir = args.workdir or pathlib.Path(scratch)
        workdir.mkdir(parents=True, exist_ok=True)
        points = workdir / "coupled_points.json"
        run_series(points, workdir, args.cross_sections)
        lines = table(points, pathlib.Path(scratch) / "fitted.json", args.cross_sections)
    text = "\n".join(lines) + "\n"
    print(text, end="")
    args.out.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
