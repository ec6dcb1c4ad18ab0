import math

import pytest

import tessaro_core as tc

FOUR_PI = 12.566370614359172
ENERGY_MSG = "energy_ev must be a float or list of (energy_eV, weight) tuples"


@pytest.fixture(scope="module")
def lead():
    return tc.Material({"Pb": 1.0}, 11.35)


@pytest.fixture(scope="module")
def shield(lead):
    water = tc.Material({"H2O": 1.0}, 1.0)
    return [tc.Layer(2.0, lead), tc.Layer(3.0), tc.Layer(10.0, water)]


def photon(energy):
    return tc.Source("photon", energy)


def fields(r):
    return (r.dose, r.flux, r.optical_thickness, r.transmission_fraction, r.buildup_factor,
            r.total_distance_cm, r.source_strength)


# --- geometry and spreading ---------------------------------------------------------------------


@pytest.mark.parametrize("particle", ["neutron", "photon"])
def test_void_shield_gives_inverse_square_spreading(particle):
    layers = [tc.Layer(4.0), tc.Layer(6.0)]
    r = tc.calculate_flux(layers, tc.Source(particle, 1e6))
    assert r.flux == 1.0 / (FOUR_PI * 10.0 * 10.0)
    assert r.flux == pytest.approx(1.0 / (400.0 * math.pi), rel=1e-15)
    assert (r.optical_thickness, r.transmission_fraction, r.buildup_factor) == (0.0, 1.0, 1.0)
    assert r.total_distance_cm == 10.0
    assert r.dose is None
    assert tc.calculate_transmission(layers, tc.Source(particle, 1e6)) == 1.0


def test_empty_shield_is_full_transmission_and_infinite_flux():
    assert tc.calculate_transmission([], photon(1e6)) == 1.0
    assert tc.calculate_neutron_transmission_fraction((), 2e6) == 1.0
    r = tc.calculate_flux([], photon(1e6))
    assert (r.total_distance_cm, r.optical_thickness, r.transmission_fraction) == (0.0, 0.0, 1.0)
    assert r.flux == math.inf


def test_material_layers_attenuate_and_add_distance(shield):
    r = tc.calculate_flux(shield, photon(1e6))
    assert r.total_distance_cm == 15.0
    assert r.optical_thickness > 0
    assert r.transmission_fraction == math.exp(-r.optical_thickness)
    assert r.flux == r.transmission_fraction * (1.0 / (FOUR_PI * 15.0 * 15.0)) * 1.0
    assert tc.calculate_transmission(shield, photon(1e6)) == r.transmission_fraction


def test_source_and_energy_forms_agree(shield):
    by_source = tc.calculate_dose(shield, photon(1.25e6), "AP")
    by_energy = tc.calculate_photon_dose_rate(shield, 1.25e6, "AP")
    assert fields(by_source) == fields(by_energy)
    flux = tc.calculate_photon_uncollided_flux(shield, 1.25e6)
    assert fields(flux)[1:] == fields(by_energy)[1:]
    assert flux.dose is None
    assert tc.calculate_photon_transmission_fraction(shield, 1.25e6) == flux.transmission_fraction


def test_neutron_and_photon_use_their_own_coefficients(shield):
    n = tc.calculate_neutron_transmission_fraction(shield, 2e6)
    p = tc.calculate_photon_transmission_fraction(shield, 2e6)
    assert n != p
    assert n == tc.calculate_transmission(shield, tc.Source("neutron", 2e6))


# --- spectra ------------------------------------------------------------------------------------


def test_spectrum_weights_are_normalised(shield):
    lines = [(1e6, 2.0), (2e6, 6.0)]
    a = tc.calculate_dose(shield, photon(lines), "ISO")
    b = tc.calculate_dose(shield, photon([(1e6, 0.25), (2e6, 0.75)]), "ISO")
    assert fields(a) == fields(b)
    assert tc.calculate_flux(shield, photon(lines)).flux == b.flux
    assert tc.calculate_transmission(shield, photon(lines)) == tc.calculate_transmission(
        shield, photon([(1e6, 0.25), (2e6, 0.75)]))


