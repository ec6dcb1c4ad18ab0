"""Pickling and copying of the ``tessaro_core`` classes.

Importing :mod:`tessaro` registers a reducer (:mod:`copyreg`) for each class, so :mod:`pickle` (every
protocol), :func:`copy.copy`, :func:`copy.deepcopy`, :mod:`multiprocessing` and cloudpickle handle them.

A value class is rebuilt through its public constructor or factory from what its attributes (or, for
:class:`BuildupModel` and :class:`Quantity`, which have none, its exact ``repr``) give back, so the copy
equals the original in every attribute and gives bit-identical results. A pickle names one of the
``rebuild_*`` functions below and plain arguments; each function checks the exact type and shape of
its arguments before it calls anything, so a pickle cannot reach any other callable through them.

The classes that only a calculation makes (:class:`CalcResult`, :class:`SecondaryGammaResult`,
:class:`WeightWindowPlan`, :class:`GridDiagnostics`, :class:`BuildupFit`) cannot be rebuilt faithfully
from what they expose: pickling or copying one raises a ``TypeError`` that says what to send instead.
"""
from __future__ import annotations

import copyreg
import re
from typing import Any, Callable, Dict, List, NoReturn, Optional, Tuple, Union, cast

import tessaro_core as _core
from tessaro._model_repr import model_parameters, tabulated_model

__all__ = [
    "rebuild_buildup_model",
    "rebuild_buildup_result",
    "rebuild_interpolation_result",
    "rebuild_layer",
    "rebuild_material",
    "rebuild_quantity",
    "rebuild_source",
]

_Reduced = Tuple[Callable[..., Any], Tuple[Any, ...]]


def _check(value: object, kind: type, what: str) -> None:
    if type(value) is not kind:
        raise TypeError(f"{what} must be {kind.__name__}, got {type(value).__name__}")


def _check_floats(values: Any, what: str) -> None:
    for value in values:
        _check(value, float, what)


def _check_dict(value: object, what: str) -> Dict[Any, Any]:
    if not isinstance(value, dict):
        raise TypeError(f"{what} must be dict, got {type(value).__name__}")
    return value


# --- Material -------------------------------------------------------------------------------------

def rebuild_material(composition: Dict[str, float], density: float, fraction: str) -> _core.Material:
    """Material from its composition, density and fraction type."""
    _check(composition, dict, "composition")
    for key, value in composition.items():
        _check(key, str, "a composition key")
        _check(value, float, "a composition fraction")
    _check(density, float, "density")
    _check(fraction, str, "fraction")
    return _core.Material(composition, density, cast(Any, fraction))  # any text, as the class keeps it


def _reduce_material(m: _core.Material) -> _Reduced:
    return rebuild_material, (m.composition, m.density, m.fraction)


# --- Layer ----------------------------------------------------------------------------------------

def rebuild_layer(thickness: float, material: Optional[_core.Material]) -> _core.Layer:
    """Layer from its thickness and material (None for a void layer)."""
    _check(thickness, float, "thickness")
    if material is not None:
        _check(material, _core.Material, "material")
    return _core.Layer(thickness, material)


def _reduce_layer(layer: _core.Layer) -> _Reduced:
    return rebuild_layer, (layer.thickness, layer.material)


# --- Source ---------------------------------------------------------------------------------------

def rebuild_source(particle: str, energy: Union[float, List[Tuple[float, float]]]) -> _core.Source:
    """Source from its particle name and its energy or (energy_eV, weight) list."""
    _check(particle, str, "particle")
    if type(energy) is not float:
        _check(energy, list, "energy")
        assert isinstance(energy, list)
        for line in energy:
            _check(line, tuple, "a spectrum line")
            if len(line) != 2:
                raise TypeError("a spectrum line must be an (energy_eV, weight) pair")
            _check_floats(line, "a spectrum value")
    return _core.Source(cast(Any, particle), energy)  # the class checks the name


