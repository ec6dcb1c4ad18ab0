import importlib.util
import pathlib
import re

from support import run_python

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "weight_window_plan.py"


def test_weight_window_example_prints_the_plan_and_plots_when_it_can(tmp_path):
    plot = tmp_path / "plan.png"
    out = run_python(EXAMPLE, "--plot", plot, cwd=tmp_path).stdout
    m = re.search(r"WeightWindowPlan\(n_r_bins=(\d+), n_e_bins=1, tau_total=(\d+\.\d{3})\)", out)
    assert m, out
    rows = re.findall(r"^\s+\d+\s+[0-9.]+\s+[0-9.]+\s+([0-9.e+-]+)$", out, flags=re.MULTILINE)
    assert len(rows) == int(m.group(1)) > 3
    bounds = [float(x) for x in rows]
    assert bounds[0] == 1.0 and bounds == sorted(bounds, reverse=True) and bounds[-1] >= 1e-6
    if importlib.util.find_spec("matplotlib"):
        assert plot.stat().st_size > 0
    else:
        assert "matplotlib is not installed; skipping the plot." in out
        assert not plot.exists()
