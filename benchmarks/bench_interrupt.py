"""How soon a long call stops for a signal: the delay from SIGALRM to the KeyboardInterrupt its handler
raises, for long calls of each kind (weight-window plan, radial grid, importance, secondary-photon
dose, dose and transmission of a long spectrum, grid diagnostics, one-axis and thin-plate-spline fits)
and, where NumPy is installed, for serial sweeps inside one long chunk (the sweeps compute without the
interpreter lock and take it back to run the signal handlers).

The call polls for signals between units of its work, so the delay is the wait for the next poll
plus the unwinding. On a busy machine the wall-clock delay mostly measures how long the process waits
for a processor, so the benchmark measures the CPU time too: while the call runs, a timer raises
SIGALRM every millisecond and its handler notes the process's CPU time, returning normally so that
the call goes on; the longest CPU time between two handler runs (counted from --skip seconds on,
past the argument conversion) is the longest stretch of work without a poll. After --after seconds
the handler raises KeyboardInterrupt; the CPU time from that handler run to the exception in the
caller is the unwinding. Their sum is the delay on an idle machine; the wall-clock delay from the
raising handler's due time to the exception is shown as well.

Run with the module on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME:python python3 benchmarks/bench_interrupt.py
"""
import argparse
import math
import signal
import statistics
import time

import tessaro_core as tc

TARGET = 0.1  # s

MATERIALS = [
    tc.Material({"Fe": 0.98, "C": 0.02}, 7.85),
    tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95),
    tc.Material({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3),
]
NEUTRONS = tc.Source("neutron", 14.1e6)
LINES = [(1e5 + 2.5e3 * i, 1.0) for i in range(4000)]
KEYS = ("flux-neutron", "flux-photon", "dose-AP-neutron", "dose-AP-photon")
SECONDARY = tc.Quantity.secondary_photon_dose("AP")


def shield(n):
    return [tc.Layer(0.2, MATERIALS[i % len(MATERIALS)]) for i in range(n)]


def results(values):
    out = []
    for v in values:
        r = tc.BuildupResult()
        r.buildup = {k: v for k in KEYS}
        r.pk = {k: 1.0 for k in KEYS}
        r.mc_std_dev = {k: 1e-3 * v for k in KEYS}
        out.append(r)
    return out


def cases():
    layers_1000, layers_3000 = shield(1000), shield(3000)
    spectrum = tc.Source("neutron", LINES)
    one_axis = ([{"t": 1.0 + 9.0 * i / 50000} for i in range(50000)], results(1.0 + i / 50000 for i in range(50000)))
    spline = ([{"a": 0.1 * (i % 50), "b": 0.1 * (i // 50)} for i in range(2000)],
              results(math.exp(0.01 * i / 20) for i in range(2000)))
    return {
        "plan, secondary photons, 1000 layers": lambda: tc.build_weight_windows_maybe(
            layers_1000, NEUTRONS, SECONDARY, "photon"),
        "radial grid, secondary photons, 1000 layers": lambda: tc.build_radial_grid(layers_1000, NEUTRONS, SECONDARY),
        "importance_at, secondary photons, 3000 layers": lambda: tc.importance_at(
            layers_3000, NEUTRONS, SECONDARY, 600.0),
        "secondary-photon dose, 3000 layers": lambda: tc.calculate_secondary_photon_dose(layers_3000, NEUTRONS, "AP"),
        "dose, 4000 lines x 3000 layers": lambda: tc.calculate_dose(layers_3000, spectrum, "AP"),
        "transmission, 4000 lines x 3000 layers": lambda: tc.calculate_transmission(layers_3000, spectrum),
        "grid diagnostics, 1e5 bins x 5e4 layers": lambda: tc.grid_diagnostics(
            [1e6 + i for i in range(100000)], shield(50000)),
        "one-axis fit, 50000 points x 4 keys": lambda: tc.BuildupFit(*one_axis),
        "thin-plate-spline fit, 2000 points x 4 keys": lambda: tc.BuildupFit(*spline),
        **sweep_cases(),
    }


def sweep_cases():
    try:
        import numpy as np
        from tessaro import sweep
    except ImportError:
        return {}
    layers_100, layers_1000 = shield(100), shield(1000)
    photon_lines = tc.Source("photon", [(1e5 + 1e3 * i, 1.0) for i in range(1000)])
    return {
        "sweep, secondary photons, 40 E x 1000 layers": lambda: sweep.secondary_photon_dose(
            layers_1000, NEUTRONS, "AP", energy_ev=np.linspace(2e6, 14e6, 40)),
        "sweep, dose, 1e5 points x 1000 lines": lambda: sweep.dose(
            layers_100, photon_lines, "AP", thickness={0: np.linspace(0.1, 10.0, 100_000)}, chunk_size=100_000),
    }


def delays_of(call, skip, after):
    """(longest CPU gap between polls, CPU unwinding, wall delay) in seconds; None if the call finished."""
    cpu = []
    start = time.perf_counter()

    def handler(*_):
        now = time.perf_counter() - start
        if now >= skip:
            cpu.append(time.process_time())
        if now >= after:
            signal.setitimer(signal.ITIMER_REAL, 0)
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        try:
            call()
        except KeyboardInterrupt:
            unwinding = time.process_time() - cpu[-1]
            wall = time.perf_counter() - start - after
            return max(b - a for a, b in zip(cpu, cpu[1:])), unwinding, wall
        return None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=3, help="interrupted calls per case (default 3)")
    parser.add_argument("--skip", type=float, default=1.0, help="seconds before polls are timed (default 1)")
    parser.add_argument("--after", type=float, default=2.5, help="seconds before the interrupt (default 2.5)")
    args = parser.parse_args()

    worst = 0.0
    print(f"{'long call':46} {'longest CPU gap':>16} {'unwinding':>10} {'CPU delay':>10} {'wall delay':>11}")
    for name, call in cases().items():
        runs = [delays_of(call, args.skip, args.after) for _ in range(args.repeats)]
        if None in runs:
            print(f"{name:46} finished within {args.after} s: not measured")
            continue
        gap = max(r[0] for r in runs)
        unwinding = max(r[1] for r in runs)
        wall = statistics.median(r[2] for r in runs)
        worst = max(worst, gap + unwinding)
        print(f"{name:46} {gap * 1e3:14.2f}ms {unwinding * 1e3:8.2f}ms {(gap + unwinding) * 1e3:8.2f}ms "
              f"{wall * 1e3:9.2f}ms")
    verdict = "met" if worst < TARGET else "NOT met"
    print(f"largest of the runs, except the wall delay (median); target: CPU delay under {TARGET * 1e3:.0f} ms "
          f"-> {verdict} (largest {worst * 1e3:.2f} ms)")


if __name__ == "__main__":
    main()
