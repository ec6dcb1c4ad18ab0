import os
import signal
import sys

import pytest
from support import load_testing_module

# While the tree is partly built, a developer may import the module with lazy symbol binding.
if os.environ.get("TESSARO_LAZY_BIND"):
    sys.setdlopenflags(os.RTLD_LAZY)


@pytest.fixture(scope="session")
def tt():
    """The test-only module of C++ hooks (built with -DTESSARO_TESTING=ON); tests that need it skip without it."""
    return load_testing_module()


@pytest.fixture
def alarm():
    """alarm(handler, after, every=0): SIGALRM with `handler` after `after` s (then every `every` s)."""
    previous = signal.getsignal(signal.SIGALRM)

    def arm(handler, after, every=0.0):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, after, every)

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)
