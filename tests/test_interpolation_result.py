import os

import pytest

from tessaro_core import InterpolationResult


def test_defaults_and_repr():
    r = InterpolationResult(1.2, 0.1)
    assert (r.value, r.sigma, r.is_extrapolated, r.extrapolated_axes) == (1.2, 0.1, False, {})
    assert repr(r) == "InterpolationResult(value=1.2, sigma=0.1, is_extrapolated=false)"
    assert InterpolationResult.__text_signature__ == "(value, sigma, is_extrapolated=False, extrapolated_axes=None)"
    assert InterpolationResult.__doc__ == "Result of a BuildupTable interpolation query."


@pytest.mark.parametrize(
    "value, sigma, flag, text",
    [
        (1.0, float("nan"), True, "InterpolationResult(value=1, sigma=NaN, is_extrapolated=true)"),
        (2.5e8, 1e-5, False, "InterpolationResult(value=250000000, sigma=0.00001, is_extrapolated=false)"),
        (-0.0, float("inf"), False, "InterpolationResult(value=-0, sigma=inf, is_extrapolated=false)"),
        (0.1 + 0.2, -float("inf"), False,
         "InterpolationResult(value=0.30000000000000004, sigma=-inf, is_extrapolated=false)"),
        (1e-7, 5e-324, False,
         "InterpolationResult(value=0.0000001, sigma=0." + "0" * 323 + "5, is_extrapolated=false)"),
        (1.7976931348623157e308, 0.5, False,
         "InterpolationResult(value=17976931348623157" + "0" * 292 + ", sigma=0.5, is_extrapolated=false)"),
    ],
)
def test_repr_number_forms(value, sigma, flag, text):
    assert repr(InterpolationResult(value, sigma, flag)) == text


def test_keywords_and_ints():
    axes = {"t": (12.0, 1.0, 10.0)}
    r = InterpolationResult(sigma=1, value=True, extrapolated_axes=axes, is_extrapolated=True)
    assert r.value == 1.0 and type(r.value) is float
    assert r.extrapolated_axes is axes
    assert InterpolationResult(1.0, 1.0, extrapolated_axes=None).extrapolated_axes == {}


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "InterpolationResult.__new__() missing 2 required positional arguments: 'value' and 'sigma'"),
        ((1.0,), {}, "InterpolationResult.__new__() missing 1 required positional argument: 'sigma'"),
        ((1, 2, 3, 4, 5), {}, "InterpolationResult.__new__() takes from 2 to 4 positional arguments but 5 were given"),
        ((1.0, 1.0), {"bogus": 1}, "InterpolationResult.__new__() got an unexpected keyword argument 'bogus'"),
        ((1.0,), {"value": 2.0}, "InterpolationResult.__new__() got multiple values for argument 'value'"),
        ((1.0, 1.0), {"extrapolated_axes": 5},
         "argument 'extrapolated_axes': 'int' object cannot be converted to 'PyDict'"),
        ((1.0, 1.0, 1), {}, "argument 'is_extrapolated': 'int' object cannot be converted to 'PyBool'"),
        ((1.0, 1.0, False, [1]), {}, "argument 'extrapolated_axes': 'list' object cannot be converted to 'PyDict'"),
    ],
)
def test_binding_and_conversion_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        InterpolationResult(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("bad, prefix", [("x", "argument 'value': "), (None, "argument 'value': ")])
def test_float_conversion_keeps_interpreter_text(bad, prefix):
    with pytest.raises(TypeError) as info:
        InterpolationResult(bad, 1.0)
    text = str(info.value)
    assert text.startswith(prefix) and len(text) > len(prefix)


def test_setters_follow_the_constructor_rules():
    r = InterpolationResult(1.0, 2.0)
    r.value, r.sigma, r.is_extrapolated = 3, 4.5, True
    assert (r.value, r.sigma, r.is_extrapolated) == (3.0, 4.5, True)
    axes = {}
    r.extrapolated_axes = axes
    axes["t"] = (1.0, 2.0, 3.0)
    assert r.extrapolated_axes is axes and r.extrapolated_axes["t"] == (1.0, 2.0, 3.0)
    for attr, bad in [("value", "x"), ("sigma", []), ("is_extrapolated", 1), ("extrapolated_axes", None)]:
        with pytest.raises(TypeError):
            setattr(r, attr, bad)
    with pytest.raises(TypeError, match="^'NoneType' object cannot be converted to 'PyDict'$"):
        r.extrapolated_axes = None
    assert (r.value, r.sigma, r.is_extrapolated, r.extrapolated_axes) == (3.0, 4.5, True, axes)


@pytest.mark.parametrize("attr", ["value", "sigma", "is_extrapolated", "extrapolated_axes"])
def test_attributes_cannot_be_deleted(attr):
    r = InterpolationResult(1.0, 1.0)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(r, attr)


def test_reentrant_write_during_a_read_is_refused():
    r = InterpolationResult(1.0, 1.0)

    class Sneaky:
        def __float__(self):
            r.value = 5.0  # re-enters the object while its setter holds it
            return 2.0

    with pytest.raises(RuntimeError):
        r.sigma = Sneaky()
    assert (r.value, r.sigma) == (1.0, 1.0)


def test_replaced_axes_dict_is_released_after_the_write():
    r = InterpolationResult(1.5, 1.0)
    seen = []

    class Reader:
        def __del__(self):  # runs when the replaced dict goes; the object must be readable by then
            try:
                seen.append(r.value)
            except RuntimeError as e:
                seen.append(str(e))

    r.extrapolated_axes = {"t": Reader()}
    r.extrapolated_axes = {}
    assert seen == [1.5]


def test_reference_cycle_through_the_axes_dict_is_collected():
    import gc
    import weakref

    class Marker:
        pass

    marker = Marker()
    axes = {"marker": marker}
    r = InterpolationResult(1.0, 1.0, extrapolated_axes=axes)
    axes["self"] = r
    probe = weakref.ref(marker)
    del r, axes, marker
    gc.collect()
    assert probe() is None


@pytest.mark.skipif(bool(os.environ.get("TESSARO_SANITIZED")), reason="sanitizer quarantine holds freed memory")
def test_no_growth_over_many_constructions():
    import resource

    def churn(n):
        for _ in range(n):
            InterpolationResult(1.0, 2.0, True, {"t": (1.0, 0.0, 2.0)})
            try:
                InterpolationResult("x", 1.0)
            except TypeError:
                pass
            try:
                InterpolationResult(1.0, 1.0, extrapolated_axes=5)
            except TypeError:
                pass

    churn(20_000)  # warm up allocator pools
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    churn(100_000)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert after - before < 2_000  # kilobytes
