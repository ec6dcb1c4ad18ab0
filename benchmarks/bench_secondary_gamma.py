"""Time per call of calculate_secondary_photon_dose, and of the same calculation in the plain order.

The shield is four layers of materials whose nuclides carry secondary-gamma data, around a 14.1 MeV
neutron point source: 10 cm polyethylene, 10 cm borated polyethylene, 5 cm lithium carbonate and
10 cm polyethylene; the dose is the AP effective dose at the outer surface. Three figures:

- the public function, called from Python (argument conversion included): the one the target is for;
- the cached calculation alone, timed inside the kernel by the test-only module;
- the plain order of operations (every coefficient looked up where the formula needs it, nothing
  cached), timed the same way; it is the yardstick the cached calculation must match bit for bit.

Further shields show how the figures scale with the amount of production data.

Run with the module and tessaro_core_testing on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME python3 benchmarks/bench_secondary_gamma.py
"""
import argparse
import time

import tessaro_core as tc
import tessaro_core_testing as tt

TARGET_MS = 2.0
ENERGY = 14.1e6
GEOMETRY = "AP"

POLYETHYLENE = ({"H": 2.0, "C": 1.0}, 0.95, "atom")
BORATED_POLYETHYLENE = ({"H": 0.1365, "C": 0.8135, "B": 0.05}, 0.95, "mass")
LITHIUM_CARBONATE = ({"Li2CO3": 1.0}, 2.11, "mass")
LITHIUM_FLUORIDE = ({"LiF": 1.0}, 2.64, "mass")
WATER = ({"H2O": 1.0}, 1.0, "mass")
STEEL = ({"Fe": 0.70, "Cr": 0.18, "Ni": 0.10, "Mn": 0.02}, 7.9, "mass")

SHIELDS = {
    "4-layer moderator": [(10.0, POLYETHYLENE), (10.0, BORATED_POLYETHYLENE), (5.0, LITHIUM_CARBONATE),
                          (10.0, POLYETHYLENE)],
    "LiF variant": [(10.0, POLYETHYLENE), (10.0, BORATED_POLYETHYLENE), (5.0, LITHIUM_FLUORIDE),
                    (10.0, POLYETHYLENE)],
    "steel and water, 6": [(5.0, WATER), (4.0, STEEL), (10.0, BORATED_POLYETHYLENE), (2.0, STEEL),
                           (6.0, LITHIUM_FLUORIDE), (5.0, WATER)],
}


def layers_of(plain):
    return [tc.Layer(t, tc.Material(c, d, fraction=f)) for t, (c, d, f) in plain]


def seconds_per_call(fn, seconds, repeats):
    """Best of `repeats` runs of about `seconds` each."""
    batch = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(batch):
            fn()
        dt = time.perf_counter() - t0
        if dt > 0.05:
            break
        batch *= 2
    batch = max(1, int(batch * seconds / dt))
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(batch):
            fn()
        best = min(best, (time.perf_counter() - t0) / batch)
    return best


def kernel_ms(plain, seconds, repeats):
    """Best in-kernel ms per call of the cached and the plain-order calculation."""
    one = tt._bench_secondary_gamma(plain, ENERGY, GEOMETRY, 1)
    n = max(1, int(seconds / (max(one["reference"], 1.0) * 1e-9)))
    best = {"cached": float("inf"), "reference": float("inf")}
    for _ in range(repeats):
        r = tt._bench_secondary_gamma(plain, ENERGY, GEOMETRY, n)
        for key in best:
            best[key] = min(best[key], r[key] * 1e-6)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=0.5, help="length of one timed run")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per case (the best counts)")
    args = parser.parse_args()

    print(f"{'shield':<20} {'public ms':>10} {'cached ms':>10} {'plain ms':>9} {'speed-up':>9}  photon dose (Sv/n)")
    target_ok = None
    for name, plain in SHIELDS.items():
        layers = layers_of(plain)
        source = tc.Source("neutron", ENERGY)
        result = tc.calculate_secondary_photon_dose(layers, source, GEOMETRY)
        reference = tt.secondary_gamma_reference(plain, ENERGY, GEOMETRY)
        assert result.secondary_photon_dose == reference[1], "cached and plain order disagree"
        public = seconds_per_call(lambda: tc.calculate_secondary_photon_dose(layers, source, GEOMETRY),
                                  args.seconds, args.repeats) * 1e3
        kernel = kernel_ms(plain, args.seconds, args.repeats)
        speed_up = kernel["reference"] / kernel["cached"]
        print(f"{name:<20} {public:>10.3f} {kernel['cached']:>10.3f} {kernel['reference']:>9.3f} {speed_up:>8.1f}x"
              f"  {result.secondary_photon_dose:.6e}")
        if target_ok is None:
            target_ok = public < TARGET_MS
    print(f"target: the 4-layer moderator under {TARGET_MS} ms per call -> {'met' if target_ok else 'NOT met'}")


if __name__ == "__main__":
    main()
