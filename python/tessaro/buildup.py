"""Build-up factors: the photon build-up library and the models made from it, and a
:class:`BuildupResult` made from Monte Carlo and point-kernel values.

The library holds point-isotropic, infinite-medium photon build-up factors computed with OpenMC for six
materials (:data:`MATERIALS`) at sixteen energies from 0.1 to 10 MeV (:data:`ENERGIES_MEV`), for the
flux and the effective dose in the six irradiation geometries (:data:`QUANTITIES`), at depths from 0.5
to 40 mean free paths of the module's own attenuation coefficient (coherent scattering included). Each
entry is a file of its own, ``data/buildup/<material>/<energy>.json`` beside this module, with its
statistics and provenance; entries appear as the computation proceeds, and an energy of the library
whose entry is not there yet is "not yet computed". ``data/buildup/fits.json`` holds the
geometric-progression and Taylor fits of the entries present (``tools/buildup_fits.py``).

- :func:`table` — an entry's build-up factors and relative errors for one quantity;
- :func:`fits` — its geometric-progression fit (0.5–40 mean free paths) and its Taylor fit (over the
  depths that form follows within 5 %, said in the result);
- :func:`model` — the :class:`BuildupModel` a calculation evaluates at each line's energy and depth;
- :func:`layered_model` — the same for a shield of several library materials, with a combination rule.

Nothing outside the library is extrapolated: other materials and energies are refused here, and a
calculation with a library model refuses lines outside the computed energies and depths beyond 40 mean
free paths.
"""
from __future__ import annotations

import json
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, List, Literal, Mapping, Optional, Sequence, Tuple, Union

from tessaro_core import BuildupModel, BuildupResult, Layer, Material

__all__ = [
    "ENERGIES_MEV",
    "LAYER_RULES",
    "MATERIALS",
    "MAX_DEPTH_MFP",
    "QUANTITIES",
    "buildup_result",
    "computed_energies_mev",
    "fits",
    "layered_model",
    "library_material",
    "LibraryFits",
    "LibraryTable",
    "model",
    "table",
]

#: The library's materials (defined in ``data/buildup/materials.json``).
MATERIALS: Tuple[str, ...] = ("water", "concrete", "iron", "lead", "tungsten", "uranium")
#: The library's energies, MeV.
ENERGIES_MEV: Tuple[float, ...] = (0.1, 0.15, 0.2, 0.3, 0.5, 0.662, 0.8, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0,
                                   6.0, 8.0, 10.0)
#: The quantities of each entry: the flux and the effective dose in each irradiation geometry.
QUANTITIES: Tuple[str, ...] = ("flux", "dose-AP", "dose-PA", "dose-RLAT", "dose-LLAT", "dose-ROT", "dose-ISO")
#: The rules that combine the factors of a layered shield's materials (see :func:`layered_model`).
LAYER_RULES: Tuple[str, ...] = ("outermost", "broder")
#: The deepest depth of the library, in mean free paths.
MAX_DEPTH_MFP = 40.0

_LIBRARY = Path(__file__).resolve().parent / "data" / "buildup"
_Rule = Literal["outermost", "broder"]


@dataclass(frozen=True)
class LibraryTable:
    """One entry's build-up factors for one quantity, depth by depth (``depths_mfp`` in mean free paths
    of ``mu_per_cm``, the module's attenuation coefficient of the material at that energy).
    ``rel_err`` holds the relative standard error of each factor (None where there is none);
    ``meets_target`` says whether the entry met the statistics target (2 % to 20 mean free paths, 5 %
    beyond) and ``flag`` why not."""

    material: str
    energy_mev: float
    quantity: str
    mu_per_cm: float
    depths_mfp: Tuple[float, ...]
    buildup: Tuple[float, ...]
    rel_err: Tuple[Optional[float], ...]
    meets_target: bool
    flag: Optional[str]
    provenance: Mapping[str, Any]


