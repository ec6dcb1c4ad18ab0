# The extension module behind tessaro.sweep (see its module for the plain data it takes).
from typing import Any, Optional, Sequence, Tuple

POINT_KERNEL_FIELDS: int
SECONDARY_GAMMA_FIELDS: int
REMOVAL_DIFFUSION_FIELDS: int

def point_kernel(layers: Sequence[Tuple[float, Any]], particle: str, energies: Sequence[Any],
                 geometries: Optional[Sequence[str]], models: Sequence[Tuple[str, Sequence[float]]],
                 axes: Sequence[Tuple[int, Any]], first: int, last: int, out: Any, /) -> None: ...
def secondary_gamma(layers: Sequence[Tuple[float, Any]], particle: str, energies: Sequence[Any],
                    geometries: Sequence[str], models: Sequence[Tuple[str, Sequence[float]]],
                    axes: Sequence[Tuple[int, Any]], first: int, last: int, out: Any, /) -> None: ...

def removal_diffusion(layers: Sequence[Tuple[float, Any]], particle: str, energies: Sequence[Any],
                      geometries: Sequence[str],
                      photon_buildup: Optional[Sequence[Optional[Tuple[str, Sequence[float]]]]],
                      axes: Sequence[Tuple[int, Any]], first: int, last: int, out: Any, /) -> None: ...
