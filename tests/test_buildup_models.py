import math

import pytest

import tessaro_core as tc

BM = tc.BuildupModel
FOUR_PI = 12.566370614359172


@pytest.fixture(scope="module")
def shield():
    return [tc.Layer(3.0, tc.Material({"Fe": 1.0}, 7.874)), tc.Layer(2.0)]


# --- the models ---------------------------------------------------------------------------------


@pytest.mark.parametrize("kind, params, tau, expected", [
    ("none", [], 7.0, 1.0),
    ("linear", [0.5], 2.0, 2.0),
    ("linear", [-1.0], 2.0, -1.0),  # not clamped
    ("polynomial", [], 3.0, 1.0),
    ("polynomial", [0.5, 0.25], 2.0, 3.0),
    ("polynomial", [0.0, 0.0, 1.0], 2.0, 9.0),
    ("polynomial", [1.0, 2.0], 0.0, 1.0),
    ("taylor", [1.0, 0.0, 5.0], 4.0, 1.0),
    ("taylor", [0.3, 0.2, 0.2], 1.5, math.exp(-0.2 * 1.5)),
    ("taylor", [-7.0, 0.2, 0.2], 1.5, math.exp(-0.2 * 1.5)),
    ("taylor", [2.0, -0.1, 0.05], 3.0, 2.0 * math.exp(0.1 * 3.0) + (1.0 - 2.0) * math.exp(-0.05 * 3.0)),
    ("constant", [2.5], 0.0, 2.5),
    ("constant", [-3.0], 11.0, -3.0),
])
def test_evaluate_buildup(tt, kind, params, tau, expected):
    assert tt.evaluate_buildup(kind, params, tau) == pytest.approx(expected, rel=1e-15)


def test_polynomial_is_summed_term_by_term_with_repeated_multiplication(tt):
    tau, coeffs = 1.7, [0.3, -0.02, 0.001, 1e-5]
    expected, power = 1.0, 1.0
    for c in coeffs:
        power *= tau
        expected += c * power
    assert tt.evaluate_buildup("polynomial", coeffs, tau) == expected


def test_nan_parameters_are_kept(tt):
    assert math.isnan(tt.evaluate_buildup("linear", [math.nan], 1.0))
    assert repr(BM.constant(math.nan)) == "BuildupModel.constant(value=NaN)"


# Each factory's arguments reach the model: the factor of a real calculation follows the formula.
@pytest.mark.parametrize("model, formula", [
    (BM.none(), lambda t: 1.0),
    (BM.linear(0.7), lambda t: 1.0 + 0.7 * t),
    (BM.polynomial([0.4, 0.03]), lambda t: 1.0 + 0.4 * t + 0.03 * t * t),
    (BM.taylor(12.0, -0.11, 0.04), lambda t: 12.0 * math.exp(0.11 * t) + (1.0 - 12.0) * math.exp(-0.04 * t)),
    (BM.constant(1.75), lambda t: 1.75),
])
def test_factories_build_the_named_model(shield, model, formula):
    r = tc.calculate_photon_uncollided_flux(shield, 1e6, model)
    assert r.optical_thickness > 1.0
    assert r.buildup_factor == pytest.approx(formula(r.optical_thickness), rel=1e-14)


@pytest.mark.parametrize("model, expected", [
    (BM.none(), "BuildupModel.none()"),
    (BM.linear(0.5), "BuildupModel.linear(a=0.5)"),
    (BM.linear(-2), "BuildupModel.linear(a=-2)"),
    (BM.polynomial([1, 0.00001]), "BuildupModel.polynomial(coeffs=[1.0, 1e-5])"),
    (BM.polynomial([]), "BuildupModel.polynomial(coeffs=[])"),
    (BM.polynomial((250.0, 2.5e20, 0.0, -0.5)), "BuildupModel.polynomial(coeffs=[250.0, 2.5e20, 0.0, -0.5])"),
    (BM.taylor(1.0, 0.05, 1e-7), "BuildupModel.taylor(a=1, alpha1=0.05, alpha2=0.0000001)"),
    (BM.constant(2.0), "BuildupModel.constant(value=2)"),
    (BM.constant(math.inf), "BuildupModel.constant(value=inf)"),
])
def test_repr(model, expected):
    assert repr(model) == expected


