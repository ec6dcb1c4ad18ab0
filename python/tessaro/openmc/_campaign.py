"""Campaigns: OpenMC runs over many design points, serially or on a cluster, into one points file.

:func:`campaign` runs OpenMC once per design point and appends each run's build-up result to a
points file (:func:`add_point`) as soon as the run finishes. The runs go one after the other, or
on an executor: any :class:`concurrent.futures.Executor` or a ``dask.distributed.Client``, one run
per task. A task builds the model, runs OpenMC in a folder of its own, reads the statepoint and
sends back only the ``BuildupResult`` (as plain data) and the CPU time of the OpenMC process.

Only the caller writes the points file, and every write replaces it atomically, so the file is
whole at every moment. Points already in the file are skipped (compared by their values, names in
any order), so a campaign that was interrupted or killed resumes where it stopped when run again.
A run that fails is recorded with its error in ``<stem>.campaign.json`` beside the points file and
does not stop the others; a rerun retries it (``retry_failed=False`` skips it).
"""
from __future__ import annotations

import ctypes
import hashlib
import inspect
import io
import itertools
import json
import os
import pickle
import signal
import subprocess
import sys
import threading
import time
import traceback
import uuid
from concurrent.futures import wait
from dataclasses import dataclass, field
from importlib import import_module
from pathlib import Path
from typing import (Any, Callable, Dict, Iterable, List, Mapping, Optional, Sequence,
                    Tuple, Union)

import openmc

import tessaro_core
from tessaro_core import BuildupResult, Quantity, build_weight_windows_maybe

from .. import _files
from .._executors import as_completed, cancel_pending, is_dask_client
from .._types import Geometry
from ._library import PathLike
from ._model import model as shield_model
from ._model import openmc_executable
from ._points import Point, _check_point, add_point, load_points
from ._results import buildup_result
from ._windows import weight_windows

__all__ = ["CampaignFailure", "CampaignProgress", "CampaignSummary", "campaign"]

#: Seconds between two looks at a running OpenMC process (and at the stop file).
_POLL_SECONDS = 0.1
#: Seconds OpenMC gets to end after SIGTERM before it is killed.
_TERMINATE_SECONDS = 5.0
#: Seconds the caller waits, after Ctrl-C, for the runs already under way to end.
_GRACE_SECONDS = 30.0


@dataclass(frozen=True)
class CampaignProgress:
    """Where a campaign stands: runs done and failed so far, runs left, and the mean wall time
    of the runs done or failed so far, in seconds (None before the first one ends)."""

    done: int
    failed: int
    left: int
    seconds_per_run: Optional[float]


@dataclass(frozen=True)
class CampaignFailure:
    """A run that failed: its point, the error ("TypeError: ...") and the traceback."""

    point: Point
    error: str
    traceback: str = ""


@dataclass(frozen=True)
class CampaignSummary:
    """What a campaign did: points run (their results are in the points file), points skipped
    (already in the file, or failed before with ``retry_failed=False``), runs that failed (with
    their errors in ``failures``), and the CPU time of the OpenMC processes, in seconds."""

    run: int
    skipped: int
    failed: int
    cpu_seconds: float
    failures: Tuple[CampaignFailure, ...] = ()

    def __str__(self) -> str:
        return (f"campaign: {self.run} run, {self.skipped} skipped, {self.failed} failed, "
                f"OpenMC CPU time {self.cpu_seconds:.1f} s")


Progress = Union[bool, Callable[[CampaignProgress], Any]]
Points = Union[Iterable[Mapping[str, Any]], Mapping[str, Iterable[Any]]]


