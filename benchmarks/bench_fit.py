"""Construction time of BuildupFit.

Cases:
  1-D: 20 thicknesses, 8 quantities (neutron and coupled-photon dose in four geometries: four
       Shin-Ishii and four saturating-power fits), target < 50 ms;
  3-D: 200 points on three axes, the same 8 quantities (eight thin-plate splines), target < 200 ms.

Run: PYTHONPATH=build/<dir> python3 benchmarks/bench_fit.py [--repeat N]
Prints the median and best of N constructions per case and whether the median meets the target.
"""

import argparse
import math
import random
import statistics
import sys
import time

from tessaro_core import BuildupFit, BuildupResult

GEOMETRIES = ("AP", "PA", "RLAT", "LLAT")


def neutron(t):
    return 0.7 * math.exp(0.1 * t) + 0.3 * math.exp(-0.3 * t)


def coupled(t):
    return 0.2 * t**1.3 * (1.0 - math.exp(-0.5 * t))


def make_result(values, rng):
    """A BuildupResult with 1 % noise on every value and a 1 % uncertainty."""
    r = BuildupResult()
    buildup = {k: v * (1.0 + 0.01 * rng.gauss(0.0, 1.0)) for k, v in values.items()}
    r.buildup = buildup
    r.pk = {k: 1.0 for k in buildup}
    r.mc_std_dev = {k: 0.01 * v for k, v in buildup.items()}
    return r


def one_axis_case(rng):
    points, results = [], []
    for i in range(20):
        t = 0.5 + 0.5 * i
        values = {}
        for g in GEOMETRIES:
            values[f"dose-{g}-neutron"] = neutron(t)
            values[f"dose-{g}-coupled-photon"] = coupled(t)
        points.append({"t": t})
        results.append(make_result(values, rng))
    return points, results


def three_axis_case(rng):
    points, results = [], []
    for _ in range(200):
        p = {"t_water": rng.uniform(1.0, 30.0), "t_steel": rng.uniform(0.5, 10.0), "t_lead": rng.uniform(0.0, 5.0)}
        tau = 0.05 * p["t_water"] + 0.2 * p["t_steel"] + 0.3 * p["t_lead"]
        values = {}
        for g in GEOMETRIES:
            values[f"dose-{g}-neutron"] = neutron(tau)
            values[f"dose-{g}-coupled-photon"] = coupled(tau) + 0.01
        points.append(p)
        results.append(make_result(values, rng))
    return points, results


def time_construction(points, results, repeat):
    BuildupFit(points, results)  # warm-up: class creation, caches
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        BuildupFit(points, results)
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=20)
    args = parser.parse_args()

    rng = random.Random(20240601)
    cases = [
        ("1-D, 20 points, 8 quantities", one_axis_case(rng), 0.050),
        ("3-D, 200 points, 8 quantities", three_axis_case(rng), 0.200),
    ]
    all_met = True
    for name, (points, results), target in cases:
        median, best = time_construction(points, results, args.repeat)
        met = median < target
        all_met &= met
        print(f"{name:32s} median {median * 1e3:8.2f} ms  best {best * 1e3:8.2f} ms  "
              f"target < {target * 1e3:.0f} ms  {'ok' if met else 'MISSED'}")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
