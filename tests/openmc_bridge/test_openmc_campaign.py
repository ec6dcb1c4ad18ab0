"""Campaigns of OpenMC runs over design points, serially, on a thread pool and on a Dask cluster."""
import collections
import json
import os
import pathlib
import select
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)
pytest.importorskip("distributed")

import numpy as np  # noqa: E402

import tessaro.openmc as tom  # noqa: E402
from campaign_support import (LEAD, SOURCE, THICKNESSES, TINY, lead,  # noqa: E402
                              quick_then_slow, read_lead, two_workers)
from tessaro import Layer, Material, Quantity, Source  # noqa: E402
from support import child_env  # noqa: E402

DRIVER = pathlib.Path(__file__).with_name("campaign_support.py")


@pytest.fixture(scope="module")
def client():
    with two_workers() as client:
        yield client


def thicknesses_in(path):
    return collections.Counter(point["t"] for point, _ in tom.load_points(path))


def test_on_a_cluster_every_point_lands_once_and_a_failing_build_is_recorded(client, tmp_path):
    def lead_but_not_3cm(point):  # sent by value, with the class it names
        if point["t"] == 3.0:
            raise ValueError("no 3 cm lead in stock")
        return [Layer(point["t"], LEAD)], SOURCE

    path = tmp_path / "lead.json"
    states = []
    summary = tom.campaign({"t": [1.0, 2.0, 3.0, 4.0]}, lead_but_not_3cm, path, client,
                           progress=states.append, **TINY)
    assert (summary.run, summary.skipped, summary.failed) == (3, 0, 1)
    assert summary.cpu_seconds > 0.0
    assert thicknesses_in(path) == {1.0: 1, 2.0: 1, 4.0: 1}
    (failure,) = summary.failures
    assert failure.point == {"t": 3.0} and failure.error == "ValueError: no 3 cm lead in stock"
    assert "lead_but_not_3cm" in failure.traceback
    logged = json.loads((tmp_path / "lead.campaign.json").read_text())["failures"]
    assert [(f["point"], f["error"]) for f in logged] == [({"t": 3.0}, failure.error)]
    assert [(s.done + s.failed, s.left) for s in states] == [(1, 3), (2, 2), (3, 1), (4, 0)]
    assert (states[-1].done, states[-1].failed) == (3, 1) and states[-1].seconds_per_run > 0.0

    # Points in the file are skipped (2 is 2.0); a failed one is retried unless told not to.
    again = tom.campaign([{"t": 2}, {"t": 3.0}], lead_but_not_3cm, path, client,
                         retry_failed=False, **TINY)
    assert (again.run, again.skipped, again.failed) == (0, 2, 0)
    retried = tom.campaign({"t": [1.0, 2.0, 3.0, 4.0]}, lead, path, client, **TINY)
    assert (retried.run, retried.skipped, retried.failed) == (1, 3, 0)
    assert thicknesses_in(path) == {1.0: 1, 2.0: 1, 3.0: 1, 4.0: 1}
    assert json.loads((tmp_path / "lead.campaign.json").read_text()) == {"failures": []}
    fit = tom.fit(path)
    assert fit.axis_ranges == {"t": (1.0, 4.0)}
    assert 1.0 < fit.interpolate(quantity="dose-AP-photon", t=2.5).value < 4.0


def test_a_ready_model_with_its_reader_on_a_thread_pool(tmp_path):
    def build(point, folder):  # a folder argument gets the run's own folder
        (folder / "built here").touch()
        layers, source = lead(point)
        return tom.model(layers, source, directory=folder, **TINY)

    def read(statepoint, point):
        return tom.buildup_result(statepoint, *lead(point))

    path = tmp_path / "grid.json"
    axes = {"t": np.array([1.0, 2.0]), "material": ["Pb"]}  # NumPy axes are plain numbers
    with ThreadPoolExecutor(2) as pool:
        summary = tom.campaign(axes, build, path, pool, read=read, threads=1)
    assert (summary.run, summary.failed) == (2, 0), summary.failures
    assert sorted(p["t"] for p, _ in tom.load_points(path)) == [1.0, 2.0]
    assert all(type(p["t"]) is float for p, _ in tom.load_points(path))
    folders = sorted(f.parent for f in (tmp_path / "grid.runs").glob("*/built here"))
    assert len(folders) == 2 and all((f / "openmc.log").exists() for f in folders)
    for point, result in tom.load_points(path):
        assert result.buildup["dose-AP-photon"] > 1.0

    without_reader = tom.campaign({"t": [3.0]}, build, path, **TINY)
    assert "pass read=" in without_reader.failures[0].error


@pytest.mark.parametrize("points, build, error", [
    ({"t": 2.0}, lead, "grid axis 't' must be a sequence"),
    ([{"t": True}], lead, "point value 't' must be a number or str"),
    ([["t", 2.0]], lead, "design point 0: expected a dict"),
    ([{"t": 2.0}], "lead", "expected a callable"),
])
def test_bad_points_and_builds_are_refused_before_any_run(tmp_path, points, build, error):
    with pytest.raises(TypeError, match=error):
        tom.campaign(points, build, tmp_path / "p.json")
    assert not (tmp_path / "p.json").exists()
    assert not (tmp_path / "p.runs").exists()


