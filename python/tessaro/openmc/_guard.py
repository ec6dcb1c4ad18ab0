"""The guard against windows that lose: short pilot runs, analog and windowed, and the better of
the two for the production run."""
from __future__ import annotations

import json
import math
import os
import subprocess
from contextlib import nullcontext
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Any, Callable, ContextManager, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import openmc

from tessaro_core import Layer, Quantity, Source

from .._types import Geometry, as_geometry
from ._library import PathLike, new_folder
from ._model import model as shield_model
from ._model import openmc_executable
from ._plan import plan_windows
from ._results import surface_tallies
from ._windows import weight_windows

ARMS = ("analog", "windowed")
Windows = Union[openmc.WeightWindows, Sequence[openmc.WeightWindows], None]


@dataclass(frozen=True)
class Pilot:
    """One pilot run: its histories, the tally's mean and relative error, the CPU seconds of its
    OpenMC processes (all of it, and the part spent in transport), and its figure of merit
    1 / (relative error² × transport CPU s), 0 where the tally scored nothing."""

    arm: str
    histories: int
    mean: float
    rel_err: float
    cpu_seconds: float
    transport_cpu_seconds: float
    fom: float


@dataclass(frozen=True)
class WindowChoice:
    """What the guard chose for a production run: "analog" or "windowed", both pilots, the tally
    they were judged on, and the production run's particles per batch and batches (an analog run
    gets the CPU time the windowed run would have taken)."""

    choice: str
    tally: str
    analog: Pilot
    windowed: Pilot
    particles: int
    batches: int

    @property
    def cpu_seconds(self) -> float:
        """CPU seconds of all pilot runs."""
        return self.analog.cpu_seconds + self.windowed.cpu_seconds

    def to_dict(self) -> Dict[str, Any]:
        """The choice as plain data (JSON-ready: a relative error of no score is None)."""
        data = asdict(self)
        for arm in ARMS:
            if not math.isfinite(data[arm]["rel_err"]):
                data[arm]["rel_err"] = None
        return data

    def __str__(self) -> str:
        return (f"{self.choice} chosen on {self.tally}: pilot FOM analog {self.analog.fom:.4g}, "
                f"windowed {self.windowed.fom:.4g} (pilots {self.cpu_seconds:.1f} CPU s)")


Runner = Callable[[Path], Tuple[Path, float]]


