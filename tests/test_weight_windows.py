"""Energy bounds, the skip-gate, the lower bounds and the weight-window plan."""
import inspect
import math

import pytest

import tessaro_core as tc

FAST = 14.1e6  # eV
STEEL = ({"Fe": 0.98, "C": 0.02}, 7.85, "mass")
BORATED_POLY = ({"C2H4": 0.95, "B": 0.05}, 0.95, "mass")
CONCRETE = ({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3, "mass")
SHIELD = [(5.0, STEEL), (3.0, None), (20.0, BORATED_POLY), (50.0, CONCRETE)]
TARGET_MSG = "target_particle must be 'neutron' or 'photon', got '{}'"


def layers_of(plain):
    return [tc.Layer(t, None if spec is None else tc.Material(spec[0], spec[1], fraction=spec[2])) for t, spec in plain]


def neutron(energy=FAST):
    return tc.Source("neutron", energy)


FLUX = tc.Quantity.flux()


@pytest.fixture(scope="module")
def shield():
    return layers_of(SHIELD)


def expected_lower_bounds(layers, source, quantity, r_grid):
    """One row: the importance at each bin midpoint, floored, normalised to 1 and floored at 1e-6."""
    row = []
    for lo, hi in zip(r_grid, r_grid[1:]):
        try:
            v = tc.importance_at(layers, source, quantity, (lo + hi) * 0.5)
            v = v if v > 1e-300 else 1e-300
        except ValueError:
            v = 1e-300
        row.append(v)
    m = max(row + [1e-300])
    return [[max(v, 1e-6 * m) / m for v in row]]


# --- auto_energy_bounds --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "particle, energy, target, expected",
    [
        ("neutron", 1.41e7, "neutron", [1e-5, 1.1 * 1.41e7]),
        ("neutron", 1.41e7, "photon", [1000.0, 1.1 * 1.41e7]),
        ("neutron", 2e6, "photon", [1000.0, 1e7]),
        ("neutron", 2e6, "neutron", [1e-5, 1e7]),
        ("photon", 1e6, "photon", [1000.0, 1e6 * 1.1]),
        ("photon", 1e6, "neutron", [1e-5, 1e7]),
        ("neutron", 0.0253, "photon", [1000.0, 1e7]),
        ("neutron", [(2e6, 1.0), (math.nan, 1.0), (1.5e7, 0.0), (1e5, 3.0)], "neutron", [1e-5, 1.5e7 * 1.1]),
        ("neutron", [], "neutron", [1e-5, 1e7]),
        ("neutron", math.nan, "neutron", [1e-5, 1e7]),
        ("photon", [(-5.0, 1.0)], "neutron", [1e-5, 1e7]),
        # A photon source too soft to reach above 1000 eV still gets an increasing pair.
        ("photon", 500.0, "photon", [1000.0, 1100.0]),
        ("photon", 1000 / 1.1, "photon", [1000.0, 1100.0]),
        ("photon", math.nan, "photon", [1000.0, 1100.0]),
        ("photon", [], "photon", [1000.0, 1100.0]),
        ("photon", 1000.0, "photon", [1000.0, 1000.0 * 1.1]),
    ],
)
def test_auto_energy_bounds(particle, energy, target, expected):
    bounds = tc.auto_energy_bounds(tc.Source(particle, energy), target)
    assert bounds == expected
    assert bounds[0] < bounds[1]


@pytest.mark.parametrize("text", ["Neutron", "PHOTON", " neutron", "neutron ", "gamma", "", "ne\u00fctron", "neutron\x00x"])
def test_target_particle_is_exact(shield, text):
    message = TARGET_MSG.format(text)
    with pytest.raises(ValueError) as info:
        tc.auto_energy_bounds(neutron(), text)
    assert str(info.value) == message
    # Checked before anything else, even for a shield that would give no plan.
    for layers in ([], shield):
        with pytest.raises(ValueError) as info:
            tc.build_weight_windows_maybe(layers, tc.Source("neutron", -1.0), FLUX, text)
        assert str(info.value) == message


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: tc.auto_energy_bounds(neutron(), 1), "argument 'target_particle': 'int' object cannot be converted to 'PyString'"),
        (lambda: tc.auto_energy_bounds(FAST, "neutron"), "argument 'source': 'float' object cannot be converted to 'Source'"),
        (lambda: tc.build_weight_windows_maybe([], neutron(), FLUX, None),
         "argument 'target_particle': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: tc.build_weight_windows_maybe([], neutron(), FLUX),
         "build_weight_windows_maybe() missing 1 required positional argument: 'target_particle'"),
    ],
)
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


