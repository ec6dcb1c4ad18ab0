"""Time of build_weight_windows_maybe for a 14.1 MeV neutron point source behind a four-layer shield.

The shield: 10 cm of steel, 30 cm of borated polyethylene, 100 cm of ordinary concrete and 5 cm of
steel. A plan evaluates the importance function more than a thousand times (two for the total
attenuation, 1026 for the profile of the radial grid, one per bin for the lower bounds); the targets are
10 ms for the flux and dose quantities and 1 s for the secondary-photon dose, whose every evaluation
is a coupled neutron / secondary-gamma calculation.

For scale, the script also times the same number of single importance_at calls from Python (each one
resolves the layers afresh and evaluates the point kernel once).

Run with the module on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME python3 benchmarks/bench_weight_windows.py
"""
import argparse
import statistics
import time

import tessaro_core as tc

STEEL = tc.Material({"Fe": 0.70, "Cr": 0.18, "Ni": 0.10, "Mn": 0.02}, 7.9)
BORATED_POLY = tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95)
CONCRETE = tc.Material(
    {"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872, "Si": 0.337021,
     "K": 0.013, "Ca": 0.044, "Fe": 0.014},
    2.3,
)
LAYERS = [tc.Layer(10.0, STEEL), tc.Layer(30.0, BORATED_POLY), tc.Layer(100.0, CONCRETE), tc.Layer(5.0, STEEL)]
SOURCE = tc.Source("neutron", 14.1e6)
CASES = [
    ("flux", tc.Quantity.flux(), 0.010),
    ('dose("AP")', tc.Quantity.dose("AP"), 0.010),
    ('secondary_photon_dose("AP")', tc.Quantity.secondary_photon_dose("AP"), 1.0),
]


def time_calls(call, repeats):
    times = []
    result = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=20, help="timed plans per quantity (default 20)")
    args = parser.parse_args()

    total = sum(layer.thickness for layer in LAYERS)
    radii = [k * total / 1024 for k in range(1025)]
    print(f"shield: {' + '.join(f'{layer.thickness:g} cm' for layer in LAYERS)} = {total:g} cm, "
          f"source: {SOURCE!r}")
    print(f"{'quantity':<30}{'min':>11}{'median':>11}{'target':>9}  {'plan':<48}{'1025 importance_at':>19}")
    failed = False
    for name, quantity, target in CASES:
        repeats = args.repeats if target < 0.1 else max(3, args.repeats // 4)
        best, median, plan = time_calls(
            lambda: tc.build_weight_windows_maybe(LAYERS, SOURCE, quantity, "neutron"), repeats)
        single, _, _ = time_calls(lambda: [tc.importance_at(LAYERS, SOURCE, quantity, r) for r in radii], 1)
        ok = median < target
        failed |= not ok
        print(f"{name:<30}{best * 1e3:>9.2f}ms{median * 1e3:>9.2f}ms{target * 1e3:>7.0f}ms"
              f"  {repr(plan):<48}{single * 1e3:>16.1f}ms{'' if ok else '  (over target)'}")
    return 1 if failed else 0


if __name__ == "__main__":
    raise SystemExit(main())
