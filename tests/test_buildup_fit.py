import inspect
import math
import warnings

import pytest

from tessaro_core import BuildupFit, BuildupResult, InterpolationResult

A, A1, A2 = 0.7, -0.1, 0.3
THICKNESSES = [1.0 + 9.0 * i / 11.0 for i in range(12)]  # a dozen points from 1 to 10


def shin_ishii(t):
    return A * math.exp(-A1 * t) + (1.0 - A) * math.exp(-A2 * t)


def coupled(t):
    return 0.2 * t**1.3 * (1.0 - math.exp(-0.5 * t))


def result(buildup, pk=None, sd=None):
    """A BuildupResult with the given build-up values; pk defaults to 1 and the uncertainty to 0.1 %."""
    r = BuildupResult()
    r.buildup = dict(buildup)
    r.pk = {k: 1.0 for k in buildup} if pk is None else pk
    r.mc_std_dev = {k: 1e-3 * v for k, v in buildup.items()} if sd is None else sd
    return r


def one_axis(keys_and_curves, thicknesses=THICKNESSES):
    points = [{"t": t} for t in thicknesses]
    results = [result({k: f(t) for k, f in keys_and_curves.items()}) for t in thicknesses]
    return BuildupFit(points, results)


def plane(a, b):
    return math.exp(0.08 * a + 0.03 * b + 0.01 * a * b)


GRID = [(a, b) for a in (0.0, 1.0, 2.5, 4.0) for b in (1.0, 2.0, 3.5, 5.0)]


def two_axis(sd_factor=1e-3, keys=("flux-neutron",)):
    points = [{"b": b, "a": a} for a, b in GRID]
    results = [result({k: plane(a, b) for k in keys}, sd={k: sd_factor * plane(a, b) for k in keys}) for a, b in GRID]
    return BuildupFit(points, results)


@pytest.fixture(scope="module")
def dose_fit():
    return one_axis({
        "dose-AP-neutron": shin_ishii,
        "dose-AP-coupled-photon": coupled,
        # Deliberately not the sum: the total must still be predicted from its two parts.
        "dose-AP-total": lambda t: 100.0 * shin_ishii(t),
        "flux-neutron": shin_ishii,
    })


def value(fit, quantity=None, **axes):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fit.interpolate(quantity, **axes).value


# --- fitted forms -------------------------------------------------------------------------------


def test_shin_ishii_curve_recovered_inside_range(dose_fit):
    for i in range(91):
        t = 1.0 + 0.1 * i
        assert value(dose_fit, "flux-neutron", t=t) == pytest.approx(shin_ishii(t), rel=0.01)


def test_coupled_photon_gets_saturating_power(dose_fit):
    # The saturating form vanishes at zero thickness; the double exponential is 1 there.
    assert value(dose_fit, "dose-AP-coupled-photon", t=0.0) == 0.0
    assert value(dose_fit, "dose-AP-neutron", t=0.0) == pytest.approx(1.0, abs=1e-12)
    for t in (1.0, 2.7, 5.5, 10.0):
        assert value(dose_fit, "dose-AP-coupled-photon", t=t) == pytest.approx(coupled(t), rel=0.02)


@pytest.mark.parametrize("t", [1.0, 3.3, 7.25, 10.0, 14.0])
def test_total_is_sum_of_parts(dose_fit, t):
    total = value(dose_fit, "dose-AP-total", t=t)
    assert total == value(dose_fit, "dose-AP-neutron", t=t) + value(dose_fit, "dose-AP-coupled-photon", t=t)


def test_total_without_both_parts_is_fitted_on_its_own():
    def other(t):
        return 0.6 * math.exp(0.12 * t) + 0.4 * math.exp(-0.2 * t)

    fit = one_axis({"dose-AP-neutron": shin_ishii, "dose-AP-total": other, "dose-PA-coupled-photon": coupled})
    for t in (1.0, 4.0, 9.0):
        assert value(fit, "dose-AP-total", t=t) == pytest.approx(other(t), rel=0.01)


