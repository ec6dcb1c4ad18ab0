"""Every public function, constructor, factory and method, called with hostile values, returns or
raises an ordinary exception with a message: never the internal-fault class (a BaseException that is
not an Exception), never a MemoryError from a size it was told but never given."""
import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessaro_core as tc
from tessaro import pickling
from tessaro._types import GEOMETRIES
from support import LengthRaises, LyingLength, RaisingNumber, check_ordinary_exception

BIG = 1.7976931348623157e308
SPECIAL_FLOATS = [math.nan, math.inf, -math.inf, 0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, BIG, -BIG,
                  1e-300, 1e300, 1e-15, 0.5, 1.0, 3.0, 1e6, 1.41e7]
HUGE_INTS = [10 ** 18, 2 ** 63, -(2 ** 63) - 1, 2 ** 64, 10 ** 400, -(10 ** 400)]
KEYS = ["flux-neutron", "flux-photon", "dose-AP-neutron", "dose-AP-photon", "dose-AP-coupled-photon",
        "dose-AP-total", "dose-ISO-photon"]


def length_raises(items):
    return LengthRaises(items, ValueError, "no length")


SHARED_RESULT = tc.BuildupResult()
SHARED_INTERPOLATION = tc.InterpolationResult(1.0, 0.1)


class ReentrantNumber:
    """Calls back into the module and writes shared objects, which may be in use, before answering."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        try:
            tc.calculate_dose([tc.Layer(1.0, WATER)], tc.Source("photon", 1e6), "AP")
            SHARED_RESULT.optical_thickness = 1.0
            SHARED_RESULT.mc["re-entrant"] = 1.0
            SHARED_INTERPOLATION.value = 2.0
        except RuntimeError:  # an object in use further up the call refuses the write
            pass
        return float(self.value)

    def __repr__(self):
        return f"ReentrantNumber({self.value!r})"


def maybe(factory, *args):
    """factory(*args), or None when it refuses them (a None argument is itself a hostile value)."""
    try:
        return factory(*args)
    except Exception:
        return None


WATER = tc.Material({"H2O": 1.0}, 1.0)
MATERIALS = [WATER, tc.Material({"Fe": 1.0}, 7.874), tc.Material({"Pb": 1.0}, 11.35),
             tc.Material({"C2H4": 1.0}, 0.94), tc.Material({"H": 2, "O": 1}, 1.0, "atom"),
             tc.Material({"Fe": 1.0}, 7.874, "volume"), tc.Material({"Xx": 1.0}, 1.0)]

floats = st.one_of(st.sampled_from(SPECIAL_FLOATS), st.floats())
ints = st.one_of(st.sampled_from(HUGE_INTS), st.integers(), st.booleans())
plain_numbers = st.one_of(floats, ints)
numbers = st.one_of(
    plain_numbers,
    st.builds(RaisingNumber, st.sampled_from([ValueError, TypeError, OverflowError, RuntimeError, ZeroDivisionError])),
    st.builds(ReentrantNumber, floats),
)
junk = st.sampled_from([None, "text", "", b"bytes", 1j, object(), [], {}, (), range(10 ** 18), [None], {"k": None}])


def sequences(items, max_size=3):
    """Lists of `items` as a list, a tuple, or a sequence that lies about its length."""
    return st.tuples(st.lists(items, max_size=max_size),
                     st.sampled_from([list, tuple, LyingLength, length_raises])).map(lambda p: p[1](p[0]))


def hostile(good):
    return st.one_of(good, numbers, junk)


thicknesses = st.one_of(st.sampled_from([5e-324, 1e-300, 1e-15, 1.0, 10.0, 1e300, BIG]),
                        st.floats(min_value=5e-324, max_value=BIG))
compositions = st.dictionaries(
    st.one_of(st.sampled_from(["H", "O", "Fe", "Pb", "H2O", "Fe56", "U235", "C2H4", "H0", "Xx", "(H2O", "Th232"]),
              st.text(max_size=4)),
    numbers, max_size=3)
materials = st.one_of(st.sampled_from(MATERIALS),
                      st.builds(maybe, st.just(tc.Material), compositions, plain_numbers, st.sampled_from(["mass", "atom"])))
layers = st.builds(tc.Layer, thicknesses, st.one_of(st.none(), st.sampled_from(MATERIALS)))
layer_lists = hostile(sequences(st.one_of(layers, layers, numbers, junk), max_size=3))
spectra = sequences(st.tuples(numbers, numbers))
energies = hostile(spectra)
sources = st.one_of(
    st.builds(maybe, st.just(tc.Source), st.sampled_from(["neutron", "photon"]),
              st.one_of(plain_numbers, sequences(st.tuples(plain_numbers, plain_numbers)))),
    junk, numbers)
geometries = st.one_of(st.sampled_from(GEOMETRIES), st.text(max_size=4), junk)
particles = st.one_of(st.sampled_from(["neutron", "photon"]), st.text(max_size=8), junk)
quantities = st.one_of(st.sampled_from([tc.Quantity.flux(), tc.Quantity.dose("AP"), tc.Quantity.dose("ISO"),
                                        tc.Quantity.secondary_photon_dose("AP")]), junk)
float_dicts = st.dictionaries(st.one_of(st.sampled_from(KEYS), st.text(max_size=3)), hostile(st.nothing()), max_size=4)
plain_dicts = st.dictionaries(st.sampled_from(KEYS), plain_numbers, max_size=4)
buildup_results = st.builds(lambda d: maybe(tc.BuildupResult.from_dict, {"buildup": d, "pk": d}), plain_dicts)
buildups = st.one_of(
    st.none(),
    st.builds(maybe, st.just(tc.BuildupModel.linear), numbers),
    st.builds(maybe, st.just(tc.BuildupModel.polynomial), sequences(numbers)),
    st.builds(maybe, st.just(tc.BuildupModel.taylor), numbers, numbers, numbers),
    st.builds(maybe, st.just(tc.BuildupModel.constant), numbers),
    buildup_results,
    st.builds(maybe, st.just(tc.InterpolationResult), numbers, numbers),
    junk)


def fit_result(values):
    return tc.BuildupResult.from_dict({"buildup": values, "pk": values, "mc_std_dev": values})


fit_points = st.lists(st.dictionaries(st.sampled_from(["t", "u"]), hostile(st.nothing()), min_size=1, max_size=2),
                      min_size=2, max_size=4)
fit_results = st.lists(st.builds(fit_result, st.dictionaries(st.sampled_from(KEYS[:3]), plain_numbers, max_size=2)),
                       min_size=2, max_size=4)
FITS = [tc.BuildupFit([{"t": t} for t in (1.0, 2.0, 4.0)],
                      [fit_result({"flux-photon": b, "dose-AP-coupled-photon": b / 2}) for b in (1.3, 1.6, 2.1)]),
        tc.BuildupFit([{"t": t, "u": u} for t, u in ((1.0, 1.0), (2.0, 3.0), (4.0, 2.0))],
                      [fit_result({"flux-photon": b}) for b in (1.3, 1.6, 2.1)])]
CALC_RESULTS = [tc.calculate_flux([tc.Layer(t)], tc.Source("photon", 1e6)) for t in (5e-324, 1.0, BIG)] + [
    tc.calculate_dose([tc.Layer(1.0, WATER)], tc.Source("neutron", 1e6), "AP")]
SECONDARY_RESULTS = [tc.calculate_secondary_photon_dose([tc.Layer(t, MATERIALS[3])], tc.Source("neutron", 1.41e7), "AP")
                     for t in (1e-15, 10.0)]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A path to write, and files to read: a results file, a file that is not a list, invalid UTF-8,
    JSON with non-finite and huge numbers, and a missing file."""
    folder = tmp_path_factory.mktemp("hostile")
    contents = {
        "results.json": '[{"mc": {"a": 1.0}, "source_strength": 2.0}]',
        "object.json": '{"mc": {}}',
        "latin1.json": b"[\xff]",
        "odd.json": '[{"mc": {"a": NaN, "b": Infinity}, "pk": {"c": 1e400}, "source_strength": -Infinity},'
                    ' {"buildup": {"d": 100000000000000000000000000000000000000000}, "optical_thickness": "x"}]',
    }
    for name, text in contents.items():
        (folder / name).write_bytes(text if isinstance(text, bytes) else text.encode())
    return [folder / "written.json", *(folder / name for name in contents), folder / "missing.json"]


