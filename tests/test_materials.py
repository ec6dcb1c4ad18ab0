import inspect
import math
from collections import OrderedDict

import pytest

import tessaro_core as tc

INVALID_COMPOSITION = "invalid composition: fractions must be > 0"
O_ISOTOPES = {"O16", "O17", "O18"}
H_ISOTOPES = {"H1", "H2"}


@pytest.fixture(scope="module")
def water():
    return tc.Material({"H2O": 1.0}, 1.0)


@pytest.fixture(scope="module")
def iron():
    return tc.Material({"Fe": 1.0}, 7.874)


def fractions(composition, fraction="mass"):
    return tc.Material(composition, 1.0, fraction=fraction).nuclide_mass_fractions()


def assert_same_fractions(a, b, rel=1e-12):
    assert list(a) == list(b)
    for name in a:
        assert a[name] == pytest.approx(b[name], rel=rel), name


# --- reading composition keys -------------------------------------------------------------------


@pytest.mark.parametrize("mode", ["mass", "atom"])
def test_water_resolves_to_hydrogen_and_oxygen_isotopes(mode):
    f = fractions({"H2O": 1.0}, mode)
    assert list(f) == ["H1", "H2", "O16", "O17", "O18"]  # byte order of the names
    assert f["H1"] == pytest.approx(0.1119, abs=1e-4)
    assert f["O16"] == pytest.approx(0.8857, abs=1e-4)
    assert math.fsum(f.values()) == pytest.approx(1.0, abs=1e-15)


@pytest.mark.parametrize(
    "key, nuclides",
    [
        ("Fe56", {"Fe56"}),  # a nuclide name
        ("H2", {"H2"}),  # deuterium, not two hydrogen atoms
        ("H3", {"H3"}),  # tritium
        ("Co", {"Co59"}),  # the element cobalt
        ("CO", {"C12", "C13"} | O_ISOTOPES),  # carbon monoxide
        ("O2", O_ISOTOPES),  # no nuclide is called O2: a formula
        ("Fe", {"Fe54", "Fe56", "Fe57", "Fe58"}),
        ("U", {"U234", "U235", "U238"}),
    ],
)
def test_key_is_read_as_nuclide_then_element_then_formula(key, nuclides):
    f = fractions({key: 1.0})
    assert set(f) == nuclides
    if len(nuclides) == 1:
        assert f == {nuclides.pop(): 1.0}


@pytest.mark.parametrize(
    "given, fraction, same_as",
    [
        ({"H": 2, "O": 1}, "atom", {"H2O": 1}),
        ({"H2O": 2.0}, "mass", {"H2O": 1.0}),  # fractions are normalised
        ({"C": 6.5, "H": 2}, "atom", {"C6.5H2": 1.0}),
        ({"C": 2, "H": 4, "O": 2}, "atom", {"CH3COOH": 1.0}),  # repeated symbols add up
        ({"C": 0.5, "O": 2}, "atom", {"C.5O2.": 1.0}),  # counts ".5" and "2."
        ({"Fe": 1.0}, "mass", {"Fe1": 1.0}),
    ],
)
def test_equivalent_compositions_resolve_alike(given, fraction, same_as):
    assert_same_fractions(fractions(given, fraction), fractions(same_as))


def test_a_zero_count_is_allowed_when_the_key_still_weighs_something():
    f = fractions({"H0O": 1.0})
    assert (f["H1"], f["H2"]) == (0.0, 0.0)
    assert {k: v for k, v in f.items() if v} == fractions({"O": 1.0})


def test_atom_fractions_weigh_each_key_by_its_molar_mass():
    by_atoms = fractions({"Fe56": 1.0, "H1": 1.0}, "atom")
    by_mass = fractions({"Fe56": 55.934936, "H1": 1.007825})
    assert_same_fractions(by_atoms, by_mass, rel=1e-6)
    assert by_atoms["Fe56"] == pytest.approx(55.934936 / (55.934936 + 1.007825), rel=1e-6)


def test_a_nuclide_named_twice_is_merged():
    iron_share = fractions({"Fe": 1.0})["Fe56"]
    f = fractions({"Fe56": 0.5, "Fe": 0.5})
    assert list(f) == ["Fe54", "Fe56", "Fe57", "Fe58"]
    assert f["Fe56"] == pytest.approx(0.5 + 0.5 * iron_share, rel=1e-14)