def test_factories_are_static_and_take_keywords():
    assert repr(BM.none().linear(a=0.5)) == "BuildupModel.linear(a=0.5)"
    assert repr(BM.taylor(alpha2=3, a=1, alpha1=2)) == "BuildupModel.taylor(a=1, alpha1=2, alpha2=3)"
    assert repr(BM.polynomial(coeffs=range(3))) == "BuildupModel.polynomial(coeffs=[0.0, 1.0, 2.0])"
    assert type(BM.constant(value=1)) is BM


@pytest.mark.parametrize("call, exc, message", [
    (lambda: BM.taylor(1.0), TypeError,
     "BuildupModel.taylor() missing 2 required positional arguments: 'alpha1' and 'alpha2'"),
    (lambda: BM.taylor(), TypeError,
     "BuildupModel.taylor() missing 3 required positional arguments: 'a', 'alpha1', and 'alpha2'"),
    (lambda: BM.none(1), TypeError, "BuildupModel.none() takes 0 positional arguments but 1 was given"),
    (lambda: BM.constant(v=1), TypeError, "BuildupModel.constant() got an unexpected keyword argument 'v'"),
    (lambda: BM.polynomial("12"), TypeError, "argument 'coeffs': Can't extract `str` to `Vec`"),
    (lambda: BM.polynomial(5), TypeError, "argument 'coeffs': 'int' object cannot be converted to 'Sequence'"),
    (lambda: BM(), TypeError, "No constructor defined for BuildupModel"),
])
def test_factory_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call, name", [
    (lambda: BM.linear("x"), "a"),
    (lambda: BM.constant(None), "value"),
    (lambda: BM.taylor(1.0, 2.0, "z"), "alpha2"),
    (lambda: BM.polynomial([1.0, "x"]), "coeffs"),
])
def test_factory_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


def test_models_have_no_readable_parameters():
    model = BM.taylor(1.0, 2.0, 3.0)
    for name in ["a", "alpha1", "alpha2", "value", "coeffs", "kind"]:
        assert not hasattr(model, name)


# --- buildup= in the calculations ---------------------------------------------------------------


def test_model_multiplies_the_uncollided_flux(shield):
    bare = tc.calculate_photon_uncollided_flux(shield, 1e6)
    model = BM.linear(0.5)
    r = tc.calculate_photon_uncollided_flux(shield, 1e6, model)
    assert r.buildup_factor == 1.0 + 0.5 * bare.optical_thickness
    assert r.flux == bare.transmission_fraction * (1.0 / (FOUR_PI * 5.0 * 5.0)) * r.buildup_factor
    assert tc.calculate_flux(shield, tc.Source("photon", 1e6), model).flux == r.flux
    below_one = tc.calculate_photon_dose_rate(shield, 1e6, "AP", BM.linear(-0.5))
    assert below_one.buildup_factor == 1.0 - 0.5 * bare.optical_thickness < 1.0  # not clamped
    assert tc.calculate_flux(shield, tc.Source("photon", 1e6), BM.constant(0.0)).flux == 0.0


def invalid_factor(factor, where):
    return f"invalid build-up factor: {factor} {where} (must be finite and >= 0)"


PHOTONS = tc.Source("photon", 1e6)
PHOTON_LINES = tc.Source("photon", [(1e6, 1.0), (2e6, 1.0)])
NAN_RESULT = tc.BuildupResult()
NAN_RESULT.buildup = {"dose-AP-photon": math.nan, "flux-neutron": -2, "dose-AP-neutron": math.inf}


PHOTON, NEUTRON = ("photon", 1e6), ("neutron", 2e6)


