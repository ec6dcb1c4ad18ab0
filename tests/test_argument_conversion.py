"""Sequence and float conversion at the module boundary under hostile arguments."""
import pytest

import tessaro_core as tc
from support import LengthRaises, LyingLength, RaisingNumber, diagnostics_fields

PHOTON = tc.Source("photon", 1e6)
SOURCE_ENERGY_MSG = "energy must be a float or list of (energy_eV, weight) tuples"


def fit_inputs():
    points = [{"t": 1.0}, {"t": 2.0}, {"t": 4.0}]
    results = [tc.BuildupResult.from_dict({"buildup": {"flux-photon": b}}) for b in (1.3, 1.6, 2.1)]
    return points, results


def save_and_load(tmp_path, results):
    path = tmp_path / "results.json"
    tc.BuildupResult.save(results, path)
    return [r.to_dict() for r in tc.BuildupResult.load(path)]


# Each call converts `wrap(items)` for one sequence argument and returns something comparable.
SEQUENCE_ARGUMENTS = {
    "layers": lambda wrap, _: tc.calculate_flux(wrap([tc.Layer(1.0), tc.Layer(2.0)]), PHOTON).flux,
    "r_grid": lambda wrap, _: diagnostics_fields(tc.grid_diagnostics(wrap([0.0, 1.0, 3.0]), [tc.Layer(3.0)])),
    "coeffs": lambda wrap, _: repr(tc.BuildupModel.polynomial(wrap([0.5, 0.25]))),
    "spectrum": lambda wrap, _: tc.Source("photon", wrap([(1e6, 1.0), (2e6, 3.0)])).energy,
    "energy_ev": lambda wrap, _: tc.calculate_photon_uncollided_flux([tc.Layer(1.0)], wrap([(1e6, 1.0)])).flux,
    "save results": lambda wrap, tmp_path: save_and_load(tmp_path, wrap([tc.BuildupResult()])),
    "fit points": lambda wrap, _: repr(tc.BuildupFit(wrap(fit_inputs()[0]), fit_inputs()[1])),
    "fit results": lambda wrap, _: repr(tc.BuildupFit(fit_inputs()[0], wrap(fit_inputs()[1]))),
}


@pytest.mark.parametrize("wrap", [LyingLength, lambda items: LengthRaises(items, KeyboardInterrupt),
                                  lambda items: LyingLength(items, 0)],
                         ids=["claims 1e18", "len raises", "claims 0"])
@pytest.mark.parametrize("call", SEQUENCE_ARGUMENTS.values(), ids=SEQUENCE_ARGUMENTS.keys())
def test_a_sequence_converts_to_what_iterating_it_yields_whatever_its_length_says(call, wrap, tmp_path):
    assert call(wrap, tmp_path) == call(list, tmp_path)


@pytest.mark.parametrize("length", [10 ** 18, 10 ** 15])
@pytest.mark.parametrize("call, message", [
    (lambda seq: tc.calculate_flux(seq, PHOTON), "argument 'layers': 'int' object cannot be converted to 'Layer'"),
    (lambda seq: tc.Source("photon", seq), SOURCE_ENERGY_MSG),
    (lambda seq: tc.BuildupResult.save(seq, "never-written.json"),
     "argument 'results': 'int' object cannot be converted to 'BuildupResult'"),
    (lambda seq: tc.BuildupFit(seq, []), "argument 'points': 'int' object cannot be converted to 'PyDict'"),
])
def test_a_huge_range_fails_at_its_first_bad_item(call, message, length):
    with pytest.raises(TypeError) as info:
        call(range(length))
    assert str(info.value) == message


# ---- failures that are not about the value pass unchanged ----

class Fatal(BaseException):
    """Not derived from Exception: like an interrupt, it must never be rewritten."""


SEVERE = [KeyboardInterrupt, SystemExit, MemoryError, Fatal]
# An object in use further up the call, or runaway recursion, says nothing about the value converted.
IN_USE = [RuntimeError, RecursionError]


