import pathlib
import textwrap

import pytest

from support import run_python

ROOT = pathlib.Path(__file__).resolve().parents[1]


def run_module(*args, cwd=ROOT):
    done = run_python("-m", *args, cwd=cwd, check=False)
    return done.returncode, done.stdout + done.stderr


def test_stub_matches_the_module(tmp_path):
    code, out = run_module("mypy.stubtest", "tessaro_core", cwd=tmp_path)  # its cache goes there
    assert code == 0, out


def test_package_and_examples_pass_strict_checking(tmp_path):
    code, out = run_module("mypy", "--config-file", str(ROOT / "pyproject.toml"), "--cache-dir", str(tmp_path))
    assert code == 0, out


def test_stub_refuses_what_the_module_refuses(tmp_path):
    # Each marked line must be an error of that code: were the stub to accept it, strict checking
    # reports the ignore as unused.
    sample = tmp_path / "usage.py"
    sample.write_text(textwrap.dedent("""\
        import pathlib
        from typing import List

        import tessaro
        import tessaro_core as tc
        from tessaro import Layer, buildup_result, calculate_flux

        iron = tc.Material({"Fe": 1.0}, 7.874)
        layers: List[tc.Layer] = [tc.Layer(1.0, iron), tc.Layer(2.0)]
        spectrum = tc.Source("photon", [(1e6, 0.5), (2e6, 0.5)])
        fit_value = tc.InterpolationResult(1.2, 0.1)
        r = tc.calculate_dose(layers, spectrum, "AP", buildup=fit_value)
        dose: float = r.dose  # type: ignore[assignment]
        tc.calculate_dose(layers, spectrum, "ap")  # type: ignore[arg-type]
        tc.Source("gamma", 1e6)  # type: ignore[arg-type]
        tc.Material({"Fe": 1.0}, 7.874, fraction="volume")  # type: ignore[arg-type]
        tc.calculate_photon_dose_rate(layers, 1e6, "AP", buildup=tc.BuildupResult())  # type: ignore[arg-type]
        tc.calculate_flux(layers, spectrum, buildup=2.0)  # type: ignore[arg-type]
        tc.Layer(1.0).thickness = 2.0  # type: ignore[misc]
        plan = tc.build_weight_windows_maybe(layers, spectrum, tc.Quantity.dose("ap"), "photon")
        plan.tau_total  # type: ignore[union-attr]
        energy: float = spectrum.energy  # type: ignore[assignment]
        tessaro.dose_coefficient("ISO", "neutron", 1e6) + tessaro.attenuation_coefficient(iron, 1e6, "photon")
        calculate_flux([Layer(1.0)], spectrum, buildup_result(mc={"flux-photon": 2.0}, pk={"flux-photon": 1.0}))
        fit = tc.BuildupFit([{"t": 1.0}, {"t": 2.0}], [tc.BuildupResult.from_dict(tc.BuildupResult().to_dict())])
        fit.interpolate(t=1.5).value + fit.axis_ranges["t"][0]
        tc.BuildupResult.save(tc.BuildupResult.load(b"in.json"), pathlib.Path("out.json"))
        """))
    code, out = run_module("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(sample), cwd=tmp_path)
    assert code == 0, out


def test_campaign_types_refuse_what_a_campaign_refuses(tmp_path):
    pytest.importorskip("openmc", reason="tessaro.openmc needs OpenMC (Python 3.12 or newer)")
    sample = tmp_path / "campaign_usage.py"
    sample.write_text(textwrap.dedent("""\
        from pathlib import Path
        from typing import Any, Dict, List, Tuple

        import tessaro
        import tessaro.openmc as tom

        def sphere(point: Dict[str, Any]) -> Tuple[List[tessaro.Layer], tessaro.Source]:
            return [tessaro.Layer(point["t"])], tessaro.Source("photon", 1e6)

        def show(state: tom.CampaignProgress) -> None:
            print(state.done, state.failed, state.left, state.seconds_per_run or 0.0)

        summary = tom.campaign({"t": [1.0, 2.0]}, sphere, Path("p.json"), progress=show,
                               windows=tessaro.Quantity.flux(), geometries=["AP", "ISO"])
        seconds: float = summary.cpu_seconds + summary.run + summary.skipped + summary.failed
        errors: List[str] = [f.error for f in summary.failures]
        tom.campaign([{"t": 1.0}], sphere, "p.json", threads="2")  # type: ignore[arg-type]
        tom.campaign([{"t": 1.0}], sphere, "p.json", windows="AP")  # type: ignore[arg-type]
        tom.campaign([{"t": 1.0}], sphere, "p.json", geometries=["ap"])  # type: ignore[list-item]
        tom.campaign([{"t": 1.0}], sphere, "p.json", progress=len)  # type: ignore[arg-type]
        summary.run = 0  # type: ignore[misc]
        """))
    code, out = run_module("mypy", "--config-file", str(ROOT / "pyproject.toml"), "--cache-dir",
                           str(tmp_path / "cache"), str(sample), cwd=tmp_path)
    assert code == 0, out
