"""Names of the fixed vocabularies of ``tessaro_core``, for annotations."""
from typing import Literal

# The calculate_* functions compare the geometry name exactly ("ap" is refused).
Geometry = Literal["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]
Particle = Literal["neutron", "photon"]
