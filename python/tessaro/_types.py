"""Names of the fixed vocabularies of ``tessaro_core``, for annotations, and their checks at run time."""
from typing import Literal, Tuple

# The calculate_* functions compare the geometry name exactly ("ap" is refused).
Geometry = Literal["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]
Particle = Literal["neutron", "photon"]

GEOMETRIES: Tuple[Geometry, ...] = ("AP", "PA", "RLAT", "LLAT", "ROT", "ISO")
PARTICLES: Tuple[Particle, ...] = ("neutron", "photon")


def as_geometry(value: object) -> Geometry:
    """``value`` as a dose geometry, compared exactly as the calculations compare it (letter case
    included); ``ValueError`` for any other value."""
    for geometry in GEOMETRIES:
        if value == geometry and isinstance(value, str):
            return geometry
    raise ValueError(f"unknown dose geometry: {value!r} (expected one of {', '.join(GEOMETRIES)})")


def as_particle(value: object) -> Particle:
    """``value`` as a particle name (exact, case-sensitive); ``ValueError`` for any other value."""
    for particle in PARTICLES:
        if value == particle and isinstance(value, str):
            return particle
    raise ValueError(f"particle must be 'neutron' or 'photon', got {value!r}")