def test_fits_are_reproducible(dose_fit):
    again = one_axis({"dose-AP-neutron": shin_ishii, "dose-AP-coupled-photon": coupled,
                      "dose-AP-total": lambda t: 100.0 * shin_ishii(t), "flux-neutron": shin_ishii})
    for q in dose_fit.available_quantities:
        for t in (0.5, 4.4, 11.0):
            assert value(again, q, t=t) == value(dose_fit, q, t=t)


def test_two_axes_thin_plate_spline_passes_near_training_points():
    fit = two_axis(keys=("flux-neutron", "dose-AP-coupled-photon"))
    for q in fit.available_quantities:
        for a, b in GRID:
            assert value(fit, q, a=a, b=b) == pytest.approx(plane(a, b), rel=1e-4)
        # Between the points it stays a smooth surface, not a one-axis form.
        assert value(fit, q, a=1.7, b=2.8) == pytest.approx(plane(1.7, 2.8), rel=0.01)


def test_spline_smoothing_follows_relative_uncertainty():
    def residual(sd_factor):
        points = [{"a": a, "b": b} for a, b in GRID]
        ys = [plane(a, b) * (1.3 if i == 5 else 1.0) for i, (a, b) in enumerate(GRID)]  # one outlier
        results = [result({"q": y}, sd={"q": sd_factor * y}) for y in ys]
        fit = BuildupFit(points, results)
        a, b = GRID[5]
        return abs(value(fit, a=a, b=b) / ys[5] - 1.0)

    assert residual(0.0) < 1e-6  # sigma floors at 1e-10: through the point
    assert residual(1e-3) < residual(0.05) < residual(0.5)


# How each point's uncertainty is derived: pairs of inputs that must give identical fits.
@pytest.mark.parametrize(
    "pk, sd, same_pk, same_sd",
    [
        ({"q": 2.0}, {}, {"q": 1.0}, {"q": 0.01}),  # missing std dev: sigma 0.01 whatever pk is
        ({"q": 1e-16}, {}, {"q": 1.0}, {"q": 0.01}),
        ({}, {"q": 5.0}, {"q": 1.0}, {"q": 0.01}),  # missing pk: sigma 0.01
        ({"q": 0.0}, {"q": 5.0}, {"q": 1.0}, {"q": 0.01}),  # pk <= 0: sigma 0.01
        ({"q": -3.0}, {"q": 5.0}, {"q": 1.0}, {"q": 0.01}),
        ({"q": 1.0}, {"q": 0.0}, {"q": 1.0}, {"q": 1e-10}),  # floor at 1e-10
        ({"q": 1.0}, {"q": -4.0}, {"q": 1.0}, {"q": 1e-10}),
    ],
)
def test_point_uncertainty(pk, sd, same_pk, same_sd):
    def fit_with(pk_at_outlier, sd_at_outlier):
        points = [{"a": a, "b": b} for a, b in GRID]
        results = []
        for i, (a, b) in enumerate(GRID):
            y = plane(a, b) * (1.3 if i == 5 else 1.0)
            if i == 5:
                results.append(result({"q": y}, pk=pk_at_outlier, sd=sd_at_outlier))
            else:
                results.append(result({"q": y}, sd={"q": 0.02 * y}))
        return BuildupFit(points, results)

    probe = dict(a=GRID[5][0], b=GRID[5][1])
    assert value(fit_with(pk, sd), **probe) == value(fit_with(same_pk, same_sd), **probe)
    assert value(fit_with(pk, sd), **probe) != value(fit_with({"q": 1.0}, {"q": 0.3}), **probe)


