"""Sweeps stop promptly on Ctrl-C (or any signal handler that raises): a serial sweep within
milliseconds, even inside one long chunk; a sweep on a thread pool cancels the chunks not yet started,
so leaving the pool waits only for the chunks already running. Handlers that return let the sweep
finish with its usual values.

The delays are held under 0.1 s plus the work of one point, measured in the same run; all three are CPU time
of the process (the Ctrl-C of a serial sweep comes after CPU time too), so other work on a busy machine
stretches none of them.
"""
import concurrent.futures
import signal
import threading
import time

import pytest

np = pytest.importorskip("numpy")

import tessaro_core as tc  # noqa: E402
from tessaro import sweep  # noqa: E402
from support import interrupt  # noqa: E402

pytestmark = pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")

ALARM_AFTER = 0.2  # s
MARGIN = 0.1  # s beyond one point's work

MATERIALS = [
    tc.Material({"Fe": 0.98, "C": 0.02}, 7.85),
    tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95),
    tc.Material({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3),
]
NEUTRONS = tc.Source("neutron", 14.1e6)
PHOTON_LINES = tc.Source("photon", [(1e5 + 1e3 * i, 1.0) for i in range(1000)])


def shield(n):
    return [tc.Layer(0.2, MATERIALS[i % len(MATERIALS)]) for i in range(n)]


# Each case: the long sweep and the same sweep on its first point alone, as keyword arguments.
LONG_SWEEPS = {
    "secondary photons, 40 energies x 1000 layers": (
        sweep.secondary_photon_dose, (shield(1000), NEUTRONS, "AP"),
        dict(energy_ev=np.linspace(2e6, 14e6, 40)), dict(energy_ev=[2e6])),
    "dose of a spectrum, 100000 points in one chunk": (
        sweep.dose, (shield(100), PHOTON_LINES, "AP"),
        dict(thickness={0: np.linspace(0.1, 10.0, 100_000)}, chunk_size=100_000), dict(thickness={0: [0.1]})),
}


def cpu_seconds(call):
    start = time.process_time()
    call()
    return time.process_time() - start


@pytest.mark.parametrize("case", LONG_SWEEPS.values(), ids=list(LONG_SWEEPS))
def test_ctrl_c_stops_a_serial_sweep_inside_its_chunk(alarm, case):
    function, args, long, one = case
    one_point = cpu_seconds(lambda: function(*args, **one))
    alarm(interrupt, ALARM_AFTER, timer=signal.ITIMER_PROF)
    start = time.process_time()
    with pytest.raises(KeyboardInterrupt):
        function(*args, **long)
    delay = time.process_time() - start - ALARM_AFTER
    assert delay < MARGIN + one_point


def test_handlers_that_return_run_during_a_sweep_and_leave_its_values_alone(alarm):
    layers, energies = shield(100), np.linspace(2e6, 14e6, 12)
    undisturbed = sweep.secondary_photon_dose(layers, NEUTRONS, "AP", energy_ev=energies)

    handled_at = []
    alarm(lambda *_: handled_at.append(time.perf_counter()), 0.001, 0.001)
    called_at = time.perf_counter()
    result = sweep.secondary_photon_dose(layers, NEUTRONS, "AP", energy_ev=energies)
    returned_at = time.perf_counter()
    signal.setitimer(signal.ITIMER_REAL, 0)

    for name, values in undisturbed.fields.items():
        assert result[name].tobytes() == values.tobytes(), name
    # Without polling, signals that arrive during the one chunk coalesce into one run after it.
    assert sum(called_at < t < returned_at for t in handled_at) >= 10


class Stop(Exception):
    pass


def test_a_handler_raising_while_the_sweep_looks_for_the_main_thread_is_not_lost(monkeypatch):
    # Finding the main thread runs Python code, where a pending signal handler may raise.
    def raising():
        raise Stop("raised by a signal handler")
    monkeypatch.setattr(threading, "main_thread", raising)
    with pytest.raises(Stop):
        sweep.dose(shield(3), PHOTON_LINES, "AP", thickness={0: [0.1, 0.2]})


def stop_after(points):
    def progress(done, total):
        if done >= points:
            raise Stop(done)
    return progress


@pytest.mark.parametrize("how", ["progress raises", "ctrl-c"])
def test_an_exception_cancels_the_chunks_a_thread_pool_has_not_started(alarm, how):
    layers = shield(300)
    energies = np.linspace(2e6, 14e6, 120)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        # The work of the two points the pool runs at once, as it does below when the exception comes.
        one_point = cpu_seconds(lambda: sweep.secondary_photon_dose(layers, NEUTRONS, "AP", energy_ev=energies[:2],
                                                                     executor=pool, chunk_size=1))
        progress = stop_after(5) if how == "progress raises" else None
        if how == "ctrl-c":
            alarm(interrupt, ALARM_AFTER)
        with pytest.raises(KeyboardInterrupt if how == "ctrl-c" else Stop):
            try:
                sweep.secondary_photon_dose(layers, NEUTRONS, "AP", energy_ev=energies, executor=pool,
                                            chunk_size=1, progress=progress)
            finally:
                raised_at = time.process_time()
    delay = time.process_time() - raised_at
    assert delay < MARGIN + one_point
