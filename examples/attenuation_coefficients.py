"""Photon linear attenuation coefficients of common shielding materials.

`tessaro.attenuation_coefficient` gives each coefficient exactly as the calculations use it (a shield
layer of thickness t transmits exp(-mu t)). Compositions are mass fractions; the concrete is the usual
ordinary (Portland) concrete mixture. With --plot FILE, where matplotlib is installed, saves the
coefficients from 0.05 to 10 MeV as a PNG.

    python3 examples/attenuation_coefficients.py [--plot FILE]
"""
import argparse

import tessaro as tc

MATERIALS = {
    "lead": tc.Material({"Pb": 1.0}, 11.35),
    "iron": tc.Material({"Fe": 1.0}, 7.874),
    "concrete": tc.Material(
        {"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872, "Si": 0.337021,
         "K": 0.013, "Ca": 0.044, "Fe": 0.014},
        2.3,
    ),
    "water": tc.Material({"H2O": 1.0}, 1.0),
    "polyethylene": tc.Material({"C2H4": 1.0}, 0.94),
}
ENERGIES_MEV = [0.5, 1.0, 2.0]

PLOT_MEV = [0.05 * (10.0 / 0.05) ** (k / 80) for k in range(81)]  # 0.05 to 10 MeV, evenly in log


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plot", metavar="FILE", help="save a PNG of the coefficients against energy to FILE")
    args = parser.parse_args()

    print("Photon linear attenuation coefficient mu (1/cm)")
    print(f"{'material':<14}{'density':>9}" + "".join(f"{f'{e:g} MeV':>11}" for e in ENERGIES_MEV))
    for name, material in MATERIALS.items():
        row = "".join(f"{tc.attenuation_coefficient(material, e * 1e6, 'photon'):>11.4f}" for e in ENERGIES_MEV)
        print(f"{name:<14}{material.density:>9.3f}{row}")
    print("(density in g/cm³; the mean free path is 1/mu)")

    if args.plot is None:
        return
    try:
        from matplotlib.figure import Figure
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    fig = Figure(figsize=(8, 5), layout="constrained")
    ax = fig.subplots()
    for name, material in MATERIALS.items():
        mu = [tc.attenuation_coefficient(material, e * 1e6, "photon") for e in PLOT_MEV]
        ax.plot(PLOT_MEV, mu, label=f"{name} ({material.density:g} g/cm³)")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("photon energy (MeV)")
    ax.set_ylabel("linear attenuation coefficient μ (1/cm)")
    ax.set_title("photon attenuation, as the calculations use it (transmission exp(-μt))")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    ax.set_xlim(PLOT_MEV[0], PLOT_MEV[-1])
    fig.savefig(args.plot, dpi=110)
    print(f"Plot saved to {args.plot}")


if __name__ == "__main__":
    main()
