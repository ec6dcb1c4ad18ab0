import errno
import gc
import json
import math
import os
import pathlib
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import weakref

import pytest

import tessaro_core as tc
from tessaro_core import BuildupResult

DICTS = ["mc", "mc_std_dev", "pk", "buildup"]
MISSING_ALL = ("BuildupResult.from_dict: dict missing all of 'mc', 'mc_std_dev', 'pk', 'buildup' - "
               "looks like a malformed or wrong-shape payload.")


def make(**fields):
    r = BuildupResult()
    for name, value in fields.items():
        setattr(r, name, value)
    return r


def fields(r):
    return (r.mc, r.mc_std_dev, r.pk, r.buildup, r.optical_thickness, r.source_strength)


def same_fields(a, b):
    """Equal field by field, NaN equal to NaN."""
    def norm(x):
        if isinstance(x, dict):
            return {k: norm(v) for k, v in x.items()}
        return "NaN" if isinstance(x, float) and math.isnan(x) else x
    return [norm(f) for f in fields(a)] == [norm(f) for f in fields(b)]


@pytest.fixture
def sample():
    return make(
        mc={"dose-AP-neutron": 2.0e-12, "flux-neutron": 5.0},
        mc_std_dev={"dose-AP-neutron": 1.0e-13, "flux-neutron": 0.25},
        pk={"dose-AP-neutron": 1.0e-12, "flux-neutron": 4},
        buildup={"dose-AP-neutron": 2.0, "flux-neutron": 1.25},
        optical_thickness=3.5,
    )


# ---- construction, attributes, repr ----

def test_defaults_signature_and_docs():
    r = BuildupResult()
    assert fields(r) == ({}, {}, {}, {}, 0.0, 1.0)
    assert len({id(getattr(r, name)) for name in DICTS}) == 4
    assert repr(r) == ("BuildupResult(mc={}, mc_std_dev={}, pk={}, buildup={}, "
                       "optical_thickness=0, source_strength=1)")
    assert BuildupResult.__text_signature__ == "()"
    assert BuildupResult.__doc__.startswith("Result of a single Monte Carlo build-up factor computation.\n\n")
    assert BuildupResult.source_strength.__doc__ == (
        "Source strength baked into `mc`, `mc_std_dev`, and `pk`. 1.0 means per\n"
        "source particle (unscaled). Set via `scale()`.")
    assert BuildupResult.scale.__text_signature__ == "($self, strength)"
    assert BuildupResult.from_dict.__text_signature__ == "(d)"
    assert BuildupResult.save.__text_signature__ == "(results, path)"


