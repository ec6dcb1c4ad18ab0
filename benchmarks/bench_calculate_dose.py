"""Calls per second of calculate_dose against a plain NumPy implementation of the same calculation.

The shield is 5 cm of lead, 10 cm of iron and 20 cm of water around a photon point source; the dose is
the AP effective dose at the outer surface. Two sources: a single 1.25 MeV line, and a 10-line spectrum.
The NumPy version works from the module's own tables (read through the test-only module): it
interpolates the element cross sections log-log, sums the attenuation over the layers, applies the
spherical spreading and the dose coefficient. Its per-material constants (the sum over the nuclides of
mass fraction / atomic mass, grouped by element) are prepared once, outside the timed loop, just as the
module resolves a material once per material value.

Run with the module and tessaro_core_testing on PYTHONPATH (tools/dev_build.sh NAME prints the folder):

    PYTHONPATH=build/dev-NAME python3 benchmarks/bench_calculate_dose.py
"""
import argparse
import math
import time

import numpy as np

import tessaro_core as tc
import tessaro_core_testing as tt

AVOGADRO = 6.02214076e23
FOUR_PI = 12.566370614359172
TARGET_RATIO = 10.0

# (thickness cm, {element: atoms per formula unit}, density g/cm3, module composition)
SHIELD = [
    (5.0, {"Pb": 1}, 11.35, {"Pb": 1.0}),
    (10.0, {"Fe": 1}, 7.874, {"Fe": 1.0}),
    (20.0, {"H": 2, "O": 1}, 1.0, {"H2O": 1.0}),
]
MONO = 1.25e6
SPECTRUM = [(e, w) for e, w in zip(np.linspace(0.3e6, 2.8e6, 10), [1, 2, 3, 4, 5, 5, 4, 3, 2, 1])]


class Curve:
    """A table curve with its logarithms prepared once."""

    def __init__(self, grid, values):
        self.x = np.asarray(grid, dtype=float)
        self.y = np.asarray(values, dtype=float)
        with np.errstate(divide="ignore", invalid="ignore"):
            self.lx = np.log(self.x)
            self.ly = np.log(self.y)

    def __call__(self, e):
        """Log-log interpolation (linear where a value or energy is not positive) at the energies e."""
        i = np.clip(np.searchsorted(self.x, e, side="right") - 1, 0, len(self.x) - 2)
        x0, x1, y0, y1 = self.x[i], self.x[i + 1], self.y[i], self.y[i + 1]
        loglog = (x0 > 0) & (y0 > 0) & (y1 > 0)
        with np.errstate(divide="ignore", invalid="ignore"):
            t = (np.log(e) - self.lx[i]) / (self.lx[i + 1] - self.lx[i])
            log_value = np.exp(self.ly[i] + t * (self.ly[i + 1] - self.ly[i]))
            lin_value = y0 + (e - x0) * (y1 - y0) / (x1 - x0)
        return np.where(loglog, log_value, lin_value)


def element_factor(counts):
    """{element: sum over its nuclides of mass fraction / atomic mass} for a formula's natural isotopes."""
    atoms = {}
    for element, n in counts.items():
        for nuclide, fraction in tt.natural_isotopes(element):
            atoms[nuclide] = (element, n * fraction)
    mass = {nuclide: tt.nuclide_atomic_mass(nuclide) for nuclide in atoms}
    total = sum(a * mass[nuclide] for nuclide, (_, a) in atoms.items())
    factor = dict.fromkeys(counts, 0.0)
    for nuclide, (element, a) in atoms.items():
        factor[element] += (a * mass[nuclide] / total) / mass[nuclide]
    return factor


class NumpyDose:
    def __init__(self, shield):
        self.layers = []
        for thickness, counts, density, _ in shield:
            parts = [(density * f * 1e-24 * AVOGADRO, Curve(*tt.photon_curve(el))) for el, f in element_factor(counts).items()]
            self.layers.append((thickness, parts))
        self.dose_curve = Curve(*tt.dose_curve("photon", "AP"))
        self.radius = sum(t for t, _ in self.layers)

    def __call__(self, energies, weights):
        e = np.asarray(energies, dtype=float)
        w = np.asarray(weights, dtype=float)
        w = w / w.sum()
        tau = np.zeros_like(e)
        for thickness, parts in self.layers:
            mu = np.zeros_like(e)
            for scale, curve in parts:
                mu += scale * curve(e)
            tau += mu * thickness
        flux = np.exp(-tau) * (1.0 / (FOUR_PI * self.radius * self.radius))
        return float(np.sum(w * (self.dose_curve(e) * flux * 1e-12)))


def calls_per_second(fn, seconds, repeats):
    """Best of `repeats` runs of about `seconds` each."""
    n = 1
    while True:  # calibrate the batch size
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        dt = time.perf_counter() - t0
        if dt > seconds / 10:
            break
        n *= 2
    batch = max(1, int(n * seconds / 10 / dt))
    best = 0.0
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(batch):
            fn()
        best = max(best, batch / (time.perf_counter() - t0))
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.0, help="length of one timed run")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per case (the best counts)")
    args = parser.parse_args()

    layers = [tc.Layer(t, tc.Material(comp, rho)) for t, _, rho, comp in SHIELD]
    reference = NumpyDose(SHIELD)
    cases = [
        ("mono 1.25 MeV", tc.Source("photon", MONO), [MONO], [1.0]),
        ("10-line spectrum", tc.Source("photon", SPECTRUM), [e for e, _ in SPECTRUM], [w for _, w in SPECTRUM]),
    ]

    print(f"{'case':<18} {'module calls/s':>15} {'numpy calls/s':>14} {'ratio':>7}  dose (Sv per photon)")
    ok = True
    for name, source, energies, weights in cases:
        module_dose = tc.calculate_dose(layers, source, "AP").dose
        numpy_dose = reference(energies, weights)
        if not math.isclose(module_dose, numpy_dose, rel_tol=1e-9):
            raise SystemExit(f"{name}: module {module_dose!r} and NumPy {numpy_dose!r} disagree")
        fast = calls_per_second(lambda: tc.calculate_dose(layers, source, "AP"), args.seconds, args.repeats)
        slow = calls_per_second(lambda: reference(energies, weights), args.seconds, args.repeats)
        ratio = fast / slow
        print(f"{name:<18} {fast:>15,.0f} {slow:>14,.0f} {ratio:>6.1f}x  {module_dose:.6e} (NumPy {numpy_dose:.6e})")
        if name.startswith("mono"):
            ok = ratio >= TARGET_RATIO
    print(f"monoenergetic target: at least {TARGET_RATIO:.0f}x the NumPy calls per second -> {'met' if ok else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    raise SystemExit(main())
