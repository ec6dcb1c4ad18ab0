"""Companion package of the ``tessaro_core`` point-kernel shielding module.

``tessaro`` re-exports the 27 names of :mod:`tessaro_core` (the very same objects) and adds what
engineers use day to day around them: pickling and copying of the module's classes (registered on
import, see :mod:`tessaro.pickling`), :func:`attenuation_coefficient`, :func:`dose_coefficient` and
:func:`buildup_result`.
"""
from __future__ import annotations

from importlib import import_module as _import_module
from pkgutil import extend_path as _extend_path

# The package's own extension modules (tessaro._sweep, tessaro._files) are installed beside this file; a developer
# build writes them into <build>/tessaro/, which joins the package here when <build> is on sys.path.
__path__ = _extend_path(__path__, __name__)

from tessaro import pickling as pickling  # registers the reducers of the module's classes
from tessaro._types import Geometry, Particle
from tessaro.buildup import buildup_result
from tessaro.coefficients import attenuation_coefficient, dose_coefficient
from tessaro_core import *  # noqa: F401,F403 - the module's 27 names, the very same objects
from tessaro_core import __all__ as __all__

# Read from the distribution's metadata on first use: importing importlib.metadata would double the
# package's import time.
__version__: str

# The module's 27 names in its own order, then the package's additions.
__all__ = list(__all__)  # a copy: the module's own list stays as it is
__all__ += ["Geometry", "Particle", "attenuation_coefficient", "buildup_result", "dose_coefficient"]


def __getattr__(name: str) -> object:
    # tessaro.sweep needs NumPy, so it is imported on first use rather than with the package; so is
    # tessaro.neutrons, which loads the package's extension module.
    if name in ("sweep", "neutrons"):
        return _import_module("." + name, __name__)
    if name == "__version__":
        from importlib import metadata

        try:
            return metadata.version("tessaro_core")
        except metadata.PackageNotFoundError:  # running from a build tree, not an installed distribution
            return "0+unknown"
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
