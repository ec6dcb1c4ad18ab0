import copy
import io
import multiprocessing
import pickle

import cloudpickle
import pytest

import tessaro as ts
from tessaro import pickling

WATER = ts.Material({"H2O": 1.0}, 1.0)
IRON = ts.Material({"Fe": 1.0}, 7.874)
SHIELD = [ts.Layer(2.0, WATER), ts.Layer(0.5), ts.Layer(3.0, IRON)]
PHOTON = ts.Source("photon", 1.25e6)
NEUTRON = ts.Source("neutron", 2e6)


def outcome(fn):
    """What a call gives back, written exactly (repr of floats round-trips), or the error it raises."""
    try:
        value = fn()
    except Exception as e:  # noqa: BLE001 - the failure is part of the behaviour compared
        return ("raises", type(e).__name__, str(e))
    if isinstance(value, (ts.CalcResult, ts.SecondaryGammaResult)):
        names = [n for n in dir(value) if not n.startswith("_") and n != "scale"]
        return repr({n: getattr(value, n) for n in names})
    return repr(value)


def dose_and_flux(**kw):
    return [outcome(lambda: ts.calculate_dose(SHIELD, s, "AP", **kw)) for s in (PHOTON, NEUTRON)] + [
        outcome(lambda: ts.calculate_flux(SHIELD, PHOTON, **kw))
    ]


def material_view(m):
    return [m.composition, m.density, m.fraction, repr(m), outcome(m.nuclide_mass_fractions),
            outcome(lambda: ts.calculate_dose([ts.Layer(4.0, m)], NEUTRON, "ISO")),
            outcome(lambda: ts.calculate_photon_transmission_fraction([ts.Layer(4.0, m)], 6e5))]


def layer_view(layer):
    return [layer.thickness, layer.has_material, repr(layer), material_view(layer.material) if layer.material else None,
            outcome(lambda: ts.calculate_dose([layer, ts.Layer(1.0)], PHOTON, "PA"))]


def source_view(s):
    return [s.particle, s.energy, repr(s), outcome(lambda: ts.calculate_dose(SHIELD, s, "AP")),
            outcome(lambda: ts.calculate_secondary_photon_dose(SHIELD, s, "AP"))]


def model_view(model):
    return [repr(model), dose_and_flux(buildup=model),
            outcome(lambda: ts.calculate_secondary_photon_dose(SHIELD, NEUTRON, "ROT", model))]


def quantity_view(q):
    return [repr(q)] + [outcome(lambda: ts.importance_at(SHIELD, NEUTRON, q, r)) for r in (0.0, 1.0, 4.5, 9.0)]


def buildup_result_view(r):
    return [repr(r), repr(r.to_dict()), dose_and_flux(buildup=r)]


def interpolation_view(r):
    return [r.value, r.sigma, r.is_extrapolated, r.extrapolated_axes, repr(r), dose_and_flux(buildup=r)]


def buildup_result():
    r = ts.BuildupResult.from_dict({
        "mc": {"dose-AP-neutron": 3.0e-12, "dose-AP-coupled-photon": 1, "flux-photon": float("nan")},
        "mc_std_dev": {"dose-AP-neutron": 1e-13},
        "pk": {"dose-AP-neutron": 2.5e-12, "flux-photon": 2},
        "buildup": {"dose-AP-photon": 1.75, "flux-photon": -0.0, "dose-AP-neutron": 1.2},
        "optical_thickness": -3.5,
    })
    return r.scale(37.5)


def interpolation_result():
    return ts.InterpolationResult(1.2, float("nan"), True, {"t": (12.0, 1.0, 10.0), "u": (-0.0, 0.0, 1e-300)})


TOUGH_TEXT = 'a"b\\c\n\t\r\0\x01\x1f\x7f\u0085\u00e9\u2603'
GP_IRON = ts.BuildupModel.geometric_progression(
    [0.5e6, 1e6 + 1e-9, 3e6], [[1.9, 1.3, -0.07, 14.5, 0.03], [1 / 3, 1.1, 1e-5, 13.0, -0.0], [1.7, 1.0, 0.0, 7.0, 2.5e-20]])
GP_WATER = ts.BuildupModel.geometric_progression([1e6, 2e6], [[2.1, 1.4, -0.1, 14.0, 0.05], [1.9, 1.3, -0.08, 15.0, 0.04]])

