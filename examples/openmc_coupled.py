"""Coupled neutron and secondary-photon dose behind steel and water, from OpenMC and fitted.

A point source of 14.1 MeV and then of 2 MeV neutrons sits inside 10 cm of steel (iron: Fe54 and
Fe56, the nuclides the data holds) followed by water of 10, 25 and 40 cm. Each shield is one
coupled OpenMC run (neutrons and the photons they produce) with the weight windows the module
plans for both particles: the neutron windows from the neutron dose, the photon windows from the
secondary-photon dose (none where the planner's skip-gate finds they would not pay). Each run's
build-up result (AP dose) goes into one points file; per energy the neutron and the coupled-photon
build-up factors are fitted against the water thickness, and the design total dose (neutron plus
secondary photons, point kernel times fitted build-up, with the uncertainty the fits give it) is
given at 30 cm, inside the runs, and at 60 cm, outside them, where the fit warns that it
extrapolates. With --plot FILE, where matplotlib is installed, saves the build-up factors of the
runs and their fits against the water thickness as a PNG.

The coupled-photon build-up factor is the Monte Carlo secondary-photon dose over the module's own
secondary-photon estimate, which makes photons at the source energy only: at 2 MeV, where the
neutrons are captured in the water after slowing down, it is in the thousands (see the guide's
Validation page).

Needs the ``openmc`` extra (Python 3.12 or newer) and neutron data with photon production for
H1, O16, Fe54 and Fe56 (the official ENDF/B-VIII.0 library of OpenMC has them): the library
named by ``OPENMC_CROSS_SECTIONS`` or ``--cross-sections``; without one the script says so and
stops.

    python3 examples/openmc_coupled.py [--particles 2000] [--cross-sections FILE] [--workdir DIR] [--plot FILE]
"""
import argparse
import math
import os
import pathlib
import tempfile
import warnings
from typing import Any, Dict, List, Tuple

import openmc.data

import tessaro
import tessaro.openmc as tom

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_LIBRARY = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
STEEL = tessaro.Material({"Fe54": 5.845, "Fe56": 91.754}, 7.874, fraction="atom")
WATER = tessaro.Material({"H1": 2, "O16": 1}, 1.0, fraction="atom")
STEEL_CM = 10.0
WATER_CM = (10.0, 25.0, 40.0)
DESIGN_CM = (30.0, 60.0)
ENERGIES_EV = (14.1e6, 2e6)
GEOMETRY: tessaro.Geometry = "AP"
NEUTRON, PHOTON = f"dose-{GEOMETRY}-neutron", f"dose-{GEOMETRY}-coupled-photon"
NEEDED = ("H1", "O16", "Fe54", "Fe56")


def shield(water_cm: float) -> List[tessaro.Layer]:
    return [tessaro.Layer(STEEL_CM, STEEL), tessaro.Layer(water_cm, WATER)]


def missing_data(library: pathlib.Path) -> List[str]:
    """The nuclides (neutron data) and elements (photon data) the library lacks."""
    if not library.is_file():
        return [f"the library itself ({library})"]
    entries = openmc.data.DataLibrary.from_xml(str(library)).libraries
    have = {(e["type"], m) for e in entries for m in e["materials"]}
    return ([n for n in NEEDED if ("neutron", n) not in have]
            + [e for e in ("H", "O", "Fe") if ("photon", e) not in have])