# --- the skip-gate -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "tau, edges, passes",
    [
        (3.0, 4, True),
        (math.nextafter(3.0, 0.0), 4, False),
        (2.999, 100, False),
        (3.0, 3, False),
        (1e3, 3, False),
        (math.inf, 4, True),
        (math.nan, 100, False),
        (0.0, 0, False),
    ],
)
def test_skip_gate(tt, tau, edges, passes):
    assert tt.passes_skip_gate(tau, edges) is passes


@pytest.mark.parametrize(
    "plain, kwargs",
    [
        ([], {}),
        ([(10.0, None), (5.0, None)], {}),  # voids: tau_total 0
        ([(0.5, STEEL)], {}),  # too thin
        (SHIELD, {"min_bin_width_cm": 100.0}),  # thick, but one bin
        (SHIELD, {"log_ratio_per_bin": math.nan, "min_bin_width_cm": 30.0}),  # two bins
        # three layer boundaries, but one of the three bins has no width
        ([(50.0, CONCRETE), (1e-15, CONCRETE), (50.0, CONCRETE)], {"log_ratio_per_bin": math.nan, "min_bin_width_cm": 0.0}),
    ],
)
def test_no_plan(plain, kwargs):
    assert tc.build_weight_windows_maybe(layers_of(plain), neutron(), FLUX, "neutron", **kwargs) is None


def test_the_grid_is_built_and_can_fail_even_without_a_plan():
    thin = layers_of([(0.5, STEEL)])
    with pytest.raises(ValueError, match=r"^log_ratio_per_bin=0\.000000000001 would need \d+ radial edges"):
        tc.build_weight_windows_maybe(thin, neutron(), FLUX, "neutron", 1e-12)


@pytest.mark.parametrize(
    "source, quantity, text",
    [
        (tc.Source("neutron", -1.0), FLUX, "invalid energy: -1 eV (must be > 0)"),
        (neutron(), tc.Quantity.dose("XX"), "unknown dose geometry: XX (expected AP, PA, RLAT, LLAT, ROT, or ISO)"),
    ],
)
def test_importance_errors_stop_the_plan(shield, source, quantity, text):
    with pytest.raises(ValueError) as info:
        tc.build_weight_windows_maybe(shield, source, quantity, "neutron")
    assert str(info.value) == text


# --- the plan ------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "source, quantity, target",
    [
        (neutron(), FLUX, "neutron"),
        (neutron(), tc.Quantity.dose("AP"), "neutron"),
        (neutron(), tc.Quantity.dose("rot"), "photon"),
        (tc.Source("neutron", [(FAST, 1.0), (2.45e6, 4.0)]), FLUX, "neutron"),
        (tc.Source("photon", 1.25e6), tc.Quantity.dose("AP"), "photon"),
    ],
    ids=["flux", "dose", "dose-photon-target", "spectrum", "photon-source"],
)
def test_plan_contents(shield, source, quantity, target):
    plan = tc.build_weight_windows_maybe(shield, source, quantity, target, 0.5, 1.0)
    assert isinstance(plan, tc.WeightWindowPlan)

    d = sum(layer.thickness for layer in shield)
    i_in = tc.importance_at(shield, source, quantity, 1e-6 * d)
    i_out = tc.importance_at(shield, source, quantity, d)
    assert plan.tau_total == max(math.log(max(i_in, 1e-300) / max(i_out, 1e-300)), 0.0) >= 3.0

    assert plan.r_grid == tc.build_radial_grid(shield, source, quantity, 0.5, 1.0)
    assert plan.energy_bounds == tc.auto_energy_bounds(source, target)
    assert plan.lower_bounds == expected_lower_bounds(shield, source, quantity, plan.r_grid)

    rows = plan.lower_bounds
    assert len(rows) == len(plan.energy_bounds) - 1 == 1
    assert all(len(row) == len(plan.r_grid) - 1 for row in rows)
    values = [v for row in rows for v in row]
    assert all(1e-6 <= v <= 1.0 for v in values)
    assert max(values) == 1.0