VALUES = {
    "material-formula-mass": (lambda: ts.Material({"H2O": 2.0, "Fe56": 0.5, "Fe": 0.5}, 1.7, "mass"), material_view),
    "material-atom": (lambda: ts.Material({"H": 2, "O": 1.0}, 1e-5, fraction="atom"), material_view),
    "material-mixed": (lambda: ts.Material.volume_mix(WATER, 0.3, IRON, 0.7), material_view),
    "material-unknown-fraction": (lambda: ts.Material({"Fe": 1.0}, 7.874, "volume"), material_view),
    "layer-void": (lambda: ts.Layer(2.5e-7), layer_view),
    "layer-material": (lambda: ts.Layer(10.0, ts.Material.mass_mix(WATER, 1, IRON, 3)), layer_view),
    "source-mono": (lambda: ts.Source("neutron", 14.1e6), source_view),
    "source-spectrum": (lambda: ts.Source("photon", [(1e6, 2.0), (2.5e6, -0.5), (6e5, 1e-300)]), source_view),
    "source-invalid-energy": (lambda: ts.Source("neutron", -0.0), source_view),
    "model-none": (ts.BuildupModel.none, model_view),
    "model-linear": (lambda: ts.BuildupModel.linear(0.1 + 0.2), model_view),
    "model-polynomial": (lambda: ts.BuildupModel.polynomial([1e-5, -0.0, 1 / 3, 2.5e20, 5e-324]), model_view),
    "model-polynomial-empty": (lambda: ts.BuildupModel.polynomial([]), model_view),
    "model-polynomial-nonfinite": (lambda: ts.BuildupModel.polynomial([float("nan"), float("-inf")]), model_view),
    "model-taylor": (lambda: ts.BuildupModel.taylor(3.5, -0.06, 0.04), model_view),
    "model-constant": (lambda: ts.BuildupModel.constant(float("inf")), model_view),
    "model-geometric-progression": (lambda: GP_IRON, model_view),
    "model-layered": (lambda: ts.BuildupModel.layered([GP_WATER, GP_IRON], "broder"), model_view),
    "model-layered-outermost": (lambda: ts.BuildupModel.layered([GP_IRON], "outermost"), model_view),
    "quantity-flux": (ts.Quantity.flux, quantity_view),
    "quantity-dose": (lambda: ts.Quantity.dose("ap"), quantity_view),
    "quantity-secondary": (lambda: ts.Quantity.secondary_photon_dose("ISO"), quantity_view),
    "quantity-tough-text": (lambda: ts.Quantity.dose(TOUGH_TEXT), quantity_view),
    "buildup-result": (buildup_result, buildup_result_view),
    "buildup-result-empty": (ts.BuildupResult, buildup_result_view),
    "interpolation-result": (interpolation_result, interpolation_view),
}


class RecordingUnpickler(pickle.Unpickler):
    def __init__(self, data):
        super().__init__(io.BytesIO(data))
        self.globals = set()

    def find_class(self, module, name):
        self.globals.add((module, name))
        return super().find_class(module, name)


def through_pickle(protocol, dumps=pickle.dumps):
    def route(obj):
        unpickler = RecordingUnpickler(dumps(obj, protocol))
        rebuilt = unpickler.load()
        # Nothing but the package's rebuilders is looked up while unpickling.
        looked_up = unpickler.globals
        assert all(m == "tessaro.pickling" and n.startswith("rebuild_") for m, n in looked_up), looked_up
        return rebuilt
    return route


ROUTES = {f"pickle-{p}": through_pickle(p) for p in range(pickle.HIGHEST_PROTOCOL + 1)}
ROUTES.update({"cloudpickle": through_pickle(None, cloudpickle.dumps), "copy": copy.copy, "deepcopy": copy.deepcopy})


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("value", VALUES)
def test_round_trip_keeps_every_attribute_and_every_result_bit_for_bit(value, route):
    make, view = VALUES[value]
    original = make()
    expected = repr(view(original))  # repr writes every float exactly, NaN included
    rebuilt = ROUTES[route](original)
    assert type(rebuilt) is type(original) and rebuilt is not original
    assert repr(view(rebuilt)) == expected
    # A rebuilt value holds its own dicts: changing them leaves the original alone.
    for name in ("mc", "mc_std_dev", "pk", "buildup", "extrapolated_axes"):
        if hasattr(original, name):
            assert getattr(rebuilt, name) is not getattr(original, name)
            getattr(rebuilt, name)["added"] = (1.0, 2.0, 3.0) if name == "extrapolated_axes" else 1.0
    assert repr(view(original)) == expected


CALCULATED = {
    "CalcResult": (lambda: ts.calculate_dose(SHIELD, PHOTON, "AP"), "calculation's inputs"),
    "SecondaryGammaResult": (lambda: ts.calculate_secondary_photon_dose(SHIELD, NEUTRON, "AP"), "tessaro.sweep"),
    "WeightWindowPlan": (
        lambda: ts.build_weight_windows_maybe([ts.Layer(60.0, IRON)], PHOTON, ts.Quantity.flux(), "photon"),
        "r_grid, energy_bounds, lower_bounds and tau_total",
    ),
    "GridDiagnostics": (lambda: ts.grid_diagnostics([0.0, 1.0, 3.0], SHIELD), "call grid_diagnostics again"),
    "BuildupFit": (
        lambda: ts.BuildupFit([{"t": 1.0}, {"t": 2.0}], [buildup_result(), buildup_result()]),
        "the points and the BuildupResult objects",
    ),
}