def test_element_isotopes_are_weighted_by_mass_and_abundance():
    f = fractions({"H": 1.0})
    # 0.999885 and 0.000115 atoms of masses about 1.007825 and 2.014102
    h1, h2 = 0.999885 * 1.007825, 0.000115 * 2.014102
    assert f["H2"] == pytest.approx(h2 / (h1 + h2), rel=1e-4)


@pytest.mark.parametrize(
    "key, message",
    [
        ("(CH3)2", "failed to parse chemical formula: unexpected character '(' at position 0 in '(CH3)2'"),
        ("H2 O", "failed to parse chemical formula: unexpected character ' ' at position 2 in 'H2 O'"),
        ("Am242_m1", "failed to parse chemical formula: unexpected character '_' at position 5 in 'Am242_m1'"),
        ("h2o", "failed to parse chemical formula: unexpected character 'h' at position 0 in 'h2o'"),
        ("H2O\u00e9", "failed to parse chemical formula: unexpected character '\u00e9' at position 3 in 'H2O\u00e9'"),
        ("Fe+3", "failed to parse chemical formula: unexpected character '+' at position 2 in 'Fe+3'"),
        ("H1.2.3", "failed to parse chemical formula: invalid number '1.2.3' in 'H1.2.3'"),
        ("C.", "failed to parse chemical formula: invalid number '.' in 'C.'"),
        ("", "failed to parse chemical formula: empty formula: ''"),
        ("Xx2", "unknown element: Xx"),
        ("Abc", "unknown element: Abc"),  # the lowercase run is taken whole
        ("Tc", "unknown element: Tc"),  # a symbol without natural composition
        ("TcO2", "unknown element: Tc"),
        ("Ac225", "unknown element: Ac"),  # no atomic mass, so read as Ac x 225
        ("H0", INVALID_COMPOSITION),  # weighs nothing
        ("H0O0", INVALID_COMPOSITION),
    ],
)
def test_bad_keys_are_accepted_at_creation_and_reported_at_resolution(key, message):
    m = tc.Material({key: 1.0}, 1.0)
    assert m.composition == {key: 1.0}
    with pytest.raises(ValueError) as info:
        m.nuclide_mass_fractions()
    assert str(info.value) == message
    with pytest.raises(ValueError) as info:
        tc.calculate_photon_transmission_fraction([tc.Layer(1.0, m)], 1e6)
    assert str(info.value) == message


def test_first_failing_key_in_composition_order_is_reported():
    m = tc.Material({"H2O": 1.0, "Xx": 1.0, "h2o": 1.0}, 1.0)
    with pytest.raises(ValueError, match="^unknown element: Xx$"):
        m.nuclide_mass_fractions()


@pytest.mark.parametrize("count", ["9" * 400, "1" + "0" * 320 + ".5", "0." + "0" * 400 + "1"])
def test_a_count_beyond_the_range_of_a_double_is_rejected_rather_than_dividing_by_it(count):
    m = tc.Material({"H" + count: 1.0}, 1.0)
    with pytest.raises(ValueError, match=f"^{INVALID_COMPOSITION}$"):
        m.nuclide_mass_fractions()


# --- creation -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "composition, density, message",
    [
        ({}, 1.0, INVALID_COMPOSITION),
        ({"Fe": 0.0}, 1.0, INVALID_COMPOSITION),
        ({"H2O": 1.0, "Fe": -0.5}, 1.0, INVALID_COMPOSITION),
        ({"Fe": math.nan}, 1.0, INVALID_COMPOSITION),
        ({"Fe": 1.0}, 0.0, "invalid density: 0 g/cm\u00b3 (must be > 0)"),
        ({"Fe": 1.0}, -2.5, "invalid density: -2.5 g/cm\u00b3 (must be > 0)"),
        ({"Fe": 1.0}, 1e-7 * -1, "invalid density: -0.0000001 g/cm\u00b3 (must be > 0)"),
        ({"Fe": 1.0}, math.nan, "invalid density: NaN g/cm\u00b3 (must be > 0)"),
        ({"Fe": 1.0}, math.inf, "invalid density: inf g/cm\u00b3 (must be finite and > 0)"),
        ({}, 0.0, "invalid density: 0 g/cm\u00b3 (must be > 0)"),  # density is checked first
    ],
)
def test_creation_rejects_bad_density_and_fractions(composition, density, message):
    with pytest.raises(ValueError) as info:
        tc.Material(composition, density)
    assert str(info.value) == message