@pytest.mark.parametrize("args, kwargs, message", [
    ((1,), {}, "BuildupResult.__new__() takes 0 positional arguments but 1 was given"),
    ((), {"mc": {}}, "BuildupResult.__new__() got an unexpected keyword argument 'mc'"),
])
def test_constructor_takes_nothing(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        BuildupResult(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("thickness, strength, text", [
    (float("nan"), 2.0, "optical_thickness=NaN, source_strength=2"),
    (-0.5, 1e-5, "optical_thickness=-0.5, source_strength=0.00001"),
    (float("inf"), 2.5e8, "optical_thickness=inf, source_strength=250000000"),
])
def test_repr_numbers_and_dicts(thickness, strength, text):
    r = make(mc={"k": 1}, pk={"a": 0.1 + 0.2}, optical_thickness=thickness).scale(strength)
    assert repr(r) == (f"BuildupResult(mc={{'k': {float(strength)!r}}}, mc_std_dev={{}}, "
                       f"pk={{'a': {(0.1 + 0.2) * strength!r}}}, buildup={{}}, {text})")


def test_repr_of_self_referencing_dict_terminates():
    r = BuildupResult()
    r.mc["self"] = r  # live dicts take anything once stored
    assert repr(r).startswith("BuildupResult(mc={'self': BuildupResult(mc={...}")


def test_dicts_are_live_objects():
    r = BuildupResult()
    mine = {"flux-neutron": 1}
    r.mc = mine
    assert r.mc is mine
    mine["dose-AP-neutron"] = 2.0
    r.pk["flux-neutron"] = 0.5  # mutating what the getter returned mutates the result
    assert r.mc == {"flux-neutron": 1, "dose-AP-neutron": 2.0}
    assert r.pk == {"flux-neutron": 0.5}
    assert type(r.mc["flux-neutron"]) is int  # values are checked, not converted
    d = r.to_dict()
    assert list(d) == ["mc", "mc_std_dev", "pk", "buildup", "optical_thickness", "source_strength"]
    assert all(d[name] is getattr(r, name) for name in DICTS)
    assert type(d["optical_thickness"]) is float and type(d["source_strength"]) is float


@pytest.mark.parametrize("name", DICTS)
@pytest.mark.parametrize("value, message", [
    (5, "'int' object cannot be converted to 'PyDict'"),
    (None, "'NoneType' object cannot be converted to 'PyDict'"),
    ([("k", 1.0)], "'list' object cannot be converted to 'PyDict'"),
    ({"ok": 1.0, "x": "a"}, "BuildupResult.{} value at key 'x' must be float, got str"),
    ({3: None}, "BuildupResult.{} value at key 3 must be float, got NoneType"),
    ({("a", 1): [1.0]}, "BuildupResult.{} value at key ('a', 1) must be float, got list"),
    ({"big": 10 ** 400}, "BuildupResult.{} value at key 'big' must be float, got int"),
])
def test_dict_setter_errors_keep_the_old_dict(name, value, message):
    r = BuildupResult()
    old = {"kept": 1.0}
    setattr(r, name, old)
    with pytest.raises(TypeError) as info:
        setattr(r, name, value)
    assert str(info.value) == message.format(name)
    assert getattr(r, name) is old


def test_check_names_key_that_cannot_be_repred_and_odd_types():
    class BadRepr(str):
        def __repr__(self):
            raise RuntimeError("no repr")

    class Opaque:
        pass

    r = BuildupResult()
    with pytest.raises(TypeError, match=r"^BuildupResult\.pk value at key <unrepr> must be float, got str$"):
        r.pk = {BadRepr("k"): "v"}
    with pytest.raises(TypeError, match=r"^BuildupResult\.pk value at key 'k' must be float, got Opaque$"):
        r.pk = {"k": Opaque()}


def test_float_check_passes_other_failures_through():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    r = BuildupResult()
    with pytest.raises(KeyboardInterrupt):
        r.mc = {"k": Interrupting()}
    assert r.mc == {}


def test_accepted_values_and_optical_thickness():
    class F:
        def __float__(self):
            return 2.0

    r = BuildupResult()
    r.buildup = {"a": 1, "b": True, "c": F(), "d": float("nan")}
    for value in (-1.5, float("nan"), 7):
        r.optical_thickness = value
        assert r.optical_thickness == value or math.isnan(value) and math.isnan(r.optical_thickness)
    assert type(r.optical_thickness) is float
    with pytest.raises(TypeError):
        r.optical_thickness = "thick"
    assert r.optical_thickness == 7.0
    with pytest.raises(AttributeError):
        r.source_strength = 2.0


@pytest.mark.parametrize("name", DICTS + ["optical_thickness"])
def test_attributes_cannot_be_deleted(name):
    r = BuildupResult()
    before = getattr(r, name)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(r, name)
    assert getattr(r, name) == before


# ---- from_dict ----

def test_from_dict_with_only_an_empty_pk():
    r = BuildupResult.from_dict({"pk": {}})
    assert fields(r) == ({}, {}, {}, {}, 0.0, 1.0)


@pytest.mark.parametrize("d", [{}, {"optical_thickness": 1.0}, {"source_strength": 2.0, "other": {}}])
def test_from_dict_refuses_a_dict_without_any_result_dict(d):
    with pytest.raises(ValueError) as info:
        BuildupResult.from_dict(d)
    assert str(info.value) == MISSING_ALL


@pytest.mark.parametrize("d, error, message", [
    ({"mc": [1.0]}, TypeError, "'list' object cannot be converted to 'PyDict'"),
    ({"pk": {}, "buildup": None}, TypeError, "'NoneType' object cannot be converted to 'PyDict'"),
    ({"mc": {"a": 1.0}, "buildup": {"b": "x"}}, TypeError,
     "BuildupResult.buildup value at key 'b' must be float, got str"),
    ({"mc": {"a": "x"}, "buildup": {"b": "y"}}, TypeError,
     "BuildupResult.mc value at key 'a' must be float, got str"),
])
def test_from_dict_member_errors(d, error, message):
    with pytest.raises(error) as info:
        BuildupResult.from_dict(d)
    assert str(info.value) == message


@pytest.mark.parametrize("bad", [[], None, "mc"])
def test_from_dict_argument_must_be_a_dict(bad):
    with pytest.raises(TypeError, match=r"^argument 'd': '\w+' object cannot be converted to 'PyDict'$"):
        BuildupResult.from_dict(bad)


@pytest.mark.parametrize("key", ["optical_thickness", "source_strength"])
def test_from_dict_number_not_convertible(key):
    with pytest.raises(TypeError) as info:
        BuildupResult.from_dict({"mc": {}, key: "1.0"})
    assert "PyDict" not in str(info.value) and not str(info.value).startswith("argument")


def test_from_dict_takes_numbers_without_range_check_and_ignores_extra_keys():
    r = BuildupResult.from_dict({"buildup": {"k": 2}, "optical_thickness": -3, "source_strength": 0.5,
                                 "note": "ignored"})
    assert fields(r) == ({}, {}, {}, {"k": 2}, -3.0, 0.5)


def test_from_dict_shares_the_dicts_of_to_dict(sample):
    copy = BuildupResult.from_dict(sample.to_dict())
    assert all(getattr(copy, name) is getattr(sample, name) for name in DICTS)
    assert same_fields(copy, sample)
    assert sample.from_dict({"mc": {}}).mc == {}  # static methods work on instances too


# ---- scale ----

def test_scale_replaces_rather_than_compounds(sample):
    twice = sample.scale(2.0).scale(3.0)
    once = sample.scale(3.0)
    for name in ("mc", "mc_std_dev", "pk"):
        assert getattr(twice, name) == pytest.approx(getattr(once, name), rel=1e-15)
        assert getattr(once, name) == {k: float(v) * 3.0 for k, v in getattr(sample, name).items()}
        assert list(getattr(once, name)) == list(getattr(sample, name))
    assert twice.source_strength == once.source_strength == 3.0
    assert once.optical_thickness == sample.optical_thickness
    assert all(type(v) is float for v in once.pk.values())


def test_scale_leaves_receiver_and_buildup_alone(sample):
    before = {name: dict(getattr(sample, name)) for name in DICTS}
    class Factor(float):
        pass

    factor = Factor(2.0)  # buildup keeps the very value objects
    sample.buildup["odd"] = factor
    scaled = sample.scale(10)
    assert scaled.buildup == sample.buildup and scaled.buildup is not sample.buildup
    assert scaled.buildup["odd"] is factor
    del sample.buildup["odd"]
    assert {name: getattr(sample, name) for name in DICTS} == before
    assert sample.source_strength == 1.0
    assert all(getattr(scaled, name) is not getattr(sample, name) for name in DICTS)


@pytest.mark.parametrize("strength, text", [(0, "0"), (-1, "-1"), (-0.0, "-0"), (float("nan"), "NaN"),
                                            (-2.5e-7, "-0.00000025"), (float("inf"), "inf")])
def test_scale_refuses_strengths_not_above_zero(sample, strength, text):
    with pytest.raises(ValueError) as info:
        sample.scale(strength)
    required = "finite and > 0" if math.isinf(strength) else "> 0"
    assert str(info.value) == f"invalid source strength: {text} (must be {required})"


def test_scale_argument_errors(sample):
    with pytest.raises(TypeError, match=r"^argument 'strength': "):
        sample.scale("2")
    with pytest.raises(TypeError, match=r"^BuildupResult\.scale\(\) missing 1 required positional argument: "
                                        r"'strength'$"):
        sample.scale()
    assert sample.scale(strength=4).source_strength == 4.0


@pytest.mark.parametrize("stored, text", [(0.0, "0"), (float("inf"), "inf"), (float("nan"), "NaN")])
def test_scale_refuses_a_stored_strength_it_cannot_divide_out(stored, text):
    r = BuildupResult.from_dict({"mc": {"k": 1.0}, "source_strength": stored})
    with pytest.raises(ValueError) as info:
        r.scale(2.0)
    required = "finite and > 0" if math.isinf(stored) else "> 0"
    assert str(info.value) == f"invalid source strength: {text} (must be {required})"


@pytest.mark.parametrize("stored, strength", [(1e-300, 1e300), (1e300, 1e-300)])
def test_scale_refuses_a_factor_that_overflows_or_underflows(stored, strength):
    # The factor strength / stored would be inf or 0, silently turning every value into inf, NaN or 0.
    r = BuildupResult.from_dict({"mc": {"k": 0.0, "j": 1.0}, "source_strength": stored})
    with pytest.raises(ValueError, match=r"^invalid source strength: "):
        r.scale(strength)


def test_scale_stops_at_a_value_that_no_longer_converts(sample):
    sample.mc["later"] = "text"  # bypasses the setter through the live dict
    with pytest.raises(TypeError):
        sample.scale(2.0)


@pytest.mark.parametrize("where", ["stored value", "strength"])
def test_reentrant_write_during_scale_is_refused(where):
    r = BuildupResult()

    class Sneaky:
        def __float__(self):
            r.optical_thickness = 99.0  # a write while scale holds the object
            return 2.0

    r.mc = {"a": 1.0}
    strength = 2.0
    if where == "stored value":
        r.mc["b"] = Sneaky()
    else:  # the argument is converted with the object already held
        strength = Sneaky()
    with pytest.raises(RuntimeError):
        r.scale(strength)
    assert r.optical_thickness == 0.0


def test_reentrant_read_during_a_setter_is_refused():
    r = BuildupResult()
    old = r.pk

    class Peeking:
        def __float__(self):
            r.mc  # a read while the setter holds the object exclusively
            return 1.0

    with pytest.raises(RuntimeError):
        r.pk = {"k": Peeking()}
    assert r.pk is old


# ---- synthesize_dose_totals ----

N, C, T = "dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total"


@pytest.mark.parametrize("given, expected", [
    # only the neutron dose: nothing to add
    (dict(mc={N: 1.0}, pk={N: 1.0}), dict(mc={N: 1.0}, mc_std_dev={}, pk={N: 1.0}, buildup={})),
    # both doses, no uncertainties, no point-kernel value
    (dict(mc={N: 1.0, C: 2}), dict(mc={N: 1.0, C: 2, T: 3.0}, mc_std_dev={T: 0.0}, pk={}, buildup={})),
    # uncertainties add in quadrature; the neutron PK is the reference for the ratios
    (dict(mc={N: 1.0, C: 3.0}, mc_std_dev={N: 3, C: 4.0}, pk={N: 2.0, C: 9.0}, buildup={N: 0.5, C: 7.0}),
     dict(mc={N: 1.0, C: 3.0, T: 4.0}, mc_std_dev={N: 3, C: 4.0, T: 5.0},
          pk={N: 2.0, C: 2.0, T: 2.0}, buildup={N: 0.5, C: 1.5, T: 2.0})),
    # a PK of zero gives the total PK and nothing else
    (dict(mc={N: 1.0, C: 3.0}, pk={N: 0}, buildup={C: 7.0}),
     dict(mc={N: 1.0, C: 3.0, T: 4.0}, mc_std_dev={T: 0.0}, pk={N: 0, T: 0.0}, buildup={C: 7.0})),
    # a missing neutron dose skips the geometry even when another value would not convert
    (dict(mc={C: "x"}), dict(mc={C: "x"}, mc_std_dev={}, pk={}, buildup={})),
])
def test_synthesize_dose_totals(given, expected):
    r = BuildupResult()
    for name, d in given.items():
        getattr(r, name).update(d)  # through the live dicts, so odd values get in
    assert r.synthesize_dose_totals() is None
    got = {name: getattr(r, name) for name in DICTS}
    assert got == expected
    assert {name: list(getattr(r, name)) for name in DICTS} == {name: list(d) for name, d in expected.items()}
    r.synthesize_dose_totals()
    assert {name: getattr(r, name) for name in DICTS} == got


def test_synthesize_covers_every_geometry_in_order():
    r = BuildupResult()
    for g in ["ISO", "AP", "LLAT"]:
        r.mc[f"dose-{g}-neutron"] = 1.0
        r.mc[f"dose-{g}-coupled-photon"] = 1.0
    r.synthesize_dose_totals()
    assert list(r.mc_std_dev) == ["dose-AP-total", "dose-LLAT-total", "dose-ISO-total"]


def test_synthesize_stops_at_a_value_that_does_not_convert():
    r = make(mc={N: 1.0, C: 2.0, "dose-PA-neutron": 1.0, "dose-PA-coupled-photon": 1.0,
                 "dose-ISO-neutron": 1.0, "dose-ISO-coupled-photon": 1.0},
             pk={"dose-PA-neutron": 1.0})
    r.pk["dose-PA-neutron"] = "broken"
    with pytest.raises(TypeError):
        r.synthesize_dose_totals()
    assert r.mc[T] == 3.0  # the geometry before stays written
    assert "dose-PA-total" not in r.mc and "dose-PA-total" not in r.mc_std_dev  # the failing one is untouched
    assert "dose-ISO-total" not in r.mc


# ---- lookup by the calculator ----

def test_lookup_lists_available_keys_as_text_in_byte_order():
    r = BuildupResult()
    r.buildup = {"b": 1.0, "Z": 1.0, 3: 1.0, "é": 1.0, "a\"q": 1.0}
    with pytest.raises(ValueError) as info:
        tc.calculate_flux([tc.Layer(1.0)], tc.Source("photon", 1e6), r)
    assert str(info.value) == ("BuildupResult doesn't contain 'flux-photon'. "
                               'Available: ["3", "Z", "a\\"q", "b", "é"]')
    r.buildup["flux-photon"] = 4
    assert tc.calculate_flux([tc.Layer(1.0)], tc.Source("photon", 1e6), r).buildup_factor == 4.0


# ---- save and load ----

@pytest.fixture
def odd_numbers():
    return make(mc={"a": float("nan"), "b": float("inf"), "c": -0.0, "d": 1e-300},
                mc_std_dev={"a": 5e-324}, pk={"a": 0.1 + 0.2}, buildup={"a": 12345678901234567.0},
                optical_thickness=float("-inf"))


def test_save_load_round_trip(tmp_path, sample, odd_numbers):
    path = tmp_path / "results.json"
    results = [sample, sample.scale(7.5), odd_numbers, BuildupResult()]
    assert BuildupResult.save(results, str(path)) is None
    loaded = BuildupResult.load(path)
    assert len(loaded) == len(results)
    for got, want in zip(loaded, results):
        assert same_fields(got, want)
    assert type(loaded[0].pk["flux-neutron"]) is int
    assert path.read_bytes() == json.dumps([r.to_dict() for r in results], indent=2).encode()


def test_empty_list_writes_brackets(tmp_path, sample):
    path = tmp_path / "empty.json"
    sample.save((), path)  # any sequence; static on an instance too
    assert path.read_bytes() == b"[]"
    assert BuildupResult.load(str(path)) == []


def test_save_keeps_non_ascii_keys_as_json_escapes(tmp_path):
    path = tmp_path / "keys.json"
    BuildupResult.save([make(mc={"µSv": 1.0})], path)
    assert b"\\u00b5Sv" in path.read_bytes()
    assert BuildupResult.load(path)[0].mc == {"µSv": 1.0}


def test_load_accepts_partial_and_extra_keys(tmp_path):
    path = tmp_path / "partial.json"
    path.write_text('[{"pk": {"flux-neutron": 2}, "extra": [1, 2]}, {"mc": {}, "source_strength": 4}]')
    a, b = BuildupResult.load(path)
    assert fields(a) == ({}, {}, {"flux-neutron": 2}, {}, 0.0, 1.0)
    assert b.source_strength == 4.0


@pytest.mark.parametrize("text, error, message", [
    ('{"mc": {}}', TypeError, "'dict' object cannot be converted to 'PyList'"),
    ('"x"', TypeError, "'str' object cannot be converted to 'PyList'"),
    ('[{"mc": {}}, [1]]', TypeError, "'list' object cannot be converted to 'PyDict'"),
    ('[{"mc": {}}, {}]', ValueError, MISSING_ALL),
    ('[{"mc": {"k": "v"}}]', TypeError, "BuildupResult.mc value at key 'k' must be float, got str"),
])
def test_load_content_errors(tmp_path, text, error, message):
    path = tmp_path / "bad.json"
    path.write_text(text)
    with pytest.raises(error) as info:
        BuildupResult.load(path)
    assert str(info.value) == message


def test_load_file_errors(tmp_path):
    with pytest.raises(json.JSONDecodeError):
        (tmp_path / "broken.json").write_text("[{")
        BuildupResult.load(tmp_path / "broken.json")
    (tmp_path / "latin.json").write_bytes(b'[{"mc": {"\xb5": 1.0}}]')
    with pytest.raises(OSError, match="UTF-8"):
        BuildupResult.load(tmp_path / "latin.json")
    with pytest.raises(FileNotFoundError) as info:
        BuildupResult.load(tmp_path / "absent.json")
    assert info.value.filename == str(tmp_path / "absent.json")
    with pytest.raises(IsADirectoryError):
        BuildupResult.load(tmp_path)


@pytest.mark.parametrize("results, path, message", [
    ([1], "x.json", "argument 'results': 'int' object cannot be converted to 'BuildupResult'"),
    ("ab", "x.json", "argument 'results': Can't extract `str` to `Vec`"),
    (None, "x.json", "argument 'results': 'NoneType' object cannot be converted to 'Sequence'"),
    ([], 5, "argument 'path': expected str, bytes or os.PathLike object, not int"),
])
def test_save_argument_errors(tmp_path, results, path, message):
    with pytest.raises(TypeError) as info:
        BuildupResult.save(results, path)
    assert str(info.value) == message
    assert list(tmp_path.iterdir()) == []


def test_save_refuses_live_values_json_cannot_write(tmp_path, sample):
    path = tmp_path / "results.json"
    path.write_text("previous")
    sample.mc["obj"] = object()
    with pytest.raises(TypeError):
        BuildupResult.save([sample], path)
    assert path.read_text() == "previous"


# ---- a failed save never damages the file already there ----

def leftovers(folder, *keep):
    return sorted(p.name for p in folder.iterdir() if p.name not in keep)


def test_failed_save_over_a_directory_leaves_it_and_no_temporary(tmp_path, sample):
    target = tmp_path / "results.json"
    target.mkdir()
    (target / "inside.json").write_text("kept")
    with pytest.raises(IsADirectoryError) as info:
        BuildupResult.save([sample], target)
    assert info.value.filename == str(target)
    assert (target / "inside.json").read_text() == "kept"
    assert leftovers(tmp_path, "results.json") == []


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not stop root")
def test_failed_save_in_a_read_only_folder_keeps_the_old_file(tmp_path, sample):
    folder = tmp_path / "ro"
    folder.mkdir()
    target = folder / "results.json"
    BuildupResult.save([sample], target)
    good = target.read_bytes()
    folder.chmod(0o555)
    try:
        with pytest.raises(PermissionError):
            BuildupResult.save([BuildupResult()], target)
    finally:
        folder.chmod(0o755)
    assert target.read_bytes() == good
    assert leftovers(folder, "results.json") == []


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not stop root")
def test_read_only_file_is_not_replaced(tmp_path, sample):
    target = tmp_path / "results.json"
    target.write_text("protected")
    target.chmod(0o444)
    with pytest.raises(PermissionError):
        BuildupResult.save([sample], target)
    assert target.read_text() == "protected"
    assert leftovers(tmp_path, "results.json") == []


WRITE_LIMITED = r"""
import resource, signal, sys
sys.setdlopenflags(int(sys.argv[2]))  # load the module the way the test run did
from tessaro_core import BuildupResult
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
r = BuildupResult()
r.mc = {"k%d" % i: float(i) for i in range(20000)}
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
try:
    BuildupResult.save([r], sys.argv[1])
except OSError as e:
    print(type(e).__name__, e.errno)
else:
    print("saved")
"""


def test_save_failing_in_mid_write_keeps_the_old_file(tmp_path, sample):
    # The file-size limit stops the write part way, for root as well.
    target = tmp_path / "results.json"
    BuildupResult.save([sample], target)
    good = target.read_bytes()
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(tc.__file__)))
    out = subprocess.run([sys.executable, "-c", WRITE_LIMITED, str(target), str(sys.getdlopenflags())], env=env, capture_output=True,
                         text=True, check=True).stdout.split()
    assert out[0] == "OSError" and int(out[1]) == 27  # EFBIG
    assert target.read_bytes() == good
    assert leftovers(tmp_path, "results.json") == []