def setter(obj, name, value):
    setattr(obj, name, value)
    return obj


def hand_made_result(d):
    """A result whose live dicts were filled behind the setters' back."""
    r = tc.BuildupResult()
    r.mc, r.pk, r.mc_std_dev = {}, {}, {}
    r.mc.update(d)
    r.pk.update(d)
    r.mc_std_dev.update(d)
    return r


CALLS = {
    "calculate_neutron_transmission_fraction":
        lambda d, f: tc.calculate_neutron_transmission_fraction(d.draw(layer_lists), d.draw(energies)),
    "calculate_photon_transmission_fraction":
        lambda d, f: tc.calculate_photon_transmission_fraction(d.draw(layer_lists), d.draw(energies)),
    "calculate_neutron_uncollided_flux":
        lambda d, f: tc.calculate_neutron_uncollided_flux(d.draw(layer_lists), d.draw(energies), d.draw(buildups)),
    "calculate_photon_uncollided_flux":
        lambda d, f: tc.calculate_photon_uncollided_flux(d.draw(layer_lists), d.draw(energies), d.draw(buildups)),
    "calculate_neutron_dose_rate": lambda d, f: tc.calculate_neutron_dose_rate(
        d.draw(layer_lists), d.draw(energies), d.draw(geometries), d.draw(buildups)),
    "calculate_photon_dose_rate": lambda d, f: tc.calculate_photon_dose_rate(
        d.draw(layer_lists), d.draw(energies), d.draw(geometries), d.draw(buildups)),
    "calculate_secondary_photon_dose": lambda d, f: tc.calculate_secondary_photon_dose(
        d.draw(layer_lists), d.draw(sources), d.draw(geometries), d.draw(buildups)),
    "calculate_transmission": lambda d, f: tc.calculate_transmission(d.draw(layer_lists), d.draw(sources)),
    "calculate_flux": lambda d, f: tc.calculate_flux(d.draw(layer_lists), d.draw(sources), d.draw(buildups)),
    "calculate_dose": lambda d, f: tc.calculate_dose(
        d.draw(layer_lists), d.draw(sources), d.draw(geometries), d.draw(buildups)),
    "build_radial_grid": lambda d, f: tc.build_radial_grid(
        d.draw(layer_lists), d.draw(sources), d.draw(quantities), d.draw(hostile(floats)), d.draw(hostile(floats))),
    "importance_at": lambda d, f: tc.importance_at(
        d.draw(layer_lists), d.draw(sources), d.draw(quantities), d.draw(hostile(floats))),
    "auto_energy_bounds": lambda d, f: tc.auto_energy_bounds(d.draw(sources), d.draw(particles)),
    "build_weight_windows_maybe": lambda d, f: tc.build_weight_windows_maybe(
        d.draw(layer_lists), d.draw(sources), d.draw(quantities), d.draw(particles), d.draw(hostile(floats)),
        d.draw(hostile(floats))),
    "grid_diagnostics": lambda d, f: tc.grid_diagnostics(d.draw(hostile(sequences(numbers, 4))), d.draw(layer_lists)),
    "Material": lambda d, f: tc.Material(d.draw(hostile(compositions)), d.draw(numbers), d.draw(particles)),
    "Material.volume_mix": lambda d, f: tc.Material.volume_mix(
        d.draw(hostile(materials)), d.draw(numbers), d.draw(hostile(materials)), d.draw(numbers)),
    "Material.mass_mix": lambda d, f: tc.Material.mass_mix(
        d.draw(hostile(materials)), d.draw(numbers), d.draw(hostile(materials)), d.draw(numbers)),
    "Material.nuclide_mass_fractions": lambda d, f: tc.Material(
        d.draw(compositions), d.draw(thicknesses), d.draw(st.sampled_from(["mass", "atom"]))).nuclide_mass_fractions(),
    "Layer": lambda d, f: tc.Layer(d.draw(numbers), d.draw(hostile(materials))),
    "CalcResult.scale": lambda d, f: d.draw(st.sampled_from(CALC_RESULTS)).scale(d.draw(numbers)),
    "BuildupModel factories": lambda d, f: d.draw(st.sampled_from([
        lambda: tc.BuildupModel.none(), lambda: tc.BuildupModel.linear(d.draw(numbers)),
        lambda: tc.BuildupModel.polynomial(d.draw(hostile(sequences(numbers)))),
        lambda: tc.BuildupModel.taylor(d.draw(numbers), d.draw(numbers), d.draw(numbers)),
        lambda: tc.BuildupModel.constant(d.draw(numbers))]))(),
    "SecondaryGammaResult.scale": lambda d, f: d.draw(st.sampled_from(SECONDARY_RESULTS)).scale(d.draw(numbers)),
    "Source": lambda d, f: tc.Source(d.draw(particles), d.draw(energies)),
    "BuildupResult setters": lambda d, f: setter(
        tc.BuildupResult(), d.draw(st.sampled_from(["mc", "mc_std_dev", "pk", "buildup", "optical_thickness"])),
        d.draw(hostile(float_dicts))),
    "BuildupResult.scale": lambda d, f: d.draw(buildup_results.map(lambda r: r or tc.BuildupResult())).scale(
        d.draw(numbers)),
    "BuildupResult.from_dict": lambda d, f: tc.BuildupResult.from_dict(d.draw(hostile(st.fixed_dictionaries(
        {}, optional={"mc": hostile(float_dicts), "pk": float_dicts, "optical_thickness": numbers,
                      "source_strength": numbers})))),
    "BuildupResult.from_dict(...).scale": lambda d, f: tc.BuildupResult.from_dict(
        {"mc": d.draw(plain_dicts), "source_strength": d.draw(plain_numbers)}).scale(d.draw(numbers)),
    "BuildupResult.synthesize_dose_totals": lambda d, f: hand_made_result(
        d.draw(st.dictionaries(st.sampled_from(KEYS), hostile(st.nothing()), max_size=5))).synthesize_dose_totals(),
    "BuildupResult.to_dict": lambda d, f: hand_made_result(d.draw(plain_dicts)).to_dict(),
    "BuildupResult.save": lambda d, f: tc.BuildupResult.save(
        d.draw(hostile(sequences(st.one_of(buildup_results, junk)))),
        d.draw(st.one_of(st.just(f[0]), junk.filter(lambda j: not isinstance(j, (str, bytes)))))),  # none in cwd
    "BuildupResult.load": lambda d, f: tc.BuildupResult.load(d.draw(st.one_of(st.sampled_from(f), junk))),
    "InterpolationResult": lambda d, f: tc.InterpolationResult(
        d.draw(numbers), d.draw(numbers), d.draw(hostile(st.booleans())), d.draw(hostile(plain_dicts))),
    "InterpolationResult setters": lambda d, f: setter(
        tc.InterpolationResult(1.0, 0.1),
        d.draw(st.sampled_from(["value", "sigma", "is_extrapolated", "extrapolated_axes"])),
        d.draw(hostile(plain_dicts))),
    "BuildupFit": lambda d, f: tc.BuildupFit(d.draw(hostile(fit_points)), d.draw(hostile(fit_results))),
    "BuildupFit.interpolate": lambda d, f: d.draw(st.sampled_from(FITS)).interpolate(
        d.draw(st.one_of(st.none(), st.sampled_from(KEYS), junk)), d.draw(hostile(st.booleans())),
        **d.draw(st.dictionaries(st.sampled_from(["t", "u", "v"]), numbers, max_size=3))),
    "Quantity factories": lambda d, f: d.draw(st.sampled_from(
        [tc.Quantity.flux, tc.Quantity.dose, tc.Quantity.secondary_photon_dose]))(*d.draw(
            st.lists(geometries, max_size=2))),
}

