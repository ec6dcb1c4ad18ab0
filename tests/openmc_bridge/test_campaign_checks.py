"""What a campaign checks before and after its runs: options, points, results, its files, and builds
that raise what is no ordinary error; runs that reach their time limit. The runs use the stand-in
``openmc`` of standin_support."""
import fcntl
import json
import math
import multiprocessing
import os
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import pytest

from bridge_support import LIBRARY, NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro  # noqa: E402
import tessaro.openmc as tom  # noqa: E402
from standin_support import (install_standin, read_standin, standin_model,  # noqa: E402
                             standin_result)


@pytest.fixture
def standin(tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", install_standin(tmp_path))


def points_in(path):
    return [point for point, _ in tom.load_points(path)] if path.exists() else []


def failures_in(path):
    failures = path.with_name(f"{path.stem}.campaign.json")
    return json.loads(failures.read_text())["failures"] if failures.exists() else []


def lead(point):
    return [tessaro.Layer(point["t"], tessaro.Material({"Pb": 1.0}, 11.35))], tessaro.Source(
        "photon", 1.25e6)


def never_called(point):
    raise AssertionError("no run was to start")


@pytest.mark.parametrize("options, error", [
    ({"particles": 0}, "particles must be a whole number from 1 to"),
    ({"particles": 1.5}, "particles must be a whole number"),
    ({"batches": 1}, "OpenMC gives no statistical error for one batch"),
    ({"seed": 2**70}, r"seed must be a whole number from 1 to 9223372036854775807, got 1180"),
    ({"seed": 0}, "seed must be a whole number from 1"),
    ({"threads": True}, "threads must be a whole number"),
    ({"threads": 10**6}, r"threads=1000000 is more than the \d+ cores OpenMC can use on"),
    ({"geometries": ["ap"]}, r"unknown dose geometry: 'ap' \(expected one of AP,"),
    ({"geometries": "AP"}, "geometries must be a list of geometry names"),
    ({"time_limit": 0}, "time_limit must be a number of seconds, finite and > 0"),
    ({"time_limit": math.inf}, "time_limit must be a number of seconds"),
    ({"windows": "dose"}, "windows must be a Quantity, a bool, or per particle"),
    ({"windows": {"neutrons": tessaro.Quantity.dose("AP")}}, "particle must be 'neutron' or"),
    ({"windows": [("photon", tessaro.Quantity.dose("AP")), ("photon", None)]},
     "windows: two quantities for the photons"),
    ({"windows": {"photon": 2.0}}, "the photon windows need a Quantity or None, got float"),
    ({"cross_sections": "missing/cross_sections.xml"}, "cross-section library not found"),
    ({"cross_sections": None}, "no cross-section library: pass cross_sections= or set "
                               "OPENMC_CROSS_SECTIONS"),
])
def test_options_wrong_for_every_run_are_refused_before_any_run(tmp_path, monkeypatch, options,
                                                                 error):
    monkeypatch.delenv("OPENMC_CROSS_SECTIONS", raising=False)
    monkeypatch.delitem(openmc.config, "cross_sections", raising=False)
    with pytest.raises((ValueError, TypeError, FileNotFoundError), match=error):
        tom.campaign([{"t": 1.0}], never_called, tmp_path / "p.json",
                     **{"cross_sections": LIBRARY, **options})
    assert os.listdir(tmp_path) == []


def test_no_openmc_executable_is_refused_before_any_run(tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.setattr("sys.executable", str(tmp_path / "python"))
    with pytest.raises(FileNotFoundError, match="the openmc executable is neither on PATH"):
        tom.campaign([{"t": 1.0}], never_called, tmp_path / "p.json", read=read_standin)


def test_points_are_told_apart_exactly_and_must_read_back(tmp_path, standin):
    path = tmp_path / "p.json"
    seeds = [{"t": 1.0, "seed": 2**53}, {"t": 1.0, "seed": 2**53 + 1},
             {"t": 1, "seed": float(2**53)}]  # the first point again
    summary = tom.campaign(seeds, standin_model({}), path, read=read_standin)
    assert (summary.run, summary.skipped) == (2, 0)
    assert [p["seed"] for p in points_in(path)] == [2**53, 2**53 + 1]
    assert tom.campaign(seeds, standin_model({}), path, read=read_standin).skipped == 2

    for value, error in [(10**400, "integer of 401 digits, too large for a points file"),
                         (math.nan, "is nan: a point is stored and compared by its values"),
                         (-math.inf, "is -inf")]:
        with pytest.raises(ValueError, match=error):
            tom.campaign([{"t": 1.0, "id": value}], never_called, path, read=read_standin)
        with pytest.raises(ValueError, match=error):
            tom.add_point(path, {"t": 1.0, "id": value}, standin_result({"t": 1.0}))
    assert len(points_in(path)) == 2


def empty(point):
    return tessaro.BuildupResult()


def nan_buildup(point):
    result = standin_result(point)
    result.buildup = {**result.buildup, "flux-photon": math.nan}
    return result


def without_dose(point):
    result = standin_result(point)
    for name in ("mc", "mc_std_dev", "pk", "buildup"):
        setattr(result, name, {"flux-photon": getattr(result, name)["flux-photon"]})
    return result


def negative_mc(point):
    result = standin_result(point)
    result.mc = {**result.mc, "dose-AP-photon": -1.0}
    return result


@pytest.mark.parametrize("read, error", [
    (empty, "ValueError: the result holds no build-up factor"),
    (nan_buildup, "ValueError: the result's buildup['flux-photon'] is nan, not a finite number "
                  ">= 0"),
    (without_dose, "ValueError: the result has no 'dose-AP-photon', which the run tallied"),
    (negative_mc, "ValueError: the result's mc['dose-AP-photon'] is -1.0, not a finite number "
                  ">= 0"),
    (lambda point: 1.5, "TypeError: read must give a BuildupResult, got float"),
])
def test_a_result_no_fit_could_use_is_a_failure_and_is_not_written(tmp_path, standin, read,
                                                                   error):
    path = tmp_path / "p.json"
    summary = tom.campaign([{"t": 1.0}], standin_model({}), path,
                           read=lambda statepoint, point: read(point))
    assert (summary.run, summary.failed) == (0, 1)
    assert summary.failures[0].error == error
    assert not path.exists()
    assert [f["error"] for f in failures_in(path)] == [error]


def exits(point):
    raise SystemExit(3)


def interrupts(point):
    raise KeyboardInterrupt


@pytest.mark.parametrize("kind", ["serial", "threads", "processes"])
def test_a_build_raising_systemexit_or_keyboardinterrupt_off_the_main_thread_fails_its_run(
        tmp_path, standin, kind):
    path = tmp_path / "p.json"
    builds = [(exits, "SystemExit: 3")] + ([] if kind == "serial" else
                                           [(interrupts, "KeyboardInterrupt")])
    context = multiprocessing.get_context("fork")  # workers forked while the campaign runs
    executor = {"serial": None, "threads": ThreadPoolExecutor(2),
                "processes": ProcessPoolExecutor(2, mp_context=context)}[kind]
    try:
        for build, error in builds:
            summary = tom.campaign([{"t": 1.0}, {"t": 2.0}], build, path, executor,
                                   read=read_standin, threads=1)
            assert (summary.run, summary.failed) == (0, 2)
            assert {f.error for f in summary.failures} == {error}
        # Workers forked during a campaign do not keep its lock: the next one runs.
        again = tom.campaign([{"t": 1.0}], standin_model({}), path, executor,
                             read=read_standin, threads=1)
        assert (again.run, again.failed) == (1, 0)
    finally:
        if executor is not None:
            executor.shutdown()


def test_a_run_past_its_time_limit_fails_and_the_campaign_goes_on(tmp_path, standin):
    release = threading.Event()

    def hangs_at_2(point, folder):
        if point["t"] == 2.0:
            release.wait(60.0)
        return standin_model({3.0: "exec sleep 60\n"})(point, folder)

    path = tmp_path / "p.json"
    started = time.monotonic()
    try:
        summary = tom.campaign([{"t": 1.0}, {"t": 2.0}, {"t": 3.0}], hangs_at_2, path,
                               read=read_standin, time_limit=1.0)
    finally:
        release.set()
    assert time.monotonic() - started < 30.0
    assert (summary.run, summary.failed) == (1, 2)
    assert [f.error for f in summary.failures] == [
        "TimeoutError: build did not return: the run's time limit of 1 s is up (it is left to end "
        "on its own thread)",
        "TimeoutError: OpenMC was stopped: the run's time limit of 1 s is up"]
    assert [p["t"] for p in points_in(path)] == [1.0]


BAD_FILES = [
    ("p.json", "[{", r"p.json: this points file is not valid JSON \(Expecting"),
    ("p.json", b"[\xff]", "p.json: this points file is not UTF-8 text"),
    ("p.json", "{}", "p.json: expected a JSON array of points, got dict"),
    ("p.json", '[{"point": {"t": 1e400}, "result": {"buildup": {}}}]',
     r"p.json: entry 0: point value 't' is inf"),
    ("p.json", '[{"point": {"t": 1}, "result": {"buildup": {"flux-photon": "x"}}}]',
     r"p.json: entry 0: BuildupResult.buildup value at key 'flux-photon' must be float"),
    ("p.campaign.json", "{", "p.campaign.json: this failures file is not valid JSON"),
    ("p.campaign.json", "[]", r"p.campaign.json: expected the failures file of a campaign, a JSON "
                              r'object \{"failures": \[...\]\}, found a JSON list'),
    ("p.campaign.json", '{"failures": [1]}',
     "p.campaign.json: failure 0: expected an object with 'point' and 'error', got int"),
    ("p.campaign.json", '{"failures": [{"point": {"t": 1}}]}',
     "p.campaign.json: failure 0: 'error' and 'traceback' must be text"),
    ("p.campaign.json", '{"failures": [{"point": {"t": [1]}, "error": "x"}]}',
     "p.campaign.json: failure 0: point value 't' must be a number or str, got list"),
]


@pytest.mark.parametrize("name, content, error", BAD_FILES)
def test_a_corrupt_points_or_failures_file_is_named_with_what_is_wrong(tmp_path, name, content,
                                                                       error):
    bad = tmp_path / name
    bad.write_bytes(content if isinstance(content, bytes) else content.encode())
    with pytest.raises(ValueError, match=error) as info:
        tom.campaign([{"t": 1.0}], never_called, tmp_path / "p.json", read=read_standin)
    assert str(bad) in str(info.value)
    assert bad.read_bytes() == (content if isinstance(content, bytes) else content.encode())


def test_the_failures_file_is_written_under_its_writers_lock(tmp_path, standin):
    path = tmp_path / "p.json"
    lock = os.open(tmp_path / ".p.campaign.json.lock", os.O_RDWR | os.O_CREAT)
    fcntl.flock(lock, fcntl.LOCK_EX)  # another writer of the failures file
    done = []
    campaign = threading.Thread(target=lambda: done.append(
        tom.campaign([{"t": 1.0}], exits, path, read=read_standin)))
    try:
        campaign.start()
        campaign.join(1.0)
        assert campaign.is_alive() and not failures_in(path)  # waits for its turn
    finally:
        os.close(lock)
        campaign.join(30.0)
    assert done[0].failed == 1 and [f["point"] for f in failures_in(path)] == [{"t": 1.0}]


def test_a_failure_left_for_a_point_in_the_file_is_forgotten(tmp_path, standin):
    # A caller killed between a result's write and its failure's removal leaves both.
    path = tmp_path / "p.json"
    tom.add_point(path, {"t": 1.0}, standin_result({"t": 1.0}))
    stale = [{"point": {"t": t}, "error": "RuntimeError: x", "traceback": ""} for t in (1, 2.0)]
    path.with_name("p.campaign.json").write_text(json.dumps({"failures": stale}))
    summary = tom.campaign([{"t": 1.0}], standin_model({}), path, read=read_standin)
    assert (summary.run, summary.skipped) == (0, 1)
    assert failures_in(path) == stale[1:]


def test_a_fifo_at_the_points_path_is_refused_for_reading(tmp_path):
    fifo = tmp_path / "p.json"
    os.mkfifo(fifo)

    def unblock():  # were the FIFO opened for reading, the test would fail rather than hang
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:  # no reader waits
            pass

    for call in (lambda: tom.load_points(fifo),
                 lambda: tom.add_point(fifo, {"t": 1.0}, standin_result({"t": 1.0})),
                 lambda: tom.campaign([{"t": 1.0}], never_called, fifo, read=read_standin)):
        timer = threading.Timer(5.0, unblock)
        timer.start()
        try:
            with pytest.raises(ValueError, match="p.json: a FIFO, not a regular file: a points "
                                                 "file is read from a regular file only"):
                call()
        finally:
            timer.cancel()