def campaign(points: Points, build: Callable[..., Any], path: PathLike, executor: Any = None, *,
             read: Optional[Callable[[Path, Point], BuildupResult]] = None,
             threads: Optional[int] = None, particles: int = 10000, batches: int = 10,
             geometries: Optional[Iterable[Geometry]] = None,
             cross_sections: Optional[PathLike] = None, seed: Optional[int] = None,
             windows: Union[Quantity, bool] = True, folder: Optional[PathLike] = None,
             retry_failed: bool = True, progress: Progress = False) -> CampaignSummary:
    """Run OpenMC at every design point not yet in the points file at ``path``, adding each result.

    ``points`` is an iterable of dicts ({name: number or str}, one per design point), or a grid:
    a dict of axes {name: values}, whose points are every combination of the values (the last
    axis varying fastest). NumPy numbers and arrays are taken as Python numbers and sequences.

    ``build(point)`` (or ``build(point, folder)``, given the run's folder) describes one run:

    - ``(layers, source)``: the campaign plans the weight windows on the shield (``windows``:
      a :class:`tessaro.Quantity`, True for the dose of the first geometry, False for none),
      builds the model (:func:`model` with ``particles``, ``batches``, ``geometries``,
      ``cross_sections`` and ``seed``), runs it and reads :func:`buildup_result`;
    - a ready ``openmc.Model``: the campaign runs it and ``read(statepoint_path, point)`` turns
      its statepoint into the ``BuildupResult``.

    Each run has its own folder, ``folder/<point>`` (``folder`` defaults to ``<stem>.runs``
    beside the points file), kept after the run. ``executor`` is None (one run after the other,
    in this process), a ``concurrent.futures`` executor or a ``dask.distributed.Client``: one
    task per run, with ``build`` and ``read`` sent pickled (cloudpickle where installed; a worker
    that cannot unpickle them fails those runs). ``threads`` is OpenMC's thread count per run
    (default: 1 on an executor, OpenMC's own choice when serial).

    The results are added to the points file in the order the runs end. A run that fails is
    recorded in ``<stem>.campaign.json`` beside the points file (its point, error and
    traceback) and the others go on. Ctrl-C (KeyboardInterrupt) stops the campaign: the runs not
    started are cancelled (on a Dask cluster the running tasks too), the OpenMC processes under
    way are stopped (SIGTERM, then SIGKILL after 5 s; a worker sees the stop request in the runs
    folder, so one on another machine needs it on a shared file system), results arriving from
    an executor within 30 s are still added, then KeyboardInterrupt is raised again. OpenMC
    also dies with the worker that started it (Linux). A rerun resumes.

    ``progress=True`` shows runs done, failed and left and the time per run (a tqdm bar where
    tqdm is installed, else lines on standard error); a callable is called with a
    :class:`CampaignProgress` after each run instead.

    Returns a :class:`CampaignSummary`; :func:`fit` fits the points file.
    """
    target = Path(path).absolute()
    runs_folder = Path(folder).absolute() if folder is not None else target.with_name(
        f"{target.stem}.runs")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or threads < 1):
        raise ValueError(f"threads must be a whole number of at least 1, got {threads!r}")
    if threads is None and executor is not None:
        threads = 1
    library = None if cross_sections is None else str(Path(cross_sections).absolute())
    options: Dict[str, Any] = {"particles": particles, "batches": batches,
                               "cross_sections": library, "seed": seed}
    if geometries is not None:
        options["geometries"] = list(geometries)
    quantity = _window_quantity(windows, options.get("geometries"))

    wanted = _design_points(points)
    done = {_key(point) for point, _ in load_points(target)} if target.exists() else set()
    log = _FailureLog(target.with_name(f"{target.stem}.campaign.json"))
    pending = [p for p in wanted if _key(p) not in done
               and (retry_failed or _key(p) not in log.failures)]
    skipped = len(wanted) - len(pending)

    stop = runs_folder / f".stop-{uuid.uuid4().hex}"
    sent = executor is not None
    payload = _Payload(_packed(build, sent), None if read is None else _packed(read, sent),
                       _takes_folder(build), options, quantity, threads, str(stop))
    tasks = [_Task(point, str(runs_folder / _folder_name(point)), payload) for point in pending]

    runs_folder.mkdir(parents=True, exist_ok=True)
    for stale in runs_folder.glob(".stop-*"):
        stale.unlink(missing_ok=True)

    tally = _Tally(target, log, _Reporter.start(progress, len(tasks)), len(tasks))
    try:
        if executor is None:
            for task in tasks:
                tally.record(_run_task(task))
        else:
            _run_on(executor, tasks, tally, stop)
    finally:
        tally.reporter.close()
    return CampaignSummary(tally.run, skipped, len(tally.failures), tally.cpu_seconds,
                           tuple(tally.failures))


# --- Design points -----------------------------------------------------------------------------

def _plain(value: Any) -> Any:
    """A NumPy scalar as the Python number it holds; anything else unchanged."""
    if type(value).__module__ == "numpy" and hasattr(value, "item"):
        return value.item()
    return value


