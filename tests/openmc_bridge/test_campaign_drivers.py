"""Campaign drivers stopped by Ctrl-C or killed, and two drivers on one points file, with the stand-in
``openmc`` of standin_support: each run does what its point's action says, whatever the timing."""
import json
import os
import pathlib
import select
import signal
import subprocess
import sys
import time

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro.openmc as tom  # noqa: E402
from standin_support import install_standin, read_standin, standin_model  # noqa: E402
from support import child_env  # noqa: E402

pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="reads processes in /proc")

DRIVER = pathlib.Path(__file__).with_name("standin_support.py")


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"no {what} after {seconds} s"
        time.sleep(0.02)


def waiting_for(path):
    """A stand-in action that waits (a minute at most) until ``path`` exists."""
    return f'i=0; while [ ! -e "{path}" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n'


def living(pid):
    """Whether process ``pid`` runs (a zombie, ended but not reaped, does not)."""
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def processes_in(folder):
    """Pids of the living processes whose working directory is in ``folder``."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.readlink(entry / "cwd").startswith(str(folder)):
                found.append(int(entry.name))
        except OSError:
            pass
    return [pid for pid in found if living(pid) and pid != os.getpid()]


def points_in(path):
    return sorted(point["t"] for point, _ in tom.load_points(path)) if path.exists() else []


def failures_in(path):
    failures = path.with_name(f"{path.stem}.campaign.json")
    return json.loads(failures.read_text())["failures"] if failures.exists() else []


def _interruptible():  # pragma: no cover - runs in the child between fork and exec
    """Ctrl-C's default action in the child, as in a terminal's foreground job: a test run started
    in the background of a non-interactive shell inherits SIGINT ignored, and Python then never
    turns it into KeyboardInterrupt."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Driver:
    """A campaign driver process (see standin_support), in a process group of its own, as a
    terminal's foreground job is; its standard error in a file."""

    def __init__(self, tmp_path, mode, actions):
        self.path = tmp_path / "points.json"
        self.log = tmp_path / "driver.log"
        env = child_env(PATH=install_standin(tmp_path))
        with open(self.log, "w") as stderr:
            self.process = subprocess.Popen(
                [sys.executable, str(DRIVER), mode, str(self.path), json.dumps(actions)],
                env=env, stdout=subprocess.PIPE, stderr=stderr, text=True, start_new_session=True,
                preexec_fn=_interruptible)
        ready, _, _ = select.select([self.process.stdout], [], [], 120.0)
        assert ready and self.process.stdout.readline() == "ready\n", self.log.read_text()

    def wait(self):
        try:
            return self.process.wait(timeout=120)
        finally:
            self.end()

    def end(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)  # what is left of it
        except ProcessLookupError:
            pass
        self.process.wait()
        self.process.stdout.close()


@pytest.mark.parametrize("mode", ["serial", "threads", "dask"])
def test_ctrl_c_stops_the_campaign_keeps_what_ended_records_no_failure_and_says_so(
        tmp_path, monkeypatch, mode):
    # The run of t=2 sends SIGINT to its process group once t=1 is in the file, as a terminal's
    # Ctrl-C does: to the driver, every OpenMC under way and, on a local cluster, the workers.
    path = tmp_path / "points.json"
    actions = {1.0: "", 2.0: waiting_for(path) + "kill -INT 0\n", 3.0: "exec sleep 60\n",
               4.0: "exec sleep 60\n"}
    driver = Driver(tmp_path, mode, actions)
    assert driver.wait() == -signal.SIGINT
    log = driver.log.read_text()
    assert log.count("campaign stopped:") == 1, log
    assert (f"campaign stopped: 1 run and kept in {path}, 0 failed, 3 stopped or not started; "
            "run the same campaign again to resume") in log
    assert "KeyboardInterrupt" in log and "ChildProcessError" not in log
    if mode == "dask":  # only the driver's own traceback: the workers kept quiet
        assert log.count("Traceback") == 1 and "CancelledError" not in log, log
    assert points_in(path) == [1.0]
    assert failures_in(path) == []  # a run stopped by Ctrl-C is no failure
    assert list((tmp_path / "points.runs").glob(".stop-*")) == []
    wait_for(lambda: not processes_in(tmp_path), 10.0, "end of the runs")

    # A rerun resumes: it runs the stopped points, each once.
    monkeypatch.setenv("PATH", install_standin(tmp_path))
    summary = tom.campaign([{"t": t} for t in actions], standin_model({}), path, read=read_standin)
    assert (summary.run, summary.skipped, summary.failed) == (3, 1, 0)
    assert points_in(path) == [1.0, 2.0, 3.0, 4.0]


def test_the_workers_of_a_killed_driver_end_with_it_and_start_no_run(tmp_path):
    actions = {float(t): "exec sleep 60\n" for t in range(1, 7)}
    driver = Driver(tmp_path, "processes", actions)
    runs = tmp_path / "points.runs"
    try:
        wait_for(lambda: len(processes_in(runs)) >= 2, 60.0, "two runs under way")
        workers = [int(p.read_text()) for p in runs.glob("*/worker.pid")]
        started = sorted(runs.glob("*/action.sh"))
        os.kill(driver.process.pid, signal.SIGKILL)
        wait_for(lambda: not any(living(pid) for pid in workers), 10.0, "end of the workers")
        wait_for(lambda: not processes_in(tmp_path), 10.0, "end of the runs")
        time.sleep(1.0)
        assert sorted(runs.glob("*/action.sh")) == started  # no point was started since
    finally:
        driver.end()
        for pid in processes_in(tmp_path):  # left by a worker that outlived the driver
            os.kill(pid, signal.SIGKILL)


def test_a_second_campaign_on_the_file_is_refused_while_the_first_runs(tmp_path, monkeypatch):
    started, go = tmp_path / "started", tmp_path / "go"
    actions = {1.0: f"touch {started}\n" + waiting_for(go), 2.0: "", 3.0: ""}
    first = Driver(tmp_path, "serial", actions)
    try:
        wait_for(started.exists, 60.0, "first run")
        monkeypatch.setenv("PATH", install_standin(tmp_path))
        with pytest.raises(RuntimeError, match=rf"another campaign \(process {first.process.pid}\) "
                                               "is running on this points file"):
            tom.campaign([{"t": t} for t in actions], standin_model({}), first.path,
                         read=read_standin)
        go.touch()
        assert first.wait() == 0, first.log.read_text()
    finally:
        first.end()
    assert points_in(first.path) == [1.0, 2.0, 3.0]  # every point once
    assert failures_in(first.path) == []
    # Its lock ended with it.
    again = tom.campaign([{"t": t} for t in actions], standin_model({}), first.path,
                         read=read_standin)
    assert (again.run, again.skipped) == (0, 3)
