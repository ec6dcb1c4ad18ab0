import importlib
import importlib.util
import sys

import pytest

import tessaro_core
from support import run_python

CLASSES = [
    "Material", "Layer", "CalcResult", "BuildupModel", "SecondaryGammaResult", "Source",
    "BuildupResult", "InterpolationResult", "BuildupFit", "Quantity", "WeightWindowPlan", "GridDiagnostics",
]
FUNCTIONS = [
    "calculate_neutron_transmission_fraction", "calculate_photon_transmission_fraction",
    "calculate_neutron_uncollided_flux", "calculate_photon_uncollided_flux",
    "calculate_neutron_dose_rate", "calculate_photon_dose_rate", "calculate_secondary_photon_dose",
    "calculate_transmission", "calculate_flux", "calculate_dose", "build_radial_grid", "importance_at",
    "auto_energy_bounds", "build_weight_windows_maybe", "grid_diagnostics",
]


def test_registration_order_and_nothing_else():
    assert tessaro_core.__all__ == CLASSES + FUNCTIONS
    own = {k for k in vars(tessaro_core) if not k.startswith("__")}
    assert own == set(CLASSES + FUNCTIONS)


def test_second_import_gives_the_same_module():
    again = importlib.import_module("tessaro_core")
    assert again is tessaro_core
    # Even a fresh initialisation after removal from sys.modules hands back the one module object.
    saved = sys.modules.pop("tessaro_core")
    try:
        reloaded = importlib.import_module("tessaro_core")
    finally:
        sys.modules["tessaro_core"] = saved
    assert reloaded is saved


@pytest.mark.parametrize("name", CLASSES)
def test_classes_live_in_builtins(name):
    cls = getattr(tessaro_core, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    assert repr(cls) == f"<class 'builtins.{name}'>"


@pytest.mark.parametrize("name", ["CalcResult", "BuildupModel", "SecondaryGammaResult", "Quantity",
                                  "WeightWindowPlan", "GridDiagnostics"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        getattr(tessaro_core, name)()


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_carry_text_signatures(name):
    import inspect

    fn = getattr(tessaro_core, name)
    assert fn.__module__ == "tessaro_core"
    assert fn.__doc__.startswith(f"{name}(") is False  # the signature line is moved to __text_signature__
    assert str(inspect.signature(fn)).startswith("(")


def test_messages_keep_text_after_a_nul_character():
    import tessaro_core as tc

    with pytest.raises(TypeError) as info:
        tc.calculate_flux([], tc.Source("neutron", 1e6), **{"a\0b": 1})
    assert str(info.value) == "calculate_flux() got an unexpected keyword argument 'a\0b'"
    iron = tc.Layer(1.0, tc.Material({"Fe": 1.0}, 7.874))
    with pytest.raises(ValueError) as info:
        tc.importance_at([iron], tc.Source("photon", 1e6), tc.Quantity.dose("A\0B"), 0.5)
    assert str(info.value) == "unknown dose geometry: A\0B (expected AP, PA, RLAT, LLAT, ROT, or ISO)"


SUBINTERPRETER_IMPORT = r'''
import sys
sys.setdlopenflags(int(sys.argv[1]))
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters
IN_SUBINTERPRETER = """
import sys
sys.setdlopenflags(%s)
try:
    import tessaro_core
except ImportError as e:
    print("refused:", e, flush=True)
else:
    print("imported", flush=True)
""" % sys.argv[1]
if sys.argv[2] == "main-first":
    import tessaro_core
try:  # the configuration that shares the lock and lets the module's own initialisation run
    interpreter = interpreters.create("legacy")
except TypeError:
    interpreter = interpreters.create(isolated=False)
interpreters.run_string(interpreter, IN_SUBINTERPRETER)
import tessaro_core
print("main:", tessaro_core.Layer(2.0).thickness, flush=True)
'''


@pytest.mark.skipif(not any(importlib.util.find_spec(m) for m in ("_interpreters", "_xxsubinterpreters")),
                    reason="this interpreter offers no sub-interpreters")
@pytest.mark.parametrize("order", ["main-first", "sub-first"])
def test_sub_interpreter_import_is_refused(order):
    # Refused at once (a hang here used to be a wait for the lock the importing thread holds), whichever
    # interpreter comes first; the main interpreter still gets the module.
    out = run_python("-c", SUBINTERPRETER_IMPORT, sys.getdlopenflags(), order, check=False, timeout=60)
    lines = out.stdout.splitlines()
    assert out.returncode == 0, out.stderr
    assert len(lines) == 2 and lines[0].startswith("refused:"), lines
    assert lines[1] == "main: 2.0"
