"""The embedded nuclear data: interpolation rule, lookups, their errors and the name services."""
import math

import pytest
from support import load_testing_module

t = load_testing_module()

NAN = float("nan")


def error_of(fn, *args):
    with pytest.raises(ValueError) as info:
        fn(*args)
    return str(info.value)


# ---- the interpolation rule ----

GRID = [1.0, 10.0, 100.0, 100.0, 1000.0]
VALUES = [2.0, 20.0, 5.0, 50.0, 500.0]


@pytest.mark.parametrize(
    "x, expected",
    [
        (1.0, 2.0),  # first grid energy: first value
        (1000.0, 500.0),  # last grid energy: last value
        (10.0, 20.0),  # interior grid point: its own value
        (math.sqrt(10.0), math.sqrt(40.0)),  # log-log: power law between (1, 2) and (10, 20)
        (100.0, 50.0),  # repeated energy: upper side of the jump
        (99.999, 20.0 * (5.0 / 20.0) ** (math.log(99.999 / 10.0) / math.log(10.0))),  # below the jump
    ],
)
def test_interpolation_inside(x, expected):
    assert t.log_log_interpolate(GRID, VALUES, x) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("x", [0.999999, 1000.000001, NAN, -1.0, math.inf])
def test_interpolation_outside_is_nothing(x):
    assert t.log_log_interpolate(GRID, VALUES, x) is None


@pytest.mark.parametrize("grid, values", [([], []), ([1.0], [1.0])])
def test_interpolation_needs_two_points(grid, values):
    assert t.log_log_interpolate(grid, values, 1.0) is None


def test_grid_points_are_exact():
    grid = [0.001, 0.0253, 3.3, 1e7]
    values = [3.09, 0.0685, 276.0, 1320.0]
    assert [t.log_log_interpolate(grid, values, x) for x in grid] == values


@pytest.mark.parametrize(
    "grid, values, x, expected",
    [
        ([1.0, 11.0], [0.0, 10.0], 6.0, 5.0),  # a zero at the start: linear (a threshold rising from 0)
        ([1.0, 11.0], [10.0, 0.0], 3.5, 7.5),  # a zero at the end: linear
        ([0.0, 10.0], [1.0, 3.0], 5.0, 2.0),  # a zero energy: linear
        ([1.0, 10.0], [1.0, 100.0], 5.0, 25.0),  # all positive: log-log, y = x^2
    ],
)
def test_zero_value_switches_interval_to_linear(grid, values, x, expected):
    assert t.log_log_interpolate(grid, values, x) == pytest.approx(expected, rel=1e-14)


def test_grid_ending_on_repeated_energy_gives_upper_side():
    assert t.log_log_interpolate([1.0, 2.0, 2.0], [1.0, 3.0, 7.0], 2.0) == 7.0


def test_interpolation_refuses_mismatched_arrays():
    assert "differ in length" in error_of(t.log_log_interpolate, [1.0, 2.0], [1.0], 1.5)


# ---- the tables ----

@pytest.mark.parametrize("table", ["neutron", "photon", "dose_neutron", "dose_photon", "secondary_gamma"])
def test_keys_sorted_in_byte_order_and_all_found(table):
    keys = t.table_keys(table)
    encoded = [k.encode() for k in keys]
    assert encoded == sorted(encoded) and len(set(keys)) == len(keys)
    find = {
        "neutron": lambda k: t.neutron_curve_info(k),
        "photon": lambda k: t.photon_curve_info(k),
        "dose_neutron": lambda k: t.dose_coefficient(k, "neutron", 1.0),
        "dose_photon": lambda k: t.dose_coefficient(k, "photon", 1e6),
        "secondary_gamma": lambda k: t.secondary_gamma_info(k),
    }[table]
    assert all(find(k) is not None for k in keys)


def test_byte_order_puts_mo100_before_mo92_and_both_are_found():
    keys = t.table_keys("neutron")
    assert keys.index("Mo100") < keys.index("Mo92")
    assert t.nuclide_removal_xs("Mo100", 1e6) > 0 and t.nuclide_removal_xs("Mo92", 1e6) > 0


@pytest.mark.parametrize("table", ["dose_neutron", "dose_photon"])
def test_dose_tables_hold_six_geometries_in_key_order(table):
    assert t.table_keys(table) == ["AP", "ISO", "LLAT", "PA", "RLAT", "ROT"]