def test_fit_without_uncertainties_does_not_depend_on_the_unit_of_pk():
    # Results stored per source particle carry a pk of about 1e-16 Sv; without mc_std_dev the fit must
    # still follow the data.
    def fit_with(pk):
        results = [result({"dose-AP-neutron": b}, pk={"dose-AP-neutron": pk}, sd={}) for b in (1.3, 1.6, 2.1)]
        return BuildupFit([{"t": 1.0}, {"t": 2.0}, {"t": 4.0}], results)

    tiny, unit = fit_with(1e-16), fit_with(1.0)
    for t, b in ((1.0, 1.3), (2.0, 1.6), (4.0, 2.1)):
        assert value(tiny, t=t) == value(unit, t=t)
        assert value(unit, t=t) == pytest.approx(b, abs=0.01)


def test_singular_spline_system_is_solved_in_least_squares_sense():
    # Two points at the same coordinates with (floored) tiny uncertainties make the system singular.
    coords = GRID + [GRID[5]]
    ys = [plane(a, b) for a, b in GRID] + [plane(*GRID[5]) * 1.1]
    results = [result({"q": y}, sd={"q": 0.0}) for y in ys]
    fit = BuildupFit([{"a": a, "b": b} for a, b in coords], results)
    both = math.sqrt(ys[5] * ys[-1])  # the spline works on ln B: the two values meet half-way
    assert value(fit, a=GRID[5][0], b=GRID[5][1]) == pytest.approx(both, rel=1e-6)
    for (a, b), y in zip(GRID, ys):
        if (a, b) != GRID[5]:
            assert value(fit, a=a, b=b) == pytest.approx(y, rel=1e-6)
    assert math.isfinite(value(fit, a=3.3, b=4.4))


# --- quantities -------------------------------------------------------------------------------


def test_build_up_values_below_one_fit_and_negative_ones_are_refused():
    # As a calculation takes them: neutron factors far below 1 are valid; a fit through negative ones would
    # predict factors that every calculation refuses.
    points = [{"t": 1.0}, {"t": 2.0}, {"t": 3.0}]
    fit = BuildupFit(points, [result({"flux-neutron": b}) for b in (0.5, 0.2, 1e-300)])
    assert fit.available_quantities == ["flux-neutron"]
    with pytest.raises(ValueError, match=r"^point 0: build-up value 'flux-neutron' is -2 \(must be finite and >= 0\)$"):
        BuildupFit(points, [result({"flux-neutron": b}) for b in (-2.0, -3.0, -4.0)])


def test_kept_quantities():
    ts = [1.0, 2.0, 3.0]
    results = [
        result({"flux-neutron": 1.2, "gone-missing": 1.0, "has-zero": 1.0, "nan-dropped": 1.0}),
        result({"flux-neutron": 1.5, "has-zero": 0.0, "nan-dropped": float("nan"), "late": 2.0}),
        result({"flux-neutron": 1.9, "gone-missing": 1.0, "has-zero": 0.0, "nan-dropped": 0.0, "late": 2.0}),
    ]
    fit = BuildupFit([{"t": t} for t in ts], results)
    assert fit.available_quantities == ["flux-neutron"]  # a dropped quantity's NaN is not refused


