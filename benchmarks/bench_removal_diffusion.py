"""CPU time per call of the removal-diffusion estimate (target: 1 ms for a five-layer shield).

The shields: five layers around a neutron point source (10 cm iron, 20 cm water, 30 cm ordinary
concrete, 10 cm polyethylene and 5 cm borated polyethylene, 75 cm in all, 75 diffusion cells),
at 2 and 14.1 MeV, AP dose; and a single 50 cm water layer. Each figure is the CPU time of the
process per call of tessaro.neutrons.removal_diffusion (argument conversion included), the median of
five rounds; the point kernel's calculate_secondary_photon_dose on the same shield is timed in the
same run for comparison (a ratio measured on one machine at one time).

    PYTHONPATH=build/dev-NAME:python python3 benchmarks/bench_removal_diffusion.py
"""
import statistics
import time

import tessaro_core as tc
from tessaro.neutrons import removal_diffusion

TARGET_MS = 1.0
ROUNDS, CALLS = 5, 50

WATER = tc.Material({"H1": 2, "O16": 1}, 1.0, "atom")
IRON = tc.Material({"Fe54": 5.845, "Fe56": 91.754}, 7.874, "atom")
CONCRETE = tc.Material({"H1": 0.01, "O16": 0.529107, "Si28": 0.337021, "Ca40": 0.044, "Al27": 0.033872,
                        "Fe56": 0.014}, 2.3)
POLYETHYLENE = tc.Material({"H1": 2, "C12": 1}, 0.94, "atom")
BORATED = tc.Material({"H1": 0.136, "C12": 0.814, "B10": 0.0092, "B11": 0.0408}, 0.95)

SHIELDS = {
    "five layers": [tc.Layer(10.0, IRON), tc.Layer(20.0, WATER), tc.Layer(30.0, CONCRETE),
                    tc.Layer(10.0, POLYETHYLENE), tc.Layer(5.0, BORATED)],
    "water 50 cm": [tc.Layer(50.0, WATER)],
}


def per_call_ms(call):
    times = []
    for _ in range(ROUNDS):
        start = time.process_time()
        for _ in range(CALLS):
            call()
        times.append((time.process_time() - start) / CALLS * 1e3)
    return statistics.median(times)


def main():
    worst = 0.0
    for name, layers in SHIELDS.items():
        for energy in (2e6, 14.1e6):
            source = tc.Source("neutron", energy)
            estimate = per_call_ms(lambda: removal_diffusion(layers, source, "AP"))
            kernel = per_call_ms(lambda: tc.calculate_secondary_photon_dose(layers, source, "AP"))
            if name == "five layers":
                worst = max(worst, estimate)
            print(f"{name:12s} {energy / 1e6:5.1f} MeV: removal_diffusion {estimate:.3f} ms CPU per call; "
                  f"calculate_secondary_photon_dose {kernel:.3f} ms (ratio {estimate / kernel:.2f})")
    print(f"five layers, worst: {worst:.3f} ms per call (target {TARGET_MS} ms): "
          f"{'met' if worst <= TARGET_MS else 'MISSED'}")


if __name__ == "__main__":
    main()
