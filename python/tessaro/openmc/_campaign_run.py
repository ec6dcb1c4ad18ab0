"""One run of a campaign, wherever it runs: build the model, run OpenMC in the run's own folder, read
the statepoint and check the result. Every failure becomes an outcome carrying its error; only a
Ctrl-C of the campaign's own process (a serial campaign) goes up as ``KeyboardInterrupt``.

A run stops early when the campaign's stop file appears, when its OpenMC process is interrupted
(SIGINT: the user's Ctrl-C, which reaches the processes of the terminal), and at the end of its time
limit. A run in a worker process that the campaign's driver started (a process pool's worker) does
not outlive the driver: the worker ends when the driver ends, and its OpenMC with it.
"""
from __future__ import annotations

import contextlib
import ctypes
import math
import multiprocessing
import os
import pickle
import re
import select
import signal
import subprocess
import sys
import threading
import time
import traceback
from dataclasses import dataclass
from pathlib import Path
from types import FrameType
from typing import (Any, Callable, Dict, Iterator, List, Optional, Sequence, Tuple, TypeVar,
                    Union)

import openmc

from tessaro_core import BuildupResult, build_weight_windows_maybe

from ._campaign_options import WindowQuantities
from ._model import model as shield_model
from ._model import openmc_executable
from ._points import Point
from ._results import buildup_result
from ._windows import weight_windows

#: Seconds between two looks at a running OpenMC process (and at the stop file).
POLL_SECONDS = 0.1
#: Seconds OpenMC gets to end after SIGTERM before it is killed.
TERMINATE_SECONDS = 5.0

Packed = Union[bytes, Callable[..., Any]]
T = TypeVar("T")


@dataclass(frozen=True)
class Payload:
    """What every run of a campaign shares; picklable by plain pickle when it is sent."""

    build: Packed
    read: Optional[Packed]
    build_takes_folder: bool
    options: Dict[str, Any]
    windows: WindowQuantities
    threads: Optional[int]
    stop: str
    time_limit: Optional[float]
    #: The process id of the campaign's driver, and whether a worker process it started through
    #: multiprocessing ends with it (on a concurrent.futures executor; Dask ends its own workers).
    driver: int
    end_with_driver: bool


@dataclass(frozen=True)
class Task:
    point: Point
    folder: str
    payload: Payload


@dataclass(frozen=True)
class Outcome:
    """What a run sends back: its result as plain data, or its error; the OpenMC CPU time. A run
    that was stopped (``stopped``; ``interrupted`` when by SIGINT) has neither."""

    point: Point
    result: Optional[Dict[str, Any]] = None
    error: Optional[str] = None
    traceback: str = ""
    cpu_seconds: float = 0.0
    wall_seconds: float = 0.0
    stopped: bool = False
    interrupted: bool = False


class _Stopped(Exception):
    """The run was stopped: by the campaign's stop file or, ``interrupted``, by SIGINT."""

    def __init__(self, interrupted: bool = False) -> None:
        super().__init__()
        self.interrupted = interrupted


# OpenMC numbers the objects of models and statepoints from registers shared by the process: runs on
# threads of one process build and read theirs one at a time.
_OPENMC_OBJECTS = threading.Lock()


def run_task(task: Task) -> Outcome:
    """Build, run and read one point; every failure becomes an outcome with its error."""
    payload = task.payload
    start = time.perf_counter()
    if payload.end_with_driver:
        _end_with_driver(payload.driver)
    if os.path.exists(payload.stop):  # the campaign was stopped before the run started
        return Outcome(task.point, stopped=True)
    cpu = [0.0]
    try:
        with _interrupts_left_to_the_driver(payload.driver):
            result = _build_run_read(task, cpu)
    except _Stopped as stop:
        return Outcome(task.point, cpu_seconds=cpu[0], stopped=True, interrupted=stop.interrupted)
    except (Exception, KeyboardInterrupt, SystemExit) as error:
        if isinstance(error, KeyboardInterrupt) and _is_drivers_main_thread(payload.driver):
            raise  # Ctrl-C of a serial campaign
        # Elsewhere a KeyboardInterrupt or a SystemExit comes from the run's own code.
        return Outcome(task.point, error=describe(error),
                       traceback=traceback.format_exc(), cpu_seconds=cpu[0],
                       wall_seconds=time.perf_counter() - start)
    return Outcome(task.point, result=dict(result.to_dict()), cpu_seconds=cpu[0],
                   wall_seconds=time.perf_counter() - start)


