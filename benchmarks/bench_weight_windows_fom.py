"""Figure of merit of OpenMC's surface dose tally, analog and with the planned weight windows.

Two deep-penetration problems, each run twice by OpenMC through ``tessaro.openmc``: analog, and
with the weight windows ``tessaro.openmc.weight_windows(build_weight_windows_maybe(...))`` planned
on the dose quantity of the same shield:

- photons of 1.25 MeV from the centre of a 20 cm lead sphere (13.3 mean free paths);
- neutrons of 2 MeV from the centre of a 60 cm water sphere (H1 and O16: the nuclides the shipped
  library holds neutron data for).

For each run the script prints the surface dose tally (AP, Sv per source particle), its relative
error, the transport time and OpenMC's figure of merit FOM = 1 / (relative error² × time); then the
ratio of the two FOMs (the target is at least 10). Needs the ``openmc`` extra (Python 3.12+):

    python3 benchmarks/bench_weight_windows_fom.py [--case photon|neutron|both] [--scale 1.0]

``--scale`` multiplies the number of histories of every run.
"""
import argparse
import pathlib
import tempfile

import openmc

import tessaro
import tessaro.openmc as tom

ROOT = pathlib.Path(__file__).resolve().parents[1]
LIBRARY = ROOT / "tests" / "openmc_data" / "cross_sections.xml"
GEOMETRY = "AP"
# name: (layers, source, analog histories, weight-window histories), batches of 10
CASES = {
    "photon": ([tessaro.Layer(20.0, tessaro.Material({"Pb": 1.0}, 11.35))],
               tessaro.Source("photon", 1.25e6), 2_000_000, 20_000),
    "neutron": ([tessaro.Layer(60.0, tessaro.Material({"H1": 2, "O16": 1}, 1.0, "atom"))],
                tessaro.Source("neutron", 2e6), 1_200_000, 60_000),
}
BATCHES = 10


def run(layers, source, histories, workdir, windows=None):
    """(dose, relative error, transport seconds, FOM) of one run."""
    model = tom.model(layers, source, geometries=[GEOMETRY], particles=max(1, histories // BATCHES),
                      batches=BATCHES, cross_sections=LIBRARY, directory=workdir,
                      weight_windows=windows, seed=1)
    statepoint = tom.run(model, workdir)
    with openmc.StatePoint(statepoint) as sp:
        seconds = sp.runtime["transport"]
        dose, std = tom.surface_tallies(sp)[f"dose-{GEOMETRY}-{source.particle}"]
    relative = std / dose if dose > 0 else float("inf")
    fom = 1.0 / (relative * relative * seconds) if dose > 0 else 0.0
    return dose, relative, seconds, fom


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", choices=["photon", "neutron", "both"], default="both")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    names = list(CASES) if args.case == "both" else [args.case]
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="bench-ww-fom-"))
    for name in names:
        layers, source, analog_histories, ww_histories = CASES[name]
        quantity = tessaro.Quantity.dose(GEOMETRY)
        plan = tessaro.build_weight_windows_maybe(layers, source, quantity, source.particle)
        pk = tessaro.calculate_dose(layers, source, GEOMETRY)
        print(f"{name}: {source!r} through {layers[0].thickness:g} cm, tau {pk.optical_thickness:.2f}, "
              f"{plan!r}")
        windows = tom.weight_windows(plan, source.particle)
        rows = [("analog", run(layers, source, int(analog_histories * args.scale),
                               workdir / f"{name}-analog")),
                ("weight windows", run(layers, source, int(ww_histories * args.scale),
                                       workdir / f"{name}-ww", windows))]
        for label, (dose, relative, seconds, fom) in rows:
            print(f"  {label:15} dose {dose:.4e} Sv  rel. error {relative:.4f}  "
                  f"time {seconds:7.2f} s  FOM {fom:10.4g}")
        ratio = rows[1][1][3] / rows[0][1][3] if rows[0][1][3] > 0 else float("inf")
        print(f"  FOM ratio (weight windows / analog): {ratio:.1f}")


if __name__ == "__main__":
    main()