def test_photon_table_covers_hydrogen_to_fermium():
    keys = t.table_keys("photon")
    assert sorted(keys) == sorted(t.element_symbol(z) for z in range(1, 101))
    for symbol in keys:
        first, last, _ = t.photon_curve_info(symbol)
        assert (first, last) == (1.0, 1e11)


def test_neutron_grids_start_at_1e_minus_5():
    assert {t.neutron_curve_info(k)[0] for k in t.table_keys("neutron")} == {1e-5}


@pytest.mark.parametrize("name", ["Xx1", "fe56", "Fe56 ", "", "Fe"])
def test_keys_match_exactly(name):
    assert t.neutron_curve_info(name) is None


def test_every_natural_element_has_a_photon_curve():
    for z in range(1, 119):
        symbol = t.element_symbol(z)
        try:
            t.natural_isotopes(symbol)
        except ValueError:
            continue
        assert t.photon_curve_info(symbol) is not None, symbol


# ---- dose coefficients ----

@pytest.mark.parametrize(
    "geometry, particle, energy, expected",
    [
        ("AP", "photon", 1e4, 0.0685),
        ("PA", "photon", 1e4, 0.0184),
        ("ISO", "photon", 1e10, 276.0),
        ("AP", "neutron", 1e-3, 3.09),
        ("RLAT", "neutron", 1e-3, 0.893),
        ("ISO", "neutron", 1e10, 1320.0),
    ],
)
def test_icrp116_values_at_grid_points_exactly(geometry, particle, energy, expected):
    assert t.dose_coefficient(geometry, particle, energy) == expected


@pytest.mark.parametrize("spelling", ["iso", "Iso", "ISO", "\u0131so", "i\u017fo"])
def test_geometry_is_upper_cased(spelling):
    # dotless i and long s upper-case to I and S
    assert t.dose_coefficient(spelling, "photon", 1e6) == t.dose_coefficient("ISO", "photon", 1e6)


@pytest.mark.parametrize("geometry", ["XYZ", "", "A P", "ap\u00e9", "\u00df", "AP ", "AP\0"])
def test_unknown_geometry_quotes_it_as_spelled(geometry):
    assert error_of(t.dose_coefficient, geometry, "neutron", 1e6) == (
        f"unknown dose geometry: {geometry} (expected AP, PA, RLAT, LLAT, ROT, or ISO)"
    )


@pytest.mark.parametrize(
    "geometry, particle, energy, message",
    [
        ("AP", "photon", 5000.0,
         "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose AP"),
        ("ap", "neutron", 1e-5,
         "energy 0.00001 eV is outside data range [0.001, 10000000000] for nuclide neutron dose ap"),
        ("ROT", "neutron", 2e10,
         "energy 20000000000 eV is outside data range [0.001, 10000000000] for nuclide neutron dose ROT"),
    ],
)
def test_dose_energy_out_of_range(geometry, particle, energy, message):
    assert error_of(t.dose_coefficient, geometry, particle, energy) == message


# ---- cross sections ----

def _probe_energies(grid):
    """Grid points, midpoints, and the edges of the lookup's energy buckets (2^k * (1 + j/8))."""
    out = list(grid) + [0.5 * (a + b) for a, b in zip(grid, grid[1:])] + [math.sqrt(a * b) for a, b in zip(grid, grid[1:])]
    k = math.floor(math.log2(grid[0]))
    while 2.0 ** k <= grid[-1]:
        out += [2.0 ** k * (1 + j / 8) for j in range(8)]
        out += [math.nextafter(2.0 ** k * (1 + j / 8), 0) for j in range(8)]
        k += 1
    return [e for e in out if grid[0] <= e <= grid[-1]]


@pytest.mark.parametrize(
    "table, key, lookup",
    [
        ("neutron", "U238", t.nuclide_removal_xs),
        ("neutron", "Fe56", t.nuclide_removal_xs),
        ("neutron", "H1", t.nuclide_removal_xs),
        ("photon", "Pb", t.element_photon_xs),
        ("photon", "H", t.element_photon_xs),
    ],
)
def test_lookup_is_the_interpolation_rule_on_the_stored_curve(table, key, lookup):
    grid, values = t.curve_arrays(table, key)
    energies = _probe_energies(grid)
    assert [lookup(key, e) for e in energies] == t.log_log_interpolate_many(grid, values, energies)
    if len(set(grid)) == len(grid):  # without jumps every grid point gives its stored value exactly
        assert [lookup(key, e) for e in grid] == values


