"""Geometric-progression build-up tables: the form, the interpolation in energy, the layered rules, and
their refusals, through the calculations."""
import math

import pytest

import tessaro_core as tc

BM = tc.BuildupModel
IRON = tc.Material({"Fe": 1.0}, 7.874)
WATER = tc.Material({"H2O": 1.0}, 1.0)
# Rows (b, c, a, Xk, d) roughly as such tables go, one per energy.
ENERGIES = [0.5e6, 1e6, 2e6]
ROWS = [[2.2, 1.45, -0.1, 14.0, 0.05], [1.9, 1.3, -0.06, 14.5, 0.03], [1.7, 1.15, -0.03, 13.5, 0.01]]
GP = BM.geometric_progression(ENERGIES, ROWS)


def gp(row, x):
    """The geometric-progression form, written out independently of the module."""
    b, c, a, xk, d = row
    k = c * x ** a + d * (math.tanh(x / xk - 2) - math.tanh(-2)) / (1 - math.tanh(-2))
    return 1 + (b - 1) * x if k == 1 else 1 + (b - 1) * (k ** x - 1) / (k - 1)


def factor(energy, x, energies=ENERGIES, rows=ROWS):
    """Log-log interpolation in energy of the neighbours' factors at depth x."""
    if energy in energies:
        return gp(rows[energies.index(energy)], x)
    i = next(i for i, e in enumerate(energies) if e > energy)
    f = math.log(energy / energies[i - 1]) / math.log(energies[i] / energies[i - 1])
    below, above = gp(rows[i - 1], x), gp(rows[i], x)
    return math.exp(math.log(below) + f * (math.log(above) - math.log(below)))


def iron(cm):
    return [tc.Layer(cm, IRON)]


@pytest.mark.parametrize("energy", [0.5e6, 0.7e6, 1e6, 1.999e6, 2e6])
@pytest.mark.parametrize("cm", [0.3, 4.0, 30.0])
def test_factor_is_the_form_at_the_lines_energy_and_depth(energy, cm):
    r = tc.calculate_photon_uncollided_flux(iron(cm), energy, GP)
    assert r.buildup_factor == pytest.approx(factor(energy, r.optical_thickness), rel=1e-12)
    assert r.flux == r.transmission_fraction * (1 / (12.566370614359172 * cm * cm)) * r.buildup_factor


@pytest.mark.parametrize("row, x", [
    ([1.8, 1.0, 0.0, 14.0, 0.0], 3.0),   # K = 1: B = 1 + (b - 1) x
    ([1.8, 1.0, 1e-9, 14.0, 0.0], 3.0),  # K within 1e-9 of 1: no loss of digits
    ([1.8, 0.4, 0.0, 14.0, 0.0], 25.0),  # K < 1: B saturates
])
def test_the_form_near_and_at_k_equal_one(row, x):
    model = BM.geometric_progression([1e6], [row])
    mu = tc.calculate_photon_uncollided_flux(iron(1.0), 1e6).optical_thickness
    r = tc.calculate_photon_uncollided_flux(iron(x / mu), 1e6, model)
    expected = 1 + 0.8 * r.optical_thickness if row[2] == 0.0 and row[1] == 1.0 else gp(row, r.optical_thickness)
    assert r.buildup_factor == pytest.approx(expected, rel=1e-9)


def test_each_line_of_a_spectrum_takes_its_own_factor():
    lines = [(0.6e6, 3.0), (1.5e6, 1.0)]
    shield = iron(6.0)
    r = tc.calculate_dose(shield, tc.Source("photon", lines), "ISO", GP)
    expected_dose = expected_b = 0.0
    for energy, weight in lines:
        bare = tc.calculate_dose(shield, tc.Source("photon", energy), "ISO")
        b = factor(energy, bare.optical_thickness)
        expected_dose += weight / 4 * bare.dose * b
        expected_b += weight / 4 * b
    assert r.dose == pytest.approx(expected_dose, rel=1e-12)
    assert r.buildup_factor == pytest.approx(expected_b, rel=1e-12)
    # The energy-taking functions evaluate it per line too.
    assert tc.calculate_photon_dose_rate(shield, lines, "ISO", GP).dose == r.dose


