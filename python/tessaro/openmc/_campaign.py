"""Campaigns: OpenMC runs over many design points, serially or on a cluster, into one points file.

:func:`campaign` runs OpenMC once per design point and appends each run's build-up result to a
points file (:func:`add_point`) as soon as the run finishes. The runs go one after the other, or
on an executor: any :class:`concurrent.futures.Executor` or a ``dask.distributed.Client``, one run
per task (see ``_campaign_run``). A task builds the model, runs OpenMC in a folder of its own, reads
the statepoint and sends back only the ``BuildupResult`` (as plain data) and the CPU time of the
OpenMC process.

Only the caller writes the points file, and every write replaces it atomically, so the file is
whole at every moment. One campaign at a time runs on a points file: the caller holds a lock on it
for the campaign's life. Points already in the file are skipped, so a campaign that was interrupted
or killed resumes where it stopped when run again. A run that fails is recorded with its error in
``<stem>.campaign.json`` beside the points file and does not stop the others; a rerun retries it
(``retry_failed=False`` skips it).
"""
from __future__ import annotations

import contextlib
import hashlib
import inspect
import io
import itertools
import os
import pickle
import sys
import uuid
from dataclasses import dataclass, field
from importlib import import_module
from pathlib import Path
from typing import (Any, Callable, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple,
                    Union)

import tessaro_core
from tessaro_core import BuildupResult

from .. import _files
from .._executors import (as_completed, cancel_not_started, cancel_pending,
                          interrupts_left_to_the_client, is_dask_client, wait_for)
from .._types import Geometry
from ._campaign_failures import (CampaignFailure, forget_failures, read_failures,
                                 record_failure)
from ._campaign_options import (Windows, check_machine, run_options, run_threads,
                                time_limit_seconds, window_quantities)
from ._campaign_run import Outcome, Packed, Payload, Task, describe, run_task
from ._library import PathLike
from ._points import Point, _check_point, add_point, load_points, point_key
from ._storage import locked

__all__ = ["CampaignFailure", "CampaignProgress", "CampaignSummary", "campaign"]

#: Seconds the caller waits, once the campaign is stopped (Ctrl-C or an error), for the runs under
#: way to end; the results that arrive meanwhile after Ctrl-C are still added.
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
class CampaignSummary:
    """What a campaign did: points run (their results are in the points file), points skipped
    (already in the file, or failed before with ``retry_failed=False``), runs that failed (with
    their errors in ``failures``), the CPU time of the OpenMC processes, in seconds, and runs
    stopped before their end (their OpenMC interrupted by SIGINT) that a rerun runs again."""

    run: int
    skipped: int
    failed: int
    cpu_seconds: float
    failures: Tuple[CampaignFailure, ...] = ()
    stopped: int = 0

    def __str__(self) -> str:
        stopped = f", {self.stopped} stopped" if self.stopped else ""
        return (f"campaign: {self.run} run, {self.skipped} skipped, {self.failed} failed{stopped}, "
                f"OpenMC CPU time {self.cpu_seconds:.1f} s")


Progress = Union[bool, Callable[[CampaignProgress], Any]]
Points = Union[Iterable[Mapping[str, Any]], Mapping[str, Iterable[Any]]]