@dataclass(frozen=True)
class LibraryFits:
    """The fits of one entry and quantity.

    ``gp`` holds the geometric-progression coefficients (b, c, a, Xk, d), fitted over ``gp_depths_mfp``
    (0.5 to 40 mean free paths); ``gp_worst`` is the largest relative deviation from the entry there.
    ``taylor`` holds the Taylor coefficients (A, alpha1, alpha2) for :meth:`BuildupModel.taylor`, valid
    over ``taylor_depths_mfp`` only: the depths from 0.5 mean free paths to the deepest through which
    the form follows the entry within 5 % (``taylor_worst`` is its largest deviation there). Both are
    None when the Taylor form cannot follow even the first depths.
    """

    material: str
    energy_mev: float
    quantity: str
    gp: Tuple[float, float, float, float, float]
    gp_depths_mfp: Tuple[float, float]
    gp_worst: float
    taylor: Optional[Tuple[float, float, float]]
    taylor_depths_mfp: Optional[Tuple[float, float]]
    taylor_worst: Optional[float]

    def gp_model(self) -> BuildupModel:
        """The geometric-progression model of this energy alone (lines of exactly this energy)."""
        return BuildupModel.geometric_progression([self.energy_mev * 1e6], [list(self.gp)])

    def taylor_model(self) -> BuildupModel:
        """:meth:`BuildupModel.taylor` with the Taylor fit; valid over ``taylor_depths_mfp`` only (the
        model itself does not refuse other depths)."""
        if self.taylor is None:
            raise ValueError(f"the Taylor form follows {self.material} at {_mev(self.energy_mev)} MeV "
                             f"({self.quantity}) within 5 % over no range of depths")
        return BuildupModel.taylor(*self.taylor)


# --- Names and energies ---------------------------------------------------------------------------

def _mev(energy: float) -> str:
    return f"{energy:g}"


def _listing(values: Sequence[str]) -> str:
    return ", ".join(values) if values else "none"


def _check_material(material: str) -> str:
    if not isinstance(material, str) or material not in MATERIALS:
        raise ValueError(f"{material!r} is not a material of the build-up library; it has "
                         f"{_listing(MATERIALS)}")
    return material


def _check_quantity(quantity: str) -> str:
    if not isinstance(quantity, str) or quantity not in QUANTITIES:
        raise ValueError(f"quantity must be one of {_listing(QUANTITIES)}, got {quantity!r}")
    return quantity


def _library_energy(energy_mev: float) -> float:
    """The library energy equal to `energy_mev` (to 1 part in 1e9), else ValueError naming them."""
    e = float(energy_mev)
    for known in ENERGIES_MEV:
        if abs(e - known) <= 1e-9 * known:
            return known
    raise ValueError(f"{e:g} MeV is not an energy of the build-up library; it has "
                     f"{_listing([_mev(k) for k in ENERGIES_MEV])} MeV (no interpolation or extrapolation "
                     "of the tables here: BuildupModel.geometric_progression interpolates between them)")


def _not_yet_computed(material: str, energy: float, computed: Sequence[float]) -> ValueError:
    done = f"{_listing([_mev(e) for e in computed])} MeV" if computed else "no energy yet"
    return ValueError(f"{material} at {_mev(energy)} MeV is not yet computed in the build-up library; "
                      f"computed for {material}: {done}")


def computed_energies_mev(material: str) -> Tuple[float, ...]:
    """The library energies (MeV) of `material` whose entries are present."""
    folder = _LIBRARY / _check_material(material)
    present = {p.stem for p in folder.glob("*.json")} if folder.is_dir() else set()
    return tuple(e for e in ENERGIES_MEV if _mev(e) in present)


def library_material(name: str) -> Material:
    """The library's definition of material `name` as a :class:`Material` (composition, density)."""
    spec = _materials()[_check_material(name)]
    return Material(spec["composition"], spec["density"], spec["fraction"])


def _materials() -> Dict[str, Any]:
    return dict(json.loads((_LIBRARY / "materials.json").read_text()))


# --- Tables and fits ------------------------------------------------------------------------------

