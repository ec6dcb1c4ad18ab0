"""Nanoseconds per nuclide_removal_xs and per element_photon_xs lookup (target: under 100 ns each).

The timing loop runs inside the kernel (tessaro_core_testing._bench_lookups), so Python call overhead
is not what is measured: n lookups of each kind over 4096 fixed pseudo-random queries (nuclides and
elements of the natural compositions, energies log-uniform over 1e-5 eV to 2e7 eV for neutrons and
1e3 eV to 1e10 eV for photons), timed by the thread's CPU clock. The best of several rounds is
reported, since a shared machine only ever adds time. A lookup allocates nothing: its result is a
double or, on failure only, an error carrying a message.

Run with the test-only module on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME python3 benchmarks/bench_lookups.py [--n N] [--rounds R]
"""
import argparse

import tessaro_core_testing as tt

TARGET_NS = 100.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=2_000_000, help="lookups of each kind per round")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    rounds = [tt._bench_lookups(args.n) for _ in range(args.rounds)]
    for name in ("nuclide_removal_xs", "element_photon_xs"):
        times = sorted(r[name] for r in rounds)
        best, median = times[0], times[len(times) // 2]
        verdict = "ok" if best < TARGET_NS else "ABOVE TARGET"
        print(f"{name:20s} best {best:6.1f} ns  median {median:6.1f} ns per lookup  (target < {TARGET_NS:.0f} ns: {verdict})")


if __name__ == "__main__":
    main()
