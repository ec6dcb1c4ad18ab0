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


# The interval timers the tests use and the signal each raises.
TIMER_SIGNALS = {signal.ITIMER_REAL: signal.SIGALRM, signal.ITIMER_PROF: signal.SIGPROF}


@pytest.fixture
def alarm():
    """alarm(handler, after, every=0, timer=signal.ITIMER_REAL): the timer's signal with `handler` after
    `after` s (then every `every` s): SIGALRM after wall-clock time, or with signal.ITIMER_PROF, SIGPROF
    after CPU time of the process."""
    previous = {signum: signal.getsignal(signum) for signum in TIMER_SIGNALS.values()}

    def arm(handler, after, every=0.0, timer=signal.ITIMER_REAL):
        signal.signal(TIMER_SIGNALS[timer], handler)
        signal.setitimer(timer, after, every)

    yield arm
    for timer, signum in TIMER_SIGNALS.items():
        signal.setitimer(timer, 0)
        signal.signal(signum, previous[signum])
