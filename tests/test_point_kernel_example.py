import pathlib
import re

from support import run_python

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "shielding_example.py"


def test_shielding_example_prints_dose_rates():
    out = run_python(EXAMPLE).stdout
    rates = [float(x) for x in re.findall(r"([0-9.]+) µSv/h", out)]
    assert len(rates) == 3, out
    bare, uncollided, built_up = rates
    # 1 Ci of Co-60 at 1 m gives roughly 10 mSv/h; lead cuts it, build-up adds some back.
    assert 5e3 < bare < 2e4
    assert uncollided < built_up < bare
