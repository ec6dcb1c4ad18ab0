"""What the package's work on an executor shares: telling a ``dask.distributed`` client from a
``concurrent.futures`` executor, waiting for their futures, cancelling the ones not started, and
keeping a terminal's Ctrl-C away from the workers of a local Dask cluster."""
from __future__ import annotations

import contextlib
import os
import signal
import socket
import threading
from importlib import import_module
from types import FrameType
from typing import Any, Callable, Collection, Iterable, Iterator, List, Optional, Union


def is_dask_client(executor: Any) -> bool:
    """True for a ``dask.distributed`` client, False for a ``concurrent.futures`` executor."""
    return hasattr(executor, "scatter") and hasattr(executor, "gather")


def as_completed(executor: Any) -> Callable[[Iterable[Any]], Iterator[Any]]:
    """The ``as_completed`` of the futures ``executor`` gives."""
    module = "distributed" if is_dask_client(executor) else "concurrent.futures"
    completed: Callable[[Iterable[Any]], Iterator[Any]] = import_module(module).as_completed
    return completed


def cancel_pending(futures: Iterable[Any]) -> None:
    """Cancels the futures that are not done (running ones finish: no executor can stop them)."""
    for future in futures:
        if not future.done():  # a Dask future that is done would be released by cancel()
            future.cancel()


def _processing(keys: Collection[Any], dask_scheduler: Any) -> List[Any]:
    """On a Dask scheduler: those of ``keys`` whose tasks a worker has been given."""
    return [key for key in keys
            if key in dask_scheduler.tasks and dask_scheduler.tasks[key].state == "processing"]


def cancel_not_started(executor: Any, futures: Collection[Any]) -> None:
    """Cancels the futures whose tasks no worker has started; the others run on to their end.

    A Dask task counts as started once the scheduler has given it to a worker: cancelling a task
    a worker runs fills the worker's log with the cancelled task's errors."""
    if not is_dask_client(executor):
        cancel_pending(futures)
        return
    waiting = [future for future in futures if not future.done()]
    try:
        given = set(executor.run_on_scheduler(_processing, [f.key for f in waiting]))
    except Exception:  # the scheduler cannot be asked: cancel them all
        given = set()
    cancel_pending([future for future in waiting if future.key not in given])


def wait_for(executor: Any, futures: Collection[Any], timeout: float) -> None:
    """Waits until the futures are done (cancelled ones included), or ``timeout`` seconds."""
    if not futures:
        return
    if not is_dask_client(executor):
        import_module("concurrent.futures").wait(futures, timeout=timeout)
        return
    try:
        import_module("distributed").wait(futures, timeout=timeout)
    except TimeoutError:
        pass


# --- A terminal's Ctrl-C and the workers of a local Dask cluster -----------------------------------

Handler = Union[Callable[[int, Optional[FrameType]], Any], int, None]


class _LeftToTheClient:
    """A SIGINT handler that does nothing, holding the handler it stands in for."""

    def __init__(self, replaced: Handler) -> None:
        self.replaced = replaced

    def __call__(self, signum: int, frame: Optional[FrameType]) -> None:
        pass


def _leave_interrupts(group: int, host: str) -> bool:
    """On a worker: ignore SIGINT from now on when this process shares the client's terminal (its
    process group on its host, where a Ctrl-C reaches every process of the group)."""
    if (os.getpgrp() != group or socket.gethostname() != host
            or threading.current_thread() is not threading.main_thread()):
        return False
    handler = signal.getsignal(signal.SIGINT)
    if handler is None or isinstance(handler, _LeftToTheClient):
        return False
    signal.signal(signal.SIGINT, _LeftToTheClient(handler))
    return True


def _take_interrupts_back() -> None:
    """On a worker: the SIGINT handler that :func:`_leave_interrupts` replaced, back."""
    handler = signal.getsignal(signal.SIGINT)
    if (isinstance(handler, _LeftToTheClient)
            and threading.current_thread() is threading.main_thread()):
        signal.signal(signal.SIGINT, handler.replaced)


@contextlib.contextmanager
def interrupts_left_to_the_client(client: Any) -> Iterator[None]:
    """While inside, the workers of a Dask ``client`` that share its terminal (those of a
    ``LocalCluster`` started by the client's process) ignore Ctrl-C, which reaches them too: the
    client stops their work itself, and they neither die nor fill the terminal with tracebacks.
    Their own handlers are back on the way out. Workers elsewhere are left as they are."""
    try:
        client.run(_leave_interrupts, os.getpgrp(), socket.gethostname())
    except Exception:  # a worker that cannot be reached keeps its handler
        pass
    try:
        yield
    finally:
        try:
            client.run(_take_interrupts_back)
        except Exception:
            pass
