"""Long calls act on signals while they compute: Ctrl-C (or any signal handler that raises) stops them
promptly with the handler's exception, changes nothing and returns nothing; handlers that return let
the call finish with its usual result.

An interval timer raises SIGALRM while the call runs. Every call below computes for several seconds when
left alone (and would raise its exception only after it returned); the bound on the delay is generous
for loaded machines and sanitizer builds: the delay itself is a few milliseconds
(benchmarks/bench_interrupt.py).
"""
import math
import signal
import subprocess
import sys
import time

import pytest

import tessaro_core as tc
from support import child_env, interrupt

pytestmark = pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")

ALARM_AFTER = 0.2  # s
BOUND = 1.5  # s from the alarm to the exception

MATERIALS = [
    tc.Material({"Fe": 0.98, "C": 0.02}, 7.85),
    tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95),
    tc.Material({"O": 0.53, "Si": 0.34, "Ca": 0.04, "H": 0.01, "Al": 0.03, "Fe": 0.02, "Na": 0.03}, 2.3),
]
FAST_NEUTRONS = tc.Source("neutron", 14.1e6)
NEUTRON_LINES = [(1e5 + 2.5e3 * i, 1.0) for i in range(4000)]
NEUTRON_SPECTRUM = tc.Source("neutron", NEUTRON_LINES)
KEYS = ("flux-neutron", "flux-photon", "dose-AP-neutron", "dose-AP-photon")
SECONDARY = tc.Quantity.secondary_photon_dose("AP")


def shield(n):
    return [tc.Layer(0.2, MATERIALS[i % len(MATERIALS)]) for i in range(n)]


def results(values):
    out = []
    for v in values:
        r = tc.BuildupResult()
        r.buildup = {k: v for k in KEYS}
        r.pk = {k: 1.0 for k in KEYS}
        r.mc_std_dev = {k: 1e-3 * v for k in KEYS}
        out.append(r)
    return out


def snapshot(value):
    """Everything an argument shows: reprs of the module's objects, the dicts of build-up results."""
    if isinstance(value, (list, tuple)):
        return [snapshot(v) for v in value]
    if isinstance(value, tc.BuildupResult):  # its dicts are live: copy them
        return {k: dict(v) if isinstance(v, dict) else v for k, v in value.to_dict().items()}
    return repr(value)


# Each case gives the function and its arguments.
LONG_CALLS = {
    "secondary-photon plan": lambda: (
        tc.build_weight_windows_maybe, (shield(1000), FAST_NEUTRONS, SECONDARY, "photon")),
    "secondary-photon grid": lambda: (tc.build_radial_grid, (shield(1000), FAST_NEUTRONS, SECONDARY)),
    "secondary-photon importance": lambda: (tc.importance_at, (shield(3000), FAST_NEUTRONS, SECONDARY, 600.0)),
    "secondary-photon dose": lambda: (tc.calculate_secondary_photon_dose, (shield(3000), FAST_NEUTRONS, "AP")),
    "dose of a spectrum": lambda: (tc.calculate_dose, (shield(3000), NEUTRON_SPECTRUM, "AP")),
    "transmission of a spectrum": lambda: (tc.calculate_transmission, (shield(3000), NEUTRON_SPECTRUM)),
    "neutron flux, energy_ev form": lambda: (tc.calculate_neutron_uncollided_flux, (shield(3000), NEUTRON_LINES)),
    # Bin midpoints outside the shield: each bin walks every layer.
    "grid diagnostics": lambda: (tc.grid_diagnostics, ([1e6 + i for i in range(100000)], shield(50000))),
    "one-axis fit": lambda: (
        tc.BuildupFit, ([{"t": 1.0 + 9.0 * i / 50000} for i in range(50000)],
                        results(1.0 + i / 50000 for i in range(50000)))),
    "thin-plate-spline fit": lambda: (
        tc.BuildupFit, ([{"a": 0.1 * (i % 50), "b": 0.1 * (i // 50)} for i in range(2000)],
                        results(math.exp(0.01 * i / 20) for i in range(2000)))),
}


def run_until_signal(alarm, function, args, exception, handler=interrupt):
    """Calls function(*args) with the alarm set; returns the seconds from the alarm to `exception`."""
    alarm(handler, ALARM_AFTER)
    start = time.perf_counter()
    with pytest.raises(exception):
        function(*args)
    return time.perf_counter() - start - ALARM_AFTER


@pytest.mark.parametrize("case", LONG_CALLS.values(), ids=list(LONG_CALLS))
def test_keyboard_interrupt_stops_a_long_call_and_changes_nothing(alarm, case):
    function, args = case()
    before = snapshot(args)
    delay = run_until_signal(alarm, function, args, KeyboardInterrupt)
    assert delay < BOUND
    assert snapshot(args) == before


class Timeout(Exception):
    pass


def time_out(*_):
    raise Timeout("too slow")


def test_a_handler_exception_passes_unchanged(alarm):
    function, args = LONG_CALLS["secondary-photon dose"]()
    assert run_until_signal(alarm, function, args, Timeout, handler=time_out) < BOUND


def test_converting_a_huge_sequence_can_be_interrupted(alarm):
    huge = range(10 ** 18)  # would take years to read
    assert run_until_signal(alarm, tc.grid_diagnostics, (huge, []), Timeout, handler=time_out) < BOUND


def test_handlers_that_return_run_during_the_call_and_leave_its_result_alone(alarm):
    layers = shield(15)
    undisturbed = tc.build_radial_grid(layers, FAST_NEUTRONS, SECONDARY)

    handled_at = []
    alarm(lambda *_: handled_at.append(time.perf_counter()), 0.001, 0.001)
    called_at = time.perf_counter()
    grid = tc.build_radial_grid(layers, FAST_NEUTRONS, SECONDARY)
    returned_at = time.perf_counter()
    signal.setitimer(signal.ITIMER_REAL, 0)

    assert grid == undisturbed  # float lists compare exactly
    # Without polling, signals that arrive during the call coalesce into one run after it returns.
    assert sum(called_at < t < returned_at for t in handled_at) >= 10


CTRL_C_CHILD = """
import signal, time
import tessaro_core as tc
signal.signal(signal.SIGINT, signal.default_int_handler)  # also where the parent ignores SIGINT
m = tc.Material({"C2H4": 0.95, "B": 0.05}, 0.95)
layers = [tc.Layer(0.2, m) for _ in range(1000)]
args = (layers, tc.Source("neutron", 14.1e6), tc.Quantity.secondary_photon_dose("AP"), "photon")
print("ready", flush=True)
start = time.perf_counter()
try:
    tc.build_weight_windows_maybe(*args)
except KeyboardInterrupt:
    print(time.perf_counter() - start, flush=True)
"""


def test_ctrl_c_stops_a_plan_in_a_fresh_interpreter():
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD], stdout=subprocess.PIPE, text=True, env=child_env())
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(ALARM_AFTER)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0
    assert float(out) < ALARM_AFTER + BOUND