def test_save_replaces_through_a_link_and_keeps_permissions(tmp_path, sample):
    real = tmp_path / "real.json"
    real.write_text("old")
    real.chmod(0o640)
    link = tmp_path / "link.json"
    link.symlink_to(real)
    BuildupResult.save([sample], link)
    assert link.is_symlink()
    assert same_fields(BuildupResult.load(real)[0], sample)
    assert real.stat().st_mode & 0o777 == 0o640
    assert leftovers(tmp_path, "real.json", "link.json") == []


def test_new_file_gets_the_usual_mode(tmp_path, sample):
    old = os.umask(0o027)
    try:
        BuildupResult.save([sample], tmp_path / "new.json")
    finally:
        os.umask(old)
    assert (tmp_path / "new.json").stat().st_mode & 0o777 == 0o640


@pytest.mark.skipif(os.geteuid() != 0, reason="only root may give a file away")
def test_save_keeps_owner_and_group(tmp_path, sample):
    target = tmp_path / "results.json"
    target.write_text("old")
    os.chown(target, 4321, 8765)
    target.chmod(0o604)
    BuildupResult.save([sample], target)
    st = target.stat()
    assert (st.st_uid, st.st_gid, st.st_mode & 0o777) == (4321, 8765, 0o604)
    assert same_fields(BuildupResult.load(target)[0], sample)