def test_default_quantity():
    fit = one_axis({"flux-neutron": shin_ishii})
    assert fit.interpolate(t=5.0).value == fit.interpolate("flux-neutron", t=5.0).value
    assert fit.interpolate(quantity=None, warn=True, t=5.0).value == pytest.approx(shin_ishii(5.0), rel=0.01)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f: f.interpolate(t=5.0),
         'Fit has multiple quantities ["dose-AP-coupled-photon", "dose-AP-neutron", "dose-AP-total", '
         '"flux-neutron"]; pass quantity= to disambiguate.'),
        (lambda f: f.interpolate("flux-photon", t=5.0),
         "Quantity 'flux-photon' not available. Available: [\"dose-AP-coupled-photon\", \"dose-AP-neutron\", "
         "\"dose-AP-total\", \"flux-neutron\"]"),
        (lambda f: f.interpolate("flux-neutron"), 'Expected axes ["t"], got none'),
        (lambda f: f.interpolate("flux-neutron", u=1.0, t=5.0), 'Expected axes ["t"], got ["t", "u"]'),
        (lambda f: f.interpolate("flux-neutron", T=5.0), 'Expected axes ["t"], got ["T"]'),
        (lambda f: f.interpolate("nope"), "Quantity 'nope' not available. Available: [\"dose-AP-coupled-photon\", "
         "\"dose-AP-neutron\", \"dose-AP-total\", \"flux-neutron\"]"),
    ],
)
def test_interpolate_value_errors(dose_fit, call, message):
    with pytest.raises(ValueError) as e:
        call(dose_fit)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(quantity=3, t=1.0), "argument 'quantity': 'int' object cannot be converted to 'PyString'"),
        (dict(quantity="flux-neutron", warn=1, t=1.0), "argument 'warn': 'int' object cannot be converted to 'PyBool'"),
        (dict(quantity="flux-neutron", t="thick"), None),
    ],
)
def test_interpolate_type_errors(dose_fit, kwargs, message):
    with pytest.raises(TypeError) as e:
        dose_fit.interpolate(**kwargs)
    if message:
        assert str(e.value) == message


def test_interpolate_binding():
    fit = one_axis({"flux-neutron": shin_ishii})
    assert fit.interpolate("flux-neutron", False, t=5.0).value == fit.interpolate(t=5.0).value
    with pytest.raises(TypeError, match=r"takes from 0 to 2 positional arguments but 3 were given"):
        fit.interpolate("flux-neutron", False, 5.0)


# --- extrapolation ------------------------------------------------------------------------------


@pytest.mark.parametrize("t, outside", [(1.0, False), (10.0, False), (5.5, False), (float("nan"), False),
                                        (0.999, True), (10.000000001, True)])
def test_extrapolation_bounds(t, outside):
    fit = one_axis({"flux-neutron": shin_ishii})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = fit.interpolate(t=t)
    assert r.is_extrapolated is outside
    assert r.extrapolated_axes == ({"t": (t, 1.0, 10.0)} if outside else {})
    assert len(caught) == (1 if outside else 0)


def test_one_warning_with_exact_text():
    fit = one_axis({"flux-neutron": shin_ishii})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = fit.interpolate(t=12)
    assert [(w.category, str(w.message)) for w in caught] == [
        (UserWarning, "Extrapolating: t=12 is outside simulated range [1, 10]. Build-up factor may be inaccurate.")]
    assert isinstance(r, InterpolationResult)
    assert r.is_extrapolated and r.extrapolated_axes == {"t": (12.0, 1.0, 10.0)}
    assert r.value == pytest.approx(shin_ishii(12), rel=0.05)


def test_two_axes_outside_join_in_one_warning():
    fit = two_axis()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = fit.interpolate(b=20, a=-1.5)
    assert [str(w.message) for w in caught] == [
        "Extrapolating: a=-1.5 is outside simulated range [0, 4]; b=20 is outside simulated range [1, 5]. "
        "Build-up factor may be inaccurate."]
    assert list(r.extrapolated_axes.items()) == [("a", (-1.5, 0.0, 4.0)), ("b", (20.0, 1.0, 5.0))]


def test_warn_false_still_reports():
    fit = one_axis({"flux-neutron": shin_ishii})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = fit.interpolate(t=0.5, warn=False)
    assert caught == []
    assert r.is_extrapolated and r.extrapolated_axes == {"t": (0.5, 1.0, 10.0)}


def test_escalated_warning_propagates():
    fit = one_axis({"flux-neutron": shin_ishii})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=r"^Extrapolating: t=12 is outside"):
            fit.interpolate(t=12)
        assert fit.interpolate(t=5).is_extrapolated is False  # inside: no warning call at all


def test_sigma_is_nan(dose_fit):
    r = dose_fit.interpolate("dose-AP-total", t=3.0)
    assert math.isnan(r.sigma)
    assert "sigma=NaN" in repr(r)


# --- construction --------------------------------------------------------------------------------


