import inspect
import math

import pytest

import tessaro_core as tc

FAST = 14.1e6  # eV, D-T neutrons
NEUTRON_SOURCE_MSG = "calculate_secondary_photon_dose requires a neutron source"
MONO_SOURCE_MSG = "calculate_secondary_photon_dose requires a monoenergetic source"
GEOMETRY_MSG = 'invalid geometry "ap": must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]'

# Materials as (composition, density, fraction type): built into Material objects for the public
# function and passed as plain data to the test-only hooks, so both sides compute on equal layers.
POLYETHYLENE = ({"H": 2.0, "C": 1.0}, 0.95, "atom")
BORATED_POLYETHYLENE = ({"H1": 0.1365, "C12": 0.8135, "B10": 0.01, "B11": 0.04}, 0.95, "mass")
LITHIUM_CARBONATE = ({"Li2CO3": 1.0}, 2.11, "mass")
LITHIUM_FLUORIDE = ({"LiF": 1.0}, 2.64, "mass")
STEEL = ({"Fe": 0.70, "Cr": 0.18, "Ni": 0.10, "Mn": 0.02}, 7.9, "mass")
WATER = ({"H2O": 1.0}, 1.0, "mass")
GADOLINIUM_157 = ({"Gd157": 1.0}, 7.9, "mass")  # has a 9.39 keV line, below the photon dose table
NO_GAMMA_DATA = ({"C13": 1.0}, 2.0, "mass")  # has removal cross sections but no production data


def material(spec):
    composition, density, fraction = spec
    return tc.Material(composition, density, fraction=fraction)


def layers_of(plain):
    """Layer objects from [(thickness, material spec or None)]."""
    return [tc.Layer(t, None if spec is None else material(spec)) for t, spec in plain]


def neutron(energy=FAST):
    return tc.Source("neutron", energy)


def fields(r):
    return (r.neutron_dose, r.secondary_photon_dose, r.total_dose, r.total_distance_cm, r.source_strength)


def bits(values):
    return tuple(float(v).hex() for v in values)


def sci3(x):
    mantissa, exponent = f"{x:.3e}".split("e")
    return f"{mantissa}e{int(exponent)}"


# --- shields that produce no secondary photons --------------------------------------------------------


@pytest.mark.parametrize("geometry", ["AP", "ISO"])
def test_void_shield_gives_only_the_direct_neutron_dose(geometry):
    layers = [tc.Layer(4.0), tc.Layer(6.0)]
    r = tc.calculate_secondary_photon_dose(layers, neutron(), geometry)
    direct = tc.calculate_dose(layers, neutron(), geometry)
    assert r.secondary_photon_dose == 0.0
    assert r.neutron_dose == direct.dose > 0.0
    assert r.total_dose == r.neutron_dose
    assert r.total_distance_cm == 10.0
    assert r.source_strength == 1.0


@pytest.mark.parametrize("layers", [[], ()])
def test_empty_shield_is_negative_zero_distance_and_infinite_neutron_dose(layers):
    r = tc.calculate_secondary_photon_dose(layers, neutron(), "AP")
    assert r.total_distance_cm == 0.0 and math.copysign(1.0, r.total_distance_cm) == -1.0
    assert r.secondary_photon_dose == 0.0
    assert r.neutron_dose == math.inf
    assert r.total_dose == math.inf


def test_nuclides_without_production_data_contribute_nothing(tt):
    plain = [(10.0, NO_GAMMA_DATA)]
    r = tc.calculate_secondary_photon_dose(layers_of(plain), neutron(), "AP")
    assert r.neutron_dose > 0.0
    assert r.secondary_photon_dose == 0.0
    assert tt.secondary_gamma_terms(plain, FAST, "AP") == []
    # Next to a producing layer it only attenuates: the photons all come from the polyethylene.
    mixed = [(5.0, POLYETHYLENE), (10.0, NO_GAMMA_DATA)]
    terms = tt.secondary_gamma_terms(mixed, FAST, "AP")
    assert terms and {layer for layer, *_ in terms} == {0}


def test_lines_below_the_photon_dose_table_contribute_nothing(tt):
    plain = [(1.0, GADOLINIUM_157)]
    below = [e for e, _xs in tt.secondary_gamma_lines("Gd157", FAST) if e < 1e4]
    assert below  # the line exists and is produced
    r = tc.calculate_secondary_photon_dose(layers_of(plain), neutron(), "AP")
    assert r.secondary_photon_dose > 0.0
    terms = tt.secondary_gamma_terms(plain, FAST, "AP")
    assert terms and min(e for _l, _n, _c, e, _d in terms) >= 1e4


