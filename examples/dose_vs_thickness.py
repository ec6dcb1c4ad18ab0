"""Dose rate of a Co-60 source behind lead, concrete and water as the shield thickens, with and without
a build-up factor.

The build-up factor of each material is the package's build-up library's (OpenMC, infinite medium),
applied to each Co-60 line at its own energy and depth.

The source (37 GBq, i.e. 1 Ci) sits at the centre; the dose point is 2 m away, on the outer surface of
a spherical shield of one material, the rest of the distance being an air gap treated as void. For
each material the thickness runs over several mean free paths, each curve computed by one
``tessaro.sweep.dose`` call (needs NumPy; the same numbers as ``calculate_dose`` point by point); the
script prints a few rows of each curve and, with --plot FILE where matplotlib is installed, saves the
dose curves and the build-up factors as a PNG.

    python3 examples/dose_vs_thickness.py [--plot FILE]
"""
from __future__ import annotations

import argparse
import warnings
from typing import Dict, List, NamedTuple

import numpy as np

import tessaro
from tessaro import buildup, sweep

ACTIVITY_BQ = 3.7e10  # decays per second
DISTANCE_CM = 200.0  # source to dose point
GEOMETRY: tessaro.Geometry = "AP"

# Two photons per decay (1.1732 and 1.3325 MeV, yields taken as 1); the 50/50 spectrum gives the dose
# per emitted photon, so the strength is the photon emission rate.
CO60 = tessaro.Source("photon", [(1.1732e6, 0.5), (1.3325e6, 0.5)])
PHOTONS_PER_HOUR = 2.0 * ACTIVITY_BQ * 3600.0
USV_PER_HOUR = PHOTONS_PER_HOUR * 1e6  # the strength that turns a dose per photon (Sv) into µSv/h

class Shield(NamedTuple):
    material: tessaro.Material
    max_thickness_cm: float
    buildup: tessaro.BuildupModel
    colour: str


def shield(name: str, max_thickness_cm: float, colour: str) -> Shield:
    """A library material with the library's AP-dose build-up model of it."""
    with warnings.catch_warnings():
        # library energies not yet computed away from the Co-60 lines (1, 1.25 and 1.5 MeV are in)
        warnings.simplefilter("ignore", UserWarning)
        model = buildup.model(name, "dose-AP")
    return Shield(buildup.library_material(name), max_thickness_cm, model, colour)


# Lead stops at 15 cm (10 mean free paths); the library's factors reach 40.
SHIELDS: Dict[str, Shield] = {
    "lead": shield("lead", 15.0, "tab:blue"),
    "concrete": shield("concrete", 80.0, "tab:orange"),
    "water": shield("water", 150.0, "tab:green"),
}
POINTS = 31


class Curve(NamedTuple):
    thickness_cm: List[float]
    uncollided_usv_h: List[float]
    built_up_usv_h: List[float]
    buildup_factor: List[float]
    optical_thickness: List[float]


def curve(shield: Shield) -> Curve:
    """The shield's dose-rate curves, each one sweep of the air gap and the shield thickness together.

    The sweep covers every (gap, thickness) pair of its two axes; the shields that end at the dose
    point, gap + thickness = DISTANCE_CM, are the pairs of equal index, the grid's diagonal.
    """
    step = shield.max_thickness_cm / (POINTS - 1)
    thicknesses = [step * k for k in range(1, POINTS)]
    gaps = [DISTANCE_CM - t for t in thicknesses]
    layers = [tessaro.Layer(gaps[0]), tessaro.Layer(thicknesses[0], shield.material)]
    grid = {0: gaps, 1: thicknesses}
    bare = sweep.dose(layers, CO60, GEOMETRY, thickness=grid)
    built = sweep.dose(layers, CO60, GEOMETRY, buildup=shield.buildup, thickness=grid)
    return Curve(
        thicknesses,
        (np.diagonal(bare.values) * USV_PER_HOUR).tolist(),
        (np.diagonal(built.values) * USV_PER_HOUR).tolist(),
        np.diagonal(built["buildup_factor"]).tolist(),
        np.diagonal(built["optical_thickness"]).tolist(),
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plot", metavar="FILE", help="save a PNG of the dose and build-up curves to FILE")
    args = parser.parse_args()

    unshielded = tessaro.calculate_dose([tessaro.Layer(DISTANCE_CM)], CO60, GEOMETRY).scale(USV_PER_HOUR)
    print(f"Co-60, {ACTIVITY_BQ / 1e9:g} GBq, dose point {DISTANCE_CM / 100:g} m from the source "
          f"({GEOMETRY} effective dose rate)")
    print(f"no shield: {unshielded.dose:.1f} µSv/h")
    curves: Dict[str, Curve] = {}
    for name, shield in SHIELDS.items():
        c = curves[name] = curve(shield)
        print(f"\n{name} ({shield.material.density:g} g/cm³), build-up from the build-up library")
        print(f"{'cm':>7}{'mu*t':>8}{'uncollided µSv/h':>19}{'with build-up µSv/h':>22}{'B':>8}")
        for k in range(4, len(c.thickness_cm), 5):
            print(f"{c.thickness_cm[k]:>7.1f}{c.optical_thickness[k]:>8.2f}{c.uncollided_usv_h[k]:>19.4g}"
                  f"{c.built_up_usv_h[k]:>22.4g}{c.buildup_factor[k]:>8.2f}")

    if args.plot is None:
        return
    try:
        from tessaro.plot import buildup_versus_thickness, dose_versus_thickness
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    from matplotlib.figure import Figure

    fig = Figure(figsize=(11, 4.6), layout="constrained")
    doses, factors = fig.subplots(1, 2, width_ratios=[1.4, 1])
    for name, c in curves.items():
        colour = SHIELDS[name].colour
        dose_versus_thickness(c.thickness_cm, c.built_up_usv_h, label=f"{name}, with build-up", unit="µSv/h",
                              ax=doses, color=colour)
        dose_versus_thickness(c.thickness_cm, c.uncollided_usv_h, label=f"{name}, uncollided", unit="µSv/h",
                              ax=doses, color=colour, linestyle="--")
        buildup_versus_thickness(c.thickness_cm, c.buildup_factor, label=name, ax=factors, color=colour)
    doses.set_title(f"Co-60, 37 GBq, dose point at {DISTANCE_CM / 100:g} m")
    factors.set_title("build-up factor (the build-up library)")
    fig.savefig(args.plot, dpi=110)
    print(f"\nPlot saved to {args.plot}")


if __name__ == "__main__":
    main()