def test_views_and_repr():
    points = [{"t2": 1.0, "t1": 3.0}, {"t1": 0.5, "t2": 4.0}, {"t2": 2.0, "t1": 1.5}]
    results = [result({"flux-neutron": 1.0 + i, 'odd"key\\': 2.0}) for i in range(3)]
    fit = BuildupFit(points, results)
    assert fit.axis_names == ["t1", "t2"]
    assert fit.available_quantities == ["flux-neutron", 'odd"key\\']
    assert fit.axis_ranges == {"t1": (0.5, 3.0), "t2": (1.0, 4.0)}
    assert fit.axis_names is not fit.axis_names
    assert repr(fit) == 'BuildupFit(axes=["t1", "t2"], n_points=3, quantities=["flux-neutron", "odd\\"key\\\\"])'
    for name in ("axis_names", "available_quantities", "axis_ranges"):
        with pytest.raises(AttributeError):
            setattr(fit, name, None)


ODD = 'a\nb\x01"c\\'  # a line break and a control character are written as they are
ODD_QUANTITIES = '["a\nb\x01\\"c\\\\", "flux-neutron"]'


@pytest.fixture(scope="module")
def odd_names_fit():
    return BuildupFit([{"t\n": 1.0}, {"t\n": 2.0}],
                      [result({ODD: 1.2, "flux-neutron": 1.1}), result({ODD: 1.5, "flux-neutron": 1.3})])


@pytest.mark.parametrize(
    "call, message",
    [
        (repr, f'BuildupFit(axes=["t\n"], n_points=2, quantities={ODD_QUANTITIES})'),
        (lambda f: f.interpolate(**{"t\n": 1.5}),
         f"Fit has multiple quantities {ODD_QUANTITIES}; pass quantity= to disambiguate."),
        (lambda f: f.interpolate("x", **{"t\n": 1.5}), f"Quantity 'x' not available. Available: {ODD_QUANTITIES}"),
        (lambda f: f.interpolate(ODD, t=1.5), 'Expected axes ["t\n"], got ["t"]'),
    ],
    ids=["repr", "multiple-quantities", "not-available", "expected-axes"],
)
def test_names_escape_only_quote_and_backslash(odd_names_fit, call, message):
    try:
        text = call(odd_names_fit)
    except ValueError as e:
        text = str(e)
    assert text == message


def test_docstrings_and_signatures():
    assert BuildupFit.__doc__.startswith("Analytical-form fit of build-up factor across a set of MC points.\n\n")
    assert BuildupFit.__doc__.endswith(
        "The thin-plate-spline RBF used for multi-D\ninputs is currently exact-on-training and does not use the weights.")
    assert BuildupFit.__text_signature__ == "(points, results)"
    assert BuildupFit.interpolate.__doc__ == (
        "Predict the build-up factor at the query point.\n\n`quantity` selects which fit to use; required if "
        "multiple quantities\nare available. Axis names must match those given at construction\n(passed as "
        "keyword arguments).")
    fit = one_axis({"flux-neutron": shin_ishii})
    assert str(inspect.signature(fit.interpolate)) == "(quantity=None, warn=True, **kwargs)"


R = lambda: result({"flux-neutron": 1.5})  # noqa: E731


def not_a_float():
    r = R()
    r.buildup["flux-neutron"] = "big"  # the dicts are live: a later edit bypasses the setter's check
    return r


