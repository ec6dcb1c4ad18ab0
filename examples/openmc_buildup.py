"""Build-up factors of lead at 1.25 MeV from OpenMC, fitted and checked at an unseen thickness.

Runs OpenMC (photon transport, ICRP 116 AP dose at the outer surface) for a 1.25 MeV point source
inside lead spheres of four thicknesses as a campaign, which keeps each run's build-up result with
its thickness in a points file, fits the build-up factor against thickness, predicts it at a
thickness no run has seen, runs OpenMC there and prints the prediction against the Monte Carlo
value. With --plot FILE, where matplotlib is installed, saves the build-up factors of the runs, the
fitted curves and the check at the unseen thickness as a PNG.

Needs the ``openmc`` extra (Python 3.12 or newer); the cross sections default to the small
library shipped with the tests. ``--workers N`` runs the campaign on a Dask cluster of N worker
processes on this machine (the ``dask`` extra), one OpenMC thread each; with ``--workdir`` a
rerun skips the runs already in the points file:

    python3 examples/openmc_buildup.py [--particles 20000] [--workers 2] [--workdir DIR] [--plot FILE]
"""
from __future__ import annotations

import argparse
import importlib
import pathlib
import tempfile
from typing import Any, Dict, List, Tuple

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
CHECK_FILE = "lead_check.json"


def lead_sphere(point: Dict[str, Any]) -> Tuple[List[tessaro.Layer], tessaro.Source]:
    """The shield of a design point: a lead sphere ``point["t"]`` cm thick around the source."""
    return [tessaro.Layer(point["t"], LEAD)], SOURCE


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=20000, help="particles per batch")
    parser.add_argument("--batches", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cross-sections", type=pathlib.Path,
                        default=ROOT / "tests" / "openmc_data" / "cross_sections.xml")
    parser.add_argument("--workers", type=int, default=0,
                        help="run on a Dask cluster of this many local worker processes "
                             "(default: the runs one after the other in this process)")
    parser.add_argument("--workdir", type=pathlib.Path, default=None,
                        help="folder to keep the runs and the points file in (default: a temporary "
                             "one, removed at the end)")
    parser.add_argument("--plot", metavar="FILE",
                        help="save a PNG of the build-up factors, their fits and the check to FILE")
    args = parser.parse_args()
    if args.workers < 0:
        parser.error("--workers must be 0 or more")
    if args.workdir is None:
        with tempfile.TemporaryDirectory(prefix="openmc-buildup-") as scratch:
            on_workers(args, pathlib.Path(scratch))
    else:
        args.workdir.mkdir(parents=True, exist_ok=True)
        on_workers(args, args.workdir)
        print(f"points file: {args.workdir / POINTS_FILE}")


def on_workers(args: argparse.Namespace, workdir: pathlib.Path) -> None:
    """Runs :func:`compare` serially, or on a local Dask cluster of ``args.workers`` processes."""
    if args.workers == 0:
        compare(args, workdir, None)
        return
    try:
        distributed = importlib.import_module("distributed")
    except ImportError:
        raise SystemExit("--workers needs Dask: pip install 'tessaro_core[dask]'") from None
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        compare(args, workdir, client)


def compare(args: argparse.Namespace, workdir: pathlib.Path, executor: Any) -> None:
    """Runs the fitted thicknesses into a points file in ``workdir``, fits, and checks the unseen one."""
    options: Dict[str, Any] = dict(particles=args.particles, batches=args.batches,
                                   geometries=[GEOMETRY], cross_sections=args.cross_sections,
                                   seed=args.seed, threads=1 if executor is not None else None)
    points = workdir / POINTS_FILE
    design = [{"t": t, "energy_ev": 1.25e6, "material": "Pb"} for t in FITTED_CM]

    print(f"1.25 MeV photons in lead, {args.particles} x {args.batches} histories per run")
    summary = tom.campaign(design, lead_sphere, points, executor, **options)
    print(summary)
    for failure in summary.failures:
        print(f"  t = {failure.point['t']:g} cm failed: {failure.error}")
    print(f"{'t (cm)':>7} {'tau':>7} {'B flux':>8} {'B dose AP':>10}")
    for point, result in sorted(tom.load_points(points), key=lambda pair: pair[0]["t"]):
        print(f"{point['t']:7g} {result.optical_thickness:7.3f} "
              f"{result.buildup[QUANTITIES[0]]:8.4f} {result.buildup[QUANTITIES[1]]:10.4f}")
    fit = tom.fit(points)
    print(fit)

    tom.campaign([{"t": UNSEEN_CM}], lead_sphere, workdir / CHECK_FILE, executor, **options)
    ((_, check),) = tom.load_points(workdir / CHECK_FILE)
    print(f"unseen thickness {UNSEEN_CM:g} cm (tau {check.optical_thickness:.3f}):")
    for quantity in QUANTITIES:
        predicted = fit.interpolate(quantity=quantity, t=UNSEEN_CM)
        mc, sigma = check.buildup[quantity], check.mc_std_dev[quantity] / check.pk[quantity]
        print(f"  {quantity:16} fit {predicted.value:.4f} +- {predicted.sigma:.4f}  Monte Carlo "
              f"{mc:.4f} +- {sigma:.4f}  difference {100.0 * (predicted.value / mc - 1.0):+.2f} %")
    if args.plot is not None:
        plot(args.plot, tom.load_points(points), fit, check)


def plot(path: str, runs: List[Tuple[Dict[str, Any], tessaro.BuildupResult]], fit: tom.PointsFit,
         check: tessaro.BuildupResult) -> None:
    """The build-up factors of the runs with their Monte Carlo errors, the fitted curves, and the run at
    the unseen thickness beside the fit's prediction."""
    try:
        from matplotlib.figure import Figure
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    fig = Figure(figsize=(8, 5), layout="constrained")
    ax = fig.subplots()
    runs = sorted(runs, key=lambda pair: pair[0]["t"])
    dense = [FITTED_CM[0] + (FITTED_CM[-1] - FITTED_CM[0]) * k / 60 for k in range(61)]
    for quantity, colour in zip(QUANTITIES, ("#33628a", "#c05a2a")):
        ax.errorbar([p["t"] for p, _ in runs], [r.buildup[quantity] for _, r in runs],
                    yerr=[r.mc_std_dev[quantity] / r.pk[quantity] for _, r in runs], fmt="o", color=colour,
                    label=f"{quantity}: OpenMC runs")
        ax.plot(dense, [fit.interpolate(quantity=quantity, t=t).value for t in dense], color=colour,
                label=f"{quantity}: fit")
        ax.errorbar([UNSEEN_CM], [check.buildup[quantity]], yerr=[check.mc_std_dev[quantity] / check.pk[quantity]],
                    fmt="s", mfc="white", color=colour, label=f"{quantity}: OpenMC at the unseen {UNSEEN_CM:g} cm")
    ax.set_xlabel("lead thickness (cm)")
    ax.set_ylabel("build-up factor B")
    ax.set_title("1.25 MeV photons in lead: build-up factors from OpenMC and their fit")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small")
    fig.savefig(path, dpi=110)
    print(f"Plot saved to {path}")


if __name__ == "__main__":
    main()