def test_layered_rules():
    water_rows = [[2.6, 1.6, -0.12, 14.0, 0.06], [2.2, 1.45, -0.09, 14.0, 0.04], [1.9, 1.3, -0.05, 14.0, 0.02]]
    water = BM.geometric_progression(ENERGIES, water_rows)
    shield = [tc.Layer(4.0, IRON), tc.Layer(1.0), tc.Layer(30.0, WATER)]  # the void layer has no table
    energy = 1.25e6
    t1 = tc.calculate_photon_uncollided_flux(shield[:1], energy).optical_thickness
    total = tc.calculate_photon_uncollided_flux(shield, energy).optical_thickness

    def run(rule):
        return tc.calculate_photon_uncollided_flux(shield, energy, BM.layered([GP, water], rule)).buildup_factor

    assert run("outermost") == pytest.approx(factor(energy, total, rows=water_rows), rel=1e-12)
    broder = (factor(energy, t1) - 1) + (factor(energy, total, rows=water_rows) - factor(energy, t1, rows=water_rows))
    assert run("broder") == pytest.approx(1 + broder, rel=1e-12)
    # One material throughout: Broder's sum telescopes to that material's factor.
    one = tc.calculate_photon_uncollided_flux(iron(2.0) + iron(3.0), energy, BM.layered([GP, GP], "broder"))
    assert one.buildup_factor == pytest.approx(tc.calculate_photon_uncollided_flux(iron(5.0), energy, GP).buildup_factor,
                                               rel=1e-12)


@pytest.mark.parametrize("model, expected", [
    (BM.geometric_progression([1e5, 1e6], [[2, 1.5, -0.1, 14, 1e-5], [1.5, 1, 0, 14.5, -0.25]]),
     "BuildupModel.geometric_progression(energies_ev=[100000.0, 1000000.0], "
     "coefficients=[[2.0, 1.5, -0.1, 14.0, 1e-5], [1.5, 1.0, 0.0, 14.5, -0.25]])"),
    (BM.layered([BM.geometric_progression([1e6], [[2, 1, 0, 14, 0]])], rule="outermost"),
     'BuildupModel.layered(models=[BuildupModel.geometric_progression(energies_ev=[1000000.0], '
     'coefficients=[[2.0, 1.0, 0.0, 14.0, 0.0]])], rule="outermost")'),
])
def test_repr(model, expected):
    assert repr(model) == expected


OUT_OF_RANGE = [
    (lambda: tc.calculate_flux(iron(1.0), tc.Source("photon", 3e6), GP),
     "energy 3000000 eV is outside the build-up table's energies [500000, 2000000] eV"),
    (lambda: tc.calculate_dose(iron(1.0), tc.Source("photon", [(1e6, 1.0), (0.4e6, 1e-9)]), "AP", GP),
     "energy 400000 eV is outside the build-up table's energies [500000, 2000000] eV"),
    (lambda: tc.calculate_photon_dose_rate(iron(100.0), 1e6, "AP", GP),
     "optical thickness {} is outside the build-up table's depths [0, 40] mean free paths"),
    (lambda: tc.calculate_photon_uncollided_flux(iron(1.0), 1e6, BM.layered([GP, GP], "broder")),
     "the layered build-up model has 2 tables for 1 material layers (one table per material layer, in order)"),
    (lambda: tc.calculate_photon_uncollided_flux(iron(1.0) * 3, 1e6, BM.layered([GP, GP], "outermost")),
     "the layered build-up model has 2 tables for 3 material layers (one table per material layer, in order)"),
    # Secondary gammas apply the model at depths within the shield, with only the depth known there.
    (lambda: tc.calculate_secondary_photon_dose([tc.Layer(5.0, WATER)], tc.Source("neutron", 1e6), "AP",
                                                BM.layered([GP], "broder")),
     "the layered build-up model's rule needs the optical thickness of each material layer, not only their sum"),
    (lambda: tc.calculate_secondary_photon_dose([tc.Layer(5.0, WATER)], tc.Source("neutron", 14e6), "AP", GP),
     "energy 14000000 eV is outside the build-up table's energies [500000, 2000000] eV"),
]