def describe(error: BaseException) -> str:
    """An error as a run's failure gives it: "TypeError: message", or the bare class name."""
    message = str(error)
    return f"{type(error).__name__}: {message}" if message else type(error).__name__


def _is_drivers_main_thread(driver: int) -> bool:
    return os.getpid() == driver and threading.current_thread() is threading.main_thread()


# --- Build, run, read --------------------------------------------------------------------------

class _Deadline:
    """The end of a run's time limit (none when ``seconds`` is None)."""

    def __init__(self, seconds: Optional[float]) -> None:
        self.seconds = seconds
        self.end = None if seconds is None else time.monotonic() + seconds

    def left(self) -> Optional[float]:
        return None if self.end is None else max(0.0, self.end - time.monotonic())

    def passed(self) -> bool:
        return self.end is not None and time.monotonic() >= self.end

    def exceeded(self, what: str, after: str = "") -> TimeoutError:
        return TimeoutError(f"{what}: the run's time limit of {self.seconds:g} s is up{after}")


def _build_run_read(task: Task, cpu: List[float]) -> BuildupResult:
    payload = task.payload
    deadline = _Deadline(payload.time_limit)
    folder = Path(task.folder)
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("statepoint.*.h5"):  # from an earlier, interrupted run of the point
        old.unlink()
    with _holding(_OPENMC_OBJECTS, deadline):
        run_model, reader = _in_time(lambda: _build(task, folder), deadline, "build did not return")
        run_model.export_to_model_xml(str(folder / "model.xml"))
        tallied = _tallied_quantities(run_model)
    statepoint = _run_openmc(folder, payload.threads, Path(payload.stop), cpu, deadline)
    with _holding(_OPENMC_OBJECTS, deadline):
        result = _in_time(lambda: reader(statepoint), deadline, "read did not return")
    return check_result(result, tallied)


@contextlib.contextmanager
def _holding(lock: threading.Lock, deadline: _Deadline) -> Iterator[None]:
    left = deadline.left()
    if not lock.acquire(timeout=-1 if left is None else left):
        raise deadline.exceeded("waited for another run's build or read, which holds OpenMC's "
                                "object registers")
    try:
        yield
    finally:
        lock.release()


def _in_time(call: Callable[[], T], deadline: _Deadline, what: str) -> T:
    """``call()``, or ``TimeoutError`` when it has not returned at the deadline: it then goes on,
    abandoned, on a thread of its own (no thread can be stopped from outside)."""
    if deadline.end is None:
        return call()
    outcome: Dict[str, Any] = {}

    def target() -> None:
        try:
            outcome["value"] = call()
        except BaseException as error:  # handed to the run's thread as it is
            outcome["error"] = error

    worker = threading.Thread(target=target, name="tessaro campaign run", daemon=True)
    worker.start()
    worker.join(deadline.left())
    if worker.is_alive():
        raise deadline.exceeded(what, " (it is left to end on its own thread)")
    if "error" in outcome:
        raise outcome["error"]
    value: T = outcome["value"]
    return value


def _unpacked(function: Packed) -> Callable[..., Any]:
    return pickle.loads(function) if isinstance(function, bytes) else function


def _build(task: Task, folder: Path) -> Tuple[openmc.Model, Callable[[Path], Any]]:
    """The model of a run and the function that reads its statepoint."""
    payload, point = task.payload, task.point
    build = _unpacked(payload.build)
    built = build(dict(point), folder) if payload.build_takes_folder else build(dict(point))
    if isinstance(built, openmc.Model):
        if payload.read is None:
            raise TypeError("build gave an openmc.Model: pass read= to turn its statepoint "
                            "into a BuildupResult")
        read = _unpacked(payload.read)
        return built, lambda statepoint: read(statepoint, dict(point))
    if not isinstance(built, (tuple, list)) or len(built) != 2:
        raise TypeError("build must give (layers, source) or an openmc.Model, "
                        f"got {type(built).__name__}")
    layers, source = list(built[0]), built[1]
    windows = _planned_windows(layers, source, payload.windows)
    run_model = shield_model(layers, source, directory=folder, weight_windows=windows,
                             **payload.options)
    return run_model, lambda statepoint: buildup_result(statepoint, layers, source)