def _reduce_source(source: _core.Source) -> _Reduced:
    return rebuild_source, (source.particle, source.energy)


# --- BuildupModel: rebuilt from its repr, which writes every parameter exactly -----------------------

_MODEL_FACTORIES: Dict[str, Callable[..., _core.BuildupModel]] = {
    "none": _core.BuildupModel.none,
    "linear": _core.BuildupModel.linear,
    "taylor": _core.BuildupModel.taylor,
    "constant": _core.BuildupModel.constant,
}
_MODEL_ARITY = {"none": 0, "linear": 1, "taylor": 3, "constant": 1}
_TABULATED = ("geometric_progression", "layered-outermost", "layered-broder")


def rebuild_buildup_model(kind: str, parameters: Tuple[float, ...]) -> _core.BuildupModel:
    """Build-up model from its kind ("none", "linear", "polynomial", "taylor", "constant",
    "geometric_progression", "layered-outermost" or "layered-broder") and parameters (the coefficients
    for a polynomial; the plain form of the tables for the tabulated kinds, see
    tessaro._model_repr.model_parameters)."""
    _check(kind, str, "kind")
    _check(parameters, tuple, "parameters")
    _check_floats(parameters, "a parameter")
    if kind == "polynomial":
        return _core.BuildupModel.polynomial(parameters)
    if kind in _TABULATED:
        return tabulated_model(kind, parameters)
    if kind not in _MODEL_FACTORIES:
        raise ValueError(f"unknown build-up model kind {kind!r}")
    if len(parameters) != _MODEL_ARITY[kind]:
        raise TypeError(f"a {kind} build-up model takes {_MODEL_ARITY[kind]} parameters, got {len(parameters)}")
    return _MODEL_FACTORIES[kind](*parameters)


def _model_parameters(model: _core.BuildupModel) -> Tuple[str, Tuple[float, ...]]:
    try:
        return model_parameters(model)
    except ValueError:  # an invariant of the module broke
        raise TypeError(f"cannot pickle a build-up model written {model!r}") from None


def _reduce_buildup_model(model: _core.BuildupModel) -> _Reduced:
    return (rebuild_buildup_model, _model_parameters(model))


# --- Quantity: rebuilt from its repr, which quotes the geometry text exactly -------------------------

_QUANTITY_FORM = re.compile(r'Quantity\.(flux)\(\)|Quantity\.(dose|secondary_photon_dose)\("((?:[^"\\]|\\.)*)"\)', re.S)
_ESCAPE = re.compile(r"\\(?:u\{([0-9a-f]{1,2})\}|(.))", re.S)
_ESCAPED = {'"': '"', "\\": "\\", "n": "\n", "r": "\r", "t": "\t", "0": "\0"}


def _unquote(text: str) -> str:
    def one(match: "re.Match[str]") -> str:
        code, char = match.groups()
        if code is not None:
            return chr(int(code, 16))
        if char not in _ESCAPED:
            raise TypeError(f"unexpected escape \\{char} in a quantity's geometry")
        return _ESCAPED[char]

    return _ESCAPE.sub(one, text)


def rebuild_quantity(kind: str, geometry: Optional[str]) -> _core.Quantity:
    """Quantity from its kind ("flux", "dose" or "secondary_photon_dose") and geometry text (None
    for flux)."""
    _check(kind, str, "kind")
    if kind == "flux":
        if geometry is not None:
            raise TypeError("a flux quantity has no geometry")
        return _core.Quantity.flux()
    _check(geometry, str, "geometry")
    assert isinstance(geometry, str)
    if kind == "dose":
        return _core.Quantity.dose(geometry)
    if kind == "secondary_photon_dose":
        return _core.Quantity.secondary_photon_dose(geometry)
    raise ValueError(f"unknown quantity kind {kind!r}")


