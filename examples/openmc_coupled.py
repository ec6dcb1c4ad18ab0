"""Coupled neutron and secondary-photon dose behind steel and water, from OpenMC and fitted.

A point source of 14.1 MeV and then of 2 MeV neutrons sits inside 10 cm of steel (iron: Fe54 and
Fe56, the nuclides the data holds) followed by water of 10, 25 and 40 cm. Each shield is one
coupled OpenMC run (neutrons and the photons they produce) with the weight windows the module
plans for both particles: the neutron windows from the neutron dose, the photon windows from the
secondary-photon dose (none where the planner's skip-gate finds they would not pay). Each run's
build-up result (AP dose) goes into one points file; per energy the neutron and the coupled-photon
build-up factors are fitted against the water thickness, and the design total dose (neutron plus
secondary photons, point kernel times fitted build-up) is given at 30 cm, inside the runs, and at
60 cm, outside them, where the fit warns that it extrapolates.

The coupled-photon build-up factor is the Monte Carlo secondary-photon dose over the module's own
secondary-photon estimate, which makes photons at the source energy only: at 2 MeV, where the
neutrons are captured in the water after slowing down, it is in the thousands (see the guide's
Validation page).

Needs the ``openmc`` extra (Python 3.12 or newer) and neutron data with photon production for
H1, O16, Fe54 and Fe56: the library named by ``OPENMC_CROSS_SECTIONS``, else
``../shared/openmc_data/cross_sections.xml`` beside the project; without it the script says so
and stops.

    python3 examples/openmc_coupled.py [--particles 2000] [--cross-sections FILE] [--workdir DIR]
"""
import argparse
import os
import pathlib
import tempfile
import warnings
from typing import List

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


def design_dose(fit_n: tessaro.BuildupFit, fit_p: tessaro.BuildupFit, source: tessaro.Source,
                water_cm: float) -> None:
    """The total dose behind ``water_cm`` of water: each kernel times its fitted build-up."""
    layers = shield(water_cm)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        b_n = fit_n.interpolate(water_cm=water_cm)
        b_p = fit_p.interpolate(water_cm=water_cm)
    neutron = tessaro.calculate_dose(layers, source, GEOMETRY, buildup=b_n).dose
    assert neutron is not None, "calculate_dose always gives a dose"
    kernel = tessaro.calculate_secondary_photon_dose(layers, source, GEOMETRY)
    photon = kernel.secondary_photon_dose * b_p.value
    print(f"  design, {water_cm:g} cm of water: neutron {neutron:.3e} Sv (B {b_n.value:.3g}) + "
          f"secondary photons {photon:.3e} Sv (B {b_p.value:.4g}) = {neutron + photon:.3e} Sv "
          "per source neutron")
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
    args = parser.parse_args()
    missing = missing_data(args.cross_sections)
    if missing:
        print(f"Not run: the cross-section library {args.cross_sections} lacks "
              f"{', '.join(missing)}. Set OPENMC_CROSS_SECTIONS or pass --cross-sections to a "
              "library with neutron data (and its photon production) for H1, O16, Fe54 and Fe56 "
              "and photon data for H, O and Fe, such as ../shared/openmc_data.")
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


if __name__ == "__main__":
    main()