def _planned_windows(layers: Sequence[Any], source: Any,
                     quantities: WindowQuantities) -> List[openmc.WeightWindows]:
    """The weight windows of a run: each particle's plan on the shield, where it pays."""
    plans = {}
    for particle, quantity in quantities:
        target = particle or source.particle
        if source.particle == "photon" and target == "neutron":
            raise ValueError("windows for neutrons, but the source is a photon source: "
                             "its run transports photons only")
        plans[target] = build_weight_windows_maybe(layers, source, quantity, target)
    return weight_windows(plans) if plans else []


_QUANTITY = re.compile(r"flux-(neutron|photon)|"
                       r"dose-(AP|PA|RLAT|LLAT|ROT|ISO)-(neutron|photon|coupled-photon)")


def _tallied_quantities(run_model: openmc.Model) -> List[str]:
    """The quantity keys the model tallies (by its tallies' names), which its result must hold."""
    return [tally.name for tally in run_model.tallies
            if isinstance(tally.name, str) and _QUANTITY.fullmatch(tally.name)]


def check_result(result: Any, tallied: Sequence[str]) -> BuildupResult:
    """``result``, checked: refuses one that no fit could use (not a ``BuildupResult``, no build-up
    factor, a value that is no finite number >= 0, or a quantity the run tallied missing)."""
    if not isinstance(result, BuildupResult):
        raise TypeError(f"read must give a BuildupResult, got {type(result).__name__}")
    if not result.buildup:
        raise ValueError("the result holds no build-up factor")
    for field in ("mc", "mc_std_dev", "pk", "buildup"):
        for key, value in getattr(result, field).items():
            if not (math.isfinite(value) and value >= 0.0):
                raise ValueError(f"the result's {field}[{key!r}] is {value}, not a finite "
                                 "number >= 0")
    missing = [key for key in tallied if key not in result.mc]
    if missing:
        raise ValueError(f"the result has no {', '.join(repr(k) for k in missing)}, which the "
                         "run tallied")
    return result


# --- The OpenMC process ------------------------------------------------------------------------

# Looked up here, not in the child between fork and exec, where loading could deadlock.
_PRCTL = ctypes.CDLL(None).prctl if sys.platform == "linux" else None
_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:  # pragma: no cover - runs in the child between fork and exec
    """The OpenMC process gets SIGKILL when the thread that started it ends (Linux)."""
    parent = os.getppid()
    if _PRCTL is not None:
        _PRCTL(_PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:  # the parent ended before the request took hold
        os._exit(1)


def _run_openmc(folder: Path, threads: Optional[int], stop: Path, cpu: List[float],
                deadline: _Deadline) -> Path:
    """Run OpenMC on the model.xml in ``folder``; the statepoint's path.

    Adds the CPU time of the OpenMC process to ``cpu[0]``. When ``stop`` appears, OpenMC gets
    SIGTERM, then SIGKILL after 5 s, and ``_Stopped`` is raised; so at the deadline, with
    ``TimeoutError``, and on any other way out of here (KeyboardInterrupt included). An OpenMC
    ended by SIGINT raises ``_Stopped`` (interrupted).
    """
    command = [openmc_executable()] + ([] if threads is None else ["-s", str(threads)])
    log = folder / "openmc.log"
    with open(log, "wb") as output:
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT,
                                   preexec_fn=None if _PRCTL is None else _die_with_parent)
    status: Optional[int] = None
    try:
        while True:
            status = _reap(process, cpu, block=False)
            if status is not None:
                break
            if stop.exists():
                raise _Stopped()
            if deadline.passed():
                raise deadline.exceeded("OpenMC was stopped")
            time.sleep(POLL_SECONDS)
    finally:
        if status is None:
            _stop(process, cpu)
    if status == -signal.SIGINT:
        raise _Stopped(interrupted=True)
    if status != 0:
        tail = log.read_text(encoding="utf-8", errors="replace").strip().splitlines()[-5:]
        raise RuntimeError(f"OpenMC exited with status {status} (see {log}):\n" + "\n".join(tail))
    batches = {int(p.name.split(".")[1]): p for p in folder.glob("statepoint.*.h5")
               if p.name.split(".")[1].isdigit()}
    if not batches:
        raise RuntimeError(f"OpenMC wrote no statepoint in {folder}")
    return batches[max(batches)]  # the last batch's