# --- argument checks ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "source, message",
    [
        (tc.Source("photon", 1e6), NEUTRON_SOURCE_MSG),
        (tc.Source("photon", [(1e6, 1.0)]), NEUTRON_SOURCE_MSG),  # the particle is checked first
        (tc.Source("neutron", [(1e6, 1.0)]), MONO_SOURCE_MSG),
        (tc.Source("neutron", [(1e6, 0.5), (2e6, 0.5)]), MONO_SOURCE_MSG),
    ],
)
def test_source_must_be_monoenergetic_neutrons(source, message):
    with pytest.raises(ValueError) as err:
        tc.calculate_secondary_photon_dose([tc.Layer(1.0)], source, "AP")
    assert str(err.value) == message


@pytest.mark.parametrize("source", [tc.Source("photon", 1e6), tc.Source("neutron", [(1e6, 1.0)]), neutron()])
def test_geometry_is_checked_before_the_source(source):
    with pytest.raises(ValueError) as err:
        tc.calculate_secondary_photon_dose([tc.Layer(1.0)], source, "ap")
    assert str(err.value) == GEOMETRY_MSG


def test_source_checks_come_before_the_buildup_argument():
    with pytest.raises(ValueError, match="requires a neutron source"):
        tc.calculate_secondary_photon_dose([tc.Layer(1.0)], tc.Source("photon", 1e6), "AP", neutron_buildup=5)
    with pytest.raises(TypeError) as err:
        tc.calculate_secondary_photon_dose([tc.Layer(1.0)], neutron(), "AP", neutron_buildup=5)
    assert str(err.value) == "buildup must be BuildupModel, BuildupResult, or InterpolationResult"


@pytest.mark.parametrize(
    "args, message",
    [
        ((5, neutron(), "AP"), "argument 'layers': 'int' object cannot be converted to 'Sequence'"),
        (([1.0], neutron(), "AP"), "argument 'layers': 'float' object cannot be converted to 'Layer'"),
        (([], 14.1e6, "AP"), "argument 'source': 'float' object cannot be converted to 'Source'"),
        (([], neutron(), 1), "argument 'geometry': 'int' object cannot be converted to 'PyString'"),
        (([], neutron()), "calculate_secondary_photon_dose() missing 1 required positional argument: 'geometry'"),
    ],
)
def test_argument_types(args, message):
    with pytest.raises(TypeError) as err:
        tc.calculate_secondary_photon_dose(*args)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "energy, message",
    [
        (0.0, "invalid energy: 0 eV (must be > 0)"),
        (-2.0, "invalid energy: -2 eV (must be > 0)"),
        (math.nan, "invalid energy: NaN eV (must be > 0)"),
        (math.inf, "invalid energy: inf eV (must be finite and > 0)"),
    ],
)
def test_non_positive_energy_is_rejected(energy, message):
    with pytest.raises(ValueError) as err:
        tc.calculate_secondary_photon_dose([tc.Layer(1.0, material(POLYETHYLENE))], neutron(energy), "AP")
    assert str(err.value) == message


# --- neutron build-up ---------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def moderator():
    return layers_of([(10.0, POLYETHYLENE), (10.0, BORATED_POLYETHYLENE)])


def doubled_buildups():
    result = tc.BuildupResult()
    result.buildup = {"dose-AP-neutron": 2.0, "dose-AP-photon": 7.0}
    return [tc.BuildupModel.constant(2.0), tc.InterpolationResult(2.0, 0.1), result]


@pytest.mark.parametrize("buildup", doubled_buildups(), ids=["model", "interpolation", "mc-result"])
def test_constant_buildup_two_doubles_both_doses(moderator, buildup):
    plain = tc.calculate_secondary_photon_dose(moderator, neutron(), "AP")
    built = tc.calculate_secondary_photon_dose(moderator, neutron(), "AP", neutron_buildup=buildup)
    assert plain.secondary_photon_dose > 0.0
    assert built.neutron_dose == 2.0 * plain.neutron_dose
    assert built.secondary_photon_dose == 2.0 * plain.secondary_photon_dose
    assert built.total_distance_cm == plain.total_distance_cm


def test_buildup_result_is_looked_up_under_the_neutron_dose_key_of_the_geometry(moderator):
    result = tc.BuildupResult()
    result.buildup = {"dose-AP-neutron": 2.0}
    with pytest.raises(ValueError, match="doesn't contain 'dose-PA-neutron'"):
        tc.calculate_secondary_photon_dose(moderator, neutron(), "PA", neutron_buildup=result)


