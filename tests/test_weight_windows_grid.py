"""The radial mesh of a weight-window plan and its diagnostics."""
import inspect
import math
import re

import pytest

import tessaro_core as tc
from support import diagnostics_fields

FAST = 14.1e6  # eV
STEEL = ({"Fe": 0.98, "C": 0.02}, 7.85, "mass")
BORATED_POLY = ({"C2H4": 0.95, "B": 0.05}, 0.95, "mass")
CONCRETE = ({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3, "mass")
SHIELD = [(5.0, STEEL), (3.0, None), (20.0, BORATED_POLY), (50.0, CONCRETE)]
BOUNDARIES = [0.0, 5.0, 8.0, 28.0, 78.0]


def layers_of(plain):
    return [tc.Layer(t, None if spec is None else tc.Material(spec[0], spec[1], fraction=spec[2])) for t, spec in plain]


def neutron(energy=FAST):
    return tc.Source("neutron", energy)


FLUX = tc.Quantity.flux()


def profile_rise(layers, source, quantity):
    """tau at the outer surface as the sampled profile holds it: ln(I_ref / I(T)), T the total thickness."""
    first = layers[0].thickness
    r_ref = max(first, 1e-6) * 0.001 + 1e-6
    total = sum(layer.thickness for layer in layers)
    i_ref = tc.importance_at(layers, source, quantity, r_ref)
    i_out = tc.importance_at(layers, source, quantity, total)
    return r_ref, math.log(max(i_ref, 1e-300) / max(i_out, 1e-300))


# --- build_radial_grid ---------------------------------------------------------------------------------


@pytest.mark.parametrize("source", [neutron(), tc.Source("neutron", -1.0)])
def test_no_layers_give_the_source_edge_only(source):
    assert tc.build_radial_grid([], source, FLUX) == [0.0]
    assert tc.build_radial_grid((), source, tc.Quantity.dose("bogus"), 1e-300, 0.0) == [0.0]


def test_void_layer_is_one_bin():
    assert tc.build_radial_grid([tc.Layer(10.0)], neutron(), FLUX) == [0.0, 10.0]


@pytest.mark.parametrize("log_ratio", [0.0, -0.0, -1.0, math.inf, -math.inf, math.nan])
def test_unusable_log_ratio_keeps_the_layer_boundaries(log_ratio):
    layers = layers_of(SHIELD)
    assert tc.build_radial_grid(layers, neutron(), FLUX, log_ratio, 0.0) == BOUNDARIES
    # ... and merging still applies to them.
    assert tc.build_radial_grid(layers, neutron(), FLUX, log_ratio, 10.0) == [0.0, 28.0, 78.0]


def test_edges_split_a_uniform_layer_into_equal_steps_of_tau():
    layers = layers_of([(10.0, STEEL)])
    mu = -math.log(tc.calculate_transmission(layers, neutron())) / 10.0
    r_ref, _ = profile_rise(layers, neutron(), FLUX)
    grid = tc.build_radial_grid(layers, neutron(), FLUX, 0.25, 0.0)
    interior = grid[1:-1]
    assert grid[0] == 0.0 and grid[-1] == 10.0
    assert len(interior) == math.floor(mu * (10.0 - r_ref) / 0.25)
    for k, edge in enumerate(interior, start=1):
        assert edge == pytest.approx(r_ref + k * 0.25 / mu, abs=1e-9)


def test_a_target_on_the_boundary_adds_no_edge():
    layers = layers_of([(10.0, STEEL)])
    _, rise = profile_rise(layers, neutron(), FLUX)
    # J = 3 steps fit, the third ending within 1e-9 of the boundary: J - 1 interior edges.
    a = rise / 3 * (1 - 1e-13)
    assert math.floor(rise / a) == 3
    assert len(tc.build_radial_grid(layers, neutron(), FLUX, a, 0.0)) == 4
    # No more than one step of rise: the layer stays one bin.
    for a in (rise, rise * (1 - 1e-13), rise * 2):
        assert tc.build_radial_grid(layers, neutron(), FLUX, a, 0.0) == [0.0, 10.0]
    # No coincidence: every step gets its edge.
    assert len(tc.build_radial_grid(layers, neutron(), FLUX, rise / 2.5, 0.0)) == 4


@pytest.mark.parametrize("quantity", [FLUX, tc.Quantity.dose("AP")], ids=repr)
def test_every_layer_boundary_is_an_edge_before_merging(quantity):
    grid = tc.build_radial_grid(layers_of(SHIELD), neutron(), quantity, 0.5, 0.0)
    assert all(b in grid for b in BOUNDARIES)
    assert grid == sorted(set(grid))
    assert len(grid) > 2 * len(BOUNDARIES)


def test_rising_importance_places_no_interior_edges():
    # The secondary-photon dose builds up through the steel and never falls below its value near the source.
    layers = layers_of([(5.0, STEEL), (20.0, BORATED_POLY)])
    quantity = tc.Quantity.secondary_photon_dose("AP")
    assert tc.build_radial_grid(layers, neutron(), quantity, 0.01, 0.0) == [0.0, 5.0, 25.0]


@pytest.mark.parametrize(
    "thicknesses, width, expected",
    [
        ([0.2, 5.0], 0.5, [0.0, 5.2]),  # a layer boundary need not survive
        ([5.0, 5.0, 0.25], 0.5, [0.0, 5.0, 10.25]),  # a narrow last bin merges into the one before
        ([0.25, 0.125], 0.5, [0.0, 0.375]),  # the outer edge is kept even when the only bin is narrow
        ([0.2, 5.0], 0.0, [0.0, 0.2, 5.2]),
        ([0.2, 5.0], -1.0, [0.0, 0.2, 5.2]),
        ([0.2, 5.0], math.nan, [0.0, 0.2, 5.2]),
        ([1.0, 1.0, 1.0], 1.0, [0.0, 1.0, 2.0, 3.0]),  # exactly the minimum width is kept
    ],
)
def test_minimum_width_merging(thicknesses, width, expected):
    layers = [tc.Layer(t) for t in thicknesses]
    assert tc.build_radial_grid(layers, neutron(), FLUX, 1.0, width) == expected


def test_minimum_width_beyond_the_shield_leaves_one_bin():
    assert tc.build_radial_grid(layers_of(SHIELD), neutron(), FLUX, 0.1, 100.0) == [0.0, 78.0]


@pytest.mark.parametrize(
    "source, quantity, text",
    [
        (tc.Source("neutron", -2.0), FLUX, "invalid energy: -2 eV (must be > 0)"),
        (neutron(), tc.Quantity.dose("front"),
         "unknown dose geometry: front (expected AP, PA, RLAT, LLAT, ROT, or ISO)"),
    ],
)
def test_importance_errors_stop_the_grid(source, quantity, text):
    with pytest.raises(ValueError) as info:
        tc.build_radial_grid(layers_of(SHIELD), source, quantity)
    assert str(info.value) == text


def test_a_tiny_log_ratio_is_refused_with_the_edge_count():
    layers = layers_of(SHIELD)
    _, rise = profile_rise(layers, neutron(), FLUX)
    with pytest.raises(ValueError) as info:
        tc.build_radial_grid(layers, neutron(), FLUX, 1e-9)
    m = re.fullmatch(r"log_ratio_per_bin=0\.000000001 would need (\d+) radial edges \(limit 100000\)", str(info.value))
    assert m, str(info.value)
    assert abs(int(m.group(1)) - (len(BOUNDARIES) + rise / 1e-9)) <= len(BOUNDARIES)

    with pytest.raises(ValueError) as info:
        tc.build_radial_grid(layers, neutron(), FLUX, 5e-324)
    assert re.fullmatch(
        r"log_ratio_per_bin=0\.0+5 would need more than 10000000000000000 radial edges \(limit 100000\)",
        str(info.value),
    )


def test_a_small_log_ratio_within_the_limit_is_built():
    layers = layers_of([(10.0, STEEL)])
    _, rise = profile_rise(layers, neutron(), FLUX)
    grid = tc.build_radial_grid(layers, neutron(), FLUX, rise / 90000, 0.0)
    assert 89000 < len(grid) <= 100000
    assert grid == sorted(set(grid))


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"log_ratio_per_bin": "x"}, "argument 'log_ratio_per_bin': "),
        ({"min_bin_width_cm": None}, "argument 'min_bin_width_cm': "),
        ({"quantity": "flux"}, "argument 'quantity': 'str' object cannot be converted to 'Quantity'"),
    ],
)
def test_grid_argument_errors(kwargs, text):
    args = {"layers": [], "source": neutron(), "quantity": FLUX, **kwargs}
    with pytest.raises(TypeError) as info:
        tc.build_radial_grid(**args)
    assert str(info.value).startswith(text)