def table(material: str, energy_mev: float, quantity: str) -> LibraryTable:
    """The library's build-up factors of `material` at `energy_mev` (a library energy) for `quantity`
    ("flux" or "dose-<geometry>"), with their relative errors."""
    _check_material(material)
    energy = _library_energy(energy_mev)
    _check_quantity(quantity)
    path = _LIBRARY / material / f"{_mev(energy)}.json"
    if not path.is_file():
        raise _not_yet_computed(material, energy, computed_energies_mev(material))
    entry = json.loads(path.read_text())
    values = entry["quantities"][quantity]
    return LibraryTable(
        material=material, energy_mev=energy, quantity=quantity, mu_per_cm=float(entry["mu_per_cm"]),
        depths_mfp=tuple(float(x) for x in entry["depths_mfp"]),
        buildup=tuple(float(b) for b in values["buildup"]),
        rel_err=tuple(None if r is None else float(r) for r in values["rel_err"]),
        meets_target=bool(entry["meets_target"]), flag=entry.get("flag"),
        provenance=dict(entry.get("provenance", {})))


def _fits_of(material: str) -> Dict[str, Dict[str, Any]]:
    """fits.json's fits of `material`, by energy name; empty when there is no fits file."""
    path = _LIBRARY / "fits.json"
    if not path.is_file():
        return {}
    return dict(json.loads(path.read_text())["fits"].get(material, {}))


def _make_fits(material: str, energy: float, quantity: str, fit: Mapping[str, Any]) -> LibraryFits:
    taylor = fit.get("taylor")
    depths = fit.get("taylor_depths_mfp")
    gp = fit["gp"]
    return LibraryFits(
        material=material, energy_mev=energy, quantity=quantity,
        gp=(float(gp[0]), float(gp[1]), float(gp[2]), float(gp[3]), float(gp[4])),
        gp_depths_mfp=(float(fit["depths_mfp"][0]), float(fit["depths_mfp"][1])),
        gp_worst=float(fit["gp_worst"]),
        taylor=None if taylor is None else (float(taylor[0]), float(taylor[1]), float(taylor[2])),
        taylor_depths_mfp=None if depths is None else (float(depths[0]), float(depths[1])),
        taylor_worst=None if fit.get("taylor_worst") is None else float(fit["taylor_worst"]))


def fits(material: str, energy_mev: float, quantity: str) -> LibraryFits:
    """The geometric-progression and Taylor fits of the library entry of `material` at `energy_mev`
    for `quantity`."""
    _check_material(material)
    energy = _library_energy(energy_mev)
    _check_quantity(quantity)
    fitted = _fits_of(material).get(_mev(energy))
    if fitted is None:
        if energy in computed_energies_mev(material):
            raise ValueError(f"{material} at {_mev(energy)} MeV is computed but not fitted yet "
                             "(tools/buildup_fits.py fits the entries present)")
        raise _not_yet_computed(material, energy, computed_energies_mev(material))
    if quantity not in fitted:
        raise ValueError(f"{material} at {_mev(energy)} MeV has no fit for {quantity} (too few depths "
                         "with a value)")
    return _make_fits(material, energy, quantity, fitted[quantity])


# --- Models ---------------------------------------------------------------------------------------

def model(material: str, quantity: str) -> BuildupModel:
    """The per-line :class:`BuildupModel` of library material `material` for `quantity` ("flux" for
    calculate_flux, "dose-<geometry>" for calculate_dose in that geometry): the geometric-progression
    fits of every computed energy of the material, which a calculation evaluates for each line at its
    energy (log-log between computed energies) and optical thickness. Lines outside the computed
    energies and depths beyond 40 mean free paths are refused by the calculation.

    Library energies within the computed range that are not yet computed are interpolated across, with a
    UserWarning naming them."""
    _check_material(material)
    _check_quantity(quantity)
    per_energy = _fits_of(material)
    energies = [e for e in ENERGIES_MEV if quantity in per_energy.get(_mev(e), {})]
    if not energies:
        raise ValueError(f"{material} is not yet computed in the build-up library (no energy has a fit "
                         f"for {quantity}); its energies will be {_listing([_mev(e) for e in ENERGIES_MEV])} MeV")
    gaps = [e for e in ENERGIES_MEV if energies[0] < e < energies[-1] and e not in energies]
    if gaps:
        warnings.warn(f"build-up library: {material} at {_listing([_mev(e) for e in gaps])} MeV not yet "
                      "computed; the model interpolates across", UserWarning, stacklevel=2)
    rows = [list(per_energy[_mev(e)][quantity]["gp"]) for e in energies]
    return BuildupModel.geometric_progression([e * 1e6 for e in energies], rows)


