"""What the package's work on an executor shares: telling a ``dask.distributed`` client from a
``concurrent.futures`` executor, waiting for their futures, and cancelling the ones not started."""
from __future__ import annotations

from importlib import import_module
from typing import Any, Callable, Iterable, Iterator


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