def _design_points(points: Points) -> List[Point]:
    """The points as checked dicts of plain values, each once, in the order given."""
    if isinstance(points, Mapping):
        axes = []
        for name, values in points.items():
            if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
                raise TypeError(f"grid axis {name!r} must be a sequence of values, "
                                f"got {type(values).__name__}")
            axes.append([_plain(v) for v in values])
        rows: Iterable[Mapping[str, Any]] = (dict(zip(points, combination))
                                             for combination in itertools.product(*axes))
    else:
        rows = points
    unique: Dict[str, Point] = {}
    for index, row in enumerate(rows):
        if not isinstance(row, Mapping):
            raise TypeError(f"design point {index}: expected a dict, got {type(row).__name__}")
        point = _check_point({name: _plain(v) for name, v in row.items()},
                             f"design point {index}")
        unique.setdefault(_key(point), point)
    return list(unique.values())


def _key(point: Mapping[str, Any]) -> str:
    """A point's identity: its values (numbers as floats, so 2 is 2.0), names in sorted order."""
    return json.dumps({name: float(v) if isinstance(v, (int, float)) else v
                       for name, v in point.items()}, sort_keys=True)


def _folder_name(point: Point) -> str:
    """A folder name for a point's run: its names and values, unique to its key."""
    text = ",".join(f"{name}={value}" for name, value in sorted(point.items()))
    safe = "".join(c if c.isalnum() or c in "=.,+-" else "_" for c in text)[:80]
    digest = hashlib.sha256(_key(point).encode("utf-8")).hexdigest()[:10]
    return f"{safe}-{digest}" if safe else digest


def _window_quantity(windows: Union[Quantity, bool],
                     geometries: Optional[Sequence[Geometry]]) -> Optional[Quantity]:
    if windows is False or windows is None:
        return None
    if windows is True:
        return Quantity.dose(geometries[0] if geometries else "AP")
    if not isinstance(windows, Quantity):
        raise TypeError(f"windows must be a Quantity or a bool, got {type(windows).__name__}")
    return windows


Packed = Union[bytes, Callable[..., Any]]


def _packed(function: Callable[..., Any], sent: bool) -> Packed:
    """``function`` as it goes to the runs: pickled when they run elsewhere, so a worker that
    cannot unpickle it fails those runs rather than the task itself; else as it is."""
    if not callable(function):
        raise TypeError(f"expected a callable, got {type(function).__name__}")
    if not sent:
        return function
    try:
        base: Any = import_module("cloudpickle").Pickler
    except ImportError:
        return pickle.dumps(function)

    class Pickler(base):  # type: ignore[misc]
        def reducer_override(self, obj: Any) -> Any:
            # The module's classes call themselves "builtins.Layer" and so on, a name no worker
            # can import: cloudpickle would copy them by value. They go by their real name.
            name = getattr(obj, "__name__", None)
            if isinstance(obj, type) and getattr(tessaro_core, str(name), None) is obj:
                return getattr, (tessaro_core, name)
            return super().reducer_override(obj)

    stream = io.BytesIO()
    Pickler(stream, protocol=pickle.HIGHEST_PROTOCOL).dump(function)
    return stream.getvalue()


def _unpacked(function: Packed) -> Callable[..., Any]:
    return pickle.loads(function) if isinstance(function, bytes) else function


def _takes_folder(build: Callable[..., Any]) -> bool:
    try:
        inspect.signature(build).bind({}, Path())
    except (TypeError, ValueError):
        return False
    return True


# --- One run, wherever it runs ------------------------------------------------------------------

@dataclass(frozen=True)
class _Payload:
    """What every run of a campaign shares; picklable by plain pickle when it is sent."""

    build: Packed
    read: Optional[Packed]
    build_takes_folder: bool
    options: Dict[str, Any]
    quantity: Optional[Quantity]
    threads: Optional[int]
    stop: str


@dataclass(frozen=True)
class _Task:
    point: Point
    folder: str
    payload: _Payload


@dataclass(frozen=True)
class _Outcome:
    """What a run sends back: its result as plain data, or its error; the OpenMC CPU time."""

    point: Point
    result: Optional[Dict[str, Any]] = None
    error: Optional[str] = None
    traceback: str = ""
    cpu_seconds: float = 0.0
    wall_seconds: float = 0.0
    stopped: bool = False


_OPENMC_OBJECTS = threading.Lock()


class _Stopped(Exception):
    """The campaign was interrupted while this run's OpenMC was running."""