def test_grid_defaults_are_a_log_ratio_of_one_and_half_a_centimetre():
    layers = layers_of(SHIELD)
    assert tc.build_radial_grid(layers, neutron(), FLUX) == tc.build_radial_grid(layers, neutron(), FLUX, 1.0, 0.5)
    sig = inspect.signature(tc.build_radial_grid)
    assert str(sig) == "(layers, source, quantity, log_ratio_per_bin=1.0, min_bin_width_cm=0.5)"
    assert tc.build_radial_grid.__doc__ == "Build the radial mesh only."


# --- grid_diagnostics ----------------------------------------------------------------------------------


VOID_THEN_STEEL = [(1.0, None), (2.0, STEEL)]


@pytest.mark.parametrize(
    "grid, plain, expected",
    [
        ([0, 1, 3], VOID_THEN_STEEL, (2, 1.0, 2.0, 1, 3.0)),
        ([0.0, 1.0, 3.0], VOID_THEN_STEEL, (2, 1.0, 2.0, 1, 3.0)),
        ([0.0, 10.0, 20.0], [(10.0, None)], (2, 10.0, 10.0, 1, 10.0)),  # a midpoint beyond every layer
        ([0.0, 1.0], [(1.0, None)], (1, 1.0, 1.0, 1, 1.0)),
        ([0.0, 2.0], VOID_THEN_STEEL, (1, 2.0, 2.0, 0, 3.0)),  # midpoint 1.0 lies in the second layer
        ([3.0, 1.0, 1.0, 0.0], VOID_THEN_STEEL, (3, -2.0, 0.0, 1, 3.0)),  # unsorted and repeated edges
        ([0.0, math.nan, 2.0, 3.0], VOID_THEN_STEEL, (3, 1.0, 1.0, 0, 3.0)),  # NaN widths skipped
        ([0.0, math.inf], [], (1, 0.0, math.inf, 0, -0.0)),
        ([5.0], VOID_THEN_STEEL, (0, 0.0, 0.0, 0, 3.0)),
        ([], [], (0, 0.0, 0.0, 0, -0.0)),
    ],
)
def test_grid_diagnostics(grid, plain, expected):
    d = tc.grid_diagnostics(grid, layers_of(plain))
    assert diagnostics_fields(d) == expected
    assert type(d.n_bins) is int and type(d.bins_in_voids) is int