@pytest.mark.parametrize("route", [pickle.dumps, cloudpickle.dumps, copy.copy, copy.deepcopy])
@pytest.mark.parametrize("name", CALCULATED)
def test_calculated_objects_refuse_and_say_what_to_send(name, route):
    make, hint = CALCULATED[name]
    obj = make()
    assert type(obj).__name__ == name
    with pytest.raises(TypeError, match=f"^cannot pickle or copy a {name}: ") as e:
        route(obj)
    assert hint in str(e.value)


def dose_in_worker(layers, source, buildup):
    return outcome(lambda: ts.calculate_dose(layers, source, "AP", buildup))


def test_values_cross_to_a_fresh_worker_process():
    # A spawned interpreter starts with nothing imported: unpickling alone must bring the package in.
    model = ts.BuildupModel.taylor(3.5, -0.06, 0.04)
    args = [(SHIELD, PHOTON, model), (SHIELD[:2], NEUTRON, buildup_result()), (SHIELD, PHOTON, interpolation_result())]
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        remote = pool.starmap(dose_in_worker, args)
    assert remote == [dose_in_worker(*a) for a in args]


class Trap:
    """An argument whose use as a number, sequence, key or callable would show."""

    def __getattr__(self, name):
        raise AssertionError(f"a rebuilder touched {name}")

    def __float__(self):
        raise AssertionError("converted")

    def __call__(self, *args):
        raise AssertionError("called")


BAD_ARGUMENTS = [
    (pickling.rebuild_material, ({"Fe": 1}, 7.874, "mass"), TypeError, "composition fraction must be float"),
    (pickling.rebuild_material, ({"Fe": 1.0}, Trap(), "mass"), TypeError, "density must be float"),
    (pickling.rebuild_material, ([("Fe", 1.0)], 1.0, "mass"), TypeError, "composition must be dict"),
    (pickling.rebuild_layer, (1.0, Trap()), TypeError, "material must be Material"),
    (pickling.rebuild_layer, (1, None), TypeError, "thickness must be float"),
    (pickling.rebuild_source, ("photon", [(1e6,)]), TypeError, "(energy_eV, weight) pair"),
    (pickling.rebuild_source, ("photon", ((1e6, 1.0),)), TypeError, "energy must be list"),
    (pickling.rebuild_source, (Trap(), 1e6), TypeError, "particle must be str"),
    (pickling.rebuild_buildup_model, ("__class__", ()), ValueError, "unknown build-up model kind '__class__'"),
    (pickling.rebuild_buildup_model, ("linear", (1.0, 2.0)), TypeError, "takes 1 parameters, got 2"),
    (pickling.rebuild_buildup_model, ("polynomial", [1.0]), TypeError, "parameters must be tuple"),
    (pickling.rebuild_buildup_model, ("taylor", (1.0, Trap(), 2.0)), TypeError, "a parameter must be float"),
    (pickling.rebuild_buildup_model, ("geometric_progression", (1e6, 2.0, 1.0, 0.0, 14.0)), ValueError,
     "wrong number of parameters for a geometric_progression build-up model"),
    (pickling.rebuild_buildup_model, ("geometric_progression", (1e6, 2.0, 1.0, 0.0, 0.0, 0.0)), ValueError,
     "invalid build-up table: coefficient xk at 1000000 eV must be > 0"),
    (pickling.rebuild_buildup_model, ("layered-broder", (2.0, 1.0, 1e6, 2.0, 1.0, 0.0, 14.0, 0.0)), ValueError,
     "wrong number of parameters for a layered-broder build-up model"),
    (pickling.rebuild_buildup_model, ("layered-broder", (1.0, 0.5, 1e6, 2.0, 1.0, 0.0, 14.0, 0.0)), ValueError,
     "wrong number of parameters for a layered-broder build-up model"),
    (pickling.rebuild_quantity, ("dose", Trap()), TypeError, "geometry must be str"),
    (pickling.rebuild_quantity, ("flux", "AP"), TypeError, "a flux quantity has no geometry"),
    (pickling.rebuild_quantity, ("mro", "AP"), ValueError, "unknown quantity kind 'mro'"),
    (pickling.rebuild_buildup_result, ({}, {}, Trap(), {}, 0.0, 1.0), TypeError, "pk must be dict"),
    (pickling.rebuild_buildup_result, ({}, {}, {}, {}, 0.0, 1), TypeError, "source_strength must be float"),
    (pickling.rebuild_buildup_result, ({"k": "x"}, {}, {}, {}, 0.0, 1.0), TypeError, "BuildupResult.mc value at key"),
    (pickling.rebuild_interpolation_result, (1.0, 0.1, 1, {}), TypeError, "is_extrapolated must be bool"),
    (pickling.rebuild_interpolation_result, (1.0, 0.1, False, None), TypeError, "extrapolated_axes must be dict"),
]


@pytest.mark.parametrize("rebuild, args, error, message", BAD_ARGUMENTS)
def test_rebuilders_check_their_arguments_before_using_them(rebuild, args, error, message):
    with pytest.raises(error) as e:
        rebuild(*args)
    assert message in str(e.value)