@pytest.mark.parametrize("call, message", OUT_OF_RANGE)
def test_no_extrapolation(call, message):
    with pytest.raises(ValueError) as info:
        call()
    if "{}" in message:  # the depth, written in full
        tau = tc.calculate_photon_uncollided_flux(iron(100.0), 1e6).optical_thickness
        message = message.format(repr(tau))
    assert str(info.value) == message


def test_a_factor_the_table_makes_invalid_is_refused():
    # K < 0 at depth: no real power K^x.
    model = BM.geometric_progression([1e6], [[2.0, -1.0, 0.0, 14.0, 0.0]])
    with pytest.raises(ValueError, match="^invalid build-up factor: NaN at optical thickness "):
        tc.calculate_photon_uncollided_flux(iron(3.0), 1e6, model)


@pytest.mark.parametrize("call, exc, message", [
    (lambda: BM.geometric_progression([], []), ValueError, "invalid build-up table: no energies"),
    (lambda: BM.geometric_progression([1e6, 1e6], ROWS[:2]), ValueError,
     "invalid build-up table: energies must be finite, > 0 and strictly increasing (energy 1 is 1000000 eV)"),
    (lambda: BM.geometric_progression([0.0], ROWS[:1]), ValueError,
     "invalid build-up table: energies must be finite, > 0 and strictly increasing (energy 0 is 0 eV)"),
    (lambda: BM.geometric_progression([math.nan], ROWS[:1]), ValueError,
     "invalid build-up table: energies must be finite, > 0 and strictly increasing (energy 0 is NaN eV)"),
    (lambda: BM.geometric_progression(ENERGIES, ROWS[:2]), ValueError,
     "invalid build-up table: 2 rows of coefficients for 3 energies"),
    (lambda: BM.geometric_progression([1e6], [[1, 2, 3]]), ValueError,
     "invalid build-up table: row 0 of coefficients has 3 values, not five (b, c, a, xk, d)"),
    (lambda: BM.geometric_progression([1e6], [[1, 2, 3, 0, 5]]), ValueError,
     "invalid build-up table: coefficient xk at 1000000 eV must be > 0"),
    (lambda: BM.geometric_progression([1e6], [[1, math.inf, 3, 1, 5]]), ValueError,
     "invalid build-up table: coefficient c at 1000000 eV is not finite"),
    (lambda: BM.geometric_progression([1e6], ["12345"]), TypeError,
     "argument 'coefficients': Can't extract `str` to `Vec`"),
    (lambda: BM.geometric_progression("1", ROWS), TypeError, "argument 'energies_ev': Can't extract `str` to `Vec`"),
    (lambda: BM.layered([], "broder"), ValueError,
     "invalid build-up table: a layered model needs one table per material layer, got none"),
    (lambda: BM.layered([GP, BM.taylor(1, 2, 3)], "broder"), ValueError,
     "invalid build-up table: a layered model is made of geometric_progression models, one per material layer"),
    (lambda: BM.layered([GP, 1.0], "broder"), TypeError,
     "argument 'models': 'float' object cannot be converted to 'BuildupModel'"),
    (lambda: BM.layered([GP], "Broder"), ValueError, "rule must be 'outermost' or 'broder'"),
    (lambda: BM.layered([GP], None), TypeError, "argument 'rule': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: BM.layered([GP]), TypeError, "BuildupModel.layered() missing 1 required positional argument: 'rule'"),
])
def test_construction_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message
