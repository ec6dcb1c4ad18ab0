# Type stub of the tessaro_core extension module: point-kernel radiation shielding through concentric
# spherical shells around an isotropic point source.
#
# Units: energies in eV, lengths in cm, densities in g/cm³, flux in 1/cm² and dose in Sv, both per
# source particle until a result is scaled by a source strength.
#
# Numbers: every float parameter also takes an int, a bool or any object with __float__ or __index__
# (the interpreter's float conversion); `float` is written for them, as is the convention.
# Sequences: every list parameter takes any sequence (list, tuple, range, ...) except a str.
# No class of the module can be subclassed, hence @final.
import os
from typing import Any, Literal, Sequence, TypedDict, Union, final

from typing_extensions import TypeAlias

# The six irradiation geometries of the dose conversion data. The calculate_* functions compare the
# name exactly, so the letter case matters there ("ap" is refused). A Quantity keeps whatever text it
# is given and upper-cases it only when a dose is evaluated (Quantity.dose("ap") works), which is why
# its factories take a plain str.
_Geometry: TypeAlias = Literal["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]
# Particle names are exact and case-sensitive.
_Particle: TypeAlias = Literal["neutron", "photon"]
# A single energy in eV, or a spectrum: (energy_eV, weight) tuples, weights relative.
_EnergySpec: TypeAlias = Union[float, Sequence[tuple[float, float]]]
# Anything a build-up argument of the source-based calculations takes (None: no build-up).
_AnyBuildup: TypeAlias = Union[BuildupModel, BuildupResult, InterpolationResult, None]
# File paths: str, bytes or os.PathLike.
_FilePath: TypeAlias = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__all__ = [
    "Material",
    "Layer",
    "CalcResult",
    "BuildupModel",
    "SecondaryGammaResult",
    "Source",
    "BuildupResult",
    "InterpolationResult",
    "BuildupFit",
    "Quantity",
    "WeightWindowPlan",
    "GridDiagnostics",
    "calculate_neutron_transmission_fraction",
    "calculate_photon_transmission_fraction",
    "calculate_neutron_uncollided_flux",
    "calculate_photon_uncollided_flux",
    "calculate_neutron_dose_rate",
    "calculate_photon_dose_rate",
    "calculate_secondary_photon_dose",
    "calculate_transmission",
    "calculate_flux",
    "calculate_dose",
    "build_radial_grid",
    "importance_at",
    "auto_energy_bounds",
    "build_weight_windows_maybe",
    "grid_diagnostics",
]

@final
class Material:
    # `fraction` is kept as given; a text other than "mass" or "atom" fails at the first use.
    def __new__(
        cls, composition: dict[str, float], density: float, fraction: Literal["mass", "atom"] = "mass"
    ) -> Material: ...
    @property
    def density(self) -> float: ...
    @property
    def composition(self) -> dict[str, float]: ...
    @property
    def fraction(self) -> str: ...
    def nuclide_mass_fractions(self) -> dict[str, float]: ...
    @staticmethod
    def volume_mix(mat_a: Material, frac_a: float, mat_b: Material, frac_b: float) -> Material: ...
    @staticmethod
    def mass_mix(mat_a: Material, frac_a: float, mat_b: Material, frac_b: float) -> Material: ...

@final
class Layer:
    def __new__(cls, thickness: float, material: Material | None = None) -> Layer: ...
    @property
    def thickness(self) -> float: ...
    @property
    def has_material(self) -> bool: ...
    @property
    def material(self) -> Material | None: ...

@final
class CalcResult:
    # Made by the calculations only: calling the class raises TypeError.
    @property
    def flux(self) -> float: ...
    @property
    def dose(self) -> float | None: ...
    @property
    def optical_thickness(self) -> float: ...
    @property
    def transmission_fraction(self) -> float: ...
    @property
    def buildup_factor(self) -> float: ...
    @property
    def total_distance_cm(self) -> float: ...
    @property
    def source_strength(self) -> float: ...
    def scale(self, strength: float) -> CalcResult: ...

@final
class BuildupModel:
    # Made by the static factories only: calling the class raises TypeError.
    @staticmethod
    def none() -> BuildupModel: ...
    @staticmethod
    def linear(a: float) -> BuildupModel: ...
    @staticmethod
    def polynomial(coeffs: Sequence[float]) -> BuildupModel: ...
    @staticmethod
    def taylor(a: float, alpha1: float, alpha2: float) -> BuildupModel: ...
    @staticmethod
    def constant(value: float) -> BuildupModel: ...
    @staticmethod
    def geometric_progression(
        energies_ev: Sequence[float], coefficients: Sequence[Sequence[float]]
    ) -> BuildupModel: ...
    @staticmethod
    def layered(models: Sequence[BuildupModel], rule: Literal["outermost", "broder"]) -> BuildupModel: ...

@final
class SecondaryGammaResult:
    # Made by calculate_secondary_photon_dose only: calling the class raises TypeError.
    @property
    def neutron_dose(self) -> float: ...
    @property
    def secondary_photon_dose(self) -> float: ...
    @property
    def total_dose(self) -> float: ...
    @property
    def total_distance_cm(self) -> float: ...
    @property
    def source_strength(self) -> float: ...
    def scale(self, strength: float) -> SecondaryGammaResult: ...

@final
class Source:
    def __new__(cls, particle: _Particle, energy: _EnergySpec) -> Source: ...
    @property
    def particle(self) -> _Particle: ...
    # A float for a single energy, a new list of (energy_eV, weight) tuples for a spectrum.
    @property
    def energy(self) -> float | list[tuple[float, float]]: ...

class _BuildupResultDict(TypedDict):
    mc: dict[str, float]
    mc_std_dev: dict[str, float]
    pk: dict[str, float]
    buildup: dict[str, float]
    optical_thickness: float
    source_strength: float

@final
class BuildupResult:
    # The four dicts are held as they are: a getter returns the stored dict itself, a setter stores
    # the given dict (every value must convert to float).
    mc: dict[str, float]
    mc_std_dev: dict[str, float]
    pk: dict[str, float]
    buildup: dict[str, float]
    optical_thickness: float
    def __new__(cls) -> BuildupResult: ...
    @property
    def source_strength(self) -> float: ...
    def scale(self, strength: float) -> BuildupResult: ...
    def to_dict(self) -> _BuildupResultDict: ...
    # Any dict holding at least one of "mc", "mc_std_dev", "pk" and "buildup" (a loaded JSON object).
    @staticmethod
    def from_dict(d: _BuildupResultDict | dict[str, Any]) -> BuildupResult: ...
    def synthesize_dose_totals(self) -> None: ...
    @staticmethod
    def save(results: Sequence[BuildupResult], path: _FilePath) -> None: ...
    @staticmethod
    def load(path: _FilePath) -> list[BuildupResult]: ...

@final
class InterpolationResult:
    value: float
    sigma: float
    is_extrapolated: bool
    # Axis name -> (value, min, max) of each axis outside the fitted range; held as it is.
    extrapolated_axes: dict[str, tuple[float, float, float]]
    def __new__(
        cls,
        value: float,
        sigma: float,
        is_extrapolated: bool = False,
        extrapolated_axes: dict[str, tuple[float, float, float]] | None = None,
    ) -> InterpolationResult: ...

@final
class BuildupFit:
    # One dict of axis name -> coordinate per point, and the result measured at that point.
    def __new__(cls, points: Sequence[dict[str, float]], results: Sequence[BuildupResult]) -> BuildupFit: ...
    @property
    def axis_names(self) -> list[str]: ...
    @property
    def available_quantities(self) -> list[str]: ...
    @property
    def axis_ranges(self) -> dict[str, tuple[float, float]]: ...
    # The keyword arguments other than quantity and warn are the coordinates, one per axis name.
    def interpolate(self, quantity: str | None = None, warn: bool = True, **kwargs: float) -> InterpolationResult: ...

@final
class Quantity:
    # Made by the static factories only: calling the class raises TypeError.
    @staticmethod
    def flux() -> Quantity: ...
    # The geometry may be written in any letter case (see _Geometry above).
    @staticmethod
    def dose(geometry: str) -> Quantity: ...
    @staticmethod
    def secondary_photon_dose(geometry: str) -> Quantity: ...

@final
class WeightWindowPlan:
    # Made by build_weight_windows_maybe only: calling the class raises TypeError.
    @property
    def r_grid(self) -> list[float]: ...
    @property
    def energy_bounds(self) -> list[float]: ...
    # Shape (number of energy bins, number of radial bins).
    @property
    def lower_bounds(self) -> list[list[float]]: ...
    @property
    def tau_total(self) -> float: ...

@final
class GridDiagnostics:
    # Made by grid_diagnostics only: calling the class raises TypeError.
    @property
    def n_bins(self) -> int: ...
    @property
    def min_bin_width_cm(self) -> float: ...
    @property
    def max_bin_width_cm(self) -> float: ...
    @property
    def bins_in_voids(self) -> int: ...
    @property
    def total_thickness_cm(self) -> float: ...

def calculate_neutron_transmission_fraction(layers: Sequence[Layer], energy_ev: _EnergySpec) -> float: ...
def calculate_photon_transmission_fraction(layers: Sequence[Layer], energy_ev: _EnergySpec) -> float: ...
def calculate_neutron_uncollided_flux(
    layers: Sequence[Layer], energy_ev: _EnergySpec, buildup: BuildupModel | None = None
) -> CalcResult: ...
def calculate_photon_uncollided_flux(
    layers: Sequence[Layer], energy_ev: _EnergySpec, buildup: BuildupModel | None = None
) -> CalcResult: ...
def calculate_neutron_dose_rate(
    layers: Sequence[Layer], energy_ev: _EnergySpec, geometry: _Geometry, buildup: BuildupModel | None = None
) -> CalcResult: ...
def calculate_photon_dose_rate(
    layers: Sequence[Layer], energy_ev: _EnergySpec, geometry: _Geometry, buildup: BuildupModel | None = None
) -> CalcResult: ...
def calculate_secondary_photon_dose(
    layers: Sequence[Layer], source: Source, geometry: _Geometry, neutron_buildup: _AnyBuildup = None
) -> SecondaryGammaResult: ...
def calculate_transmission(layers: Sequence[Layer], source: Source) -> float: ...
def calculate_flux(layers: Sequence[Layer], source: Source, buildup: _AnyBuildup = None) -> CalcResult: ...
def calculate_dose(
    layers: Sequence[Layer], source: Source, geometry: _Geometry, buildup: _AnyBuildup = None
) -> CalcResult: ...
def build_radial_grid(
    layers: Sequence[Layer],
    source: Source,
    quantity: Quantity,
    log_ratio_per_bin: float = 1.0,
    min_bin_width_cm: float = 0.5,
) -> list[float]: ...
def importance_at(layers: Sequence[Layer], source: Source, quantity: Quantity, r_cm: float) -> float: ...
def auto_energy_bounds(source: Source, target_particle: _Particle) -> list[float]: ...
def build_weight_windows_maybe(
    layers: Sequence[Layer],
    source: Source,
    quantity: Quantity,
    target_particle: _Particle,
    log_ratio_per_bin: float = 1.0,
    min_bin_width_cm: float = 0.5,
) -> WeightWindowPlan | None: ...
def grid_diagnostics(r_grid: Sequence[float], layers: Sequence[Layer]) -> GridDiagnostics: ...