def _reduce_quantity(quantity: _core.Quantity) -> _Reduced:
    text = repr(quantity)
    match = _QUANTITY_FORM.fullmatch(text)
    if not match:
        raise TypeError(f"cannot pickle a quantity written {text}")  # an invariant of the module broke
    if match.group(1):
        return rebuild_quantity, ("flux", None)
    return rebuild_quantity, (match.group(2), _unquote(match.group(3)))


# --- BuildupResult and InterpolationResult: their dicts are copied, never shared with the original ---

def rebuild_buildup_result(
    mc: Dict[str, float],
    mc_std_dev: Dict[str, float],
    pk: Dict[str, float],
    buildup: Dict[str, float],
    optical_thickness: float,
    source_strength: float,
) -> _core.BuildupResult:
    """BuildupResult holding new copies of the four dicts, with the optical thickness and source
    strength given (every dict value must convert to float)."""
    dicts = {
        name: dict(_check_dict(value, name))
        for name, value in (("mc", mc), ("mc_std_dev", mc_std_dev), ("pk", pk), ("buildup", buildup))
    }
    _check(optical_thickness, float, "optical_thickness")
    _check(source_strength, float, "source_strength")
    return _core.BuildupResult.from_dict(
        dict(dicts, optical_thickness=optical_thickness, source_strength=source_strength)
    )


def _reduce_buildup_result(r: _core.BuildupResult) -> _Reduced:
    return rebuild_buildup_result, (r.mc, r.mc_std_dev, r.pk, r.buildup, r.optical_thickness, r.source_strength)


def rebuild_interpolation_result(
    value: float, sigma: float, is_extrapolated: bool, extrapolated_axes: Dict[str, Tuple[float, float, float]]
) -> _core.InterpolationResult:
    """InterpolationResult holding a new copy of the extrapolated-axes dict."""
    _check(value, float, "value")
    _check(sigma, float, "sigma")
    _check(is_extrapolated, bool, "is_extrapolated")
    axes = dict(_check_dict(extrapolated_axes, "extrapolated_axes"))
    return _core.InterpolationResult(value, sigma, is_extrapolated, axes)


def _reduce_interpolation_result(r: _core.InterpolationResult) -> _Reduced:
    return rebuild_interpolation_result, (r.value, r.sigma, r.is_extrapolated, r.extrapolated_axes)


# --- Classes that only a calculation makes ----------------------------------------------------------

_SEND_INSTEAD = {
    _core.CalcResult: "send the calculation's inputs (layers, source, geometry, build-up: they pickle) and "
    "calculate it again, or send tessaro.sweep arrays",
    _core.SecondaryGammaResult: "send the calculation's inputs (layers, source, geometry, neutron build-up: "
    "they pickle) and calculate it again, or send tessaro.sweep arrays",
    _core.WeightWindowPlan: "send the plan's inputs (layers, source, quantity, target particle: they pickle) "
    "and build it again, or send its r_grid, energy_bounds, lower_bounds and tau_total",
    _core.GridDiagnostics: "send the grid and the layers (they pickle) and call grid_diagnostics again",
    _core.BuildupFit: "send the points and the BuildupResult objects it was fitted from (they pickle) and fit "
    "it again",
}


def _refuse(obj: object) -> NoReturn:
    name = type(obj).__name__
    raise TypeError(
        f"cannot pickle or copy a {name}: it cannot be rebuilt from what it exposes; {_SEND_INSTEAD[type(obj)]}"
    )


def _register() -> None:
    reducers: Dict[type, Callable[[Any], _Reduced]] = {
        _core.Material: _reduce_material,
        _core.Layer: _reduce_layer,
        _core.Source: _reduce_source,
        _core.BuildupModel: _reduce_buildup_model,
        _core.Quantity: _reduce_quantity,
        _core.BuildupResult: _reduce_buildup_result,
        _core.InterpolationResult: _reduce_interpolation_result,
    }
    for cls, reducer in reducers.items():
        copyreg.pickle(cls, reducer)
    for cls in _SEND_INSTEAD:
        copyreg.pickle(cls, _refuse)


_register()