@pytest.mark.parametrize(
    "points, results, error, message",
    [
        ([{"t": 1.0}, {"t": 2.0}], [R()], ValueError, "points (2) and results (1) must have same length"),
        ([{"t": 1.0}], [R()], ValueError, "Need at least 2 data points for interpolation"),
        ([], [], ValueError, "Need at least 2 data points for interpolation"),
        ([{"t1": 1.0, "t2": 1.0}, {"t1": 2.0}], [R(), R()], ValueError,
         'All points must have the same axes. Expected ["t1", "t2"], got ["t1"]'),
        ([{"t": 1.0}, {"u": 2.0}], [R(), R()], ValueError, 'All points must have the same axes. Expected ["t"], got ["u"]'),
        ([{}, {}], [R(), R()], ValueError,
         "BuildupFit needs at least one coordinate axis; every point is an empty dict"),
        ([{"t": 1.0}, {"t": 2.0}], [result({"flux-neutron": 0.0}), R()], ValueError,
         "BuildupFit has no quantity with all-points non-zero build-up values. Either MC tallies returned 0 "
         "(re-run with more particles or use variance reduction), or the points dropped per quantity differ "
         "(this implementation requires the same kept-set across quantities)."),
        ([{"t": 1.0}, 5], [R(), R()], TypeError, "argument 'points': 'int' object cannot be converted to 'PyDict'"),
        ("tt", [R(), R()], TypeError, "argument 'points': Can't extract `str` to `Vec`"),
        ([{"t": 1.0}, {"t": 2.0}], [R(), 7], TypeError,
         "argument 'results': 'int' object cannot be converted to 'BuildupResult'"),
        ([{"t": 1.0}, {"t": 2.0}], None, TypeError, "argument 'results': 'NoneType' object cannot be converted to 'Sequence'"),
        ([{1: 1.0}, {1: 2.0}], [R(), R()], TypeError, "'int' object cannot be converted to 'PyString'"),
        ([{"t": 1.0}, {"t": "x"}], [R(), R()], TypeError, None),
        # Non-finite numbers would fit nothing (NaN everywhere, or a range [inf, -inf]) without a word.
        ([{"t": float("nan")}, {"t": float("nan")}], [R(), R()], ValueError,
         "point 0: coordinate 't' is NaN (must be finite)"),
        ([{"t": 1.0, "u": 1.0}, {"t": 2.0, "u": -float("inf")}], [R(), R()], ValueError,
         "point 1: coordinate 'u' is -inf (must be finite)"),
        # The build-up values of a kept quantity are refused as a calculation refuses them.
        ([{"t": 1.0}, {"t": 2.0}], [R(), result({"flux-neutron": float("nan")})], ValueError,
         "point 1: build-up value 'flux-neutron' is NaN (must be finite and >= 0)"),
        ([{"t": 1.0}, {"t": 2.0}], [result({"flux-neutron": float("inf")}), R()], ValueError,
         "point 0: build-up value 'flux-neutron' is inf (must be finite and >= 0)"),
        ([{"t": 1.0}, {"t": 2.0}], [R(), result({"flux-neutron": -0.5})], ValueError,
         "point 1: build-up value 'flux-neutron' is -0.5 (must be finite and >= 0)"),
        # Fewer points than the axes plus one leave the fit under-determined (and its system singular).
        ([{"a": 1.0, "b": 2.0}, {"a": 2.0, "b": 1.0}], [R(), R()], ValueError,
         "BuildupFit needs more points than axes: a fit over 2 axes takes at least 3 points, got 2"),
        ([{f"x{k}": float(i + k) for k in range(1000)} for i in range(2)], [R(), R()], ValueError,
         "BuildupFit needs more points than axes: a fit over 1000 axes takes at least 1001 points, got 2"),
        ([{"t": 1.0}, {"t": 2.0}], [result({3: 1.0}), R()], TypeError, "'int' object cannot be converted to 'PyString'"),
        ([{"t": 1.0}, {"t": 2.0}], [R(), not_a_float()], TypeError, None),
    ],
)
def test_constructor_errors(points, results, error, message):
    with pytest.raises(error) as e:
        BuildupFit(points, results)
    if message is not None:
        assert str(e.value) == message


def test_constructor_binding_and_sequences():
    fit = BuildupFit(results=(R(), R()), points=({"t": 1.0}, {"t": 2.0}))
    assert fit.available_quantities == ["flux-neutron"]
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'results'"):
        BuildupFit([{"t": 1.0}])