@pytest.mark.skipif(os.geteuid() != 0, reason="only root may act as another user")
def test_save_by_a_member_of_the_group_keeps_the_group(sample):
    # Another user's group-writable file: the new file cannot be given away, but keeps the group.
    folder = tempfile.mkdtemp()  # reachable by the other user, unlike the test's own folder
    try:
        os.chmod(folder, 0o777)
        target = pathlib.Path(folder) / "results.json"
        target.write_text("old")
        os.chown(target, 1111, 8765)
        target.chmod(0o664)
        groups = os.getgroups()
        os.setgroups([5555, 8765])
        os.setegid(5555)
        os.seteuid(4321)
        try:
            BuildupResult.save([sample], target)
        finally:
            os.seteuid(0)
            os.setegid(0)
            os.setgroups(groups)
        st = target.stat()
        assert (st.st_uid, st.st_gid, st.st_mode & 0o777) == (4321, 8765, 0o664)
    finally:
        shutil.rmtree(folder)


def test_save_through_a_dangling_link_creates_its_target(tmp_path, sample):
    (tmp_path / "data").mkdir()
    (tmp_path / "inner.json").symlink_to("data/real.json")  # relative links, one through another
    outer = tmp_path / "outer.json"
    outer.symlink_to("inner.json")
    BuildupResult.save([sample], outer)
    assert outer.is_symlink() and (tmp_path / "inner.json").is_symlink()
    assert same_fields(BuildupResult.load(tmp_path / "data" / "real.json")[0], sample)
    assert leftovers(tmp_path, "data", "inner.json", "outer.json") == []
    assert leftovers(tmp_path / "data", "real.json") == []