def test_spectrum_is_the_weighted_average_of_its_lines(shield):
    m1 = tc.calculate_photon_dose_rate(shield, 1e6, "AP")
    m2 = tc.calculate_photon_dose_rate(shield, 2e6, "AP")
    s = tc.calculate_photon_dose_rate(shield, [(1e6, 0.25), (2e6, 0.75)], "AP")
    for name in ["dose", "flux", "optical_thickness", "transmission_fraction", "buildup_factor"]:
        assert getattr(s, name) == 0.25 * getattr(m1, name) + 0.75 * getattr(m2, name), name
    assert s.total_distance_cm == 15.0


def test_spectrum_averages_flux_and_buildup_separately(shield):
    model = tc.BuildupModel.linear(1.0)
    s = tc.calculate_photon_uncollided_flux(shield, [(1e5, 1.0), (5e6, 1.0)], model)
    lines = [tc.calculate_photon_uncollided_flux(shield, e, model) for e in (1e5, 5e6)]
    assert s.buildup_factor == 0.5 * lines[0].buildup_factor + 0.5 * lines[1].buildup_factor
    assert s.flux == 0.5 * lines[0].flux + 0.5 * lines[1].flux
    # The flux is the average of the products, not the product of the averages.
    rebuilt = s.transmission_fraction * s.buildup_factor / (FOUR_PI * 15.0 ** 2)
    assert s.flux != pytest.approx(rebuilt, rel=1e-3)


def test_spectrum_source_keeps_its_weights(shield):
    src = photon([(1e6, 2.0), (2e6, 6.0)])
    tc.calculate_dose(shield, src, "AP")
    assert src.energy == [(1e6, 2.0), (2e6, 6.0)]


def test_negative_weight_allowed_when_the_sum_is_positive(shield):
    s = tc.calculate_photon_uncollided_flux(shield, [(1e6, 2.0), (2e6, -1.0)])
    m1 = tc.calculate_photon_uncollided_flux(shield, 1e6)
    m2 = tc.calculate_photon_uncollided_flux(shield, 2e6)
    assert s.flux == 2.0 * m1.flux + -1.0 * m2.flux


# --- invalid energies ---------------------------------------------------------------------------

INVALID_ENERGIES = [
    (0.0, "invalid energy: 0 eV (must be > 0)"),
    (-5.0, "invalid energy: -5 eV (must be > 0)"),
    (math.nan, "invalid energy: NaN eV (must be > 0)"),
    (math.inf, "invalid energy: inf eV (must be finite and > 0)"),
    ([], "invalid energy: 0 eV (must be > 0)"),
    ([(1e6, 1.0), (-1.0, 1.0)], "invalid energy: -1 eV (must be > 0)"),
    ([(1e6, 1.0), (0.0, 1.0)], "invalid energy: 0 eV (must be > 0)"),
    ([(1e6, 1.0), (math.nan, 1.0)], "invalid energy: NaN eV (must be > 0)"),
    ([(1e6, 1.0), (math.inf, 1.0)], "invalid energy: inf eV (must be finite and > 0)"),
    ([(1e6, 1.0), (2e6, -1.0)], "invalid energy: 0 eV (must be > 0)"),
    ([(1e6, 0.0)], "invalid energy: 0 eV (must be > 0)"),
    ([(1e6, math.nan)], "invalid energy: 0 eV (must be > 0)"),
    # An infinite weight sum would turn every normalised weight into 0 or NaN.
    ([(1e6, math.inf), (2e6, 1.0)], "invalid energy: 0 eV (must be > 0)"),
    ([(1e6, 1e308), (2e6, 1e308)], "invalid energy: 0 eV (must be > 0)"),
]