@pytest.mark.parametrize("fraction", ["volume", "Mass", "atom "])
def test_unknown_fraction_type_is_reported_when_first_resolved(fraction, water):
    m = tc.Material({"Fe": 1.0}, 7.874, fraction=fraction)
    assert m.fraction == fraction
    for use in (
        m.nuclide_mass_fractions,
        lambda: tc.Material.mass_mix(water, 0.5, m, 0.5),
        lambda: tc.calculate_neutron_transmission_fraction([tc.Layer(1.0, m)], 1e6),
    ):
        with pytest.raises(ValueError, match=f"^{INVALID_COMPOSITION}$"):
            use()


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (([("Fe", 1.0)], 1.0), {}, "argument 'composition': 'list' object cannot be converted to 'PyDict'"),
        ((None, 1.0), {}, "argument 'composition': 'NoneType' object cannot be converted to 'PyDict'"),
        (({1: 1.0}, 1.0), {}, "'int' object cannot be converted to 'PyString'"),
        (({"Fe": 1.0, b"O": 1.0}, 1.0), {}, "'bytes' object cannot be converted to 'PyString'"),
        (({"Fe": 1.0}, "7.8"), {}, "argument 'density': "),
        (({"Fe": 1.0}, 7.8), {"fraction": 1}, "argument 'fraction': 'int' object cannot be converted to 'PyString'"),
        (({"Fe": 1.0},), {}, "Material.__new__() missing 1 required positional argument: 'density'"),
        (({"Fe": 1.0}, 1.0, "mass", 1), {}, "Material.__new__() takes from 2 to 3 positional arguments but 4 were given"),
        (({"Fe": 1.0}, 1.0), {"bogus": 1}, "Material.__new__() got an unexpected keyword argument 'bogus'"),
    ],
)
def test_argument_type_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        tc.Material(*args, **kwargs)
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("value", ["x", None, [1.0]])
def test_a_non_number_fraction_fails_with_the_float_conversion_error_unprefixed(value):
    with pytest.raises(TypeError) as info:
        tc.Material({"Fe": 1.0, "O": value}, 1.0)
    # The interpreter's own float-conversion message, with no argument prefix.
    assert str(info.value) == f"must be real number, not {type(value).__name__}"


def test_numbers_of_any_kind_are_accepted_as_floats():
    class Half:
        def __float__(self):
            return 0.5

    m = tc.Material(OrderedDict([("Fe", 1), ("O", True), ("C", Half())]), 2)
    assert m.composition == {"Fe": 1.0, "O": 1.0, "C": 0.5}
    assert all(type(v) is float for v in m.composition.values())
    assert m.density == 2.0 and type(m.density) is float


def test_a_fraction_that_changes_the_dict_while_it_is_read_cannot_break_the_walk():
    composition = {}

    class Grows:
        def __float__(self):
            for i in range(100):
                composition[f"X{i}"] = 1.0
            return 1.0

    composition["Fe"] = Grows()
    composition["O"] = 1.0
    m = tc.Material(composition, 1.0)
    assert m.composition == {"Fe": 1.0, "O": 1.0}


def test_attributes_are_read_only_copies(water):
    m = tc.Material({"Fe": 0.25, "H2O": 0.75}, 3.5, "atom")
    assert (m.density, m.fraction) == (3.5, "atom")
    c = m.composition
    assert list(c.items()) == [("Fe", 0.25), ("H2O", 0.75)]
    c["Pb"] = 1.0
    assert m.composition is not c and "Pb" not in m.composition
    for name in ("density", "composition", "fraction"):
        with pytest.raises(AttributeError):
            setattr(m, name, 1.0)


def test_materials_compare_by_identity():
    a = tc.Material({"Fe": 1.0}, 7.874)
    b = tc.Material({"Fe": 1.0}, 7.874)
    assert a == a and a != b