def test_neutron_buildup_none_is_no_buildup(moderator):
    by_keyword = tc.calculate_secondary_photon_dose(
        layers=moderator, source=neutron(), geometry="AP", neutron_buildup=None)
    assert fields(by_keyword) == fields(tc.calculate_secondary_photon_dose(moderator, neutron(), "AP"))


# --- result class -------------------------------------------------------------------------------------


def test_scale_multiplies_doses_and_keeps_distance(moderator):
    r = tc.calculate_secondary_photon_dose(moderator, neutron(), "AP")
    s = r.scale(10)
    assert s.neutron_dose == 10 * r.neutron_dose
    assert s.secondary_photon_dose == 10 * r.secondary_photon_dose
    assert s.total_dose == 10 * r.total_dose
    assert s.total_distance_cm == r.total_distance_cm == 20.0
    assert s.source_strength == 10.0
    assert r.source_strength == 1.0  # the receiver is unchanged
    assert fields(r.scale(2.0).scale(3.0)) == fields(r.scale(3.0))
    assert fields(r.scale(strength=1.0)) == fields(r)


@pytest.mark.parametrize("strength, text", [(0, "0"), (-1.5, "-1.5"), (math.nan, "NaN"), (math.inf, "inf")])
def test_scale_rejects_non_positive_strength(strength, text):
    r = tc.calculate_secondary_photon_dose([tc.Layer(1.0)], neutron(), "AP")
    with pytest.raises(ValueError) as err:
        r.scale(strength)
    required = "finite and > 0" if math.isinf(strength) else "> 0"
    assert str(err.value) == f"invalid source strength: {text} (must be {required})"


def test_scale_argument_type():
    r = tc.calculate_secondary_photon_dose([tc.Layer(1.0)], neutron(), "AP")
    with pytest.raises(TypeError, match="^argument 'strength': "):
        r.scale("x")


def test_repr_uses_three_decimal_scientific_form(moderator):
    r = tc.calculate_secondary_photon_dose(moderator, neutron(), "AP").scale(2.5e8)
    assert repr(r) == (f"SecondaryGammaResult(neutron={sci3(r.neutron_dose)}, gamma={sci3(r.secondary_photon_dose)}, "
                       f"total={sci3(r.total_dose)}, source_strength=2.500e8)")
    void = tc.calculate_secondary_photon_dose([tc.Layer(1.0)], neutron(), "AP")
    assert repr(void).endswith(", gamma=0.000e0, total=" + sci3(void.total_dose) + ", source_strength=1.000e0)")


def test_result_class_is_a_read_only_value():
    cls = tc.SecondaryGammaResult
    assert cls.__doc__ == "Result of a coupled neutron \u2192 gamma dose calculation."
    with pytest.raises(TypeError, match="^No constructor defined for SecondaryGammaResult$"):
        cls()
    r = tc.calculate_secondary_photon_dose([tc.Layer(1.0)], neutron(), "AP")
    for name in ("neutron_dose", "secondary_photon_dose", "total_dose", "total_distance_cm", "source_strength"):
        with pytest.raises(AttributeError):
            setattr(r, name, 1.0)
    assert cls.total_distance_cm.__doc__ == "Total distance from source to detector (cm)."
    assert cls.neutron_dose.__doc__ == (
        "Direct (uncollided) neutron dose at the detector. Per source particle\nwhen `source_strength == 1.0`.")
    assert cls.scale.__doc__.startswith("Scale the per-source-particle doses by an absolute source strength.\n")


def test_function_signature_and_docstring():
    f = tc.calculate_secondary_photon_dose
    assert str(inspect.signature(f)) == "(layers, source, geometry, neutron_buildup=None)"
    assert f.__doc__.startswith("Calculate coupled neutron \u2192 secondary photon dose per source particle.\n\n")
    assert f.__doc__.endswith("and total_dose (all per source particle), plus total_distance_cm.")


# --- the cached calculation against the plain order of operations -------------------------------------

SHIELDS = {
    "moderator-4": [(10.0, POLYETHYLENE), (10.0, BORATED_POLYETHYLENE), (5.0, LITHIUM_CARBONATE),
                    (10.0, POLYETHYLENE)],
    "mixed-with-voids": [(5.0, WATER), (3.0, None), (4.0, STEEL), (10.0, BORATED_POLYETHYLENE), (2.0, STEEL),
                         (6.0, LITHIUM_FLUORIDE), (1.0, None)],
    "repeated-material": [(2.0, STEEL), (2.0, STEEL), (2.0, STEEL)],
    "low-energy-lines": [(0.001, GADOLINIUM_157), (5.0, WATER)],  # thin: thermal neutrons get through
}
BUILDUPS = {
    "none": ("none", [], None),
    "taylor": ("taylor", [0.8, 0.05, -0.02], tc.BuildupModel.taylor(0.8, 0.05, -0.02)),
}