@pytest.mark.parametrize("call, factor, at", [
    (lambda ls: tc.calculate_dose(ls, PHOTONS, "AP", BM.constant(math.nan)), "NaN", PHOTON),
    (lambda ls: tc.calculate_dose(ls, PHOTON_LINES, "AP", BM.constant(-1.0)), "-1", PHOTON),
    (lambda ls: tc.calculate_flux(ls, PHOTONS, BM.linear(math.inf)), "inf", PHOTON),
    (lambda ls: tc.calculate_photon_uncollided_flux(ls, 1e6, BM.linear(-10.0)),
     lambda tau: repr(1.0 - 10.0 * tau), PHOTON),
    (lambda ls: tc.calculate_photon_dose_rate(ls, 1e6, "AP", BM.polynomial([1e308, 1e308])), "inf", PHOTON),
    (lambda ls: tc.calculate_dose(ls, tc.Source(*NEUTRON), "AP", BM.taylor(2.0, -1e4, 0.0)), "inf", NEUTRON),
    (lambda ls: tc.calculate_secondary_photon_dose(ls, tc.Source(*NEUTRON), "AP", BM.constant(-0.0001)),
     "-0.0001", NEUTRON),
    (lambda ls: tc.calculate_flux(ls, PHOTONS, tc.InterpolationResult(math.nan, 0.1)),
     "NaN", "InterpolationResult.value"),
    (lambda ls: tc.calculate_dose(ls, PHOTONS, "AP", NAN_RESULT), "NaN", "BuildupResult.buildup['dose-AP-photon']"),
    (lambda ls: tc.calculate_flux(ls, tc.Source(*NEUTRON), NAN_RESULT), "-2", "BuildupResult.buildup['flux-neutron']"),
    (lambda ls: tc.calculate_secondary_photon_dose(ls, tc.Source(*NEUTRON), "AP", NAN_RESULT),
     "inf", "BuildupResult.buildup['dose-AP-neutron']"),
])
def test_a_factor_no_calculation_can_apply_is_refused(shield, call, factor, at):
    # NaN, infinite or negative factors would give NaN, infinite or negative doses without a word. A
    # model's factor is named with the optical thickness where it was evaluated, a given one by origin.
    if isinstance(at, str):
        where = f"from {at}"
    else:
        tau = tc.calculate_flux(shield, tc.Source(*at)).optical_thickness
        where = f"at optical thickness {tau!r}"
        factor = factor(tau) if callable(factor) else factor
    with pytest.raises(ValueError) as info:
        call(shield)
    assert str(info.value) == invalid_factor(factor, where)


def test_the_factor_is_checked_where_it_is_applied():
    # B(tau) = 1 - 8 tau / T + 8 (tau / T)^2 is 1 at the whole shield's neutron depth T but -1 at the
    # middle of its one layer, where the secondary photons are made.
    layers = [tc.Layer(20.0, tc.Material({"H": 2.0, "C": 1.0}, 0.95, fraction="atom"))]
    neutrons = tc.Source(*NEUTRON)
    depth = tc.calculate_flux(layers, neutrons).optical_thickness
    model = BM.polynomial([-8.0 / depth, 8.0 / depth ** 2])
    assert tc.calculate_flux(layers, neutrons, model).buildup_factor == pytest.approx(1.0)
    with pytest.raises(ValueError) as info:
        tc.calculate_secondary_photon_dose(layers, neutrons, "AP", model)
    factor = float(str(info.value).split()[3])
    assert str(info.value) == invalid_factor(repr(factor), f"at optical thickness {depth * 0.5!r}")
    assert factor == pytest.approx(-1.0)


def test_buildup_none_equals_absent(shield):
    s = tc.Source("photon", 1e6)
    assert tc.calculate_flux(layers=shield, source=s, buildup=None).flux == tc.calculate_flux(shield, s).flux
    assert tc.calculate_dose(shield, s, "AP", None).dose == tc.calculate_dose(shield, s, "AP").dose
    assert tc.calculate_neutron_uncollided_flux(shield, 1e6, None).buildup_factor == 1.0