@pytest.mark.parametrize(
    "composition, density, fraction, text",
    [
        ({"Fe": 1.0}, 7.874, "mass", "Material(composition=[(\"Fe\", 1.0)], density=7.874, fraction='mass')"),
        ({"H2O": 1.0}, 1.0, "mass", "Material(composition=[(\"H2O\", 1.0)], density=1, fraction='mass')"),
        (
            {"Pb": 0.25, "Fe": 1e-5, "B10": 2.5e20},
            0.0001,
            "atom",
            "Material(composition=[(\"Pb\", 0.25), (\"Fe\", 1e-5), (\"B10\", 2.5e20)], density=0.0001, fraction='atom')",
        ),
        ({'a"b\\': 3}, 2e7, "volume", "Material(composition=[(\"a\\\"b\\\\\", 3.0)], density=20000000, fraction='volume')"),
    ],
)
def test_repr(composition, density, fraction, text):
    assert repr(tc.Material(composition, density, fraction)) == text


def test_class_interface():
    assert str(inspect.signature(tc.Material)) == "(composition, density, fraction='mass')"
    assert tc.Material.__doc__.startswith("A material defined by composition and density (g/cm\u00b3).\n")
    for name in ("volume_mix", "mass_mix"):
        assert str(inspect.signature(getattr(tc.Material, name))) == "(mat_a, frac_a, mat_b, frac_b)"
    assert tc.Material.volume_mix.__doc__.startswith("Mix two materials by volume fraction.")
    assert tc.Material.mass_mix.__doc__.startswith("Mix two materials by mass fraction.")
    assert "(1 / rho_mix = w_a / rho_a + w_b / rho_b)" in tc.Material.mass_mix.__doc__
    assert tc.Material.nuclide_mass_fractions.__text_signature__ == "($self)"
    assert tc.Material.nuclide_mass_fractions.__doc__.startswith(
        "Get the resolved nuclide-level mass fractions as a dict.")
    assert tc.Material.density.__doc__ == "Get the density in g/cm\u00b3."
    assert tc.Material.composition.__doc__ == "Get the composition as a dict."
    assert tc.Material.fraction.__doc__ == 'Get the fraction type ("mass" or "atom").'


# --- mixing -------------------------------------------------------------------------------------


def test_volume_mix_weighs_by_partial_density(water, iron):
    mix = tc.Material.volume_mix(water, 1, iron, 1)
    assert mix.density == pytest.approx(4.437, rel=1e-15)
    assert mix.fraction == "mass"
    assert set(mix.composition) == set(mix.nuclide_mass_fractions())  # keyed by nuclide
    w_water = 0.5 / 4.437
    f, fw, fi = mix.nuclide_mass_fractions(), water.nuclide_mass_fractions(), iron.nuclide_mass_fractions()
    assert f["H1"] == pytest.approx(w_water * fw["H1"], rel=1e-12)
    assert f["Fe56"] == pytest.approx((1 - w_water) * fi["Fe56"], rel=1e-12)
    halves = tc.Material.volume_mix(water, 0.5, iron, 0.5)
    assert halves.density == mix.density
    assert halves.nuclide_mass_fractions() == f


def test_mass_mix_keeps_the_bulk_densities(water, iron):
    mix = tc.Material.mass_mix(water, 0.5, iron, 0.5)
    assert mix.density == pytest.approx(1 / (0.5 / 1.0 + 0.5 / 7.874), rel=1e-15)
    assert mix.density == pytest.approx(1.7746, abs=1e-4)
    f = mix.nuclide_mass_fractions()
    assert f["O16"] == pytest.approx(0.5 * water.nuclide_mass_fractions()["O16"], rel=1e-12)
    assert math.fsum(f.values()) == pytest.approx(1.0, abs=1e-14)
    # Unnormalised fractions mean the same mix.
    assert tc.Material.mass_mix(water, 3, iron, 3).nuclide_mass_fractions() == f


@pytest.mark.parametrize("mix", [tc.Material.volume_mix, tc.Material.mass_mix])
@pytest.mark.parametrize("zero_first", [True, False])
def test_a_zero_weighted_material_is_dropped_from_the_mix(mix, zero_first, water, iron):
    m = mix(water, 0, iron, 1) if zero_first else mix(iron, 1, water, 0)
    assert m.density == pytest.approx(7.874, rel=1e-15)
    assert set(m.composition) == {"Fe54", "Fe56", "Fe57", "Fe58"}
    assert_same_fractions(m.nuclide_mass_fractions(), iron.nuclide_mass_fractions())
    t = tc.calculate_photon_transmission_fraction([tc.Layer(1.0, m)], 1e6)
    assert t == pytest.approx(tc.calculate_photon_transmission_fraction([tc.Layer(1.0, iron)], 1e6), rel=1e-12)


