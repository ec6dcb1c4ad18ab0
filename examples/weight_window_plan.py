"""Weight-window plan for 14.1 MeV neutrons through steel, borated polyethylene and concrete.

Builds the plan that a Monte Carlo run of this shield would attach (radial edges, one energy bin, lower
bounds), prints it with the grid diagnostics, and, with --plot FILE where matplotlib is installed, saves a
picture of the shield's cross-section and of the lower bounds against radius with the layer
boundaries marked.

    python3 examples/weight_window_plan.py [--plot FILE]
"""
import argparse
import math

import tessaro_core as tc

STEEL = tc.Material({"Fe": 0.70, "Cr": 0.18, "Ni": 0.10, "Mn": 0.02}, 7.9)
BORATED_POLY = tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95)
CONCRETE = tc.Material(
    {"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872, "Si": 0.337021,
     "K": 0.013, "Ca": 0.044, "Fe": 0.014},
    2.3,
)
SHIELD = [
    ("steel", tc.Layer(10.0, STEEL)),
    ("air gap", tc.Layer(5.0)),
    ("borated polyethylene", tc.Layer(30.0, BORATED_POLY)),
    ("concrete", tc.Layer(100.0, CONCRETE)),
]
SOURCE = tc.Source("neutron", 14.1e6)
QUANTITY = tc.Quantity.dose("AP")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plot", metavar="FILE", help="save a PNG of the shield and the lower bounds to FILE")
    args = parser.parse_args()

    layers = [layer for _, layer in SHIELD]
    print(f"Source: {SOURCE!r}; quantity: {QUANTITY!r}")
    outer = 0.0
    for name, layer in SHIELD:
        outer += layer.thickness
        print(f"  {name:<22}{layer.thickness:>7.1f} cm   outer radius {outer:>6.1f} cm")

    plan = tc.build_weight_windows_maybe(layers, SOURCE, QUANTITY, "neutron")
    if plan is None:
        print("The shield attenuates too little for weight windows to pay off: no plan.")
        return
    print(plan)
    print(f"Attenuation of the dose across the shield: e^-{plan.tau_total:.2f} = {math.exp(-plan.tau_total):.2e}")
    print(f"Energy bin: {plan.energy_bounds[0]:g} .. {plan.energy_bounds[1]:g} eV")

    diagnostics = tc.grid_diagnostics(plan.r_grid, layers)
    print(f"{diagnostics.n_bins} radial bins, {diagnostics.min_bin_width_cm:.2f} .. "
          f"{diagnostics.max_bin_width_cm:.2f} cm wide, {diagnostics.bins_in_voids} in voids")
    print(f"{'bin':>4}{'from cm':>10}{'to cm':>10}{'lower bound':>14}")
    for k, bound in enumerate(plan.lower_bounds[0]):
        print(f"{k:>4}{plan.r_grid[k]:>10.2f}{plan.r_grid[k + 1]:>10.2f}{bound:>14.3e}")

    if args.plot is None:
        return
    try:
        from tessaro.plot import shield_cross_section, weight_window_bounds
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    from matplotlib.figure import Figure

    names = [name for name, _ in SHIELD]
    fig = Figure(figsize=(12, 4.8), layout="constrained")
    section, bounds = fig.subplots(1, 2, width_ratios=[1, 1.6])
    shield_cross_section(layers, names, ax=section)
    weight_window_bounds(plan, layers, names, ax=bounds)
    fig.savefig(args.plot, dpi=110)
    print(f"Plot saved to {args.plot}")


if __name__ == "__main__":
    main()
