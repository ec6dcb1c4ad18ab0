"""Quantity and the importance function I(r)."""
import inspect
import math
import random

import pytest

import tessaro_core as tc

FAST = 14.1e6  # eV, D-T neutrons
UNKNOWN_GEOMETRY = "unknown dose geometry: {} (expected AP, PA, RLAT, LLAT, ROT, or ISO)"

# Materials as (composition, density, fraction type): built into Material objects for the public
# functions and passed as plain data to the test-only hooks, so both sides compute on equal layers.
STEEL = ({"Fe": 0.98, "C": 0.02}, 7.85, "mass")
BORATED_POLY = ({"C2H4": 0.95, "B": 0.05}, 0.95, "mass")
CONCRETE = ({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3, "mass")


def material(spec):
    composition, density, fraction = spec
    return tc.Material(composition, density, fraction=fraction)


def layers_of(plain):
    """Layer objects from [(thickness, material spec or None)]."""
    return [tc.Layer(t, None if spec is None else material(spec)) for t, spec in plain]


def spread_back(q, r):
    """Q x 4 x pi x r x r in the importance function's order of operations."""
    return q * 4 * math.pi * r * r


# --- Quantity ------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: tc.Quantity.flux(), "Quantity.flux()"),
        (lambda: tc.Quantity.dose("AP"), 'Quantity.dose("AP")'),
        (lambda: tc.Quantity.secondary_photon_dose("ROT"), 'Quantity.secondary_photon_dose("ROT")'),
        (lambda: tc.Quantity.dose('a"b\\c\n\t'), 'Quantity.dose("a\\"b\\\\c\\n\\t")'),
        (lambda: tc.Quantity.dose(""), 'Quantity.dose("")'),
        (lambda: tc.Quantity.flux().dose(geometry="ap"), 'Quantity.dose("ap")'),  # called on an instance
    ],
)
def test_quantity_repr(make, text):
    assert repr(make()) == text


def test_quantity_has_no_constructor_and_compares_by_identity():
    with pytest.raises(TypeError, match="^No constructor defined for Quantity$"):
        tc.Quantity()
    a, b = tc.Quantity.flux(), tc.Quantity.flux()
    assert a == a and a != b
    assert tc.Quantity.__eq__ is object.__eq__ and tc.Quantity.__hash__ is object.__hash__


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: tc.Quantity.dose(1), TypeError, "argument 'geometry': 'int' object cannot be converted to 'PyString'"),
        (lambda: tc.Quantity.dose(), TypeError, "Quantity.dose() missing 1 required positional argument: 'geometry'"),
        (lambda: tc.Quantity.secondary_photon_dose(None), TypeError,
         "argument 'geometry': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: tc.Quantity.flux(1), TypeError, "Quantity.flux() takes 0 positional arguments but 1 was given"),
    ],
)
def test_quantity_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


def test_quantity_documentation():
    assert tc.Quantity.__doc__ == (
        "The tally quantity driving the WW map.\n\nConstruct via classmethods: Quantity.flux(), "
        'Quantity.dose("AP"),\nQuantity.secondary_photon_dose("AP").'
    )
    assert str(inspect.signature(tc.Quantity.flux)) == "()"
    assert str(inspect.signature(tc.Quantity.dose)) == "(geometry)"
    assert str(inspect.signature(tc.Quantity.secondary_photon_dose)) == "(geometry)"
    assert not tc.Quantity.dose.__doc__


# --- importance_at -------------------------------------------------------------------------------------

QUANTITIES = [tc.Quantity.flux(), tc.Quantity.dose("bogus"), tc.Quantity.secondary_photon_dose("bogus")]


@pytest.mark.parametrize("quantity", QUANTITIES, ids=repr)
@pytest.mark.parametrize("r", [0.0, -0.0, -3.0, -math.inf, math.nan])
def test_no_radius_is_one_without_evaluating(quantity, r):
    # An invalid energy and an unknown geometry would both fail if anything were evaluated.
    layers = layers_of([(5.0, STEEL)])
    assert tc.importance_at(layers, tc.Source("neutron", -1.0), quantity, r) == 1.0


@pytest.mark.parametrize("r", [0.5, 3.0, 9.999, 10.0])
def test_void_layer_is_one_inside(r):
    assert tc.importance_at([tc.Layer(10.0)], tc.Source("neutron", FAST), tc.Quantity.flux(), r) == pytest.approx(
        1.0, rel=1e-14
    )


@pytest.mark.parametrize("r", [10.5, 20.0, 100.0])
def test_importance_grows_as_r_squared_beyond_the_shield(r):
    value = tc.importance_at([tc.Layer(10.0)], tc.Source("neutron", FAST), tc.Quantity.flux(), r)
    assert value == pytest.approx((r / 10.0) ** 2, rel=1e-14)