# The reconstructors that unpickling calls with whatever a pickle holds.
float_tuples = st.one_of(st.lists(hostile(floats), max_size=3).map(tuple), junk)
hostile_dicts = hostile(st.one_of(float_dicts, plain_dicts))
CALLS.update({
    "pickling.rebuild_material": lambda d, f: pickling.rebuild_material(
        d.draw(hostile(compositions)), d.draw(hostile(floats)), d.draw(particles)),
    "pickling.rebuild_layer": lambda d, f: pickling.rebuild_layer(d.draw(hostile(floats)), d.draw(hostile(materials))),
    "pickling.rebuild_source": lambda d, f: pickling.rebuild_source(
        d.draw(particles), d.draw(st.one_of(floats, energies, st.lists(st.one_of(
            st.tuples(hostile(floats), hostile(floats)), float_tuples), max_size=3)))),
    "pickling.rebuild_buildup_model": lambda d, f: pickling.rebuild_buildup_model(
        d.draw(st.one_of(st.sampled_from(["none", "linear", "polynomial", "taylor", "constant"]), junk)),
        d.draw(float_tuples)),
    "pickling.rebuild_quantity": lambda d, f: pickling.rebuild_quantity(
        d.draw(st.one_of(st.sampled_from(["flux", "dose", "secondary_photon_dose"]), junk)), d.draw(geometries)),
    "pickling.rebuild_buildup_result": lambda d, f: pickling.rebuild_buildup_result(
        d.draw(hostile_dicts), d.draw(hostile_dicts), d.draw(hostile_dicts), d.draw(hostile_dicts),
        d.draw(hostile(floats)), d.draw(hostile(floats))),
    "pickling.rebuild_interpolation_result": lambda d, f: pickling.rebuild_interpolation_result(
        d.draw(hostile(floats)), d.draw(hostile(floats)), d.draw(hostile(st.booleans())), d.draw(hostile_dicts)),
})