def test_photon_lead_at_1_mev():
    assert t.element_photon_xs("Pb", 1e6) == pytest.approx(24.35, rel=0.02)


def test_neutron_lower_grid_end_is_inside():
    assert t.nuclide_removal_xs("Fe56", 1e-5) >= 0
    assert "outside data range" in error_of(t.nuclide_removal_xs, "Fe56", 9.9e-6)


def test_removal_cross_sections_are_never_negative():
    for name in t.table_keys("neutron")[::7]:
        first, last, _ = t.neutron_curve_info(name)
        for k in range(40):
            e = first * (last / first) ** (k / 39)
            assert t.nuclide_removal_xs(name, min(max(e, first), last)) >= 0, name


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: t.nuclide_removal_xs("Fe56", 2.5e8),
         "energy 250000000 eV is outside data range [0.00001, {hi}] for nuclide Fe56"),
        (lambda: t.nuclide_removal_xs("Fe56", 1e-7),
         "energy 0.0000001 eV is outside data range [0.00001, {hi}] for nuclide Fe56"),
        (lambda: t.element_photon_xs("Fe", 0.5),
         "energy 0.5 eV is outside data range [1, 100000000000] for nuclide Fe"),
        (lambda: t.element_photon_xs("Pb", 2e11),
         "energy 200000000000 eV is outside data range [1, 100000000000] for nuclide Pb"),
    ],
)
def test_cross_section_energy_out_of_range(call, message):
    _, fe_last, _ = t.neutron_curve_info("Fe56")
    hi = f"{fe_last:.0f}"
    assert error_of(call) == message.format(hi=hi)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: t.nuclide_removal_xs("Xx99", 1e6), "unknown nuclide: Xx99"),
        (lambda: t.nuclide_removal_xs("fe56", 1e6), "unknown nuclide: fe56"),
        (lambda: t.element_photon_xs("Xx", 1e6), "unknown element: Xx"),
        (lambda: t.element_photon_xs("fe", 1e6), "unknown element: fe"),
        (lambda: t.element_photon_xs("Md", 1e6), "unknown element: Md"),  # Z = 101: beyond the table
    ],
)
def test_unknown_keys(call, message):
    assert error_of(call) == message


def test_nuclide_with_mass_but_no_evaluation_is_a_data_gap():
    assert t.is_known_nuclide("Th232") and t.neutron_curve_info("Th232") is None
    assert error_of(t.nuclide_removal_xs, "Th232", 1e6) == (
        "data loading error: no evaluated neutron data for nuclide Th232 in this build"
    )


def test_every_nuclide_with_a_mass_has_a_curve_or_reports_the_gap():
    for z in range(1, 119):
        try:
            isotopes = t.natural_isotopes(t.element_symbol(z))
        except ValueError:
            continue
        for name, _ in isotopes:
            if t.neutron_curve_info(name) is None:
                assert error_of(t.nuclide_removal_xs, name, 1e6).startswith("data loading error: ")


@pytest.mark.parametrize(
    "call",
    [
        lambda: t.nuclide_removal_xs("Fe56", NAN),
        lambda: t.element_photon_xs("Fe", NAN),
        lambda: t.dose_coefficient("AP", "photon", NAN),
        lambda: t.nuclide_removal_xs("Xx99", NAN),
    ],
)
def test_nan_energy_is_rejected(call):
    assert error_of(call) == "invalid energy: NaN eV (must be > 0)"


# ---- secondary gamma ----

@pytest.mark.parametrize("name", ["He4", "n1", "Xx99", "fe56", "Fe56 "])
def test_nuclide_without_record_produces_nothing(name):
    assert t.secondary_gamma_info(name) is None
    assert t.secondary_gamma_lines(name, 2e6) == []
    assert t.secondary_gamma_continuum(name, 2e6) == []


def test_lines_follow_their_curves():
    first, last, _, n_lines, _ = t.secondary_gamma_info("Fe56")
    e = 2e6
    expected = []
    for i in range(n_lines):
        energy, grid, values = t.secondary_gamma_line("Fe56", i)
        v = t.log_log_interpolate(grid, values, e) or 0.0
        if v > 0:
            expected.append((energy, v))
    lines = t.secondary_gamma_lines("Fe56", e)
    assert lines == expected and lines
    assert [x for x, _ in lines] == sorted(x for x, _ in lines)