def test_save_through_a_link_loop_leaves_the_links(tmp_path, sample):
    a, b = tmp_path / "a.json", tmp_path / "b.json"
    a.symlink_to("b.json")
    b.symlink_to("a.json")
    with pytest.raises(OSError) as info:
        BuildupResult.save([sample], a)
    assert info.value.errno == errno.ELOOP
    assert os.readlink(a) == "b.json" and os.readlink(b) == "a.json"
    assert leftovers(tmp_path, "a.json", "b.json") == []


def link_chain(folder, links):
    """folder/link0 -> link1 -> ... -> link{links-1} -> real.json (relative links, real.json written): the
    first link."""
    (folder / "real.json").write_text("[]")
    for i in range(links):
        (folder / f"link{i}").symlink_to(f"link{i + 1}" if i + 1 < links else "real.json")
    return folder / "link0"


@pytest.mark.parametrize("links, followed", [(40, True), (41, False)])
def test_save_follows_as_many_links_as_the_kernel(tmp_path, sample, links, followed):
    first = link_chain(tmp_path, links)
    assert os.path.exists(first) == followed  # the kernel follows up to 40 links
    if followed:
        BuildupResult.save([sample], first)
        assert same_fields(BuildupResult.load(tmp_path / "real.json")[0], sample)
    else:
        with pytest.raises(OSError) as info:
            BuildupResult.save([sample], first)
        assert info.value.errno == errno.ELOOP
        assert (tmp_path / "real.json").read_text() == "[]"
    assert all(os.path.islink(tmp_path / f"link{i}") for i in range(links))
    assert leftovers(tmp_path, "real.json", *(f"link{i}" for i in range(links))) == []