def _layer_material_name(layer: Layer, index: int) -> Optional[str]:
    """The library name of a layer's material (None for a void layer), matched on composition, density
    and fraction type."""
    material = layer.material
    if material is None:
        return None
    for name, spec in _materials().items():
        if (material.composition == spec["composition"] and material.density == spec["density"]
                and material.fraction == spec["fraction"]):
            return name
    raise ValueError(f"layer {index}: its material is none of the build-up library's ({_listing(MATERIALS)}, "
                     "as tessaro.buildup.library_material gives them); name the library material instead")


def layered_model(layers: Sequence[Union[str, Layer]], quantity: str,
                  rule: _Rule = "outermost") -> BuildupModel:
    """The per-line :class:`BuildupModel` of a layered shield: :func:`model` of each material layer in
    order from the source, combined by `rule`: "outermost" (the default: the last material layer's
    factor at the total optical thickness) or "broder" (Broder's rule: each layer adds what its
    material builds up over the depths it spans). Against OpenMC on two-layer shields (lead and water,
    iron and concrete, both orders, 3 to 10 mean free paths; ``benchmarks/bench_multilayer_buildup.py``)
    the outermost rule's dose comes closer (geometric mean deviation ×1.29, from 0.78 to 3.7 times the
    Monte Carlo factor, against ×1.43 and 0.98 to 4.5 for Broder's); Broder's is the closer of the two
    where a heavy layer precedes a light one.

    `layers` names the library material of each material layer, or gives the shield's :class:`Layer`
    objects (void layers are skipped; each other layer's material must be a library material, as
    :func:`library_material` gives it). The calculation refuses a shield whose material layers are not
    one per model."""
    if isinstance(layers, (str, bytes)):
        raise TypeError("layers must be a sequence of library material names or Layer objects")
    names: List[str] = []
    for i, item in enumerate(layers):
        if isinstance(item, str):
            names.append(_check_material(item))
        elif isinstance(item, Layer):
            name = _layer_material_name(item, i)
            if name is not None:
                names.append(name)
        else:
            raise TypeError(f"layer {i}: a library material name or a Layer, got {type(item).__name__}")
    if rule not in LAYER_RULES:
        raise ValueError(f"rule must be 'outermost' or 'broder', got {rule!r}")
    return BuildupModel.layered([model(name, quantity) for name in names], rule)


# --- Monte Carlo results --------------------------------------------------------------------------

def buildup_result(
    *,
    mc: Optional[Mapping[str, float]] = None,
    mc_std_dev: Optional[Mapping[str, float]] = None,
    pk: Optional[Mapping[str, float]] = None,
    optical_thickness: float = 0.0,
    source_strength: float = 1.0,
) -> BuildupResult:
    """A new BuildupResult holding copies of ``mc``, ``mc_std_dev`` and ``pk`` (dicts keyed by quantity,
    e.g. "dose-AP-neutron"), whose ``buildup`` is mc / pk for every key of ``mc`` that ``pk`` holds with a
    value greater than 0 (a key without a positive point-kernel value gets no build-up factor, as in
    ``BuildupResult.synthesize_dose_totals``).

    Every value must convert to float (else the TypeError of BuildupResult); the source strength, which
    ``mc``, ``mc_std_dev`` and ``pk`` are expressed for, must be finite and greater than 0.
    """
    strength = float(source_strength)
    BuildupResult().scale(strength)  # the module's own check: "invalid source strength" unless finite and > 0
    mc_values = dict(mc or {})
    pk_values = dict(pk or {})
    result = BuildupResult.from_dict(
        {
            "mc": mc_values,
            "mc_std_dev": dict(mc_std_dev or {}),
            "pk": pk_values,
            "buildup": {},
            "optical_thickness": optical_thickness,
            "source_strength": strength,
        }
    )
    ratios = {}
    for key, value in mc_values.items():
        if key in pk_values:
            reference = float(pk_values[key])
            if reference > 0.0:
                ratios[key] = float(value) / reference
    result.buildup = ratios
    return result
