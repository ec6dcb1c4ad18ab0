"""Materials both ways between the module and OpenMC."""
from __future__ import annotations

from typing import Dict, Optional

import openmc

from tessaro_core import Material


def material(m: Material, name: Optional[str] = None) -> openmc.Material:
    """The OpenMC material of a module material: same nuclides, mass fractions and density.

    The composition is taken as the module resolves it (``m.nuclide_mass_fractions()``): element
    symbols and formulas are expanded by the module's own natural abundances and atomic masses,
    so OpenMC sees exactly the nuclides the point-kernel calculation sums over, as mass fractions
    ("wo"), with the density in g/cm³. A material the module cannot resolve raises its
    ``ValueError``.
    """
    if not isinstance(m, Material):
        raise TypeError(f"material() needs a tessaro Material, got {type(m).__name__}")
    result = openmc.Material(name=name or "")
    for nuclide, fraction in m.nuclide_mass_fractions().items():
        if fraction > 0.0:
            result.add_nuclide(nuclide, fraction, "wo")
    result.set_density("g/cm3", m.density)
    return result


def from_openmc(m: openmc.Material) -> Material:
    """The module material of an OpenMC material: its nuclides as mass fractions, its density.

    Elements added with ``add_element`` are already expanded to nuclides by OpenMC. A nuclide the
    module has no data for raises ``ValueError`` ("unknown nuclide: ..."); a material whose mass
    density OpenMC cannot give (macroscopic data, no density) raises OpenMC's error.
    """
    if not isinstance(m, openmc.Material):
        raise TypeError(f"from_openmc() needs an openmc.Material, got {type(m).__name__}")
    density = m.get_mass_density()
    if not density > 0.0:
        raise ValueError(f"OpenMC material {m.name or m.id!r} has no positive mass density")
    composition: Dict[str, float] = {}
    for nuclide in m.get_nuclides():
        fraction = m.get_mass_density(nuclide) / density
        if fraction > 0.0:
            composition[nuclide] = fraction  # OpenMC lists each nuclide once, its entries summed
    result = Material(composition, density)
    # A name the module has no nuclide of may still parse as a formula ("H7" is seven H atoms):
    # the resolved nuclides must be exactly the given ones.
    unknown = sorted(set(composition) - set(result.nuclide_mass_fractions()))
    if unknown:
        raise ValueError(f"unknown nuclide: {', '.join(unknown)} (the module has no data for it)")
    return result