def test_interpolation_result_gives_exactly_its_value(shield):
    s = tc.Source("neutron", 2e6)
    bare = tc.calculate_flux(shield, s)
    r = tc.calculate_flux(shield, s, buildup=tc.InterpolationResult(2.5, 0.3, True, {"x": 1}))
    assert r.flux == 2.5 * bare.flux
    assert r.buildup_factor == 2.5
    spectrum = tc.Source("neutron", [(1e6, 1.0), (3e6, 2.0)])
    d = tc.calculate_dose(shield, spectrum, "ROT", tc.InterpolationResult(2.5, 0.0))
    assert d.buildup_factor == 2.5
    assert d.dose == pytest.approx(2.5 * tc.calculate_dose(shield, spectrum, "ROT").dose, rel=1e-15)


def test_buildup_result_is_looked_up_by_quantity_key(shield):
    result = tc.BuildupResult()
    result.buildup = {"flux-photon": 3.0, "dose-AP-photon": 4, "dose-AP-neutron": 5.0, "flux-neutron": 6.0}
    s = tc.Source("photon", 1e6)
    assert tc.calculate_flux(shield, s, result).buildup_factor == 3.0
    d = tc.calculate_dose(shield, s, "AP", buildup=result)
    assert d.buildup_factor == 4.0
    assert d.dose == 4.0 * tc.calculate_dose(shield, s, "AP").dose
    assert tc.calculate_dose(shield, tc.Source("neutron", 1e6), "AP", result).buildup_factor == 5.0


def test_buildup_result_missing_key(shield):
    result = tc.BuildupResult()
    result.buildup = {"flux-neutron": 1.2, "dose-PA-neutron": 1.5, "Z": 1.0}
    with pytest.raises(ValueError) as info:
        tc.calculate_dose(shield, tc.Source("neutron", 1e6), "AP", buildup=result)
    assert str(info.value) == ("BuildupResult doesn't contain 'dose-AP-neutron'. "
                               'Available: ["Z", "dose-PA-neutron", "flux-neutron"]')
    with pytest.raises(ValueError, match=r"^BuildupResult doesn't contain 'flux-photon'\. Available: \["):
        tc.calculate_flux(shield, tc.Source("photon", 1e6), result)


def test_buildup_result_value_not_a_float(shield):
    result = tc.BuildupResult()
    result.buildup = {"flux-photon": 1.0}
    result.buildup["flux-photon"] = "high"  # the live dict bypasses the setter's check
    with pytest.raises(TypeError) as info:
        tc.calculate_flux(shield, tc.Source("photon", 1e6), result)
    assert not str(info.value).startswith("argument")


@pytest.mark.parametrize("buildup", [2.0, "linear", [BM.none()], tc.Layer(1.0), BM])
def test_source_functions_refuse_other_buildup_kinds(shield, buildup):
    s = tc.Source("photon", 1e6)
    message = "^buildup must be BuildupModel, BuildupResult, or InterpolationResult$"
    with pytest.raises(TypeError, match=message):
        tc.calculate_flux(shield, s, buildup=buildup)
    with pytest.raises(TypeError, match=message):
        tc.calculate_dose(shield, s, "AP", buildup)


@pytest.mark.parametrize("buildup, type_name", [
    (2.0, "float"),
    (tc.InterpolationResult(2.0, 0.1), "InterpolationResult"),
    (tc.BuildupResult(), "BuildupResult"),
])
def test_energy_functions_take_only_models(shield, buildup, type_name):
    message = f"^argument 'buildup': '{type_name}' object cannot be converted to 'BuildupModel'$"
    with pytest.raises(TypeError, match=message):
        tc.calculate_neutron_uncollided_flux(shield, 1e6, buildup=buildup)
    with pytest.raises(TypeError, match=message):
        tc.calculate_photon_dose_rate(shield, 1e6, "AP", buildup)


def test_constant_factor_applies_to_every_line(shield):
    lines = [(1e6, 1.0), (2e6, 1.0)]
    r = tc.calculate_photon_uncollided_flux(shield, lines, BM.constant(2.0))
    assert r.buildup_factor == 2.0
    assert r.flux == pytest.approx(2.0 * tc.calculate_photon_uncollided_flux(shield, lines).flux, rel=1e-15)