@pytest.mark.parametrize("energy", [FAST, 2.45e6, 1e5, 0.0253])
@pytest.mark.parametrize("buildup", list(BUILDUPS), ids=list(BUILDUPS))
@pytest.mark.parametrize("shield", list(SHIELDS), ids=list(SHIELDS))
def test_cached_calculation_matches_plain_order_bit_for_bit(tt, shield, buildup, energy):
    plain = SHIELDS[shield]
    kind, params, model = BUILDUPS[buildup]
    reference = tt.secondary_gamma_reference(plain, energy, "AP", kind, params)
    public = tc.calculate_secondary_photon_dose(layers_of(plain), neutron(energy), "AP", neutron_buildup=model)
    assert bits(fields(public)) == bits(reference)
    assert reference[1] > 0.0
    terms = tt.secondary_gamma_terms(plain, energy, "AP", kind, params)
    total = 0.0
    for term in terms:  # added one by one, in this order (the built-in sum compensates since Python 3.12)
        total += term[4]
    assert total == reference[1]


@pytest.mark.parametrize(
    "plain, energy, message",
    [
        ([(1.0, ({"Xx": 1.0}, 1.0, "mass"))], FAST, "unknown element: Xx"),
        ([(1.0, POLYETHYLENE)], 2.5e8, "is outside data range"),
        ([(1.0, WATER), (2.0, ({"Xx": 1.0}, 1.0, "mass"))], FAST, "unknown element: Xx"),
    ],
)
def test_cached_calculation_reports_the_errors_of_the_plain_order(tt, plain, energy, message):
    with pytest.raises(ValueError) as expected:
        tt.secondary_gamma_reference(plain, energy, "AP")
    assert message in str(expected.value)
    with pytest.raises(ValueError) as got:
        tc.calculate_secondary_photon_dose(layers_of(plain), neutron(energy), "AP")
    assert str(got.value) == str(expected.value)


# --- physics sanity -----------------------------------------------------------------------------------


def line_doses(tt, plain, energy):
    """Dose of each discrete line, summed over the layers: {(nuclide, line energy): dose}."""
    doses = {}
    for _layer, nuclide, continuum, photon_energy, dose in tt.secondary_gamma_terms(plain, energy, "AP"):
        if not continuum:
            doses[(nuclide, photon_energy)] = doses.get((nuclide, photon_energy), 0.0) + dose
    return doses


def dominant_line(doses):
    (nuclide, energy), dose = max(doses.items(), key=lambda kv: kv[1])
    return nuclide, energy, dose / sum(doses.values())


def test_fast_neutrons_through_borated_polyethylene_make_secondary_photons():
    r = tc.calculate_secondary_photon_dose(layers_of([(30.0, BORATED_POLYETHYLENE)]), neutron(), "AP")
    assert r.secondary_photon_dose > 0.0
    assert r.total_dose == r.neutron_dose + r.secondary_photon_dose


def test_secondary_dose_at_a_fixed_detector_grows_with_the_moderator_at_first():
    # Detector 100 cm from the source; the borated polyethylene fills the inner t cm.
    def dose(t):
        shield = layers_of([(t, BORATED_POLYETHYLENE), (100.0 - t, None)])
        return tc.calculate_secondary_photon_dose(shield, neutron(), "AP").secondary_photon_dose

    doses = [dose(t) for t in (1.0, 5.0, 10.0, 30.0)]
    assert doses == sorted(doses) and doses[0] > 0.0
    assert dose(80.0) < dose(30.0)  # then the attenuation of the neutrons and photons wins


def test_carbon_inelastic_line_dominates_for_fast_neutrons(tt):
    # Lines are produced by the uncollided neutrons at the source energy: at 14.1 MeV the 4.44 MeV
    # line of carbon outweighs the capture lines by far.
    nuclide, energy, share = dominant_line(line_doses(tt, [(30.0, BORATED_POLYETHYLENE)], FAST))
    assert (nuclide, round(energy / 1e3)) == ("C12", 4439)
    assert share > 0.8


@pytest.mark.parametrize("energy", [0.0253, 1e3])
def test_hydrogen_capture_line_dominates_for_slow_neutrons_in_polyethylene(tt, energy):
    nuclide, line, share = dominant_line(line_doses(tt, [(30.0, POLYETHYLENE)], energy))
    assert (nuclide, round(line / 1e3)) == ("H1", 2223)
    assert share > 0.9