CALLS = {
    "transmission": lambda ls, e: tc.calculate_photon_transmission_fraction(ls, e),
    "neutron transmission": lambda ls, e: tc.calculate_neutron_transmission_fraction(ls, e),
    "flux": lambda ls, e: tc.calculate_photon_uncollided_flux(ls, e),
    "dose": lambda ls, e: tc.calculate_neutron_dose_rate(ls, e, "AP"),
    "source transmission": lambda ls, e: tc.calculate_transmission(ls, photon(e)),
    "source flux": lambda ls, e: tc.calculate_flux(ls, tc.Source("neutron", e)),
    "source dose": lambda ls, e: tc.calculate_dose(ls, photon(e), "PA"),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
@pytest.mark.parametrize("energy, message", INVALID_ENERGIES)
def test_invalid_energy(shield, call, energy, message):
    with pytest.raises(ValueError) as info:
        call(shield, energy)
    assert str(info.value) == message


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_invalid_energy_even_without_layers(call):
    with pytest.raises(ValueError, match=r"^invalid energy: -1 eV \(must be > 0\)$"):
        call([], -1.0)


@pytest.mark.parametrize("energy", [[[1e6, 1.0]], [(1e6,)], "1e6", None, [(1e6, "a")], {1e6: 1.0}])
def test_energy_ev_not_convertible(shield, energy):
    with pytest.raises(TypeError) as info:
        tc.calculate_photon_uncollided_flux(shield, energy)
    assert str(info.value) == ENERGY_MSG


def test_energy_ev_accepts_int_bool_and_tuples(shield):
    assert tc.calculate_photon_transmission_fraction(shield, 1000000) == \
        tc.calculate_photon_transmission_fraction(shield, 1e6)
    assert tc.calculate_photon_transmission_fraction([], True) == 1.0
    assert tc.calculate_photon_transmission_fraction(shield, ((1e6, 1), (2e6, 1))) == \
        tc.calculate_photon_transmission_fraction(shield, [(1e6, 0.5), (2e6, 0.5)])


def test_energy_outside_the_data_fails_the_whole_call(shield):
    with pytest.raises(ValueError, match="is outside data range"):
        tc.calculate_photon_uncollided_flux(shield, [(1e6, 1.0), (1e30, 1.0)])


def test_geometry_is_checked_before_the_energy(shield):
    with pytest.raises(ValueError) as info:
        tc.calculate_neutron_dose_rate(shield, "x", "XX")
    assert str(info.value) == 'invalid geometry "XX": must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]'
    with pytest.raises(ValueError, match='^invalid geometry "ap"'):
        tc.calculate_dose(shield, photon(-1.0), "ap")


# --- dose ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("geometry", ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"])
@pytest.mark.parametrize("particle", ["neutron", "photon"])
def test_dose_is_flux_times_coefficient(shield, geometry, particle, tt):
    r = tc.calculate_dose(shield, tc.Source(particle, 1e6), geometry)
    h = tt.dose_coefficient(geometry, particle, 1e6)
    assert r.dose == h * r.flux * 1e-12
    assert r.dose > 0


# --- scale and repr -----------------------------------------------------------------------------


def test_scale_replaces_the_strength(shield):
    r = tc.calculate_dose(shield, photon(1e6), "AP")
    once = r.scale(3.0)
    twice = r.scale(2.0).scale(3.0)
    assert twice.flux == pytest.approx(once.flux, rel=1e-15)
    assert twice.dose == pytest.approx(once.dose, rel=1e-15)
    assert once.flux == r.flux * 3.0 and once.dose == r.dose * 3.0
    assert (once.source_strength, twice.source_strength) == (3.0, 3.0)
    assert fields(once)[2:6] == fields(r)[2:6]
    assert r.source_strength == 1.0 and r.scale(5).flux == 5 * r.flux  # receiver unchanged
    assert tc.calculate_flux(shield, photon(1e6)).scale(2.0).dose is None


@pytest.mark.parametrize("strength, text", [(0.0, "0"), (-1.0, "-1"), (math.nan, "NaN"), (-math.inf, "-inf"),
                                            (math.inf, "inf")])
def test_scale_refuses_non_positive_strength(strength, text):
    r = tc.calculate_flux([tc.Layer(1.0)], photon(1e6))
    with pytest.raises(ValueError) as info:
        r.scale(strength)
    required = "finite and > 0" if math.isinf(strength) else "> 0"
    assert str(info.value) == f"invalid source strength: {text} (must be {required})"


def test_scale_argument_binding():
    r = tc.calculate_flux([tc.Layer(1.0)], photon(1e6))
    assert r.scale(strength=2).source_strength == 2.0
    with pytest.raises(TypeError, match="^argument 'strength': "):
        r.scale("x")
    with pytest.raises(TypeError, match=r"^CalcResult.scale\(\) missing 1 required positional argument: 'strength'$"):
        r.scale()


@pytest.mark.parametrize("make, expected", [
    (lambda: tc.calculate_flux([tc.Layer(10.0)], photon(1e6)),
     "CalcResult(flux=7.958e-4, transmission=1.000e0, source_strength=1.000e0)"),
    (lambda: tc.calculate_flux([tc.Layer(10.0)], photon(1e6)).scale(2.5e8),
     "CalcResult(flux=1.989e5, transmission=1.000e0, source_strength=2.500e8)"),
    (lambda: tc.calculate_flux([], photon(1e6)),
     "CalcResult(flux=inf, transmission=1.000e0, source_strength=1.000e0)"),
])
def test_repr_without_dose(make, expected):
    assert repr(make()) == expected


def sci3(x):
    mantissa, exponent = f"{x:.3e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def test_repr_with_dose(shield):
    r = tc.calculate_dose(shield, photon(1e6), "AP").scale(0.5)
    assert repr(r) == (f"CalcResult(flux={sci3(r.flux)}, dose={sci3(r.dose)}, "
                       f"transmission={sci3(r.transmission_fraction)}, source_strength=5.000e-1)")


def test_attributes_are_read_only():
    r = tc.calculate_flux([tc.Layer(1.0)], photon(1e6))
    for name in ["flux", "dose", "optical_thickness", "transmission_fraction", "buildup_factor",
                 "total_distance_cm", "source_strength"]:
        with pytest.raises(AttributeError):
            setattr(r, name, 1.0)


# --- narrow-beam attenuation from the module's own tables ---------------------------------------


def test_lead_narrow_beam_transmission_matches_exp_mu_t(lead, tt):
    avogadro = 6.02214076e23
    # Mass fractions of natural lead from its isotopic abundances and atomic masses.
    isotopes = tt.natural_isotopes("Pb")
    masses = {name: tt.nuclide_atomic_mass(name) for name, _ in isotopes}
    total = sum(frac * masses[name] for name, frac in isotopes)
    xs = tt.element_photon_xs("Pb", 1e6)  # barns per atom, the same for every isotope
    mu = 11.35 * sum(xs * 1e-24 * (frac * masses[name] / total) * avogadro / masses[name]
                     for name, frac in isotopes)
    assert 0.7 < mu < 0.9  # lead near 1 MeV: about 0.8 /cm
    t = tc.calculate_photon_transmission_fraction([tc.Layer(5.0, lead)], 1e6)
    assert t == pytest.approx(math.exp(-mu * 5.0), rel=1e-12)


# --- argument binding and conversion ------------------------------------------------------------


@pytest.fixture(scope="module")
def src():
    return photon(1e6)


BINDING_ERRORS = [
    (lambda ls, s: tc.calculate_dose(ls, s), "calculate_dose() missing 1 required positional argument: 'geometry'"),
    (lambda ls, s: tc.calculate_dose(),
     "calculate_dose() missing 3 required positional arguments: 'layers', 'source', and 'geometry'"),
    (lambda ls, s: tc.calculate_photon_dose_rate(ls),
     "calculate_photon_dose_rate() missing 2 required positional arguments: 'energy_ev' and 'geometry'"),
    (lambda ls, s: tc.calculate_transmission(ls, s, 1),
     "calculate_transmission() takes 2 positional arguments but 3 were given"),
    (lambda ls, s: tc.calculate_flux(ls, s, None, 1),
     "calculate_flux() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda ls, s: tc.calculate_neutron_dose_rate(ls, 1e6, "AP", None, 5),
     "calculate_neutron_dose_rate() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda ls, s: tc.calculate_flux(ls, s, bogus=1),
     "calculate_flux() got an unexpected keyword argument 'bogus'"),
    (lambda ls, s: tc.calculate_flux(ls, s, layers=ls),
     "calculate_flux() got multiple values for argument 'layers'"),
    (lambda ls, s: tc.calculate_photon_transmission_fraction(ls, energy=1e6),
     "calculate_photon_transmission_fraction() got an unexpected keyword argument 'energy'"),
    (lambda ls, s: tc.calculate_flux(5, s), "argument 'layers': 'int' object cannot be converted to 'Sequence'"),
    (lambda ls, s: tc.calculate_flux("abc", s), "argument 'layers': Can't extract `str` to `Vec`"),
    (lambda ls, s: tc.calculate_flux([1.0], s), "argument 'layers': 'float' object cannot be converted to 'Layer'"),
    (lambda ls, s: tc.calculate_photon_uncollided_flux([ls[0], None], 1e6),
     "argument 'layers': 'NoneType' object cannot be converted to 'Layer'"),
    (lambda ls, s: tc.calculate_transmission(ls, 1e6), "argument 'source': 'float' object cannot be converted to 'Source'"),
    (lambda ls, s: tc.calculate_dose(ls, s, 1), "argument 'geometry': 'int' object cannot be converted to 'PyString'"),
    (lambda ls, s: tc.calculate_neutron_dose_rate(ls, 1e6, None),
     "argument 'geometry': 'NoneType' object cannot be converted to 'PyString'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_and_conversion_errors(shield, src, call, message):
    with pytest.raises(TypeError) as info:
        call(shield, src)
    assert str(info.value) == message


@pytest.mark.parametrize("call, message", [
    # Arguments convert in parameter order, so the first bad one is reported.
    (lambda: tc.calculate_dose("abc", 1, 2, 3), "argument 'layers'"),
    (lambda: tc.calculate_dose([], 1, 2, 3), "argument 'source'"),
    (lambda: tc.calculate_dose([], photon(1e6), 2, 3), "argument 'geometry'"),
    (lambda: tc.calculate_neutron_uncollided_flux([], "x", 2.0), "argument 'buildup'"),
    (lambda: tc.calculate_neutron_dose_rate([], "x", 5, 2.0), "argument 'geometry'"),
    (lambda: tc.calculate_neutron_dose_rate([], "x", "AP", 2.0), "argument 'buildup'"),
])
def test_first_failing_argument_is_reported(call, message):
    with pytest.raises(TypeError, match=f"^{message}"):
        call()


def test_geometry_is_checked_before_the_buildup_is_resolved(shield):
    with pytest.raises(ValueError, match="^invalid geometry"):
        tc.calculate_dose(shield, photon(1e6), "XX", buildup=2.0)


def test_keywords_bind_by_name(shield, src):
    a = tc.calculate_dose(geometry="LLAT", buildup=None, source=src, layers=shield)
    b = tc.calculate_dose(shield, src, "LLAT")
    assert fields(a) == fields(b)
    c = tc.calculate_photon_dose_rate(shield, geometry="LLAT", energy_ev=1e6)
    assert fields(c) == fields(b)


def test_any_sequence_of_layers(shield, src):
    expected = tc.calculate_flux(shield, src).flux
    assert tc.calculate_flux(tuple(shield), src).flux == expected
    assert tc.calculate_flux(iter_free_sequence(shield), src).flux == expected


class iter_free_sequence:
    """A sequence known only through __len__ and __getitem__."""

    def __init__(self, items):
        self._items = list(items)

    def __len__(self):
        return len(self._items)

    def __getitem__(self, i):
        return self._items[i]


def test_layer_list_is_copied(shield, src):
    layers = list(shield)
    r = tc.calculate_flux(layers, src)
    layers.append(tc.Layer(100.0))
    assert r.total_distance_cm == 15.0


def test_calculation_error_is_a_value_error_not_a_type_error(shield):
    with pytest.raises(ValueError):
        tc.calculate_photon_dose_rate(shield, -1.0, "AP")


def test_float_conversion_runs_user_code(shield):
    class Energy:
        def __float__(self):
            return 1e6

    assert tc.calculate_photon_transmission_fraction(shield, Energy()) == \
        tc.calculate_photon_transmission_fraction(shield, 1e6)
