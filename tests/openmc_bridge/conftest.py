import pytest

from bridge_support import LIBRARY


@pytest.fixture
def library():
    """The small cross-section library shipped with the tests (photon H, O, Fe, Pb; neutron
    H1, O16)."""
    return LIBRARY