def test_tiny_radius_keeps_nothing():
    layers = layers_of([(5.0, STEEL)])
    assert tc.importance_at(layers, tc.Source("neutron", -1.0), tc.Quantity.dose("bogus"), 1e-13) == 1.0


# Shield: 2 cm steel then 3 cm borated polyethylene; the boundary is at 2 cm. Each case gives the radius
# and the layers the point-kernel evaluation must see (None: nothing kept).
B1 = 2.0
BOUNDARY_CASES = [
    (B1 - 5e-13, [(2.0, STEEL)]),  # within the tolerance below the boundary: the whole first layer
    (B1 + 5e-13, [(2.0, STEEL)]),  # within the tolerance beyond it: none of the next layer
    (B1 - 5e-12, [(B1 - 5e-12, STEEL)]),  # outside the tolerance: a cut first layer
    (B1 + 5e-12, [(2.0, STEEL), ((B1 + 5e-12) - B1, BORATED_POLY)]),  # a sliver of the next layer
    (1.0, [(1.0, STEEL)]),
    (5.0, [(2.0, STEEL), (3.0, BORATED_POLY)]),
    (7.5, [(2.0, STEEL), (3.0, BORATED_POLY)]),  # beyond: every layer whole, spreading at r
]


@pytest.mark.parametrize("r, kept", BOUNDARY_CASES)
def test_truncation_at_layer_boundaries(r, kept):
    layers = layers_of([(2.0, STEEL), (3.0, BORATED_POLY)])
    source = tc.Source("neutron", FAST)
    expected_flux = spread_back(tc.calculate_flux(layers_of(kept), source).flux, r)
    expected_dose = spread_back(tc.calculate_dose(layers_of(kept), source, "AP").dose, r)
    assert tc.importance_at(layers, source, tc.Quantity.flux(), r) == expected_flux
    assert tc.importance_at(layers, source, tc.Quantity.dose("AP"), r) == expected_dose


def test_spectrum_flux_and_secondary_photon_dose_follow_the_point_kernel():
    layers = layers_of([(4.0, STEEL), (2.0, None), (10.0, BORATED_POLY)])
    spectrum = tc.Source("neutron", [(2e6, 3.0), (FAST, 1.0)])
    r = 11.0
    kept = layers_of([(4.0, STEEL), (2.0, None), (5.0, BORATED_POLY)])
    assert tc.importance_at(layers, spectrum, tc.Quantity.flux(), r) == spread_back(
        tc.calculate_flux(kept, spectrum).flux, r
    )
    secondary = tc.calculate_secondary_photon_dose(kept, tc.Source("neutron", FAST), "AP")
    assert secondary.secondary_photon_dose > 0.0
    assert tc.importance_at(layers, spectrum, tc.Quantity.secondary_photon_dose("AP"), r) == spread_back(
        secondary.secondary_photon_dose, r
    )


def test_secondary_photon_dose_treats_any_source_as_neutrons_of_its_largest_energy():
    layers = layers_of([(4.0, STEEL), (10.0, BORATED_POLY)])
    quantity = tc.Quantity.secondary_photon_dose("AP")
    reference = tc.importance_at(layers, tc.Source("neutron", FAST), quantity, 9.0)
    photons = tc.Source("photon", [(2e6, 5.0), (math.nan, 1.0), (FAST, 0.0), (1e6, 1.0)])
    assert tc.importance_at(layers, photons, quantity, 9.0) == reference


@pytest.mark.parametrize("make", [tc.Quantity.dose, tc.Quantity.secondary_photon_dose])
def test_unknown_geometry_fails_only_inside_the_shield(make):
    layers = layers_of([(5.0, STEEL)])
    source = tc.Source("neutron", FAST)
    with pytest.raises(ValueError) as info:
        tc.importance_at(layers, source, make("Front"), 2.0)
    assert str(info.value) == UNKNOWN_GEOMETRY.format("Front")
    assert tc.importance_at(layers, source, make("Front"), 0.0) == 1.0
    # Any letter case of a known name is accepted here.
    assert tc.importance_at(layers, source, make("ap"), 2.0) == tc.importance_at(layers, source, make("AP"), 2.0)


@pytest.mark.parametrize(
    "energy, text",
    [(-1.0, "invalid energy: -1 eV (must be > 0)"), ([], "invalid energy: 0 eV (must be > 0)")],
)
def test_point_kernel_errors_pass_through(energy, text):
    with pytest.raises(ValueError) as info:
        tc.importance_at(layers_of([(5.0, STEEL)]), tc.Source("neutron", energy), tc.Quantity.flux(), 1.0)
    assert str(info.value) == text