def openmc_processes_under(folder):
    """Pids of the OpenMC processes running in a folder below ``folder``."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if (entry.name.isdigit() and "openmc" in (entry / "comm").read_text()
                    and str(folder) in os.readlink(entry / "cwd")):
                found.append(int(entry.name))
        except OSError:
            pass
    return found


@pytest.mark.skipif(sys.platform != "linux", reason="looks for OpenMC processes in /proc")
def test_ctrl_c_on_a_thread_pool_stops_the_runs_under_way_and_keeps_what_ended(tmp_path):
    path = tmp_path / "lead.json"

    def interrupt(state):
        if state.done + state.failed == 1:  # once: the results that arrive after it are kept
            raise KeyboardInterrupt

    started = time.monotonic()
    with ThreadPoolExecutor(2) as pool, pytest.raises(KeyboardInterrupt):
        tom.campaign({"t": THICKNESSES}, quick_then_slow, path, pool, read=read_lead,
                     progress=interrupt)
    assert time.monotonic() - started < 30.0  # the slow runs were stopped, not waited for
    assert openmc_processes_under(tmp_path) == []
    assert set(thicknesses_in(path)) in ({1.0}, {2.0}, {1.0, 2.0})


@pytest.mark.skipif(sys.platform != "linux", reason="looks for OpenMC processes in /proc")
def test_a_killed_campaign_resumes_with_no_point_lost_or_duplicated(client, tmp_path):
    path = tmp_path / "lead.json"
    log = tmp_path / "driver.log"  # a file, not a pipe: the cluster's logging can never fill it and stall
    with open(log, "w") as stderr:
        driver = subprocess.Popen([sys.executable, str(DRIVER), str(path)], env=child_env(),
                                  stdout=subprocess.PIPE, stderr=stderr, text=True, start_new_session=True)
    try:
        ready, _, _ = select.select([driver.stdout], [], [], 120.0)
        assert ready, f"no cluster after 120 s: {log.read_text()}"
        assert driver.stdout.readline().strip() == "cluster up", log.read_text()
        deadline = time.monotonic() + 120.0
        seen = 0
        while seen < 2 and driver.poll() is None and time.monotonic() < deadline:
            if path.exists():
                seen = len(tom.load_points(path))  # whole at every look
            time.sleep(0.02)
        assert seen == 2, "the campaign ended before it could be interrupted"
        driver.send_signal(signal.SIGINT)
        time.sleep(1.0)
        driver.kill()
        driver.wait()
        deadline = time.monotonic() + 10.0
        while openmc_processes_under(tmp_path) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert openmc_processes_under(tmp_path) == []
    finally:
        try:
            os.killpg(driver.pid, signal.SIGKILL)  # what is left of the driver's cluster
        except ProcessLookupError:
            pass

    before = thicknesses_in(path)
    assert set(before.values()) == {1} and len(before) < len(THICKNESSES)
    summary = tom.campaign({"t": THICKNESSES}, lead, path, client, **TINY)
    assert (summary.run, summary.skipped) == (len(THICKNESSES) - len(before), len(before))
    assert thicknesses_in(path) == {t: 1 for t in THICKNESSES}


def test_a_build_raising_systemexit_or_keyboardinterrupt_on_a_worker_fails_its_run(client,
                                                                                  tmp_path):
    def build(point):  # on a worker thread: no exception ends the worker (no KilledWorker)
        raise SystemExit(3) if point["t"] == 1.0 else KeyboardInterrupt

    path = tmp_path / "lead.json"
    summary = tom.campaign({"t": [1.0, 2.0]}, build, path, client, **TINY)
    assert (summary.run, summary.failed) == (0, 2)
    assert sorted(f.error for f in summary.failures) == ["KeyboardInterrupt", "SystemExit: 3"]
    assert (tom.campaign({"t": [1.0]}, lead, path, client, **TINY).run) == 1


def windows_in(model_xml):
    """The particles of the weight windows a run's model.xml holds."""
    import xml.etree.ElementTree as ElementTree

    root = ElementTree.parse(model_xml).getroot()
    return sorted(w.findtext("particle_type") for w in root.iter("weight_windows"))


def test_a_coupled_campaign_plans_windows_for_both_particles(tmp_path):
    water = Material({"H1": 2, "O16": 1}, 1.0, fraction="atom")
    source = Source("neutron", 2e6)

    def shield(point):
        return [Layer(point["t"], water)], source

    path = tmp_path / "coupled.json"
    dose = Quantity.dose("AP")
    both = {"neutron": dose, "photon": dose}
    summary = tom.campaign([{"t": 30.0}], shield, path, windows=both, geometries=["AP"],
                           particles=100, batches=2, cross_sections=TINY["cross_sections"],
                           seed=1, threads=1)
    assert (summary.run, summary.failed) == (1, 0), summary.failures
    (folder,) = (tmp_path / "coupled.runs").iterdir()
    assert windows_in(folder / "model.xml") == ["neutron", "photon"]
    ((point, result),) = tom.load_points(path)
    assert result.buildup["dose-AP-coupled-photon"] > 0.0

    # The pairs form, with the photon windows left out.
    tom.campaign([{"t": 30.0, "windows": "neutron"}], shield, path,
                 windows=[("neutron", dose), ("photon", None)], geometries=["AP"], particles=100,
                 batches=2, cross_sections=TINY["cross_sections"], seed=1, threads=1)
    (folder,) = [f for f in (tmp_path / "coupled.runs").iterdir() if "neutron" in f.name]
    assert windows_in(folder / "model.xml") == ["neutron"]
