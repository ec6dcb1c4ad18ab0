"""Build-up factors of lead at 1.25 MeV from OpenMC, fitted and checked at an unseen thickness.

Runs OpenMC (photon transport, ICRP 116 AP dose at the outer surface) for a 1.25 MeV point source
inside lead spheres of four thicknesses, keeps each run's build-up result with its thickness in a
points file, fits the build-up factor against thickness, predicts it at a thickness no run has
seen, runs OpenMC there and prints the prediction against the Monte Carlo value.

Needs the ``openmc`` extra (Python 3.12 or newer); the cross sections default to the small
library shipped with the tests:

    python3 examples/openmc_buildup.py [--particles 20000] [--workdir DIR]
"""
import argparse
import pathlib
import tempfile

import tessaro
import tessaro.openmc as tom

ROOT = pathlib.Path(__file__).resolve().parents[1]
LEAD = tessaro.Material({"Pb": 1.0}, 11.35)
SOURCE = tessaro.Source("photon", 1.25e6)
GEOMETRY: tessaro.Geometry = "AP"
FITTED_CM = (1.0, 2.0, 4.0, 8.0)
UNSEEN_CM = 6.0
QUANTITIES = ("flux-photon", f"dose-{GEOMETRY}-photon")
POINTS_FILE = "lead_points.json"


def run_point(thickness_cm: float, args: argparse.Namespace, workdir: pathlib.Path) -> tessaro.BuildupResult:
    """OpenMC on a lead sphere of the given thickness: its BuildupResult."""
    layers = [tessaro.Layer(thickness_cm, LEAD)]
    folder = workdir / f"lead-{thickness_cm:g}cm"
    model = tom.model(layers, SOURCE, geometries=[GEOMETRY], particles=args.particles,
                      batches=args.batches, cross_sections=args.cross_sections,
                      directory=folder, seed=args.seed)
    return tom.buildup_result(tom.run(model, folder), layers, SOURCE)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=20000, help="particles per batch")
    parser.add_argument("--batches", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cross-sections", type=pathlib.Path,
                        default=ROOT / "tests" / "openmc_data" / "cross_sections.xml")
    parser.add_argument("--workdir", type=pathlib.Path, default=None,
                        help="folder to keep the runs and the points file in (default: a temporary "
                             "one, removed at the end)")
    args = parser.parse_args()
    if args.workdir is None:
        with tempfile.TemporaryDirectory(prefix="openmc-buildup-") as scratch:
            compare(args, pathlib.Path(scratch))
    else:
        args.workdir.mkdir(parents=True, exist_ok=True)
        compare(args, args.workdir)
        print(f"points file: {args.workdir / POINTS_FILE}")


def compare(args: argparse.Namespace, workdir: pathlib.Path) -> None:
    """Runs the fitted thicknesses into a points file in ``workdir``, fits, and checks the unseen one."""
    points = workdir / POINTS_FILE
    points.unlink(missing_ok=True)

    print(f"1.25 MeV photons in lead, {args.particles} x {args.batches} histories per run")
    print(f"{'t (cm)':>7} {'tau':>7} {'B flux':>8} {'B dose AP':>10}")
    for thickness in FITTED_CM:
        result = run_point(thickness, args, workdir)
        tom.add_point(points, {"t": thickness, "energy_ev": 1.25e6, "material": "Pb"}, result)
        print(f"{thickness:7g} {result.optical_thickness:7.3f} "
              f"{result.buildup[QUANTITIES[0]]:8.4f} {result.buildup[QUANTITIES[1]]:10.4f}")
    fit = tom.fit(points)
    print(fit)

    check = run_point(UNSEEN_CM, args, workdir)
    print(f"unseen thickness {UNSEEN_CM:g} cm (tau {check.optical_thickness:.3f}):")
    for quantity in QUANTITIES:
        predicted = fit.interpolate(quantity=quantity, t=UNSEEN_CM).value
        mc, sigma = check.buildup[quantity], check.mc_std_dev[quantity] / check.pk[quantity]
        print(f"  {quantity:16} fit {predicted:.4f}  Monte Carlo {mc:.4f} +- {sigma:.4f}  "
              f"difference {100.0 * (predicted / mc - 1.0):+.2f} %")


if __name__ == "__main__":
    main()