def _stop(process: "subprocess.Popen[bytes]", cpu: List[float]) -> None:
    """Ends a process not yet reaped: SIGTERM, then SIGKILL after 5 s. Signals go to its id, which
    no other process can have before it is reaped here."""
    os.kill(process.pid, signal.SIGTERM)
    deadline = time.monotonic() + TERMINATE_SECONDS
    while _reap(process, cpu, block=False) is None:
        if time.monotonic() > deadline:
            os.kill(process.pid, signal.SIGKILL)
            _reap(process, cpu, block=True)
            return
        time.sleep(POLL_SECONDS)


def _reap(process: "subprocess.Popen[bytes]", cpu: List[float], block: bool) -> Optional[int]:
    """The exit status of ``process`` once it has ended (its CPU time added to ``cpu[0]``)."""
    try:
        pid, status, usage = os.wait4(process.pid, 0 if block else os.WNOHANG)
    except ChildProcessError:  # reaped by someone else (SIGCHLD ignored): its status is lost
        process.returncode = -1
        raise RuntimeError("OpenMC's exit status was taken by another part of this process "
                           "(is SIGCHLD ignored?)") from None
    if pid == 0:
        return None
    process.returncode = os.waitstatus_to_exitcode(status)  # so Popen never waits for it again
    cpu[0] += usage.ru_utime + usage.ru_stime
    return process.returncode


# --- A worker process and the campaign's driver -------------------------------------------------

def _ignore(signum: int, frame: Optional[FrameType]) -> None:
    """A SIGINT handler that does nothing."""


@contextlib.contextmanager
def _interrupts_left_to_the_driver(driver: int) -> Iterator[None]:
    """In a worker process, on its main thread, while a run goes on: SIGINT is ignored. A terminal's
    Ctrl-C reaches the worker too; the driver stops the runs itself, so that a KeyboardInterrupt
    in the run can only be the run's own. OpenMC, whose handlers start afresh, still gets it."""
    if os.getpid() == driver or threading.current_thread() is not threading.main_thread():
        yield
        return
    handler = signal.getsignal(signal.SIGINT)
    if handler is None:  # a handler not set from Python: left alone
        yield
        return
    signal.signal(signal.SIGINT, _ignore)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, handler)


def _end_with_driver(driver: int) -> None:
    """In a process that the driver started through multiprocessing (a process pool's worker):
    starts, once, a thread that ends this process when the driver ends, so that no run goes on
    or starts for a driver that is gone. Elsewhere, nothing."""
    parent = multiprocessing.parent_process()
    if os.getpid() == driver or parent is None or parent.pid != driver:
        return
    name = f"tessaro campaign: ends with process {driver}"
    if any(thread.name == name for thread in threading.enumerate()):
        return
    try:
        descriptor = os.pidfd_open(driver)
    except ProcessLookupError:  # the driver is gone already
        os._exit(1)
    except (AttributeError, OSError):  # pragma: no cover - no pidfd: the parent is watched
        if os.getppid() != driver:
            return
        threading.Thread(target=_exit_when_orphaned, args=(driver,), name=name,
                         daemon=True).start()
        return
    threading.Thread(target=_exit_when_ended, args=(descriptor,), name=name, daemon=True).start()


def _exit_when_ended(descriptor: int) -> None:
    select.select([descriptor], [], [])  # readable once the process has ended
    os._exit(1)


def _exit_when_orphaned(parent: int) -> None:  # pragma: no cover - no pidfd
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(1)