# ---- a path that is not a regular file is written in place, never replaced ----

def test_save_writes_into_a_fifo_in_place(tmp_path, sample):
    fifo = tmp_path / "results.json"
    os.mkfifo(fifo)
    # The reader is there before the write, and the text fits in the pipe, so nothing waits.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        BuildupResult.save([sample], fifo)
        written = os.read(reader, 1 << 16)
    finally:
        os.close(reader)
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    assert written == json.dumps([sample.to_dict()], indent=2).encode()
    assert leftovers(tmp_path, "results.json") == []


def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(path.name)  # relative: the folder is the working directory, which keeps the address short


@pytest.mark.parametrize("make_file, is_kind", [
    (make_fifo, stat.S_ISFIFO),  # no process reads it: refused at once rather than waiting
    (make_socket, stat.S_ISSOCK),
])
def test_save_onto_a_special_file_it_cannot_open_leaves_it(tmp_path, monkeypatch, sample, make_file, is_kind):
    monkeypatch.chdir(tmp_path)
    target = tmp_path / "results.json"
    make_file(target)
    with pytest.raises(OSError) as info:
        BuildupResult.save([sample], target)
    assert info.value.errno == errno.ENXIO
    assert is_kind(os.stat(target).st_mode)
    assert leftovers(tmp_path, "results.json") == []


