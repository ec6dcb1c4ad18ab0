import pathlib
import re

import pytest

import tessaro_core as tc
from support import run_python

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
# The examples that draw a picture when given --plot FILE and need no OpenMC (those that do draw theirs in
# the documentation build where OpenMC is installed).
PLOTTING_EXAMPLES = ["attenuation_coefficients.py", "dose_vs_thickness.py", "shielding_example.py", "weight_window_plan.py"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def test_importing_the_package_leaves_matplotlib_alone():
    code = "import sys, tessaro; print(sorted(m for m in sys.modules if m.split('.')[0] == 'matplotlib'))"
    out = run_python("-c", code).stdout
    assert out.strip() == "[]"


@pytest.mark.parametrize("script", PLOTTING_EXAMPLES)
def test_without_matplotlib_the_plots_say_how_to_get_it_and_the_examples_skip_them(script, tmp_path):
    blocked = (
        "import runpy, sys\n"
        "sys.modules['matplotlib'] = None\n"
        "try:\n"
        "    import tessaro.plot\n"
        "except ImportError as error:\n"
        "    print(error)\n"
        f"sys.argv = ['{script}', '--plot', 'picture.png']\n"
        f"runpy.run_path({str(EXAMPLES / script)!r}, run_name='__main__')\n"
    )
    out = run_python("-c", blocked, cwd=tmp_path).stdout
    assert out.startswith('tessaro.plot needs matplotlib; install it with: pip install "tessaro_core[plot]"\n')
    assert out.rstrip().endswith("matplotlib is not installed; skipping the plot.")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("script", PLOTTING_EXAMPLES)
def test_plotting_examples_write_a_png(script, tmp_path):
    pytest.importorskip("matplotlib")
    picture = tmp_path / "picture.png"
    out = run_python(EXAMPLES / script, "--plot", picture, cwd=tmp_path).stdout
    assert f"Plot saved to {picture}" in out
    data = picture.read_bytes()
    assert data.startswith(PNG_SIGNATURE) and len(data) > 10_000
    assert [p.name for p in tmp_path.iterdir()] == ["picture.png"]


@pytest.mark.parametrize("script", PLOTTING_EXAMPLES)
def test_plotting_examples_draw_nothing_without_the_option(script, tmp_path):
    out = run_python(EXAMPLES / script, cwd=tmp_path).stdout
    assert "Plot saved" not in out and list(tmp_path.iterdir()) == []


def test_dose_versus_thickness_example_prints_falling_doses_that_build_up_raises():
    out = run_python(EXAMPLES / "dose_vs_thickness.py").stdout
    unshielded = float(re.search(r"no shield: ([0-9.]+) µSv/h", out).group(1))
    # 1 Ci of Co-60 at 2 m: about a quarter of the ~11 mSv/h at 1 m.
    assert 2000 < unshielded < 3500
    for name in ("lead", "concrete", "water"):
        block = next(s for s in re.split(r"\n\n", out) if s.startswith(name))
        rows = [[float(v) for v in line.split()] for line in block.splitlines()[2:]]
        assert len(rows) == 6, block
        thickness, tau, uncollided, built_up, factor = zip(*rows)
        assert list(uncollided) == sorted(uncollided, reverse=True) and uncollided[0] < unshielded
        assert all(b > u for b, u in zip(built_up, uncollided))
        # B is averaged over the two lines with their weights, the dose ratio with their doses: close, not
        # equal, the less so where each line takes the library's factor at its own energy (deep water: 4 %)
        assert all(b == pytest.approx(u * f, rel=0.06) for b, u, f in zip(built_up, uncollided, factor))


# ---- the drawing functions ----

@pytest.fixture(scope="module")
def plot():
    pytest.importorskip("matplotlib")
    from tessaro import plot

    return plot


@pytest.fixture(scope="module")
def shield():
    concrete = tc.Material({"H2O": 0.1, "SiO2": 0.9}, 2.3)
    return [tc.Layer(10.0, tc.Material({"Fe": 1.0}, 7.874)), tc.Layer(5.0), tc.Layer(100.0, concrete)]


@pytest.fixture(scope="module")
def plan(shield):
    result = tc.build_weight_windows_maybe(shield, tc.Source("neutron", 14.1e6), tc.Quantity.dose("AP"), "neutron")
    assert result is not None
    return result


def test_curves_draw_the_given_points_on_the_axes_they_return(plot):
    thickness = [1.0, 2.0, 4.0]
    ax = plot.dose_versus_thickness(thickness, [1e-3, 1e-4, 0.0], label="lead", unit="µSv/h")
    assert ax.get_yscale() == "log" and ax.get_ylabel() == "dose (µSv/h)"
    assert list(ax.lines[0].get_xdata()) == thickness and list(ax.lines[0].get_ydata()) == [1e-3, 1e-4, 0.0]
    same = plot.dose_versus_thickness((t for t in thickness), [2e-3, 2e-4, 2e-5], ax=ax, linestyle="--")
    assert same is ax and len(ax.lines) == 2 and ax.lines[1].get_linestyle() == "--"
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["lead"]

    ax = plot.buildup_versus_thickness(thickness, [1.5, 2.0, 3.0])
    assert ax.get_yscale() == "linear" and ax.get_legend() is None
    assert list(ax.lines[0].get_ydata()) == [1.5, 2.0, 3.0]
    assert list(ax.lines[1].get_ydata()) == [1.0, 1.0]  # the B = 1 reference


def test_curves_accept_numpy_arrays(plot):
    np = pytest.importorskip("numpy")
    ax = plot.dose_versus_thickness(np.linspace(1, 3, 3), np.array([3.0, 2.0, 1.0]))
    assert list(ax.lines[0].get_ydata()) == [3.0, 2.0, 1.0]


def test_cross_section_draws_one_ring_per_layer_with_its_name(plot, shield):
    ax = plot.shield_cross_section(shield, ["steel", "gap", "concrete"])
    rings = ax.patches
    assert [(r.r, r.width) for r in rings] == [(10.0, 10.0), (15.0, 5.0), (115.0, 100.0)]
    assert [bool(r.get_hatch()) for r in rings] == [False, True, False]
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert legend == ["steel (10 cm)", "gap (5 cm)", "concrete (100 cm)", "point source"]
    assert ax.get_xlim()[1] == pytest.approx(115.0 * 1.02)

    default = [t.get_text() for t in plot.shield_cross_section(shield).get_legend().get_texts()]
    assert default[:3] == ["layer 1 (10 cm)", "void (5 cm)", "layer 3 (100 cm)"]


def test_weight_window_bounds_draw_the_plan_with_the_layer_boundaries(plot, shield, plan):
    ax = plot.weight_window_bounds(plan, shield, ["steel", "gap", "concrete"])
    (steps,) = ax.patches
    values, edges, _ = steps.get_data()
    assert list(values) == plan.lower_bounds[0] and list(edges) == plan.r_grid
    assert [line.get_xdata()[0] for line in ax.lines] == [10.0, 15.0, 115.0]
    assert [t.get_text() for t in ax.texts] == ["steel", "gap", "concrete"]
    assert ax.get_yscale() == "log"

    alone = plot.weight_window_bounds(plan, energy_bin=0)
    assert len(alone.patches) == 1 and len(alone.lines) == 0 and len(alone.texts) == 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p, s, w: p.dose_versus_thickness([1, 2], [1.0]), ValueError,
         "thickness_cm and dose must have the same length, got 2 and 1"),
        (lambda p, s, w: p.buildup_versus_thickness([], []), ValueError,
         "thickness_cm and buildup_factor are empty: nothing to draw"),
        (lambda p, s, w: p.dose_versus_thickness([1, 2], [0.0, -1.0]), ValueError,
         "dose must hold at least one positive value to be drawn on a logarithmic axis"),
        (lambda p, s, w: p.dose_versus_thickness([1, float("nan")], [1.0, 2.0]), ValueError,
         "thickness_cm must hold finite numbers"),
        (lambda p, s, w: p.dose_versus_thickness([1, "x"], [1.0, 2.0]), ValueError, "could not convert"),
        (lambda p, s, w: p.shield_cross_section([]), ValueError, "a shield needs at least one layer to be drawn"),
        (lambda p, s, w: p.shield_cross_section([s[0], 5.0]), TypeError, "layers[1] must be a Layer, got float"),
        (lambda p, s, w: p.shield_cross_section(s, ["a", "b"]), ValueError,
         "names must hold one name per layer: 3 layers, 2 names"),
        (lambda p, s, w: p.shield_cross_section(s[:1], "a"), TypeError,
         "names must be a sequence of str, one per layer, not a single str"),
        (lambda p, s, w: p.weight_window_bounds(s), TypeError, "plan must be a WeightWindowPlan, got list"),
        (lambda p, s, w: p.weight_window_bounds(w, energy_bin=1), ValueError,
         "energy_bin must be one of the plan's 1 energy bins (0 to 0), got 1"),
        (lambda p, s, w: p.weight_window_bounds(w, energy_bin=True), ValueError,
         "energy_bin must be one of the plan's 1 energy bins (0 to 0), got True"),
        (lambda p, s, w: p.weight_window_bounds(w, names=["a"]), ValueError, "names need the layers they name"),
        (lambda p, s, w: p.weight_window_bounds(w, s, ["a"]), ValueError,
         "names must hold one name per layer: 3 layers, 1 names"),
    ],
)
def test_bad_input_is_refused_with_a_clear_message(plot, shield, plan, call, error, message):
    with pytest.raises(error) as caught:
        call(plot, shield, plan)
    assert message in str(caught.value)
