"""The guard between analog and windowed runs: pilots, choice, production size."""
import json
import math
from xml.etree import ElementTree

import pytest

from bridge_support import LIBRARY, NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro  # noqa: E402
import tessaro.openmc as tom  # noqa: E402
import tessaro.openmc._guard as guard  # noqa: E402
from tessaro import Layer, Material, Quantity, Source  # noqa: E402

LEAD = Material({"Pb": 1.0}, 11.35)
SHIELD = [Layer(10.0, LEAD)]
PHOTON = Source("photon", 1.25e6)
REAL_READ = guard._read


class FakeStatePoint:
    """A statepoint with one surface tally, "dose-AP-photon", and its run times."""

    runtime = {"total": 2.0, "simulation": 1.5}

    def __init__(self, path):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    @property
    def tallies(self):
        tally = openmc.Tally(name="dose-AP-photon")
        tally._mean, tally._std_dev = [[[1.0]]], [[[0.1]]]
        return {1: tally}


def _windows():
    plan = tessaro.build_weight_windows_maybe(SHIELD, PHOTON, Quantity.dose("AP"), "photon")
    return tom.weight_windows(plan, "photon")


class StandIn:
    """Pilot runs without OpenMC: per arm a CPU cost per history, a spread (relative error ×
    sqrt(histories)) and a mean, so each arm's figure of merit is known. Its ``run`` is the
    guard's runner: it reads the model.xml the guard wrote; the tally comes from ``read``."""

    def __init__(self, monkeypatch, analog, windowed):
        self.arms = {"analog": analog, "windowed": windowed}
        self.runs = []
        monkeypatch.setattr(guard, "_read", self.read)

    def run(self, folder):
        settings = ElementTree.parse(folder / "model.xml").getroot().find("settings")
        histories = int(settings.findtext("particles")) * int(settings.findtext("batches"))
        arm = "windowed" if settings.findtext("weight_windows_on") == "true" else "analog"
        self.runs.append((folder.name, arm, histories, int(settings.findtext("seed"))))
        self.last = (arm, histories)
        cost = self.arms[arm][0]
        return folder, cost * histories + 0.5

    def read(self, statepoint, key):
        assert key == "dose-AP-photon"
        arm, histories = self.last
        cost, spread, mean = self.arms[arm]
        return mean, mean * spread / math.sqrt(histories), cost * histories / (
            cost * histories + 0.5)

    @staticmethod
    def fom(arm):
        cost, spread, _ = arm
        return 1.0 / (spread * spread * cost)


@pytest.mark.parametrize("analog, windowed, choice", [
    ((1e-4, 3.0, 1.0), (1e-3, 0.2, 1.0), "windowed"),  # windows gain 22×
    ((1e-4, 3.0, 1.0), (1e-2, 1.0, 1.0), "analog"),  # windows cost 11× the CPU
    ((1e-4, 3.0, 0.0), (1e-2, 1.0, 1.0), "windowed"),  # the analog pilot scored nothing
], ids=["windows-gain", "windows-lose", "analog-scores-nothing"])
def test_guard_picks_the_arm_of_the_better_figure_of_merit(monkeypatch, tmp_path, analog,
                                                           windowed, choice):
    runs = StandIn(monkeypatch, analog, windowed)
    result = tom.choose_windows(SHIELD, PHOTON, _windows(), particles=1000, batches=10,
                                seed=5, directory=tmp_path, cross_sections=LIBRARY,
                                runner=runs.run)
    assert result.choice == choice
    # both pilots on the same seed; the analog one topped up (seed + 1) to the windowed CPU time
    assert runs.runs == [("pilot-analog", "analog", 200, 5),
                         ("pilot-windowed", "windowed", 200, 5),
                         ("pilot-analog-more", "analog", 200 * (windowed[0] / analog[0] - 1), 6)]
    assert result.analog.histories == 200 * windowed[0] / analog[0]
    assert result.analog.transport_cpu_seconds == pytest.approx(
        result.windowed.transport_cpu_seconds)
    assert result.windowed.fom == pytest.approx(StandIn.fom(windowed))
    assert result.analog.fom == (pytest.approx(StandIn.fom(analog)) if analog[2] else 0.0)
    assert result.cpu_seconds == pytest.approx(1.5 + 2 * 200 * windowed[0])
    # the analog production run takes the CPU time the windowed one would have taken
    assert (result.particles, result.batches) == (
        (1000, 10) if choice == "windowed" else (1000 * windowed[0] / analog[0], 10))
    saved = json.loads((tmp_path / "guard.json").read_text())
    assert (saved["choice"], saved["windowed"]["fom"]) == (choice, result.windowed.fom)


def test_guard_without_windows_is_analog_without_pilots(monkeypatch, tmp_path):
    runs = StandIn(monkeypatch, (1e-4, 3.0, 1.0), (1e-3, 0.2, 1.0))
    result = tom.choose_windows(SHIELD, PHOTON, [], particles=1000, directory=tmp_path,
                                cross_sections=LIBRARY, runner=runs.run)
    assert (result.choice, result.particles, result.cpu_seconds, runs.runs) == (
        "analog", 1000, 0.0, [])


