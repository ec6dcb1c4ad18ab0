"""Cost per call of calculate_dose with a library build-up model against BuildupModel.taylor.

The shield is 10 cm of lead, then 1 cm of air gap (a void layer) and 20 cm of water, around a Co-60
source (1.1732 and 1.3325 MeV lines, equal weights); the dose is the AP effective dose at the outer
surface. Four models are timed on it (the target is the library model's):

- ``BuildupModel.taylor`` (three coefficients, one formula of the total optical thickness);
- the library model of lead for dose-AP (``tessaro.buildup.model``): a geometric-progression table of
  every computed energy, evaluated for each line at its energy and depth;
- the layered library model of lead then water, outermost rule and Broder's rule.

Where the library cannot yet give both lines a factor for lead or water, tables of the library's full size (16 energies)
with representative coefficients stand in: the cost depends on the table's size, not its values.

Each case is timed in CPU time of the process (the machine is shared), in interleaved rounds, and the
best round of each is kept; the ratios are of the same run. The target is within 1.5x of Taylor.

    PYTHONPATH=build/dev-NAME:python python3 benchmarks/bench_buildup_model.py [--rounds 7]
"""
import argparse
import time
import warnings

import tessaro_core as tc
from tessaro import buildup

TARGET_RATIO = 1.5
CO60 = [(1.1732e6, 1.0), (1.3325e6, 1.0)]


def stand_in_table(b_at_1mev):
    """A 16-energy table shaped like the library's (b falling with energy)."""
    energies = [e * 1e6 for e in buildup.ENERGIES_MEV]
    rows = [[1.0 + (b_at_1mev - 1.0) * e ** -0.3, 1.3, -0.06, 14.0, 0.03] for e in buildup.ENERGIES_MEV]
    return tc.BuildupModel.geometric_progression(energies, rows)


def library_model(material, shield, source):
    """The library's model of `material`, or a stand-in where the library cannot yet give the source's
    lines a factor (energies not computed)."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            model = buildup.model(material, "dose-AP")
        tc.calculate_dose(shield, source, "AP", model)
        return model, "library"
    except ValueError:
        return stand_in_table(2.0 if material == "lead" else 3.0), "16-energy stand-in"


def cpu_per_call(call, calls):
    t0 = time.process_time()
    for _ in range(calls):
        call()
    return (time.process_time() - t0) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--calls", type=int, default=3000)
    args = parser.parse_args()

    lead_mat, water_mat = buildup.library_material("lead"), buildup.library_material("water")
    shield = [tc.Layer(10.0, lead_mat), tc.Layer(1.0), tc.Layer(20.0, water_mat)]
    source = tc.Source("photon", CO60)
    lead, lead_kind = library_model("lead", shield, source)
    water, water_kind = library_model("water", shield, source)
    cases = {
        "taylor": tc.BuildupModel.taylor(1.5, -0.06, 0.03),
        f"lead ({lead_kind})": lead,
        "layered, outermost": tc.BuildupModel.layered([lead, water], "outermost"),
        "layered, broder": tc.BuildupModel.layered([lead, water], "broder"),
    }
    best = {name: float("inf") for name in cases}
    for _ in range(args.rounds):
        for name, model in cases.items():
            best[name] = min(best[name], cpu_per_call(lambda: tc.calculate_dose(shield, source, "AP", model), args.calls))

    taylor = best["taylor"]
    print(f"calculate_dose, Co-60 (2 lines) behind 10 cm lead + 1 cm void + 20 cm water, AP; water: {water_kind}")
    print(f"{'model':<28} {'CPU us/call':>12} {'ratio to taylor':>16}")
    for name, cost in best.items():
        print(f"{name:<28} {cost * 1e6:>12.2f} {cost / taylor:>15.3f}x")
    ratio = best[f"lead ({lead_kind})"] / taylor
    print(f"target for the library model: within {TARGET_RATIO}x of taylor -> "
          f"{'met' if ratio <= TARGET_RATIO else 'NOT met'} ({ratio:.3f}x; the layered models evaluate one table per "
          "layer, Broder's rule two depths per layer, and are shown for information)")


if __name__ == "__main__":
    main()