class Hostile:
    """Objects that raise `exc` when converted to float, iterated, repred or asked their type's name.

    The type name raises only while `armed`, so that a failing test can still be reported."""

    def __init__(self, exc):
        self.armed = False
        hostile = self

        class Iterates:
            def __getitem__(self, i):
                raise exc("from __getitem__")

        class Key(str):
            def __repr__(self):
                if hostile.armed:
                    raise exc("from __repr__")
                return "Key()"

        class NamelessMeta(type):
            def __getattribute__(cls, name):
                if hostile.armed and name in ("__qualname__", "__name__"):
                    raise exc("from the type's name")
                return super().__getattribute__(name)

        class Nameless(metaclass=NamelessMeta):
            pass

        self.objects = RaisingNumber(exc, "from __float__"), Iterates(), Key("k"), Nameless()

    def call(self, f):
        self.armed = True
        try:
            return f(*self.objects)
        finally:
            self.armed = False


def set_mc(mapping):
    tc.BuildupResult().mc = mapping


# Conversions that replace a failure by a message of their own.
REWRITING_CONVERSIONS = {
    "Source energy": lambda n, it, key, nameless: tc.Source("photon", n),
    "Source spectrum weight": lambda n, it, key, nameless: tc.Source("photon", [(1e6, n)]),
    "Source spectrum iteration": lambda n, it, key, nameless: tc.Source("photon", it),
    "energy_ev": lambda n, it, key, nameless: tc.calculate_photon_uncollided_flux([tc.Layer(1.0)], n),
    "dict value": lambda n, it, key, nameless: set_mc({"k": n}),
    "from_dict value": lambda n, it, key, nameless: tc.BuildupResult.from_dict({"pk": {"k": n}}),
}
# Messages that fall back to placeholder text where a repr() or a type name cannot be read.
FALLBACK_TEXTS = {
    "dict key repr": lambda n, it, key, nameless: set_mc({key: "not a number"}),
    "dict value type name": lambda n, it, key, nameless: set_mc({"k": nameless}),
    "conversion type name": lambda n, it, key, nameless: tc.calculate_flux(nameless, PHOTON),
    "class conversion type name": lambda n, it, key, nameless: tc.Layer(1.0, nameless),
}


@pytest.mark.parametrize("exc, call", [
    pytest.param(exc, call, id=f"{name}-{exc.__name__}")
    for calls, passed in ((REWRITING_CONVERSIONS, SEVERE + IN_USE), (FALLBACK_TEXTS, SEVERE))
    for name, call in calls.items() for exc in passed
])
def test_interrupts_and_fatal_errors_are_never_rewritten(exc, call):
    with pytest.raises(exc):
        Hostile(exc).call(call)


@pytest.mark.parametrize("exc", [TypeError, ValueError, OverflowError, ZeroDivisionError, LookupError])
@pytest.mark.parametrize("name", [*REWRITING_CONVERSIONS, *FALLBACK_TEXTS])
def test_ordinary_failures_are_still_rewritten(name, exc):
    messages = {
        "Source energy": SOURCE_ENERGY_MSG,
        "Source spectrum weight": SOURCE_ENERGY_MSG,
        "Source spectrum iteration": SOURCE_ENERGY_MSG,
        "energy_ev": "energy_ev must be a float or list of (energy_eV, weight) tuples",
        "dict value": "BuildupResult.mc value at key 'k' must be float, got RaisingNumber",
        "from_dict value": "BuildupResult.pk value at key 'k' must be float, got RaisingNumber",
        "dict key repr": "BuildupResult.mc value at key <unrepr> must be float, got str",
        "dict value type name": "BuildupResult.mc value at key 'k' must be float, got <unknown>",
        "conversion type name": "argument 'layers': 'Nameless' object cannot be converted to 'Sequence'",
        "class conversion type name": "argument 'material': 'Nameless' object cannot be converted to 'Material'",
    }
    with pytest.raises(TypeError) as info:
        Hostile(exc).call({**REWRITING_CONVERSIONS, **FALLBACK_TEXTS}[name])
    assert str(info.value) == messages[name]
