"""Dose rate of a Co-60 source behind 5 cm of lead, with and without a build-up factor.

The source (37 GBq, i.e. 1 Ci) sits at the centre of a spherical shell: 95 cm of air gap (treated as
void) and then 5 cm of lead, so the dose point on the outer surface is 1 m from the source. The module
returns effective dose (AP irradiation) per emitted photon; scaling by the photon emission rate gives
the dose rate. The build-up factor is the package's build-up library's for lead (OpenMC, infinite
medium), applied to each of the two lines at its own energy and depth. With --plot FILE, where
matplotlib is installed, saves the dose rate at 1 m against the lead thickness (0 to 10 cm, the gap
shrinking to keep the distance) as a PNG.

    python3 examples/shielding_example.py [--plot FILE]
"""
import argparse
import warnings
from typing import Optional, Sequence, Tuple

import tessaro_core as tc
from tessaro import buildup

ACTIVITY_BQ = 3.7e10  # decays per second

# Each Co-60 decay emits both a 1.1732 MeV and a 1.3325 MeV photon (yields 99.85 % and 99.98 %, taken
# as 1). The 50/50 spectrum gives the dose per emitted photon averaged over the two lines, so the
# strength to scale by is the photon emission rate: 2 photons per decay x the activity.
co60 = tc.Source("photon", [(1.1732e6, 0.5), (1.3325e6, 0.5)])
photons_per_hour = 2.0 * ACTIVITY_BQ * 3600.0

lead = buildup.library_material("lead")  # Pb, 11.35 g/cm³, as the library computed it
gap = tc.Layer(95.0)  # void: adds distance, attenuates nothing
unshielded = [tc.Layer(100.0)]
shielded = [gap, tc.Layer(5.0, lead)]

# The library's effective-dose (AP) build-up of lead: geometric-progression fits of its entries, evaluated
# for each line at that line's energy and optical thickness (log-log between the library's energies).
with warnings.catch_warnings():
    # a library energy not yet computed far from the Co-60 lines (the model would interpolate across it)
    # does not touch them: they lie between computed entries at 1, 1.25 and 1.5 MeV
    warnings.simplefilter("ignore", UserWarning)
    library = buildup.model("lead", "dose-AP")


def usv_per_hour(
    layers: Sequence[tc.Layer], buildup: Optional[tc.BuildupModel] = None
) -> Tuple[float, tc.CalcResult]:
    """Dose rate at the outer surface in µSv/h, and the result it came from."""
    result = tc.calculate_dose(layers, co60, "AP", buildup).scale(photons_per_hour)  # Sv/h
    assert result.dose is not None  # a dose calculation always carries its dose
    return result.dose * 1e6, result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plot", metavar="FILE", help="save a PNG of the dose rate against lead thickness to FILE")
    args = parser.parse_args()

    bare, _ = usv_per_hour(unshielded)
    uncollided, r = usv_per_hour(shielded)
    built_up, rb = usv_per_hour(shielded, library)

    print(f"Co-60, {ACTIVITY_BQ / 1e9:g} GBq, dose point 1 m from the source (AP effective dose rate)")
    print(f"  no shield:                   {bare:10.1f} µSv/h")
    print(f"  5 cm lead, uncollided only:  {uncollided:10.1f} µSv/h"
          f"   (transmission {r.transmission_fraction:.4f}, mu*t = {r.optical_thickness:.2f})")
    print(f"  5 cm lead, with build-up:    {built_up:10.1f} µSv/h   (B = {rb.buildup_factor:.2f})")
    energies = ", ".join(f"{e:g}" for e in buildup.computed_energies_mev("lead"))
    print(f"  build-up: the build-up library's lead, AP dose (entries at {energies} MeV)")

    if args.plot is None:
        return
    try:
        from tessaro.plot import dose_versus_thickness
    except ImportError:
        print("matplotlib is not installed; skipping the plot.")
        return
    from matplotlib.figure import Figure

    fig = Figure(figsize=(8, 5), layout="constrained")
    ax = fig.subplots()
    thicknesses = [0.25 * k for k in range(41)]  # cm of lead, the dose point staying at 1 m
    curves = {"uncollided": None, "with build-up (the library's lead)": library}
    for (label, model), style in zip(curves.items(), ("--", "-")):
        rates = [usv_per_hour([tc.Layer(100.0 - t), tc.Layer(t, lead)] if t > 0 else unshielded, model)[0]
                 for t in thicknesses]
        dose_versus_thickness(thicknesses, rates, label=label, unit="µSv/h", xlabel="lead thickness (cm)", ax=ax,
                              color="#33628a", linestyle=style)
    ax.plot([5.0, 5.0], [uncollided, built_up], "o", color="#c05a2a", label="5 cm: the rates printed")
    ax.legend()
    ax.set_title("Co-60, 37 GBq, dose point at 1 m")
    fig.savefig(args.plot, dpi=110)
    print(f"Plot saved to {args.plot}")


if __name__ == "__main__":
    main()
