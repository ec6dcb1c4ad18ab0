"""Helpers shared by the test modules (pytest puts this directory on sys.path beside conftest.py)."""
import os
import subprocess
import sys
import warnings

import pytest


class LyingLength:
    """A sequence whose __len__ claims `claimed` items, however many iterating it yields."""

    def __init__(self, items, claimed=10 ** 18):
        self._items = list(items)
        self._claimed = claimed

    def __len__(self):
        return self._claimed

    def __getitem__(self, i):
        return self._items[i]


class LengthRaises(LyingLength):
    """A sequence whose __len__ raises `exc(*args)`."""

    def __init__(self, items, exc, *args):
        super().__init__(items)
        self._exc = exc
        self._args = args

    def __len__(self):
        raise self._exc(*self._args)


class RaisingNumber:
    """A number whose __float__ raises `exc(message)`."""

    def __init__(self, exc, message="refused by __float__"):
        self.exc = exc
        self.message = message

    def __float__(self):
        raise self.exc(self.message)

    def __repr__(self):
        return f"RaisingNumber({self.exc.__name__})"


def diagnostics_fields(d):
    """A GridDiagnostics as a comparable tuple."""
    return d.n_bins, d.min_bin_width_cm, d.max_bin_width_cm, d.bins_in_voids, d.total_thickness_cm


def child_env(**extra):
    """This environment, plus `extra`, with our sys.path as PYTHONPATH: a child Python then imports the
    same module and package as the tests."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), **extra)


def run_python(*args, cwd=None, env=None, check=True, timeout=None):
    """Run `python *args` in a child process with our sys.path and UTF-8 output; the finished process."""
    return subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True, encoding="utf-8",
                          env=child_env(PYTHONIOENCODING="utf-8", **(env or {})), check=check, timeout=timeout,
                          cwd=cwd)


def check_ordinary_exception(call):
    """Calls call(), warnings ignored: it may return or raise an ordinary exception with a message, never
    a MemoryError (from a size it was told but never given) nor an exception that is not an Exception."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            call()
    except (KeyboardInterrupt, SystemExit):
        raise
    except MemoryError as error:
        raise AssertionError(f"MemoryError: {error}") from None
    except Exception as error:
        assert str(error), f"{type(error).__name__} without a message"
    except BaseException as error:
        raise AssertionError(f"{type(error).__module__}.{type(error).__name__} escaped: {error}") from None


def interrupt(*_):
    """A signal handler that raises KeyboardInterrupt, as Ctrl-C's does."""
    raise KeyboardInterrupt


def load_testing_module():
    """The test-only module of C++ hooks; the calling tests skip, saying how to get it back, without it."""
    return pytest.importorskip(
        "tessaro_core_testing",
        reason="needs the test-only module tessaro_core_testing, which an install without TESSARO_TESTING=ON "
               "leaves out (or removes): reinstall with TESSARO_TESTING=ON python3 -m pip install \".[test]\", "
               "or put a tools/dev_build.sh build on PYTHONPATH")
