"""Photon linear attenuation coefficients of common shielding materials.

The module has no direct accessor for a material's coefficient; the transmission fraction of a 1 cm
layer is exp(-mu x 1 cm), so mu = -ln(T). Compositions are mass fractions; the concrete is the usual
ordinary (Portland) concrete mixture.
"""
import math

import tessaro_core as tc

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


def mu_per_cm(material: tc.Material, energy_ev: float) -> float:
    return -math.log(tc.calculate_photon_transmission_fraction([tc.Layer(1.0, material)], energy_ev))


print("Photon linear attenuation coefficient mu (1/cm)")
print(f"{'material':<14}{'density':>9}" + "".join(f"{f'{e:g} MeV':>11}" for e in ENERGIES_MEV))
for name, material in MATERIALS.items():
    row = "".join(f"{mu_per_cm(material, e * 1e6):>11.4f}" for e in ENERGIES_MEV)
    print(f"{name:<14}{material.density:>9.3f}{row}")
print("(density in g/cm³; the mean free path is 1/mu)")