def _run_task(task: _Task) -> _Outcome:
    """Build, run and read one point; every failure becomes an outcome with its error."""
    start = time.perf_counter()
    cpu = [0.0]
    if os.path.exists(task.payload.stop):  # the campaign was interrupted before the run started
        return _Outcome(task.point, stopped=True)
    try:
        result = _build_run_read(task, cpu)
    except _Stopped:
        return _Outcome(task.point, cpu_seconds=cpu[0], stopped=True)
    except Exception as error:
        return _Outcome(task.point, error=f"{type(error).__name__}: {error}",
                        traceback=traceback.format_exc(), cpu_seconds=cpu[0],
                        wall_seconds=time.perf_counter() - start)
    return _Outcome(task.point, result=dict(result.to_dict()), cpu_seconds=cpu[0],
                    wall_seconds=time.perf_counter() - start)


def _build_run_read(task: _Task, cpu: List[float]) -> BuildupResult:
    folder = Path(task.folder)
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("statepoint.*.h5"):  # from an earlier, interrupted run of the point
        old.unlink()
    # OpenMC numbers the objects of models and statepoints from registers shared by the process:
    # runs on threads of one process build and read theirs one at a time.
    with _OPENMC_OBJECTS:
        run_model, reader = _build(task, folder)
        run_model.export_to_model_xml(str(folder / "model.xml"))
    statepoint = _run_openmc(folder, task.payload.threads, Path(task.payload.stop), cpu)
    with _OPENMC_OBJECTS:
        result = reader(statepoint)
    if not isinstance(result, BuildupResult):
        raise TypeError(f"read must give a BuildupResult, got {type(result).__name__}")
    return result


def _build(task: _Task, folder: Path) -> Tuple[openmc.Model, Callable[[Path], Any]]:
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
    planned = None
    if payload.quantity is not None:
        plan = build_weight_windows_maybe(layers, source, payload.quantity, source.particle)
        planned = None if plan is None else weight_windows(plan, source.particle)
    run_model = shield_model(layers, source, directory=folder, weight_windows=planned,
                             **payload.options)
    return run_model, lambda statepoint: buildup_result(statepoint, layers, source)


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


def _run_openmc(folder: Path, threads: Optional[int], stop: Path, cpu: List[float]) -> Path:
    """Run OpenMC on the model.xml in ``folder``; the statepoint's path.

    Adds the CPU time of the OpenMC process to ``cpu[0]``. When ``stop`` appears, OpenMC gets
    SIGTERM, then SIGKILL after 5 s, and ``_Stopped`` is raised; any other way out of here
    (KeyboardInterrupt included) stops OpenMC the same way first.
    """
    command = [openmc_executable()] + ([] if threads is None else ["-s", str(threads)])
    log = folder / "openmc.log"
    with open(log, "wb") as output:
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT,
                                   preexec_fn=None if _PRCTL is None else _die_with_parent)
    status: Optional[int] = None
    try:
        while status is None:
            status = _reap(process, cpu, block=False)
            if status is None:
                if stop.exists():
                    raise _Stopped()
                time.sleep(_POLL_SECONDS)
    finally:
        if status is None:
            process.terminate()
            deadline = time.monotonic() + _TERMINATE_SECONDS
            while _reap(process, cpu, block=False) is None:
                if time.monotonic() > deadline:
                    process.kill()
                    _reap(process, cpu, block=True)
                    break
                time.sleep(_POLL_SECONDS)
    if status != 0:
        tail = log.read_text(encoding="utf-8", errors="replace").strip().splitlines()[-5:]
        raise RuntimeError(f"OpenMC exited with status {status} (see {log}):\n" + "\n".join(tail))
    batches = {int(p.name.split(".")[1]): p for p in folder.glob("statepoint.*.h5")
               if p.name.split(".")[1].isdigit()}
    if not batches:
        raise RuntimeError(f"OpenMC wrote no statepoint in {folder}")
    return batches[max(batches)]  # the last batch's


def _reap(process: "subprocess.Popen[bytes]", cpu: List[float], block: bool) -> Optional[int]:
    """The exit status of ``process`` once it has ended (its CPU time added to ``cpu[0]``)."""
    pid, status, usage = os.wait4(process.pid, 0 if block else os.WNOHANG)
    if pid == 0:
        return None
    process.returncode = os.waitstatus_to_exitcode(status)  # so Popen never waits for it again
    cpu[0] += usage.ru_utime + usage.ru_stime
    return process.returncode


# --- The caller's side --------------------------------------------------------------------------

