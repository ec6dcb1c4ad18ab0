"""The error that interpolation in energy adds to the library's build-up factors, by leaving entries out.

For every library material and quantity, each computed energy that has computed energies on both sides
is left out in turn: the library model is built from the fits of the other energies
(``BuildupModel.geometric_progression``, which takes the log-log interpolation of the two
neighbouring energies' factors at the line's depth) and evaluated by the module at the left-out energy,
at every depth of that entry. Its relative deviation is measured

- from the left-out energy's own fit (the error the interpolation adds), and
- from the left-out entry's Monte Carlo factors (interpolation and fit together).

The same is done for the other usual rule, interpolating the five coefficients linearly in log energy
and evaluating the form with them, for comparison. Leaving an energy out doubles the interval
interpolated across, so these are upper bounds of the error of the full table.

    PYTHONPATH=build/dev-NAME:python python3 benchmarks/bench_buildup_interpolation.py [--out FILE.md]
        [--max-depth MFP]
"""
import argparse
import json
import math
import pathlib
import warnings
from typing import Dict, List, Tuple

import tessaro_core as tc
from tessaro import buildup

LIBRARY = pathlib.Path(buildup.__file__).resolve().parent / "data" / "buildup"


def gp(row, x):
    b, c, a, xk, d = row
    k = c * x ** a + d * (math.tanh(x / xk - 2) - math.tanh(-2)) / (1 - math.tanh(-2))
    return 1 + (b - 1) * x if k == 1 else 1 + (b - 1) * (k ** x - 1) / (k - 1)


def coefficient_interpolation(e, e0, e1, row0, row1, x):
    f = math.log(e / e0) / math.log(e1 / e0)
    return gp([p0 + f * (p1 - p0) for p0, p1 in zip(row0, row1)], x)


def leave_one_out(fits: Dict[str, dict], max_depth: float = 40.0
                  ) -> Tuple[List[str], Dict[str, List[float]]]:
    """Per material: the rows of the table, and the deviations of each kind."""
    rows: List[str] = []
    summary: Dict[str, List[float]] = {}
    for material, per_energy in fits.items():
        mat = buildup.library_material(material)
        energies = sorted(per_energy, key=float)
        for quantity in buildup.QUANTITIES:
            have = [e for e in energies if quantity in per_energy[e]]
            for k in range(1, len(have) - 1):
                left_out = have[k]
                others = have[:k] + have[k + 1:]
                model = tc.BuildupModel.geometric_progression(
                    [float(e) * 1e6 for e in others], [per_energy[e][quantity]["gp"] for e in others])
                entry = buildup.table(material, float(left_out), quantity)
                row = per_energy[left_out][quantity]["gp"]
                below, above = per_energy[have[k - 1]][quantity]["gp"], per_energy[have[k + 1]][quantity]["gp"]
                e = float(left_out) * 1e6
                added, total, coeff = [], [], []
                for x, b in zip(entry.depths_mfp, entry.buildup):
                    if x > max_depth:
                        continue
                    r = tc.calculate_photon_uncollided_flux([tc.Layer(x / entry.mu_per_cm, mat)], e, model)
                    tau = r.optical_thickness
                    added.append(abs(r.buildup_factor / gp(row, tau) - 1))
                    if b > 0:
                        total.append(abs(r.buildup_factor / b - 1))
                    alt = coefficient_interpolation(e, float(have[k - 1]) * 1e6, float(have[k + 1]) * 1e6,
                                                    below, above, tau)
                    coeff.append(abs(alt / gp(row, tau) - 1) if math.isfinite(alt) else math.inf)
                for key, values in (("log-log of B", added), ("coefficients", coeff), ("total", total)):
                    summary.setdefault(f"{material}|{key}", []).extend(values)
                rows.append(f"| {material} | {left_out} MeV (between {have[k - 1]} and {have[k + 1]}) | {quantity} | "
                            f"{100 * max(added):.2f} % | {100 * max(coeff):.2f} % | {100 * max(total):.2f} % |")
    return rows, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=pathlib.Path, help="also write the Markdown table here")
    parser.add_argument("--max-depth", type=float, default=40.0,
                        help="deepest depth compared, mean free paths (default 40; 20 leaves out the "
                             "depths where the first entries' statistics are poor)")
    args = parser.parse_args()
    path = LIBRARY / "fits.json"
    fits = json.loads(path.read_text())["fits"] if path.is_file() else {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # energies not yet computed between others: said by the table
        rows, summary = leave_one_out(fits, args.max_depth)
    lines = [f"Entries with fits: {sum(len(v) for v in fits.values())}; left-out cases: {len(rows)}.", ""]
    if rows:
        lines += [f"Worst relative deviation over 0.5-{args.max_depth:g} mean free paths, per material "
                  "(all quantities):", "",
                  "| material | log-log of B (added) | coefficients (added) | log-log of B vs Monte Carlo |",
                  "|---|---|---|---|"]
        for material in fits:
            got = {k: summary.get(f"{material}|{k}") for k in ("log-log of B", "coefficients", "total")}
            if got["log-log of B"]:
                lines.append(f"| {material} | " + " | ".join(
                    f"{100 * max(v):.2f} % (rms {100 * math.sqrt(sum(d * d for d in v) / len(v)):.2f} %)"
                    for v in got.values()) + " |")
        lines += ["", "| material | left out | quantity | log-log of B | coefficients | vs Monte Carlo |",
                  "|---|---|---|---|---|---|"] + rows
    else:
        lines.append("No computed energy has computed energies on both sides yet: nothing to leave out.")
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        args.out.write_text(text)


if __name__ == "__main__":
    main()