def campaign(points: Points, build: Callable[..., Any], path: PathLike, executor: Any = None, *,
             read: Optional[Callable[[Path, Point], BuildupResult]] = None,
             threads: Optional[int] = None, particles: int = 10000, batches: int = 10,
             geometries: Optional[Iterable[Geometry]] = None,
             cross_sections: Optional[PathLike] = None, seed: Optional[int] = None,
             windows: Windows = True, folder: Optional[PathLike] = None,
             retry_failed: bool = True, progress: Progress = False,
             time_limit: Optional[float] = None) -> CampaignSummary:
    """Run OpenMC at every design point not yet in the points file at ``path``, adding each result.

    ``points`` is an iterable of dicts ({name: number or str}, one per design point), or a grid:
    a dict of axes {name: values}, whose points are every combination of the values (the last
    axis varying fastest). NumPy numbers and arrays are taken as Python numbers and sequences.
    Points are compared exactly (2 and 2.0 are one point, 2**53 and 2**53 + 1 two); a number must
    be finite and no larger than a float holds.

    ``build(point)`` (or ``build(point, folder)``, given the run's folder) describes one run:

    - ``(layers, source)``: the campaign plans the weight windows on the shield, builds the model
      (:func:`model` with ``particles``, ``batches``, ``geometries``, ``cross_sections`` and
      ``seed``), runs it and reads :func:`buildup_result`. ``windows`` takes the forms
      :func:`weight_windows` takes: a :class:`tessaro.Quantity` (windows for the source's
      particle), True (the dose of the first geometry), False (none), or per particle
      ``{particle: Quantity or None}`` or ``(particle, Quantity)`` pairs, for the windows of both
      particles of a coupled run;
    - a ready ``openmc.Model``: the campaign runs it and ``read(statepoint_path, point)`` turns
      its statepoint into the ``BuildupResult``.

    A result is checked before it is added: a build-up factor at least, every value a finite
    number >= 0, and every quantity the model tallies (tallies named by quantity keys); a result
    that fails the check is a failed run.

    Each run has its own folder, ``folder/<point>`` (``folder`` defaults to ``<stem>.runs``
    beside the points file), kept after the run. ``executor`` is None (one run after the other,
    in this process), a ``concurrent.futures`` executor or a ``dask.distributed.Client``: one
    task per run, with ``build`` and ``read`` sent pickled (cloudpickle where installed; a worker
    that cannot unpickle them fails those runs). ``threads`` is OpenMC's thread count per run
    (default: 1 on an executor, OpenMC's own choice when serial), at most the cores of the machine
    that runs it. ``time_limit`` is the seconds each run may take, build and read included: OpenMC
    is stopped at the limit, a build or read still going is abandoned on its thread, and the run
    fails.

    The options are checked before any run, once: the numbers (particles, at least 2 batches, a
    seed from 1 to 2**63 - 1, ...), the geometries, the windows, and, where the runs run (on a
    worker of a Dask cluster), the ``openmc`` executable, the cores and the cross-section library.

    The results are added to the points file in the order the runs end. A run that fails is
    recorded in ``<stem>.campaign.json`` beside the points file (its point, error and
    traceback) and the others go on; a ``build`` or ``read`` that raises ``SystemExit`` or
    ``KeyboardInterrupt`` on a worker fails its run too. One campaign at a time runs on a points
    file: a second one is refused while the first runs (a lock the operating system releases if
    the caller dies).

    Ctrl-C (KeyboardInterrupt) stops the campaign: the runs not started are cancelled, the OpenMC
    processes under way are stopped (SIGTERM, then SIGKILL after 5 s; a worker sees the stop request
    in the runs folder, so one on another machine needs it on a shared file system), results
    arriving from an executor within 30 s are still added, a line on standard error says what was
    kept and stopped, then KeyboardInterrupt is raised again. A run stopped so is no failure: a
    rerun resumes with it. OpenMC also dies with the worker that started it (Linux), and the
    workers of a ``concurrent.futures`` process pool with the caller; the workers of a local Dask
    cluster leave Ctrl-C to the caller while the campaign runs.

    ``progress=True`` shows runs done, failed and left and the time per run (a tqdm bar where
    tqdm is installed, else lines on standard error); a callable is called with a
    :class:`CampaignProgress` after each run instead.

    Returns a :class:`CampaignSummary`; :func:`fit` fits the points file.
    """
    target = Path(path).absolute()
    runs_folder = Path(folder).absolute() if folder is not None else target.with_name(
        f"{target.stem}.runs")
    on_executor = executor is not None
    dask = on_executor and is_dask_client(executor)
    options = run_options(particles, batches, geometries, cross_sections, seed)
    threads_per_run = run_threads(threads, on_executor)
    quantities = window_quantities(windows, options.get("geometries"))
    wanted = _design_points(points)
    stop = runs_folder / f".stop-{uuid.uuid4().hex}"
    payload = Payload(_packed(build, on_executor),
                      None if read is None else _packed(read, on_executor),
                      _takes_folder(build), options, quantities, threads_per_run, str(stop),
                      time_limit_seconds(time_limit), os.getpid(), on_executor and not dask)
    machine = (threads_per_run, options["cross_sections"], read is None)
    if dask:  # where the runs run
        executor.submit(check_machine, *machine, pure=False).result()
    else:
        check_machine(*machine)

    target.parent.mkdir(parents=True, exist_ok=True)
    with _one_campaign_at_a_time(target):
        done = {point_key(point) for point, _ in _points_in(target)}
        failures_file = target.with_name(f"{target.stem}.campaign.json")
        failed_before = read_failures(failures_file)
        # A caller killed between a result's write and its failure's removal left the failure.
        forget_failures(failures_file, done & set(failed_before))
        pending = [p for p in wanted if point_key(p) not in done
                   and (retry_failed or point_key(p) not in failed_before)]
        tasks = [Task(point, str(runs_folder / _folder_name(point)), payload)
                 for point in pending]
        runs_folder.mkdir(parents=True, exist_ok=True)
        for stale in runs_folder.glob(".stop-*"):  # left by a campaign whose caller was killed
            stale.unlink(missing_ok=True)
        tally = _Tally(target, failures_file, _Reporter.start(progress, len(tasks)), len(tasks))
        try:
            with interrupts_left_to_the_client(executor) if dask else contextlib.nullcontext():
                if executor is None:
                    _run_serially(tasks, tally)
                else:
                    _run_on(executor, tasks, tally, stop)
        except KeyboardInterrupt:
            tally.reporter.close()
            print(tally.stopped_line(point_key(task.point) for task in tasks), file=sys.stderr,
                  flush=True)
            raise
        finally:
            tally.reporter.close()
            stop.unlink(missing_ok=True)
    return CampaignSummary(tally.run, len(wanted) - len(pending), len(tally.failures),
                           tally.cpu_seconds, tuple(tally.failures), tally.stopped)