def run_point(source: tessaro.Source, water_cm: float, args: argparse.Namespace,
              folder: pathlib.Path) -> tessaro.BuildupResult:
    """One coupled run with planned windows for both particles: its build-up result."""
    layers = shield(water_cm)
    plans = {
        "neutron": tessaro.build_weight_windows_maybe(
            layers, source, tessaro.Quantity.dose(GEOMETRY), "neutron"),
        "photon": tessaro.build_weight_windows_maybe(
            layers, source, tessaro.Quantity.secondary_photon_dose(GEOMETRY), "photon"),
    }
    model = tom.model(layers, source, geometries=[GEOMETRY], particles=max(1, args.particles // 10),
                      batches=10, cross_sections=args.cross_sections, directory=folder,
                      weight_windows=tom.weight_windows(plans), seed=args.seed)
    windows = ", ".join(p for p, plan in plans.items() if plan is not None) or "none"
    result = tom.buildup_result(tom.run(model, folder), layers, source)
    print(f"{water_cm:6g} {windows:>16} "
          + "  ".join(f"{result.buildup[k]:9.4g} ± {100 * result.mc_std_dev[k] / result.mc[k]:4.1f} %"
                      for k in (NEUTRON, PHOTON))
          + f"  {result.mc[f'dose-{GEOMETRY}-total']:.3e}")
    return result


def design_dose(fit_n: tom.PointsFit, fit_p: tom.PointsFit, source: tessaro.Source,
                water_cm: float) -> None:
    """The total dose behind ``water_cm`` of water: each kernel times its fitted build-up, with the
    uncertainty the fits give it."""
    layers = shield(water_cm)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        b_n = fit_n.interpolate(water_cm=water_cm)
        b_p = fit_p.interpolate(water_cm=water_cm)
    neutron = tessaro.calculate_dose(layers, source, GEOMETRY, buildup=b_n).dose
    assert neutron is not None, "calculate_dose always gives a dose"
    kernel = tessaro.calculate_secondary_photon_dose(layers, source, GEOMETRY)
    photon = kernel.secondary_photon_dose * b_p.value
    sigma = math.hypot(neutron * b_n.sigma / b_n.value, photon * b_p.sigma / b_p.value)
    print(f"  design, {water_cm:g} cm of water: neutron {neutron:.3e} Sv (B {b_n.value:.3g}) + "
          f"secondary photons {photon:.3e} Sv (B {b_p.value:.4g}) = {neutron + photon:.3e} Sv "
          f"+- {sigma / (neutron + photon):.0%} per source neutron")
    for warning in dict.fromkeys(str(w.message) for w in caught):
        print(f"    warning: {warning}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=2000, help="histories per run")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cross-sections", type=pathlib.Path,
                        default=pathlib.Path(os.environ.get("OPENMC_CROSS_SECTIONS",
                                                            DEFAULT_LIBRARY)))
    parser.add_argument("--workdir", type=pathlib.Path, default=None,
                        help="folder to keep the runs and the points file in (default: a "
                             "temporary one, removed at the end)")
    parser.add_argument("--plot", metavar="FILE",
                        help="save a PNG of the build-up factors and their fits to FILE")
    args = parser.parse_args()
    missing = missing_data(args.cross_sections)
    if missing:
        print(f"Not run: the cross-section library {args.cross_sections} lacks "
              f"{', '.join(missing)}. Set OPENMC_CROSS_SECTIONS or pass --cross-sections to a "
              "library with neutron data (and its photon production) for H1, O16, Fe54 and Fe56 "
              "and photon data for H, O and Fe, such as the official ENDF/B-VIII.0 library of OpenMC.")
        return
    if args.workdir is None:
        with tempfile.TemporaryDirectory(prefix="openmc-coupled-") as scratch:
            campaign(args, pathlib.Path(scratch))
    else:
        args.workdir.mkdir(parents=True, exist_ok=True)
        campaign(args, args.workdir)
        print(f"points file: {args.workdir / 'coupled_points.json'}")


def campaign(args: argparse.Namespace, workdir: pathlib.Path) -> None:
    points = workdir / "coupled_points.json"
    points.unlink(missing_ok=True)
    fits: Dict[float, Tuple[tom.PointsFit, tom.PointsFit]] = {}
    print(f"{STEEL_CM:g} cm steel + water, coupled OpenMC runs of {args.particles} histories, "
          f"{GEOMETRY} dose")
    for energy in ENERGIES_EV:
        source = tessaro.Source("neutron", energy)
        print(f"\n{energy / 1e6:g} MeV neutrons")
        print(f"{'water':>6} {'windows':>16} {'B neutron':>17}  {'B coupled photon':>17}  "
              "total dose (Sv)")
        for water_cm in WATER_CM:
            result = run_point(source, water_cm, args, workdir / f"{energy:g}eV-{water_cm:g}cm")
            tom.add_point(points, {"water_cm": water_cm, "energy_ev": energy}, result)
        where = {"energy_ev": energy}
        fit_n = tom.fit(points, where=where, quantities=[NEUTRON])
        fit_p = tom.fit(points, where=where, quantities=[PHOTON])
        for water_cm in DESIGN_CM:
            design_dose(fit_n, fit_p, source, water_cm)
        fits[energy] = (fit_n, fit_p)
    if args.plot is not None:
        plot(args.plot, tom.load_points(points), fits)


def plot(path: str, runs: List[Tuple[Dict[str, Any], tessaro.BuildupResult]],
         fits: Dict[float, Tuple[tom.PointsFit, tom.PointsFit]]) -> None:
    """Per particle, the build-up factors of the runs (with their Monte Carlo errors) and the fitted
    curves against the water thickness, dashed where the fit extrapolates."""
    try:
        from matplotlib.figure import Figure
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    fig = Figure(figsize=(11, 4.6), layout="constrained")
    panels = dict(zip((NEUTRON, PHOTON), fig.subplots(1, 2)))
    inside = [WATER_CM[0] + (WATER_CM[-1] - WATER_CM[0]) * k / 40 for k in range(41)]
    outside = [WATER_CM[-1] + (DESIGN_CM[-1] - WATER_CM[-1]) * k / 20 for k in range(21)]
    for (energy, pair), colour in zip(fits.items(), ("#33628a", "#c05a2a")):
        mine = sorted(((p["water_cm"], r) for p, r in runs if p["energy_ev"] == energy), key=lambda x: x[0])
        for (quantity, ax), fitted in zip(panels.items(), pair):
            label = f"{energy / 1e6:g} MeV"
            ax.errorbar([t for t, _ in mine], [r.buildup[quantity] for _, r in mine],
                        yerr=[r.mc_std_dev[quantity] / r.pk[quantity] for _, r in mine], fmt="o", color=colour,
                        label=f"{label}: OpenMC runs")
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # the extrapolation warning, printed with the design doses
                for span, style in ((inside, "-"), (outside, "--")):
                    ax.plot(span, [fitted.interpolate(water_cm=t).value for t in span], style, color=colour,
                            label=f"{label}: fit" if style == "-" else f"{label}: fit, extrapolated")
    for quantity, ax in panels.items():
        ax.set_yscale("log")
        ax.set_xlabel(f"water thickness behind {STEEL_CM:g} cm of steel (cm)")
        ax.set_ylabel("build-up factor B")
        ax.set_title(quantity)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize="small")
    fig.savefig(path, dpi=110)
    print(f"\nPlot saved to {path}")


if __name__ == "__main__":
    main()
