"""The bridge's own files on disk: JSON read whole from regular files, and the side-file locks that
make their writers take turns.

A file is read only when it is a regular file: a FIFO or a device at its path is refused at once
rather than waited on or read without end. Errors name the file and say what is wrong with it.

Locks are ``flock`` locks on side files that stay beside the files they guard. Such a lock belongs to
the open file, which a child process made by ``fork`` shares (a process pool's worker started while
the lock is held): the lock would then outlive its holder's release, or its holder. The descriptors
of the locks held are therefore recorded, and a forked child closes its copies at once. That record is
the one piece of state shared by the whole process, as the descriptors and the forks are.
"""
from __future__ import annotations

import contextlib
import fcntl
import json
import os
import stat
import threading
from typing import Any, Iterator, Set, Union

from .. import _files

PathLike = Union[str, "os.PathLike[str]"]

_HELD: Set[int] = set()
# Taken around opening a lock file and recording its descriptor, and by every fork: a child never
# gets a descriptor that is not yet recorded.
_RECORDING = threading.Lock()


def _close_held_in_child() -> None:
    for descriptor in _HELD:
        try:
            os.close(descriptor)
        except OSError:  # pragma: no cover - closed already
            pass
    _HELD.clear()
    _RECORDING.release()


os.register_at_fork(before=_RECORDING.acquire, after_in_parent=_RECORDING.release,
                    after_in_child=_close_held_in_child)


@contextlib.contextmanager
def locked(lock_file: PathLike, wait: bool = True) -> Iterator[int]:
    """Holds the exclusive ``flock`` lock of ``lock_file`` (created if missing), yielding its
    descriptor. With ``wait`` False a lock held elsewhere raises ``BlockingIOError`` at once."""
    with _RECORDING:
        descriptor = os.open(lock_file, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        _HELD.add(descriptor)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
        yield descriptor
    finally:
        with _RECORDING:
            _HELD.discard(descriptor)
            os.close(descriptor)  # releases the lock


def writers_lock(path: PathLike) -> "contextlib.AbstractContextManager[int]":
    """The lock that the writers of ``path`` hold while they read and replace it: the side file
    ``.NAME.lock`` beside the file a write to ``path`` lands in (symbolic links followed)."""
    return locked(_files.lock_path(path))


def _kind(mode: int) -> str:
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    return "not a regular file"  # pragma: no cover - sockets cannot be opened


def read_json(path: PathLike, what: str) -> Any:
    """The JSON value of the regular file at ``path``, ``what`` it is ("points file", ...).

    ``OSError`` when it cannot be opened (``FileNotFoundError`` when missing); ``ValueError`` naming
    the file when it is no regular file, no UTF-8 text or no JSON.
    """
    # Non-blocking, so that opening a FIFO never waits for a writer; a regular file reads as usual.
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    with open(descriptor, "rb") as stream:
        mode = os.fstat(descriptor).st_mode
        if not stat.S_ISREG(mode):
            raise ValueError(f"{os.fsdecode(path)}: {_kind(mode)}, not a regular file: a {what} "
                             "is read from a regular file only")
        data = stream.read()
    name = os.fsdecode(path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ValueError(f"{name}: this {what} is not UTF-8 text ({error})") from None
    try:
        return json.loads(text)
    except json.JSONDecodeError as error:
        raise ValueError(f"{name}: this {what} is not valid JSON ({error})") from None
    except RecursionError:
        raise ValueError(f"{name}: this {what} is nested too deeply to be read") from None
    except ValueError as error:  # an integer of more digits than Python converts
        raise ValueError(f"{name}: this {what} cannot be read ({error})") from None