class _FailureLog:
    """The failed runs of the campaigns on a points file: ``<stem>.campaign.json``, a JSON object
    {"failures": [{"point": ..., "error": ..., "traceback": ...}, ...]}, written atomically."""

    def __init__(self, path: Path) -> None:
        self.path = path
        self.failures: Dict[str, CampaignFailure] = {}
        if path.exists():
            with open(path, encoding="utf-8") as stream:
                for entry in json.load(stream).get("failures", []):
                    failure = CampaignFailure(entry["point"], entry["error"],
                                              entry.get("traceback", ""))
                    self.failures[_key(failure.point)] = failure

    def set(self, point: Point, failure: Optional[CampaignFailure]) -> None:
        key = _key(point)
        if failure is None and key not in self.failures:
            return
        if failure is None:
            del self.failures[key]
        else:
            self.failures[key] = failure
        entries = [{"point": f.point, "error": f.error, "traceback": f.traceback}
                   for f in self.failures.values()]
        _files.write_text(self.path, json.dumps({"failures": entries}, indent=2))


@dataclass
class _Tally:
    """Writes each outcome where it belongs and keeps the counts."""

    path: Path
    log: _FailureLog
    reporter: "_Reporter"
    total: int
    run: int = 0
    failures: List[CampaignFailure] = field(default_factory=list)
    cpu_seconds: float = 0.0
    wall_seconds: float = 0.0

    def record(self, outcome: _Outcome) -> None:
        self.cpu_seconds += outcome.cpu_seconds
        if outcome.stopped:
            return
        self.wall_seconds += outcome.wall_seconds
        if outcome.result is not None:
            add_point(self.path, outcome.point, BuildupResult.from_dict(outcome.result))
            self.log.set(outcome.point, None)
            self.run += 1
        else:
            failure = CampaignFailure(outcome.point, outcome.error or "unknown error",
                                      outcome.traceback)
            self.log.set(outcome.point, failure)
            self.failures.append(failure)
        ended = self.run + len(self.failures)
        self.reporter.update(CampaignProgress(self.run, len(self.failures), self.total - ended,
                                              self.wall_seconds / ended))


def _run_on(executor: Any, tasks: List[_Task], tally: _Tally, stop: Path) -> None:
    """Runs the tasks on a concurrent.futures executor or a dask.distributed client, recording
    each outcome as it arrives. Any error stops the runs still to come or under way; after
    KeyboardInterrupt the results that arrive within the grace time are still recorded."""
    dask = is_dask_client(executor)
    if dask:
        futures = {executor.submit(_run_task, task, pure=False): task for task in tasks}
    else:
        futures = {executor.submit(_run_task, task): task for task in tasks}
    recorded = set()

    def collect(future: Any) -> None:
        recorded.add(future)
        try:
            outcome = future.result()
        except Exception as error:  # the task itself never raises: a worker was lost
            outcome = _Outcome(futures[future].point, error=f"{type(error).__name__}: {error}")
        tally.record(outcome)

    try:
        for future in as_completed(executor)(list(futures)):
            collect(future)
    except BaseException as error:  # Ctrl-C, or a points file that cannot be written
        stop.touch()
        cancel_pending(futures)  # a queued run never starts; a running one sees the stop file
        if isinstance(error, KeyboardInterrupt):
            left = [f for f in futures if f not in recorded and not f.cancelled()]
            if not dask and left:
                wait(left, timeout=_GRACE_SECONDS)
            for future in left:
                if future.done() and not future.cancelled():
                    collect(future)
        raise


class _Reporter:
    """Reports a campaign's progress: a tqdm bar, lines on standard error, a callable, or nothing."""

    def __init__(self, update: Callable[[CampaignProgress], Any],
                 close: Callable[[], Any]) -> None:
        self.update = update
        self.close = close

    @classmethod
    def start(cls, progress: Progress, total: int) -> "_Reporter":
        if progress is False or progress is None:
            return cls(lambda state: None, lambda: None)
        if callable(progress):
            return cls(progress, lambda: None)
        try:
            tqdm = import_module("tqdm.auto").tqdm
        except ImportError:
            return cls(lambda state: print(f"campaign: {_describe(state)}", file=sys.stderr,
                                           flush=True), lambda: None)
        bar = tqdm(total=total, unit="run", desc="campaign")

        def update(state: CampaignProgress) -> None:
            bar.set_postfix_str(_describe(state), refresh=False)
            bar.update(1)
        return cls(update, bar.close)


def _describe(state: CampaignProgress) -> str:
    per_run = "" if state.seconds_per_run is None else f", {state.seconds_per_run:.1f} s/run"
    return f"{state.done} done, {state.failed} failed, {state.left} left{per_run}"