@pytest.mark.skipif(os.geteuid() != 0, reason="only root may make a device node")
def test_save_writes_into_a_character_device(tmp_path, sample):
    null = tmp_path / "null"
    try:
        os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # a second name for the null device
    except PermissionError:
        pytest.skip("device nodes cannot be made here")
    before = os.stat(null)
    BuildupResult.save([sample], null)
    after = os.stat(null)
    assert stat.S_ISCHR(after.st_mode)
    assert (after.st_ino, after.st_rdev) == (before.st_ino, before.st_rdev)
    assert leftovers(tmp_path, "null") == []


# ---- garbage collection ----

def test_reference_cycle_through_a_dict_is_collected():
    class Marker:
        pass

    marker = Marker()
    r = BuildupResult()
    r.mc["self"] = r
    r.pk["marker"] = marker
    probe = weakref.ref(marker)
    del r, marker
    gc.collect()
    assert probe() is None


# ---- references ----

class Value:
    """A float-convertible value whose reference count the tests watch."""

    def __float__(self):
        return 2.0


@pytest.mark.parametrize("operation", [
    pytest.param(lambda r, d, folder: setattr(r, "mc", d), id="setter"),
    pytest.param(lambda r, d, folder: setattr(r, "pk", dict(d, bad="x")), id="refused-setter"),
    pytest.param(lambda r, d, folder: r.scale(3.0), id="scale"),
    pytest.param(lambda r, d, folder: r.scale(-1.0), id="refused-scale"),
    pytest.param(lambda r, d, folder: BuildupResult.from_dict({"mc": d, "pk": {"k": None}}), id="refused-from-dict"),
    pytest.param(lambda r, d, folder: BuildupResult.from_dict({"mc": d}).to_dict(), id="dict-round-trip"),
    pytest.param(lambda r, d, folder: r.synthesize_dose_totals(), id="synthesize"),
    pytest.param(lambda r, d, folder: repr(r), id="repr"),
    pytest.param(lambda r, d, folder: BuildupResult.save([r, 1], "unused.json"), id="refused-save"),
    pytest.param(lambda r, d, folder: BuildupResult.save([make(mc=dict.fromkeys(d, 1.0))], folder / "no" / "x.json"),
                 id="failed-save"),
    pytest.param(lambda r, d, folder: (BuildupResult.save([make(mc=dict.fromkeys(d, 1.0))], folder / "x.json"),
                                       BuildupResult.load(folder / "x.json")), id="save-load"),
])
def test_operations_leave_reference_counts_as_they_were(operation, tmp_path):
    key, value = "".join(["dose-AP-", "neutron"]), Value()  # a key object of this test's own
    d = {key: value, "dose-AP-coupled-photon": value}
    r = make(mc=dict(d), pk=dict(d))
    def counts():
        gc.collect()
        alive = sum(isinstance(o, BuildupResult) for o in gc.get_objects())
        return sys.getrefcount(key), sys.getrefcount(value), sys.getrefcount(d), sys.getrefcount(r), alive

    before = counts()
    for _ in range(50):
        try:
            result = operation(r, d, tmp_path)
        except (TypeError, ValueError, OSError):
            pass
        else:
            del result
        r.mc = dict(d)
        r.pk = dict(d)
        r.mc_std_dev, r.buildup = {}, {}
    assert counts() == before