def test_lines_outside_incident_grid_are_empty():
    first, last, _, _, _ = t.secondary_gamma_info("Fe56")
    assert t.secondary_gamma_lines("Fe56", first * 0.5) == []
    assert t.secondary_gamma_lines("Fe56", last * 2) == []
    assert t.secondary_gamma_lines("Fe56", NAN) == []
    assert t.secondary_gamma_continuum("Fe56", NAN) == []


def _interpolated_components(want):
    """(nuclide, component, spectrum index k, incident energy between spectra k and k+1) for pairs of
    neighbouring spectra that `want(grid_a, grid_b)` accepts and whose component is produced there."""
    for name in t.table_keys("secondary_gamma"):
        _, _, _, _, n_continuum = t.secondary_gamma_info(name)
        for c in range(n_continuum):
            grid, xs, spectra = t.secondary_gamma_component(name, c)
            for k in range(len(spectra) - 1):
                (ea, ga, _), (eb, gb, _) = spectra[k], spectra[k + 1]
                mid = math.sqrt(ea * eb) if ea > 0 else 0.5 * eb
                sigma = t.log_log_interpolate(grid, xs, mid)
                if want(ga, gb) and ea < mid < eb and sigma and sigma > 0:
                    yield name, c, k, mid


def _repeats(grid):
    return any(a == b for a, b in zip(grid, grid[1:]))


def _continuum_component(name, c, e):
    """The entry of secondary_gamma_continuum(name, e) that stored component c became."""
    index = sum(1 for i in range(c) if (t.log_log_interpolate(*t.secondary_gamma_component(name, i)[:2], e) or 0) > 0)
    return t.secondary_gamma_continuum(name, e)[index]


def _below(grid, values, x):
    """The density just below x: at an energy the grid repeats, the first of its values."""
    return values[grid.index(x)] if x in grid else (t.log_log_interpolate(grid, values, x) or 0.0)


def _above(grid, values, x):
    return t.log_log_interpolate(grid, values, x) or 0.0


def test_continuum_between_spectra_is_linear_in_incident_energy_on_the_longer_grid():
    # Neighbouring spectra of different lengths, the longer one with steps (a histogram's inner bin
    # edges written twice): the first point of a repeated energy reads both spectra from below the
    # edge, the second from above it.
    found = next(_interpolated_components(lambda ga, gb: len(ga) != len(gb) and _repeats(max(ga, gb, key=len))),
                 None)
    if found is None:
        pytest.skip("no continuum with neighbouring spectra of different lengths")
    name, c, k, e = found
    grid, xs, spectra = t.secondary_gamma_component(name, c)
    (ea, ga, pa), (eb, gb, pb) = spectra[k], spectra[k + 1]
    out_grid = gb if len(gb) > len(ga) else ga
    got_grid, density, sigma = _continuum_component(name, c, e)
    assert got_grid == out_grid
    assert sigma == t.log_log_interpolate(grid, xs, e)
    f = (e - ea) / (eb - ea)
    for j, (x, d) in enumerate(zip(out_grid, density)):
        read = _below if j + 1 < len(out_grid) and out_grid[j + 1] == x else _above
        da, db = read(ga, pa, x), read(gb, pb, x)
        assert d == f * (db - da) + da


def _trapezoid(grid, density):
    return sum((b - a) * (p + q) * 0.5 for a, b, p, q in zip(grid, grid[1:], density, density[1:]))


def test_step_spectra_between_tabulated_energies_keep_their_normalisation():
    # Two histogram spectra on the same bins mix bin by bin; reading a bin edge from above on both
    # sides of it would give the bin below the density of the bin above (the mixture integrated to
    # up to 10 for iron's inelastic spectra).
    checked = set()
    for name, c, k, e in _interpolated_components(lambda ga, gb: ga == gb and _repeats(ga)):
        if name in checked:
            continue
        spectra = t.secondary_gamma_component(name, c)[2]
        norms = [_trapezoid(*spectra[i][1:]) for i in (k, k + 1)]
        if not all(n > 0 for n in norms):
            continue
        f = (e - spectra[k][0]) / (spectra[k + 1][0] - spectra[k][0])
        got_grid, density, _ = _continuum_component(name, c, e)
        assert _trapezoid(got_grid, density) == pytest.approx(norms[0] + f * (norms[1] - norms[0]), rel=1e-12), name
        checked.add(name)
        if len(checked) == 40:
            break
    if not checked:
        pytest.skip("no neighbouring step spectra on the same bins")


