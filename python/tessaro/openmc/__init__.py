"""OpenMC runs of a shield: models, weight windows, build-up results and their fits.

The bridge between the point-kernel module and OpenMC (an optional dependency: the ``openmc``
extra, which needs Python 3.12 or newer). ``import tessaro`` never imports this package.

- :func:`material` / :func:`from_openmc` turn a :class:`tessaro.Material` into an
  ``openmc.Material`` and back;
- :func:`model` builds the concentric-sphere OpenMC model of a layer list and a source, with
  surface tallies of flux and ICRP 116 dose, total and uncollided; for a neutron source a coupled
  run, which also tallies the dose of the photons the neutrons produce;
- :func:`weight_windows` turns a :class:`tessaro.WeightWindowPlan` into ``openmc.WeightWindows``,
  or the plans of both particles of a coupled run into one set of windows per particle;
- :func:`run` runs a model and gives its statepoint file;
- :func:`surface_tallies` and :func:`buildup_result` read the tallies back, per source particle,
  and divide them by the module's own point-kernel values (the secondary-photon estimate for the
  coupled-photon dose);
- :func:`save_points`, :func:`add_point`, :func:`load_points` keep build-up points with their
  coordinates in one JSON file, and :func:`fit` fits any of their quantity keys from it: a
  :class:`PointsFit`, a :class:`tessaro.BuildupFit` whose predictions carry an uncertainty;
- :func:`plan_windows` plans weight windows with the module's importance or one that follows the
  build-up of the scattered photons (``importance="buildup"``), and :func:`choose_windows` /
  :func:`guarded_model` run short analog and windowed pilots and keep the better of the two for
  the production run, so windows never cost more than they save;
- :func:`campaign` runs OpenMC over many design points, serially or on a ``concurrent.futures``
  executor or a Dask cluster, into one points file, resuming where an earlier campaign stopped.
"""
from __future__ import annotations

try:
    import openmc as _openmc  # noqa: F401
except ImportError as error:  # pragma: no cover - exercised only where OpenMC is missing
    raise ImportError(
        "tessaro.openmc needs OpenMC (Python 3.12 or newer): "
        "pip install 'tessaro_core[openmc]'"
    ) from error

from ._campaign import CampaignFailure, CampaignProgress, CampaignSummary, campaign
from ._fit import PointsFit
from ._guard import Pilot, WindowChoice, choose_windows, guarded_model
from ._materials import from_openmc, material
from ._model import model, run
from ._plan import ImportancePlan, plan_windows
from ._points import add_point, fit, load_points, save_points
from ._results import buildup_result, surface_tallies
from ._windows import weight_windows

__all__ = [
    "CampaignFailure",
    "CampaignProgress",
    "CampaignSummary",
    "ImportancePlan",
    "Pilot",
    "PointsFit",
    "WindowChoice",
    "add_point",
    "buildup_result",
    "campaign",
    "choose_windows",
    "fit",
    "from_openmc",
    "guarded_model",
    "load_points",
    "material",
    "model",
    "plan_windows",
    "run",
    "save_points",
    "surface_tallies",
    "weight_windows",
]