@contextlib.contextmanager
def _one_campaign_at_a_time(points_file: Path) -> Iterator[None]:
    """Holds the campaign lock of a points file, ``.NAME.campaign.lock`` beside it (symbolic links
    followed), or refuses at once, naming the process that holds it."""
    lock = _files.lock_path(points_file)
    lock = lock[:-len(".lock")] + ".campaign.lock"
    held = contextlib.ExitStack()
    try:
        descriptor = held.enter_context(locked(lock, wait=False))
    except BlockingIOError:
        raise RuntimeError(
            f"{points_file}: another campaign{_holder(lock)} is running on this points file; "
            "wait for it to end or stop it (two campaigns on one file would run its points "
            "twice)") from None
    with held:
        os.ftruncate(descriptor, 0)  # who holds it, for the message above
        os.write(descriptor, f"{os.getpid()}\n".encode())
        yield


def _holder(lock: str) -> str:
    """" (process N)", N the process id the holder wrote into the lock file; "" if none."""
    try:
        descriptor = os.open(lock, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        try:
            text = os.read(descriptor, 32).decode("ascii").strip()
        finally:
            os.close(descriptor)
    except (OSError, ValueError):
        return ""
    return f" (process {text})" if text.isdigit() else ""


def _points_in(path: Path) -> List[Tuple[Point, BuildupResult]]:
    try:
        return load_points(path)
    except FileNotFoundError:
        return []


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
        unique.setdefault(point_key(point), point)
    return list(unique.values())


def _folder_name(point: Point) -> str:
    """A folder name for a point's run: its names and values, unique to its key."""
    text = ",".join(f"{name}={value}" for name, value in sorted(point.items()))
    safe = "".join(c if c.isalnum() or c in "=.,+-" else "_" for c in text)[:80]
    digest = hashlib.sha256(point_key(point).encode("utf-8")).hexdigest()[:10]
    return f"{safe}-{digest}" if safe else digest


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


def _takes_folder(build: Callable[..., Any]) -> bool:
    try:
        inspect.signature(build).bind({}, Path())
    except (TypeError, ValueError):
        return False
    return True


# --- The caller's side --------------------------------------------------------------------------

@dataclass
class _Tally:
    """Writes each outcome where it belongs and keeps the counts."""

    path: Path
    failures_file: Path
    reporter: "_Reporter"
    total: int
    run: int = 0
    stopped: int = 0
    failures: List[CampaignFailure] = field(default_factory=list)
    cpu_seconds: float = 0.0
    wall_seconds: float = 0.0

    def record(self, outcome: Outcome) -> None:
        self.cpu_seconds += outcome.cpu_seconds
        if outcome.stopped:
            self.stopped += 1
            return
        self.wall_seconds += outcome.wall_seconds
        if outcome.result is not None:
            add_point(self.path, outcome.point, BuildupResult.from_dict(outcome.result))
            record_failure(self.failures_file, outcome.point, None)
            self.run += 1
        else:
            failure = CampaignFailure(outcome.point, outcome.error or "unknown error",
                                      outcome.traceback)
            record_failure(self.failures_file, outcome.point, failure)
            self.failures.append(failure)
        ended = self.run + len(self.failures)
        self.reporter.update(CampaignProgress(self.run, len(self.failures), self.total - ended,
                                              self.wall_seconds / ended))

    def stopped_line(self, keys: Iterable[str]) -> str:
        """What a campaign of the points of ``keys`` that Ctrl-C stopped kept, and how to resume it.
        Counted in the files: Ctrl-C may have come between a write and its count."""
        wanted = set(keys)
        try:
            kept = wanted & {point_key(point) for point, _ in _points_in(self.path)}
            run, failed = len(kept), len(wanted & set(read_failures(self.failures_file)) - kept)
        except (OSError, ValueError):
            run, failed = self.run, len(self.failures)
        return (f"campaign stopped: {run} run and kept in {self.path}, {failed} failed, "
                f"{len(wanted) - run - failed} stopped or not started; "
                "run the same campaign again to resume")


def _run_serially(tasks: List[Task], tally: _Tally) -> None:
    for task in tasks:
        outcome = run_task(task)
        if outcome.interrupted:  # its OpenMC got the terminal's Ctrl-C, as this process does
            raise KeyboardInterrupt
        tally.record(outcome)


def _run_on(executor: Any, tasks: List[Task], tally: _Tally, stop: Path) -> None:
    """Runs the tasks on a concurrent.futures executor or a dask.distributed client, recording
    each outcome as it arrives. Any error stops the runs: those not started are cancelled, those
    under way see the stop file and end; after KeyboardInterrupt the results that arrive within
    the grace time are still recorded."""
    if is_dask_client(executor):
        futures = {executor.submit(run_task, task, pure=False): task for task in tasks}
    else:
        futures = {executor.submit(run_task, task): task for task in tasks}
    recorded = set()

    def collect(future: Any, stopping: bool) -> None:
        recorded.add(future)
        try:
            outcome = future.result()
        except Exception as error:  # the task itself never raises: a worker was lost
            if stopping:  # lost to the stop itself
                return
            outcome = Outcome(futures[future].point, error=describe(error))
        tally.record(outcome)

    try:
        for future in as_completed(executor)(list(futures)):
            collect(future, False)
    except BaseException as error:  # Ctrl-C, or a points file that cannot be written
        cancel_not_started(executor, list(futures))
        with contextlib.suppress(OSError):
            stop.touch()
        left = [f for f in futures if f not in recorded and not f.cancelled()]
        wait_for(executor, left, _GRACE_SECONDS)
        if isinstance(error, KeyboardInterrupt):
            for future in left:
                if future.done() and not future.cancelled():
                    collect(future, True)
        cancel_pending(futures)  # what did not end within the grace time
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