def test_grid_diagnostics_of_nothing_has_negative_zero_thickness():
    d = tc.grid_diagnostics([0.0], [])
    assert diagnostics_fields(d) == (0, 0.0, 0.0, 0, 0.0)
    assert math.copysign(1.0, d.total_thickness_cm) == -1.0


def test_grid_diagnostics_class_is_bare_and_read_only():
    d = tc.grid_diagnostics((0.0, 1.0), [tc.Layer(1.0)])
    with pytest.raises(TypeError, match="^No constructor defined for GridDiagnostics$"):
        tc.GridDiagnostics()
    with pytest.raises(AttributeError):
        d.n_bins = 3
    assert tc.GridDiagnostics.__doc__ is None
    assert tc.GridDiagnostics.n_bins.__doc__ is None
    assert repr(d).startswith("<builtins.GridDiagnostics object at ")


@pytest.mark.parametrize(
    "args, text",
    [
        (("0 1 3", []), "argument 'r_grid': Can't extract `str` to `Vec`"),
        (([0, "a"], []), "argument 'r_grid': must be real number, not str"),
        (([0.0], [1.0]), "argument 'layers': 'float' object cannot be converted to 'Layer'"),
    ],
)
def test_grid_diagnostics_argument_errors(args, text):
    with pytest.raises(TypeError) as info:
        tc.grid_diagnostics(*args)
    assert str(info.value) == text


def test_grid_diagnostics_documentation():
    assert tc.grid_diagnostics.__text_signature__ == "(r_grid, layers)"
    assert tc.grid_diagnostics.__doc__ == (
        "Diagnostics on a grid. `r_grid` is a list of bin edges; `layers` is the\n"
        "original layer list (used to count void bins)."
    )