@pytest.mark.parametrize("mix", [tc.Material.volume_mix, tc.Material.mass_mix])
@pytest.mark.parametrize("frac_a, frac_b", [(-0.1, 1.1), (0, 0), (0.5, -0.5), (math.nan, 1), (1, math.nan),
                                            (math.inf, 1), (1, math.inf), (1e308, 1e308)])
def test_mix_fractions_must_be_non_negative_with_a_positive_sum(mix, frac_a, frac_b, water, iron):
    with pytest.raises(ValueError, match=f"^{INVALID_COMPOSITION}$"):
        mix(water, frac_a, iron, frac_b)


@pytest.mark.parametrize("mix", [tc.Material.volume_mix, tc.Material.mass_mix])
def test_mix_whose_density_underflows_is_refused(mix):
    # 0.5 / 5e-324 overflows and 0.5 * 5e-324 rounds to 0: either way the mixed density would be 0.
    thin = tc.Material({"Fe": 1.0}, 5e-324)
    with pytest.raises(ValueError, match="^invalid density: 0 g/cm\u00b3 \\(must be > 0\\)$"):
        mix(thin, 0.5, thin, 0.5)


def test_mix_reports_the_first_unresolvable_material(water):
    bad_key = tc.Material({"Xx": 1.0}, 1.0)
    bad_type = tc.Material({"Fe": 1.0}, 1.0, "volume")
    with pytest.raises(ValueError, match="^unknown element: Xx$"):
        tc.Material.volume_mix(bad_key, 1, bad_type, 1)
    with pytest.raises(ValueError, match=f"^{INVALID_COMPOSITION}$"):
        tc.Material.volume_mix(water, 1, bad_type, 1)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((5, 1, "iron", 1), {}, "argument 'mat_a': 'int' object cannot be converted to 'Material'"),
        (("water", "x", "iron", 1), {}, "argument 'frac_a': "),
        (("water", 1, None, 1), {}, "argument 'mat_b': 'NoneType' object cannot be converted to 'Material'"),
        (("water", 1, "iron", "1"), {}, "argument 'frac_b': "),
        (("water", 1, "iron"), {}, "{f}() missing 1 required positional argument: 'frac_b'"),
        ((), {"frac_a": 1}, "{f}() missing 3 required positional arguments: 'mat_a', 'mat_b', and 'frac_b'"),
        (("water", 1, "iron", 1), {"mat_a": 1}, "{f}() got multiple values for argument 'mat_a'"),
    ],
)
@pytest.mark.parametrize("name", ["volume_mix", "mass_mix"])
def test_mix_argument_errors(name, args, kwargs, message, water, iron):
    materials = {"water": water, "iron": iron}
    args = [materials.get(a, a) if isinstance(a, str) else a for a in args]
    with pytest.raises(TypeError) as info:
        getattr(tc.Material, name)(*args, **kwargs)
    assert str(info.value).startswith(message.format(f="Material." + name))


def test_mixes_accept_keywords_and_leave_inputs_unchanged(water, iron):
    before = (repr(water), water.nuclide_mass_fractions())
    m = tc.Material.mass_mix(frac_b=1, mat_b=iron, frac_a=1, mat_a=water)
    assert m.density == tc.Material.mass_mix(water, 1, iron, 1).density
    assert (repr(water), water.nuclide_mass_fractions()) == before


# --- macroscopic coefficients -------------------------------------------------------------------

AVOGADRO = 6.02214076e23
# Photon mass attenuation coefficients at 1 MeV, cm^2/g (NIST XCOM, total with coherent scattering).
MU_RHO_1MEV = {"lead": 0.0710, "iron": 0.0600, "water": 0.0707}
SHIELDS = {
    "lead": ({"Pb": 1.0}, 11.35),
    "iron": ({"Fe": 1.0}, 7.874),
    "water": ({"H2O": 1.0}, 1.0),
}


