"""Dose-versus-thickness sweep through tessaro.sweep against the same points through calculate_dose in
a Python loop, and the speed-up of sweeps on a two-worker Dask cluster over a one-worker one.

The shield is lead, iron and water around a 1.25 MeV photon point source, AP dose at the outer surface;
the grid takes 40 lead x 50 iron x 50 water thicknesses, 100,000 points. The loop is given every
advantage: the Layer objects of every thickness are built before the clock starts, so it times only
the calculate_dose calls and the loop itself. Both give the same numbers, checked bit for bit. The best
and the median run of each side are shown: on a machine shared with other work a run of a few
milliseconds is often stretched by a few of the scheduler's time slices, which the best run escapes.

The Dask figures run each sweep on a LocalCluster of one, then two, worker processes (one thread each)
in chunks of an eighth of the points, best of --repeats after a warm-up run: the 100,000-point dose sweep
above, and a secondary-photon dose sweep (14.1 MeV neutrons through polyethylene and steel, 200 x 200
thicknesses) whose 40,000 points cost far more. On a machine shared with other work the Dask figures are noisy.

Run with the package and the modules on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME:python python3 benchmarks/bench_sweep.py
"""
import argparse
import time

import numpy as np

import tessaro as t
from tessaro import sweep

TARGET_RATIO = 20.0

LEAD = t.Material({"Pb": 1.0}, 11.35)
IRON = t.Material({"Fe": 1.0}, 7.874)
WATER = t.Material({"H2O": 1.0}, 1.0)
SHIELD = [t.Layer(5.0, LEAD), t.Layer(10.0, IRON), t.Layer(20.0, WATER)]
SOURCE = t.Source("photon", 1.25e6)
THICKNESS = {0: np.linspace(0.5, 10.0, 40), 1: np.linspace(1.0, 20.0, 50), 2: np.linspace(1.0, 50.0, 50)}

NEUTRON_SHIELD = [t.Layer(10.0, t.Material({"H": 2.0, "C": 1.0}, 0.95, fraction="atom")), t.Layer(3.0, IRON)]
NEUTRON_SOURCE = t.Source("neutron", 14.1e6)
NEUTRON_THICKNESS = {0: np.linspace(1.0, 50.0, 200), 1: np.linspace(1.0, 20.0, 200)}


def run_times(fn, repeats):
    """Seconds of each of `repeats` runs, sorted."""
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return sorted(times)


def best_time(fn, repeats):
    return run_times(fn, repeats)[0]


def dose_sweep(**kwargs):
    return sweep.dose(SHIELD, SOURCE, "AP", thickness=THICKNESS, **kwargs)


def secondary_sweep(**kwargs):
    return sweep.secondary_photon_dose(NEUTRON_SHIELD, NEUTRON_SOURCE, "AP", thickness=NEUTRON_THICKNESS, **kwargs)


def dose_loop():
    """The doses of the same grid, point by point, in the sweep's order."""
    layers = [[t.Layer(float(x), SHIELD[i].material) for x in THICKNESS[i]] for i in range(3)]
    out = []
    append = out.append
    calculate_dose = t.calculate_dose

    def run():
        out.clear()
        for a in layers[0]:
            for b in layers[1]:
                for c in layers[2]:
                    append(calculate_dose([a, b, c], SOURCE, "AP").dose)
    return run, out


def dask_times(repeats):
    """{sweep name: (seconds on one worker, seconds on two workers)}."""
    import logging

    from distributed import Client, LocalCluster

    sweeps = {"dose, 100,000 points": (dose_sweep, 100_000), "secondary photon dose, 40,000 points": (secondary_sweep, 40_000)}
    times = {name: [] for name in sweeps}
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            for name, (run, points) in sweeps.items():
                run(executor=client, chunk_size=points // 8)  # warm-up: imports and tables on the workers
                times[name].append(best_time(lambda: run(executor=client, chunk_size=points // 8), repeats))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per case (the best counts)")
    parser.add_argument("--no-dask", action="store_true", help="skip the Dask figures")
    args = parser.parse_args()

    result = dose_sweep()
    run_loop, loop_doses = dose_loop()
    run_loop()
    if np.asarray(loop_doses).tobytes() != result.values.ravel().tobytes():
        raise SystemExit("the sweep and the loop disagree")
    points = result.values.size
    sweeps = run_times(dose_sweep, 4 * args.repeats)  # cheap: more runs to see its spread
    loops = run_times(run_loop, args.repeats)
    swept, looped = sweeps[0], loops[0]
    ratio = looped / swept
    print(f"dose versus thickness, {points:,} points (3 layers, 1.25 MeV photons, AP); best and median run")
    for name, times in (("tessaro.sweep.dose", sweeps), ("calculate_dose in a loop", loops)):
        best, median = times[0], times[len(times) // 2]
        print(f"  {name:<26} {best * 1e3:8.1f} ms {median * 1e3:8.1f} ms  {points / best:14,.0f} points/s")
    print(f"  ratio of the best runs {ratio:.1f}x (of the medians {loops[len(loops) // 2] / sweeps[len(sweeps) // 2]:.1f}x); "
          f"target at least {TARGET_RATIO:.0f}x -> {'met' if ratio >= TARGET_RATIO else 'NOT met'}")

    if not args.no_dask:
        print("Dask LocalCluster, chunks of an eighth of the points (serial for comparison):")
        serial = {"dose, 100,000 points": swept,
                  "secondary photon dose, 40,000 points": best_time(secondary_sweep, args.repeats)}
        for name, (one, two) in dask_times(args.repeats).items():
            print(f"  {name:<38} serial {serial[name] * 1e3:8.1f} ms  1 worker {one * 1e3:8.1f} ms  "
                  f"2 workers {two * 1e3:8.1f} ms  speed-up {one / two:.2f}x")
    return 0 if ratio >= TARGET_RATIO else 1


if __name__ == "__main__":
    raise SystemExit(main())