def test_continuum_outside_spectra_takes_the_nearest_spectrum():
    checked = 0
    for name in t.table_keys("secondary_gamma"):
        _, _, _, _, n_continuum = t.secondary_gamma_info(name)
        for c in range(n_continuum):
            grid, xs, spectra = t.secondary_gamma_component(name, c)
            if len(spectra) < 2:
                continue
            for e, outside, nearest in ((grid[0], grid[0] < spectra[0][0], spectra[0]),
                                        (grid[-1], grid[-1] > spectra[-1][0], spectra[-1])):
                if outside and (t.log_log_interpolate(grid, xs, e) or 0.0) > 0:
                    got = [(g, d) for g, d, _ in t.secondary_gamma_continuum(name, e)]
                    assert (nearest[1], nearest[2]) in got, name
                    checked += 1
        if checked >= 3:
            return
    if not checked:
        pytest.skip("no continuum whose production reaches beyond its spectra")


# ---- name services ----

@pytest.mark.parametrize("name, mass", [("H1", 1.007825), ("C12", 12.0), ("O16", 15.994915), ("Fe56", 55.934936),
                                        ("Pb208", 207.976652), ("U238", 238.050788), ("Pa233", 233.0402473),
                                        ("H3", 3.016049)])
def test_atomic_masses(name, mass):
    assert t.is_known_nuclide(name)
    assert t.nuclide_atomic_mass(name) == pytest.approx(mass, abs=1e-6)


@pytest.mark.parametrize("name", ["Ac225", "n1", "Am242_m1", "fe56", "Fe", ""])
def test_names_without_atomic_mass(name):
    assert not t.is_known_nuclide(name)
    assert error_of(t.nuclide_atomic_mass, name) == f"unknown nuclide: {name}"


@pytest.mark.parametrize(
    "symbol, isotopes",
    [
        ("H", [("H1", 0.999885), ("H2", 0.000115)]),
        ("O", [("O16", 0.99757), ("O17", 0.00038), ("O18", 0.00205)]),
        ("Fe", [("Fe54", 0.05845), ("Fe56", 0.91754), ("Fe57", 0.02119), ("Fe58", 0.00282)]),
        ("U", [("U234", 5.4e-5), ("U235", 0.007204), ("U238", 0.992742)]),
    ],
)
def test_natural_isotopes(symbol, isotopes):
    assert t.natural_isotopes(symbol) == isotopes


def test_natural_compositions_are_ordered_and_complete():
    elements = 0
    for z in range(1, 119):
        symbol = t.element_symbol(z)
        try:
            isotopes = t.natural_isotopes(symbol)
        except ValueError:
            continue
        elements += 1
        masses = [int(name[len(symbol):]) for name, _ in isotopes]
        assert masses == sorted(masses), symbol
        assert sum(f for _, f in isotopes) == pytest.approx(1.0, abs=1e-9), symbol
        assert all(t.is_known_nuclide(name) for name, _ in isotopes)
    assert elements == 83
    assert len(t.natural_isotopes("Sn")) == 10


@pytest.mark.parametrize("symbol", ["Tc", "Pm", "Pa", "Np", "Og", "fe", "Xx", ""])
def test_elements_without_natural_composition(symbol):
    assert error_of(t.natural_isotopes, symbol) == f"unknown element: {symbol}"


@pytest.mark.parametrize("symbol, known", [("Tc", True), ("Og", True), ("H", True), ("fe", False), ("", False),
                                           ("Uue", False), ("D", False)])
def test_known_elements(symbol, known):
    assert t.is_known_element(symbol) is known


def test_element_symbols_indexed_by_atomic_number():
    assert [t.element_symbol(z) for z in (0, 1, 26, 92, 118, 119, -1)] == ["", "H", "Fe", "U", "Og", "", ""]
    assert [t.atomic_number(s) for s in ("H", "Fe", "Og", "", "fe")] == [1, 26, 118, 0, 0]


@pytest.mark.parametrize(
    "name, element",
    [
        ("Fe56", "Fe"), ("H1", "H"), ("U235", "U"), ("Am242_m1", "Am242_m1"), ("Fe", "Fe"), ("fe56", "fe56"),
        ("56", "56"), ("", ""), ("FE56", "FE56"), ("Fe56x", "Fe56x"), ("Fe-56", "Fe-56"), ("Xx12", "Xx"),
        ("Fe\u0665", "Fe\u0665"),  # a non-ASCII digit is no mass number
    ],
)
def test_element_of_nuclide(name, element):
    assert t.element_of_nuclide(name) == element
