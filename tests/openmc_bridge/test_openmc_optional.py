"""OpenMC stays optional: ``import tessaro`` never loads it, and the bridge says what it needs."""
import importlib.util

import pytest

from support import run_python


def test_tessaro_never_imports_openmc_and_the_bridge_names_the_missing_extra():
    code = "import sys, tessaro; print(sorted(m for m in sys.modules if m.startswith('openmc')))"
    out = run_python("-c", code).stdout
    assert out.strip() == "[]"
    if importlib.util.find_spec("openmc") is None:
        with pytest.raises(ImportError, match=r"needs OpenMC .*'tessaro_core\[openmc\]'"):
            import tessaro.openmc  # noqa: F401
