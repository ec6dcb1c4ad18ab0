"""OpenMC stays optional: ``import tessaro`` never loads it, and the bridge says what it needs."""
import importlib.util
import os
import subprocess
import sys

import pytest


def test_tessaro_never_imports_openmc_and_the_bridge_names_the_missing_extra():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    code = "import sys, tessaro; print(sorted(m for m in sys.modules if m.startswith('openmc')))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         check=True).stdout
    assert out.strip() == "[]"
    if importlib.util.find_spec("openmc") is None:
        with pytest.raises(ImportError, match=r"needs OpenMC .*'tessaro_core\[openmc\]'"):
            import tessaro.openmc  # noqa: F401
