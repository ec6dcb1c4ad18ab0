"""How often the uncertainty of a points fit covers the truth.

Series of build-up points are drawn from a known factor, each with a relative Monte Carlo error, and
fitted with ``tessaro.openmc.PointsFit`` (what ``tessaro.openmc.fit`` returns); each fit is asked for
the factor midway between its points, and the error of the prediction is divided by its ``sigma``.
An uncertainty that describes the error leaves about 68 % of these ratios within 1 and 95 % within 2.

- one axis: B(t) = 1 + 0.35 t + 0.01 t² (of no fitted form) at 3 to 8 thicknesses from 2 to 10 cm;
- two axes: B(t, e) = 1 + 0.3 t + 0.05 t e on square grids of 3 × 3 to 12 × 12 points.

Forty series per case (fifteen with two axes), seeds 0 upwards: the run is repeatable. Prints the
table and writes it to ``--out`` (default ``benchmarks/results/fit-uncertainty.md``). Needs the
``openmc`` extra (Python 3.12+), as ``tessaro.openmc`` does; no OpenMC run is made. About a minute.

    nice python3 benchmarks/bench_fit_uncertainty.py [--out FILE]
"""
import argparse
import math
import pathlib
import random
from typing import Callable, Dict, List, Sequence, Tuple

import tessaro
from tessaro.openmc import PointsFit

ROOT = pathlib.Path(__file__).resolve().parents[1]
KEY = "dose-AP-photon"


def one_axis(t: float) -> float:
    return 1.0 + 0.35 * t + 0.01 * t * t


def two_axes(t: float, e: float) -> float:
    return 1.0 + 0.3 * t + 0.05 * t * e


def series(coordinates: Sequence[Dict[str, float]], truth: Callable[..., float], rel: float,
           rng: random.Random) -> PointsFit:
    results = []
    for point in coordinates:
        exact = truth(**point)
        drawn = exact * (1.0 + rel * rng.gauss(0.0, 1.0))
        results.append(tessaro.buildup_result(mc={KEY: drawn}, mc_std_dev={KEY: rel * exact},
                                              pk={KEY: 1.0}))
    return PointsFit(coordinates, results)


def ratios_1d(n: int, rel: float, seed: int) -> List[float]:
    grid = [2.0 + 8.0 * i / (n - 1) for i in range(n)]
    fit = series([{"t": t} for t in grid], one_axis, rel, random.Random(seed))
    ratios = []
    for a, b in zip(grid, grid[1:]):
        r = fit.interpolate(t=0.5 * (a + b))
        ratios.append((r.value - one_axis(0.5 * (a + b))) / r.sigma)
    return ratios


def ratios_2d(n: int, rel: float, seed: int) -> List[float]:
    grid = [1.0 + 9.0 * i / (n - 1) for i in range(n)]
    fit = series([{"t": t, "e": e} for t in grid for e in grid], two_axes, rel,
                 random.Random(seed))
    ratios = []
    for t0, t1 in zip(grid, grid[1:]):
        for e0, e1 in zip(grid, grid[1:]):
            t, e = 0.5 * (t0 + t1), 0.5 * (e0 + e1)
            r = fit.interpolate(t=t, e=e)
            ratios.append((r.value - two_axes(t, e)) / r.sigma)
    return ratios


CASES: List[Tuple[str, Callable[[int, float, int], List[float]], int, float, int]] = [
    ("one axis", ratios_1d, 3, 0.02, 40),
    ("one axis", ratios_1d, 4, 0.02, 40),
    ("one axis", ratios_1d, 5, 0.02, 40),
    ("one axis", ratios_1d, 5, 0.005, 40),
    ("one axis", ratios_1d, 8, 0.02, 40),
    ("two axes", ratios_2d, 3, 0.02, 15),
    ("two axes", ratios_2d, 6, 0.02, 15),
    ("two axes", ratios_2d, 12, 0.02, 15),
]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=ROOT / "benchmarks" / "results" / "fit-uncertainty.md")
    args = parser.parse_args()
    lines = ["| fit | points | error of each point | predictions | error / sigma, rms "
             "| within 1 sigma | within 2 sigma |",
             "|---|---|---|---|---|---|---|"]
    for label, ratios_of, n, rel, seeds in CASES:
        ratios = [z for seed in range(seeds) for z in ratios_of(n, rel, seed)]
        points = n if label == "one axis" else n * n
        rms = math.sqrt(sum(z * z for z in ratios) / len(ratios))
        within = [sum(abs(z) < k for z in ratios) / len(ratios) for k in (1.0, 2.0)]
        lines.append(f"| {label} | {points} | {rel:.1%} | {len(ratios)} | {rms:.2f} "
                     f"| {within[0]:.0%} | {within[1]:.0%} |")
        print(lines[-1], flush=True)
    args.out.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