def mu_by_hand(tt, material, particle, energy):
    """density x sum over the sorted nuclides of sigma x 1e-24 x w x N_A / M, sigma being the nuclide's
    removal cross section for neutrons and its element's cross section for photons."""
    total = 0.0
    for nuclide, w in material.nuclide_mass_fractions().items():
        if particle == "neutron":
            sigma = tt.nuclide_removal_xs(nuclide, energy)
        else:
            sigma = tt.element_photon_xs(tt.element_of_nuclide(nuclide), energy)
        total += sigma * 1e-24 * w * AVOGADRO / tt.nuclide_atomic_mass(nuclide)
    return material.density * total


def photon_mu(material, energy):
    """The public route: a 1 cm layer transmits exp(-mu)."""
    return -math.log(tc.calculate_photon_transmission_fraction([tc.Layer(1.0, material)], energy))


@pytest.mark.parametrize("name", sorted(SHIELDS))
def test_photon_attenuation_at_1_mev_matches_the_data_by_hand(name, tt):
    composition, density = SHIELDS[name]
    m = tc.Material(composition, density)
    mu = mu_by_hand(tt, m, "photon", 1e6)
    assert tt.macroscopic_coefficient(list(composition.items()), "mass", density, "photon", 1e6, True) == mu
    assert photon_mu(m, 1e6) == pytest.approx(mu, rel=1e-13)
    # and the data is the physics it claims to be
    assert mu / density == pytest.approx(MU_RHO_1MEV[name], rel=0.03)


@pytest.mark.parametrize(
    "items, fraction, density",
    [
        ([("H2O", 1.0)], "mass", 1.0),
        ([("Pb", 0.9), ("B4C", 0.05), ("CH2", 0.05)], "mass", 9.5),
        ([("Fe", 3.0), ("Fe56", 1.0), ("Cr", 1.0), ("Ni", 0.5)], "atom", 7.9),
        ([("U", 1.0), ("O2", 0.3)], "mass", 10.5),
    ],
)
@pytest.mark.parametrize("particle, energies", [("photon", [1e3, 1e5, 1e6, 2.5e6]), ("neutron", [1e-5, 0.0253, 2e6, 14.1e6])])
def test_coefficient_is_the_plain_sum_over_nuclides_bit_for_bit(items, fraction, density, particle, energies, tt):
    m = tc.Material(dict(items), density, fraction)
    for e in energies:
        expected = mu_by_hand(tt, m, particle, e)
        for cached in (True, False):
            assert tt.macroscopic_coefficient(items, fraction, density, particle, e, cached) == expected


def test_attenuation_scales_with_density_and_layer_thickness():
    thin, dense = tc.Material({"Fe": 1.0}, 1.0), tc.Material({"Fe": 1.0}, 7.874)
    assert photon_mu(dense, 1e6) == pytest.approx(7.874 * photon_mu(thin, 1e6), rel=1e-12)
    two_cm = tc.calculate_photon_transmission_fraction([tc.Layer(2.0, dense)], 1e6)
    assert -math.log(two_cm) == pytest.approx(2 * photon_mu(dense, 1e6), rel=1e-12)


CACHE_CASES = [
    ([("H2O", 1.0)], "mass", 1.0, "photon", 1e6),
    ([("H2O", 1.0)], "mass", 1.0, "neutron", 2e6),
    ([("Fe", 3.0), ("C", 1.0), ("Fe56", 0.5)], "atom", 7.8, "photon", 2.5e5),
    ([("Pb", 1.0), ("B4C", 0.05)], "mass", 10.0, "neutron", 14.1e6),
    ([("Fe", 1.0)], "volume", 7.874, "photon", 1e6),
    ([("H2O", 1.0), ("Xx", 1.0)], "mass", 1.0, "photon", 1e6),
    ([("H0", 1.0)], "mass", 1.0, "photon", 1e6),
    ([("H2O", 1.0)], "mass", 1.0, "photon", 1e12),
    ([("H2O", 1.0)], "mass", 1.0, "photon", 0.5),
    ([("H2O", 1.0)], "mass", 1.0, "photon", math.nan),
    ([("H2O", 1.0)], "mass", 1.0, "neutron", 1e9),
    ([("H2O", 1.0)], "mass", 1.0, "neutron", math.nan),
    ([("Fe", 1.0)], "mass", 7.874, "neutron", 1e-5),  # lower grid end included
]