def run_openmc(folder: Path) -> Tuple[Path, float]:
    """Run OpenMC on one thread on the model.xml in ``folder``: (the last statepoint, CPU seconds
    of the process). A failed run raises ``RuntimeError`` with the end of its log; on
    KeyboardInterrupt OpenMC is killed first."""
    env = dict(os.environ, OMP_NUM_THREADS="1")
    with open(folder / "openmc.log", "wb") as log:
        process = subprocess.Popen([openmc_executable(), "-s", "1", "model.xml"], cwd=folder,
                                   env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
    try:
        _, status, usage = os.wait4(process.pid, 0)
    except BaseException:  # Ctrl-C: OpenMC does not outlive the pilot
        process.kill()
        process.wait()
        raise
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        tail = (folder / "openmc.log").read_text(errors="replace").strip().splitlines()[-5:]
        raise RuntimeError(f"OpenMC exited with status {process.returncode} in {folder}:\n"
                           + "\n".join(tail))
    statepoint = max(folder.glob("statepoint.*.h5"), key=lambda p: int(p.name.split(".")[1]))
    return statepoint, usage.ru_utime + usage.ru_stime


def _read(statepoint: Path, key: str) -> Tuple[float, float, float]:
    """(mean, standard deviation) of the tally ``key`` of a run, and the share of the run's time
    spent in the simulation (the rest is initialisation: reading the cross sections)."""
    with openmc.StatePoint(statepoint) as state:
        tallies = surface_tallies(state)
        runtime = state.runtime
    if key not in tallies:
        raise ValueError(f"the runs have no tally {key!r}; they have {sorted(tallies)}")
    total = float(runtime.get("total", 0.0))
    share = float(runtime.get("simulation", total)) / total if total > 0.0 else 1.0
    return tallies[key][0], tallies[key][1], min(max(share, 0.0), 1.0)


def _pilot(arm: str, parts: Sequence[Tuple[int, float, float, float, float]]) -> Pilot:
    """A pilot from one or more runs (histories, mean, std, CPU s, transport CPU s), pooled as
    one run of all their histories."""
    histories = sum(p[0] for p in parts)
    mean = sum(p[0] * p[1] for p in parts) / histories
    std = math.sqrt(sum((p[0] * p[2]) ** 2 for p in parts)) / histories
    cpu = sum(p[3] for p in parts)
    transport = sum(p[4] for p in parts)
    rel = std / mean if mean > 0.0 else math.inf
    fom = 1.0 / (rel * rel * transport) if mean > 0.0 and rel > 0.0 and transport > 0.0 else 0.0
    return Pilot(arm, histories, mean, rel, cpu, transport, fom)


def choose_windows(layers: Sequence[Layer], source: Source, windows: Windows, *,
                   tally: Optional[str] = None, particles: int = 10000, batches: int = 10,
                   pilot_fraction: float = 0.02, pilot_batches: int = 20,
                   seed: int = 1, directory: Optional[PathLike] = None,
                   geometries: Iterable[Geometry] = ("AP",),
                   cross_sections: Optional[PathLike] = None,
                   photon_transport: bool = True,
                   runner: Optional[Runner] = None,
                   openmc_objects: Optional[ContextManager[Any]] = None) -> WindowChoice:
    """Analog or ``windows``, whichever gives the better figure of merit on ``tally``.

    Two pilot runs of ``pilot_fraction`` × ``particles`` × ``batches`` histories each (at least
    one per batch), in ``pilot_batches`` batches and with the same ``seed``, analog and with the
    windows; the figure of merit of each is 1 / (relative error² × CPU seconds of its OpenMC
    process spent in transport). Where the windowed pilot took more CPU time, the analog pilot is
    extended (seed + 1) to about the same time before the two are compared, so both are judged
    on the same cost. The windowed arm wins a tie; with no windows (None, or a plan the skip-gate
    refused) the choice is analog without pilots.

    ``particles`` × ``batches`` are the histories planned for the windowed run: the choice gives
    the production run's particles per batch, which for analog is scaled so that it takes the CPU
    time the windowed run would have taken. ``tally`` defaults to the dose of the first geometry
    for the source's particle ("dose-AP-photon"); ``geometries``, ``cross_sections`` and
    ``photon_transport`` go to :func:`model`. The pilots run one after the other in
    ``directory``/pilot-analog and ``directory``/pilot-windowed (a new temporary folder by
    default), each by ``runner(folder)`` on the model.xml written there, which gives the last
    statepoint and the CPU seconds of the run (default :func:`run_openmc`: OpenMC on one thread;
    a campaign passes its own, which also stops when the campaign is interrupted).
    ``openmc_objects``, a context manager (a lock), is held while the pilots' OpenMC objects are
    made and read, never while OpenMC runs: OpenMC numbers its objects from registers shared by
    the process, so threads that run pilots side by side take turns there.
    """
    if not isinstance(source, Source):
        raise TypeError(f"source must be a tessaro Source, got {type(source).__name__}")
    checked = [as_geometry(g) for g in geometries]
    if not checked:
        raise ValueError("geometries must name at least one dose geometry")
    key = tally if tally is not None else f"dose-{checked[0]}-{source.particle}"
    if not (0.0 < pilot_fraction <= 1.0):
        raise ValueError(f"pilot_fraction must be in (0, 1], got {pilot_fraction}")
    for name, value in (("particles", particles), ("batches", batches),
                        ("pilot_batches", pilot_batches)):
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise ValueError(f"{name} must be a whole number of at least 1, got {value!r}")
    window_list = ([] if windows is None else
                   [windows] if isinstance(windows, openmc.WeightWindows) else list(windows))
    nothing = Pilot("windowed", 0, 0.0, math.inf, 0.0, 0.0, 0.0)
    if not window_list:
        return WindowChoice("analog", key, Pilot("analog", 0, 0.0, math.inf, 0.0, 0.0, 0.0),
                            nothing, particles, batches)
    folder = new_folder(directory)
    guard_objects = nullcontext() if openmc_objects is None else openmc_objects
    per_batch = max(1, round(pilot_fraction * particles * batches / pilot_batches))

    def run(arm: str, n: int, run_seed: int, sub: str) -> Tuple[int, float, float, float, float]:
        where = folder / sub
        with guard_objects:
            model = shield_model(layers, source, particles=n, batches=pilot_batches,
                                 seed=run_seed, directory=where, geometries=checked,
                                 cross_sections=cross_sections, photon_transport=photon_transport,
                                 weight_windows=window_list if arm == "windowed" else None)
            for old in where.glob("statepoint.*.h5"):
                old.unlink()
            model.export_to_model_xml(str(where / "model.xml"))
        statepoint, cpu = (runner or run_openmc)(where)
        with guard_objects:
            mean, std, share = _read(statepoint, key)
        return n * pilot_batches, mean, std, cpu, cpu * share

    analog_parts = [run("analog", per_batch, seed, "pilot-analog")]
    windowed_part = run("windowed", per_batch, seed, "pilot-windowed")
    short = windowed_part[4] - analog_parts[0][4]
    if short > analog_parts[0][4] and analog_parts[0][4] > 0.0:
        more = max(1, round(per_batch * short / analog_parts[0][4]))
        analog_parts.append(run("analog", more, seed + 1, "pilot-analog-more"))
    analog, windowed = _pilot("analog", analog_parts), _pilot("windowed", [windowed_part])
    if windowed.fom >= analog.fom:
        choice, production = "windowed", particles
    else:
        cost_windowed = windowed.transport_cpu_seconds / windowed.histories
        cost_analog = analog.transport_cpu_seconds / analog.histories
        scale = cost_windowed / cost_analog if cost_analog > 0.0 else 1.0
        choice, production = "analog", max(1, round(particles * max(scale, 1.0)))
    result = WindowChoice(choice, key, analog, windowed, production, batches)
    (folder / "guard.json").write_text(json.dumps(result.to_dict(), indent=1) + "\n",
                                       encoding="utf-8")
    return result


def guarded_model(layers: Sequence[Layer], source: Source,
                  quantity: Optional[Quantity] = None, *, importance: str = "buildup",
                  particles: int = 10000, batches: int = 10, seed: int = 1,
                  directory: Optional[PathLike] = None,
                  geometries: Iterable[Geometry] = ("AP",),
                  cross_sections: Optional[PathLike] = None, photon_transport: bool = True,
                  tally: Optional[str] = None, pilot_fraction: float = 0.02,
                  pilot_batches: int = 20, buildup_library: Optional[PathLike] = None,
                  runner: Optional[Runner] = None, **model_options: Any
                  ) -> Tuple[openmc.Model, WindowChoice]:
    """The production model of a shield with the guard's choice, and the choice.

    Plans the windows (:func:`plan_windows` with ``importance`` on ``quantity``, default the dose
    of the first geometry; a neutron source with photon transport also gets the photon plan of
    its secondary-photon dose), lets :func:`choose_windows` run the pilots in ``directory`` and
    builds the production model there (seed + 2, so it shares no stream with the pilots):
    windowed with ``particles`` per batch, or analog with the particles that take the same CPU
    time. The choice is also written to ``directory``/guard.json. ``buildup_library`` goes to
    :func:`plan_windows`, ``runner`` to :func:`choose_windows`, ``model_options`` (for example
    ``tally_shell_cm``) to :func:`model`. Usable in a campaign's ``build(point, folder)``, with
    ``read`` turning the statepoint into a result.
    """
    checked = [as_geometry(g) for g in geometries]
    if not checked:
        raise ValueError("geometries must name at least one dose geometry")
    quantity = Quantity.dose(checked[0]) if quantity is None else quantity
    plans: Dict[str, Any] = {source.particle: plan_windows(
        layers, source, quantity, importance=importance, buildup_library=buildup_library)}
    if source.particle == "neutron" and photon_transport:
        plans["photon"] = plan_windows(layers, source, Quantity.secondary_photon_dose(checked[0]),
                                       "photon", importance=importance,
                                       buildup_library=buildup_library)
    windows: List[openmc.WeightWindows] = weight_windows(plans)
    folder = new_folder(directory)
    choice = choose_windows(layers, source, windows, tally=tally, particles=particles,
                            batches=batches, pilot_fraction=pilot_fraction,
                            pilot_batches=pilot_batches, seed=seed, directory=folder,
                            geometries=checked, cross_sections=cross_sections,
                            photon_transport=photon_transport, runner=runner)
    model = shield_model(layers, source, particles=choice.particles, batches=batches,
                         seed=seed + 2, directory=folder, geometries=checked,
                         cross_sections=cross_sections, photon_transport=photon_transport,
                         weight_windows=windows if choice.choice == "windowed" else None,
                         **model_options)
    return model, choice