@pytest.mark.parametrize(
    "args, text",
    [
        ((5, "S", "Q", 1.0), "argument 'layers': 'int' object cannot be converted to 'Sequence'"),
        (([], 1.0, "Q", 1.0), "argument 'source': 'float' object cannot be converted to 'Source'"),
        (([], "S", "flux", 1.0), "argument 'quantity': 'str' object cannot be converted to 'Quantity'"),
    ],
)
def test_importance_argument_errors(args, text):
    args = [tc.Source("neutron", FAST) if a == "S" else tc.Quantity.flux() if a == "Q" else a for a in args]
    with pytest.raises(TypeError) as info:
        tc.importance_at(*args)
    assert str(info.value) == text


def test_importance_at_documentation():
    assert tc.importance_at.__text_signature__ == "(layers, source, quantity, r_cm)"
    assert tc.importance_at.__doc__ == "Evaluate the importance function at a single radius (for debugging /\ndiagnostics)."


# --- the evaluation prepared once for many radii -------------------------------------------------------

SHIELD = [(5.0, STEEL), (3.0, None), (20.0, BORATED_POLY), (50.0, CONCRETE)]
RADII = [
    0.0, -1.0, 1e-13, 1e-6, 2.5, 5.0 - 5e-13, 5.0, 5.0 + 5e-13, 5.0 + 5e-12, 6.5, 8.0, 8.0 + 1e-9, 17.3, 28.0,
    28.0 + 1e-12, 41.0, 78.0 - 1e-12, 78.0, 78.5, 150.0, math.nan,
]
SOURCES = [
    ("neutron", FAST),
    ("neutron", 2e6),
    ("neutron", [(FAST, 1.0), (2e6, 0.5), (1e5, 2.0)]),
    ("photon", 1e6),
    ("photon", [(1e6, 2.0), (3e6, 1.0)]),
    ("neutron", -1.0),  # invalid energy
    ("neutron", []),  # empty spectrum
    ("photon", [(1e6, 1.0), (2e6, math.inf)]),  # weights without a finite sum
    ("neutron", [(2e6, 1.0), (-3.0, 1.0)]),  # an invalid line after a valid one
    ("neutron", 1e15),  # above the data
]
KINDS = [("flux", ""), ("dose", "AP"), ("dose", "iso"), ("dose", "XX"), ("secondary_photon_dose", "AP"),
         ("secondary_photon_dose", "PA"), ("secondary_photon_dose", "XX")]


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a.hex() == b.hex()
    return a == b


@pytest.mark.parametrize("quantity", KINDS, ids=lambda q: "-".join(filter(None, q)))
@pytest.mark.parametrize("source", SOURCES, ids=lambda s: f"{s[0]}-{s[1]!r:.30}")
def test_prepared_evaluation_matches_the_one_call_evaluation(tt, quantity, source):
    radii = RADII + random.Random(7).sample(RADII, len(RADII))  # revisits in another order
    pairs = tt.importance_pairs(SHIELD, source, quantity, radii)
    mismatches = [(r, plain, prepared) for r, (plain, prepared) in zip(radii, pairs) if not same(plain, prepared)]
    assert not mismatches


@pytest.mark.parametrize("quantity", [("flux", ""), ("secondary_photon_dose", "AP")])
def test_an_outer_layer_without_data_fails_only_once_reached(tt, quantity):
    # At 50 MeV the removal data of Fe56 exists and that of H1 (up to 20 MeV) does not.
    shield = [(2.0, ({"Fe56": 1.0}, 7.87, "mass")), (3.0, ({"H2O": 1.0}, 1.0, "mass"))]
    pairs = tt.importance_pairs(shield, ("neutron", 5e7), quantity, [1.0, 2.0, 3.0, 9.0])
    assert all(same(a, b) for a, b in pairs)
    inside, boundary, beyond_boundary, outside = (plain for plain, _ in pairs)
    assert isinstance(inside, float) and isinstance(boundary, float)
    assert "outside data range" in beyond_boundary and "H1" in beyond_boundary
    assert outside == beyond_boundary


NO_PHOTON_DATA = ({"Og294": 1.0}, 5.0, "mass")  # removal cross sections, but no photon cross sections
WATER = ({"H2O": 1.0}, 1.0, "mass")


@pytest.mark.parametrize("shield", [[(2.0, WATER), (5.0, NO_PHOTON_DATA)], [(2.0, NO_PHOTON_DATA), (5.0, WATER)]],
                         ids=["outer", "inner"])
@pytest.mark.parametrize("quantity", KINDS[:2] + KINDS[4:5], ids=lambda q: "-".join(filter(None, q)))
def test_prepared_evaluation_matches_where_photon_data_is_missing(tt, shield, quantity):
    radii = [1.0, 2.0, 2.0 + 1e-12, 3.0, 7.0, 9.0]
    pairs = tt.importance_pairs(shield, ("neutron", FAST), quantity, radii)
    assert all(same(a, b) for a, b in pairs)
    if quantity[0] == "secondary_photon_dose":
        assert "unknown element: Og" in pairs[-1][0]