try:
    from tessaro import sweep
except ImportError:  # no NumPy: the sweeps are not there to call
    pass
else:
    # A range of 10**18 values is a real request for that many points, read one by one: not among them.
    axes = st.one_of(sequences(numbers, 3), numbers, junk.filter(lambda j: not isinstance(j, range)))
    shields = st.one_of(st.lists(layers, min_size=1, max_size=3), layer_lists)
    good_sources = st.one_of(st.sampled_from([tc.Source("photon", 1e6), tc.Source("neutron", 1.41e7)]), sources)
    thickness_axes = st.one_of(st.none(), junk, st.dictionaries(
        st.sampled_from([0, 1, -1, 5, -9, "0", None, 1.5, True, 10 ** 400]), axes, max_size=2))
    sweep_options = st.fixed_dictionaries({}, optional={
        "thickness": thickness_axes, "energy_ev": st.one_of(st.none(), axes),
        "chunk_size": st.one_of(st.none(), st.integers(-1, 4), st.sampled_from(HUGE_INTS), junk)})
    geometry_axes = st.one_of(geometries, sequences(geometries))
    CALLS.update({
        "sweep.transmission": lambda d, f: sweep.transmission(
            d.draw(shields), d.draw(good_sources), **d.draw(sweep_options)),
        "sweep.flux": lambda d, f: sweep.flux(
            d.draw(shields), d.draw(good_sources), buildup=d.draw(buildups), **d.draw(sweep_options)),
        "sweep.dose": lambda d, f: sweep.dose(
            d.draw(shields), d.draw(good_sources), d.draw(geometry_axes), buildup=d.draw(buildups),
            **d.draw(sweep_options)),
        "sweep.secondary_photon_dose": lambda d, f: sweep.secondary_photon_dose(
            d.draw(shields), d.draw(good_sources), d.draw(geometry_axes), neutron_buildup=d.draw(buildups),
            **d.draw(sweep_options)),
    })

SLOW = {"build_weight_windows_maybe", "build_radial_grid", "BuildupFit", "sweep.secondary_photon_dose"}


def exercise(value):
    """repr() and every attribute of a returned object, which formats whatever numbers it holds."""
    repr(value)
    if type(value).__module__ == "builtins" and type(value).__name__ in tc.__all__:
        for name, attribute in vars(type(value)).items():
            if type(attribute).__name__ == "getset_descriptor" and not name.startswith("__"):
                repr(getattr(value, name))


@pytest.mark.parametrize("name", CALLS)
def test_hostile_values_give_ordinary_exceptions(name, files):
    @settings(max_examples=8 if name in SLOW else 25, derandomize=True, database=None, deadline=None,
              suppress_health_check=list(HealthCheck))
    @given(st.data())
    def run(data):
        check_ordinary_exception(lambda: exercise(CALLS[name](data, files)))

    run()
