import os
import sys

import pytest

# While the tree is partly built, a developer may import the module with lazy symbol binding.
if os.environ.get("TESSARO_LAZY_BIND"):
    sys.setdlopenflags(os.RTLD_LAZY)


@pytest.fixture(scope="session")
def tt():
    """The test-only module of C++ hooks (built with -DTESSARO_TESTING=ON); tests that need it skip without it."""
    return pytest.importorskip("tessaro_core_testing", reason="needs the test-only module (-DTESSARO_TESTING=ON)")