@pytest.mark.parametrize("arguments, error, message", [
    (dict(pilot_fraction=0.0), ValueError, r"pilot_fraction must be in \(0, 1\], got 0.0"),
    (dict(pilot_fraction=1.5), ValueError, r"pilot_fraction must be in \(0, 1\], got 1.5"),
    (dict(particles=0), ValueError, "particles must be a whole number of at least 1, got 0"),
    (dict(batches=True), ValueError, "batches must be a whole number of at least 1, got True"),
    (dict(pilot_batches=2.5), ValueError,
     "pilot_batches must be a whole number of at least 1, got 2.5"),
    (dict(geometries=[]), ValueError, "geometries must name at least one dose geometry"),
    (dict(source="photon"), TypeError, "source must be a tessaro Source, got str"),
    (dict(tally="dose-XX-photon"), ValueError, "the runs have no tally 'dose-XX-photon'"),
], ids=["fraction-0", "fraction-above-1", "particles", "batches", "pilot-batches",
        "no-geometry", "source", "tally"])
def test_refused_inputs(monkeypatch, tmp_path, arguments, error, message):
    runs = StandIn(monkeypatch, (1e-4, 3.0, 1.0), (1e-3, 0.2, 1.0))
    monkeypatch.setattr(guard, "_read", REAL_READ)  # on runs whose only tally is this one:
    monkeypatch.setattr(guard.openmc, "StatePoint", FakeStatePoint)
    call = dict(layers=SHIELD, source=PHOTON, windows=_windows(), directory=tmp_path,
                cross_sections=LIBRARY, runner=runs.run)
    call.update(arguments)
    with pytest.raises(error, match=message):
        tom.choose_windows(**call)
    assert not (tmp_path / "guard.json").exists()


def test_guarded_model_runs_real_pilots_and_keeps_the_windows_on_a_deep_shield(library,
                                                                               tmp_path):
    model, choice = tom.guarded_model(SHIELD, PHOTON, particles=500, batches=10, seed=3,
                                      directory=tmp_path, cross_sections=library,
                                      pilot_fraction=0.05)
    assert choice.choice == "windowed", choice
    assert choice.windowed.fom > choice.analog.fom > 0.0
    assert choice.analog.histories >= choice.windowed.histories == 240
    assert model.settings.weight_windows_on and model.settings.seed == 5
    assert model.settings.particles == 500
    assert json.loads((tmp_path / "guard.json").read_text())["choice"] == "windowed"


@pytest.fixture
def fake_openmc(monkeypatch, tmp_path):
    """An 'openmc' executable that runs the given shell lines instead, and the processes started."""
    started = []
    real_popen = guard.subprocess.Popen

    def popen(*args, **kwargs):
        started.append(real_popen(*args, **kwargs))
        return started[-1]

    def install(lines):
        script = tmp_path / "fake-openmc"
        script.write_text("#!/bin/sh\n" + lines + "\n")
        script.chmod(0o755)
        monkeypatch.setattr(guard, "openmc_executable", lambda: str(script))
        monkeypatch.setattr(guard.subprocess, "Popen", popen)
        return started
    return install


def test_a_failed_pilot_raises_with_the_end_of_its_log(fake_openmc, tmp_path):
    fake_openmc("echo 'ERROR: no cross sections for Pb208'; exit 3")
    with pytest.raises(RuntimeError, match=r"status 3 in .*pilot-analog:\nERROR: no cross"):
        tom.choose_windows(SHIELD, PHOTON, _windows(), directory=tmp_path, cross_sections=LIBRARY)
    assert not (tmp_path / "guard.json").exists()


def test_an_interrupted_pilot_stops_its_openmc(fake_openmc, monkeypatch, tmp_path):
    started = fake_openmc("exec sleep 60")

    def interrupted(pid, options):
        raise KeyboardInterrupt

    monkeypatch.setattr(guard.os, "wait4", interrupted)
    with pytest.raises(KeyboardInterrupt):
        tom.choose_windows(SHIELD, PHOTON, _windows(), directory=tmp_path, cross_sections=LIBRARY)
    assert len(started) == 1 and started[0].returncode is not None


def test_openmc_objects_are_held_while_pilots_are_made_and_read_not_while_they_run(
        monkeypatch, tmp_path):
    events = []

    class Lock:
        def __enter__(self):
            events.append("take")

        def __exit__(self, *exc):
            events.append("give")

    runs = StandIn(monkeypatch, (1e-4, 3.0, 1.0), (1e-3, 0.2, 1.0))

    def run(folder):
        events.append("run")
        return runs.run(folder)

    tom.choose_windows(SHIELD, PHOTON, _windows(), directory=tmp_path, cross_sections=LIBRARY,
                       runner=run, openmc_objects=Lock())
    assert events == ["take", "give", "run", "take", "give"] * 3