@pytest.mark.parametrize("items, fraction, density, particle, energy", CACHE_CASES)
def test_resolution_cache_gives_the_same_number_or_error_as_resolving_afresh(
        items, fraction, density, particle, energy, tt):
    def outcome(cached):
        try:
            return tt.macroscopic_coefficient(items, fraction, density, particle, energy, cached)
        except ValueError as e:
            return str(e)

    cached, fresh = outcome(True), outcome(False)
    assert cached == fresh  # bit-identical values, identical messages
    assert type(cached) is type(fresh)


def test_out_of_range_names_the_first_nuclide_in_sorted_order(tt):
    m = tc.Material({"O16": 1.0, "H2": 1.0, "H1": 1.0}, 1.0)
    bounds = {n: tt.neutron_curve_info(n) for n in ("H1", "H2", "O16")}
    above_all = 2 * max(hi for lo, hi, _ in bounds.values())
    lo, hi, _ = bounds["H1"]
    with pytest.raises(ValueError) as info:
        tc.calculate_neutron_transmission_fraction([tc.Layer(1.0, m)], above_all)
    assert str(info.value) == (f"energy {above_all:.0f} eV is outside data range "
                               f"[{tt.format_float(lo)}, {tt.format_float(hi)}] for nuclide H1")
    with pytest.raises(ValueError, match=r"outside data range \[1, 100000000000\] for nuclide H$"):
        tc.calculate_photon_transmission_fraction([tc.Layer(1.0, m)], 2e11)


def natural_nuclides_without_neutron_data(tt):
    gaps = []
    for z in range(1, 119):
        try:
            isotopes = tt.natural_isotopes(tt.element_symbol(z))
        except ValueError:  # no natural composition
            continue
        gaps += [n for n, _ in isotopes if tt.neutron_curve_info(n) is None]
    return gaps


def test_a_nuclide_without_evaluated_neutron_data_is_a_data_gap(tt):
    gaps = natural_nuclides_without_neutron_data(tt)
    if not gaps:
        pytest.skip("every natural nuclide has evaluated neutron data in this build")
    m = tc.Material({gaps[0]: 1.0}, 1.0)
    with pytest.raises(ValueError) as info:
        tc.calculate_neutron_transmission_fraction([tc.Layer(1.0, m)], 1e6)
    assert str(info.value) == f"data loading error: no evaluated neutron data for nuclide {gaps[0]} in this build"
    assert 0 < tc.calculate_photon_transmission_fraction([tc.Layer(1.0, m)], 1e6) < 1  # photons need no such data


@pytest.mark.parametrize(
    "key, expected",
    [
        ("CH3COOH", [("C", 1.0), ("H", 3.0), ("C", 1.0), ("O", 1.0), ("O", 1.0), ("H", 1.0)]),
        ("C6.5H2", [("C", 6.5), ("H", 2.0)]),
        ("Abc", None),
        ("U3O8", [("U", 3.0), ("O", 8.0)]),
        ("H0", [("H", 0.0)]),
        ("C.5", [("C", 0.5)]),
        ("C2.", [("C", 2.0)]),
    ],
)
def test_formula_tokens_in_written_order(key, expected, tt):
    if expected is None:
        with pytest.raises(ValueError, match="^unknown element: Abc$"):
            tt.parse_chemical_formula(key)
    else:
        assert tt.parse_chemical_formula(key) == expected


def test_key_expansion_keeps_token_order_and_repeats(tt):
    h = tt.expand_composition_key("H")
    o = tt.expand_composition_key("O")
    assert [n for n, _ in h] == ["H1", "H2"]
    got = tt.expand_composition_key("OH2O")
    assert [n for n, _ in got] == ["O16", "O17", "O18", "H1", "H2", "O16", "O17", "O18"]
    assert [v for _, v in got] == [v for _, v in o] + [2.0 * v for _, v in h] + [v for _, v in o]
    assert tt.expand_composition_key("Fe56") == [("Fe56", tt.nuclide_atomic_mass("Fe56"))]
    assert math.fsum(v for _, v in tt.expand_composition_key("Fe")) == pytest.approx(55.845, abs=2e-3)
