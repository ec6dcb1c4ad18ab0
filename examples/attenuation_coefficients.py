"""Photon linear attenuation coefficients of common shielding materials.

`tessaro.attenuation_coefficient` gives each coefficient exactly as the calculations use it (a shield
layer of thickness t transmits exp(-mu t)). Compositions are mass fractions; the concrete is the usual
ordinary (Portland) concrete mixture.
"""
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


print("Photon linear attenuation coefficient mu (1/cm)")
print(f"{'material':<14}{'density':>9}" + "".join(f"{f'{e:g} MeV':>11}" for e in ENERGIES_MEV))
for name, material in MATERIALS.items():
    row = "".join(f"{tc.attenuation_coefficient(material, e * 1e6, 'photon'):>11.4f}" for e in ENERGIES_MEV)
    print(f"{name:<14}{material.density:>9.3f}{row}")
print("(density in g/cm³; the mean free path is 1/mu)")