def test_plan_holds_no_zero_width_shell():
    water = layers_of([(50.0, ({"H2O": 1.0}, 1.0, "mass")), (1e-15, ({"H2O": 1.0}, 1.0, "mass"))])
    source = tc.Source("photon", 1e6)
    grid = tc.build_radial_grid(water, source, FLUX, 1.0, 0.0)
    assert grid[-2:] == [50.0, 50.0]  # the mesh on its own keeps every layer boundary
    plan = tc.build_weight_windows_maybe(water, source, FLUX, "photon", 1.0, 0.0)
    assert plan.r_grid == grid[:-1]
    assert all(lo < hi for lo, hi in zip(plan.r_grid, plan.r_grid[1:]))
    assert plan.lower_bounds == expected_lower_bounds(water, source, FLUX, plan.r_grid)


def test_thermal_source_is_probed_at_the_middle_of_the_photon_bin(shield):
    thermal = neutron(0.0253)
    plan = tc.build_weight_windows_maybe(shield, thermal, FLUX, "photon")
    assert plan.energy_bounds == [1000.0, 1e7]
    probe = neutron(math.sqrt(1000.0 * 1e7))
    assert probe.energy == 1e5
    assert plan.lower_bounds == expected_lower_bounds(shield, probe, FLUX, plan.r_grid)
    assert plan.lower_bounds != expected_lower_bounds(shield, thermal, FLUX, plan.r_grid)


def test_soft_photon_source_gets_a_plan_with_increasing_bounds():
    lead = layers_of([(2.0, ({"Pb": 1.0}, 11.35, "mass")), (2.0, ({"Pb": 1.0}, 11.35, "mass"))])
    soft = tc.Source("photon", 600.0)
    plan = tc.build_weight_windows_maybe(lead, soft, FLUX, "photon", 1.0, 0.0)
    assert plan is not None
    assert plan.energy_bounds == [1000.0, 1100.0]
    # The source line lies outside the bin: the bounds come from a probe at sqrt(1000 x 1100) eV.
    probe = tc.Source("photon", math.sqrt(1000.0 * 1100.0))
    assert plan.lower_bounds == expected_lower_bounds(lead, probe, FLUX, plan.r_grid)


def test_plan_repr(shield):
    plan = tc.build_weight_windows_maybe(shield, neutron(), FLUX, "neutron", 0.5, 1.0)
    n_r = len(plan.r_grid) - 1
    assert repr(plan) == f"WeightWindowPlan(n_r_bins={n_r}, n_e_bins=1, tau_total={plan.tau_total:.3f})"
    assert n_r > 3


def test_plan_is_immutable_and_hands_out_copies(shield):
    plan = tc.build_weight_windows_maybe(shield, neutron(), FLUX, "neutron")
    grid, bounds = plan.r_grid, plan.lower_bounds
    grid.append(1e9)
    bounds[0][0] = -1.0
    bounds.append([])
    assert plan.r_grid == grid[:-1] and plan.r_grid is not plan.r_grid
    assert plan.lower_bounds[0][0] == 1.0 and len(plan.lower_bounds) == 1
    for name in ("r_grid", "energy_bounds", "lower_bounds", "tau_total"):
        with pytest.raises(AttributeError):
            setattr(plan, name, None)
    with pytest.raises(TypeError, match="^No constructor defined for WeightWindowPlan$"):
        tc.WeightWindowPlan()


def test_plan_documentation():
    assert tc.WeightWindowPlan.__doc__ == "Concrete, ready-to-attach WW plan returned by `build_weight_windows_maybe`."
    docs = {
        "r_grid": "Radial bin edges (cm), strictly increasing, starting at 0.",
        "energy_bounds": "Energy bin edges (eV), strictly increasing.",
        "lower_bounds": "Lower WW bounds, shape `(nE, nr)`. Python transposes to\n`(nr, 1, 1, nE)` for OpenMC.",
        "tau_total": "Effective \u03c4 across the shield (for diagnostics).",
    }
    for name, doc in docs.items():
        assert getattr(tc.WeightWindowPlan, name).__doc__ == doc


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (tc.auto_energy_bounds, "(source, target_particle)", "Auto energy bounds \u2014 see `tessaro/ww-plan.md \u00a73`."),
        (
            tc.build_weight_windows_maybe,
            "(layers, source, quantity, target_particle, log_ratio_per_bin=1.0, min_bin_width_cm=0.5)",
            "Top-level plan builder \u2014 returns None if the geometry is too thin to\n"
            "benefit from WW (skip-gate, \u00a75).",
        ),
    ],
)
def test_function_documentation(function, signature, doc):
    assert str(inspect.signature(function)) == signature
    assert function.__doc__ == doc
