"""The OpenMC model of a spherical shield around an isotropic point source, and its run."""
from __future__ import annotations

import math
import shutil
import sys
from pathlib import Path
from typing import Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union, cast

import numpy as np
import openmc
import openmc.data

from tessaro_core import Layer, Source, WeightWindowPlan

from .._types import GEOMETRIES, Geometry, Particle, as_geometry
from ._geometry import cell_radii, resolvable, too_thin
from ._library import PathLike, new_folder, run_library
from ._materials import material
from ._windows import Plans, is_plan, plan_particle
from ._windows import weight_windows as to_windows

UNCOLLIDED = "-uncollided"
_FLUX_ENERGIES_EV = (1e-5, 1e11)
# Half-width of the energy window that keeps the uncollided tallies at the source lines: it
# leaves out secondaries (fluorescence, annihilation, bremsstrahlung photons) that are born with
# no collision of their own.
_LINE_HALF_WIDTH = 1e-6


def source_lines(source: Source) -> List[Tuple[float, float]]:
    """The (energy_eV, probability) lines of a source, checked for OpenMC sampling."""
    energy = source.energy
    lines = [(float(energy), 1.0)] if isinstance(energy, float) else list(energy)
    if not lines:
        raise ValueError("the source spectrum is empty")
    for e, w in lines:
        if not e > 0.0 or not math.isfinite(e):
            raise ValueError(f"source energy {e} eV must be finite and > 0")
        if not w >= 0.0 or not math.isfinite(w):
            raise ValueError(f"OpenMC cannot sample a source line of weight {w}")
    total = sum(w for _, w in lines)
    if not total > 0.0:
        raise ValueError("the source spectrum weights sum to 0")
    return [(e, w / total) for e, w in lines]


def line_windows(energies: Iterable[float]) -> List[float]:
    """Energy-filter edges bracketing each line; even-numbered bins are the lines."""
    edges: List[float] = []
    for e in sorted(set(energies)):
        lo, hi = e * (1.0 - _LINE_HALF_WIDTH), e * (1.0 + _LINE_HALF_WIDTH)
        if edges and lo <= edges[-1]:
            edges[-1] = hi
        else:
            edges += [lo, hi]
    return edges


def _tally(name: str, filters: Sequence[openmc.Filter]) -> openmc.Tally:
    tally = openmc.Tally(name=name)
    tally.filters = list(filters)
    tally.scores = ["flux"]
    return tally


def _dose_function(particle: Particle, geometry: Geometry, norm: float
                   ) -> Tuple[List[float], List[float]]:
    """Edges and factors of the energy function that turns track length into surface dose."""
    energies, coefficients = openmc.data.dose_coefficients(particle, geometry, "icrp116")
    values = np.asarray(coefficients, dtype=float) * 1e-12 * norm
    return [float(e) for e in energies], [float(v) for v in values]


def _surface_tallies(shell: openmc.Cell, particle: Particle, geometries: Sequence[Geometry],
                     norm: float, lines: Sequence[float], coupled: bool) -> List[openmc.Tally]:
    """Flux and dose tallies in the tally shell, total and uncollided, per source particle.

    The shell's track length divided by 4πR²δ (R its inner radius, δ its thickness) is the flux
    at the shield surface: exactly so for the uncollided particles, which cross it radially. The
    factor and the dose coefficients (pSv·cm² × 1e-12, so Sv) ride in an energy-function filter.
    With ``coupled`` (a neutron source with photon transport) each geometry also gets the dose of
    the photons the neutrons produce, "dose-{geometry}-coupled-photon".
    """
    functions: List[Tuple[str, Sequence[float], Sequence[float]]] = [
        (f"flux-{particle}", _FLUX_ENERGIES_EV, (norm, norm))]
    for geometry in geometries:
        functions.append((f"dose-{geometry}-{particle}",
                          *_dose_function(particle, geometry, norm)))
    base = [openmc.CellFilter([shell]), openmc.ParticleFilter([particle])]
    uncollided = [openmc.CollisionFilter([0]), openmc.EnergyFilter(line_windows(lines))]
    tallies = []
    for key, edges, factors in functions:
        weight = openmc.EnergyFunctionFilter(edges, factors, interpolation="log-log")
        tallies.append(_tally(key, base + [weight]))
        tallies.append(_tally(key + UNCOLLIDED, base + [weight] + uncollided))
    if coupled:
        photons = [openmc.CellFilter([shell]), openmc.ParticleFilter(["photon"])]
        for geometry in geometries:
            edges, factors = _dose_function("photon", geometry, norm)
            weight = openmc.EnergyFunctionFilter(edges, factors, interpolation="log-log")
            tallies.append(_tally(f"dose-{geometry}-coupled-photon", photons + [weight]))
    _share_equal_filters(tallies)
    return tallies


def _share_equal_filters(tallies: Sequence[openmc.Tally]) -> None:
    """Give the equal filters of ``tallies`` one instance. OpenMC writes equal filters once, and
    on export gives the other instances the written one's id, warning (``IDWarning``) for each."""
    canonical: Dict[openmc.Filter, openmc.Filter] = {}
    for tally in tallies:
        tally.filters = [canonical.setdefault(f, f) for f in tally.filters]


def _layer_radii(layers: Sequence[Layer]) -> List[Tuple[float, float]]:
    """(inner, outer) radius of each layer, from the source outward, each checked for OpenMC."""
    radii: List[Tuple[float, float]] = []
    radius = 0.0
    for index, layer in enumerate(layers):
        start, radius = radius, radius + layer.thickness
        if not resolvable(start, radius):
            raise ValueError(too_thin(f"layer {index}", start, radius))
        radii.append((start, radius))
    return radii


def _shield_cells(layers: Sequence[Layer], radii: Sequence[Tuple[float, float]],
                  cuts: Sequence[float]
                  ) -> Tuple[List[openmc.Cell], List[openmc.Material], openmc.Sphere]:
    """Shell cells of the layers (split at ``cuts``), their materials and the outer sphere."""
    cells: List[openmc.Cell] = []
    materials: List[openmc.Material] = []
    inner: Optional[openmc.Sphere] = None
    for index, (layer, (start, end)) in enumerate(zip(layers, radii)):
        fill = None
        if layer.material is not None:
            fill = material(layer.material, name=f"layer {index}")
            materials.append(fill)
        for outer_r in cell_radii(start, end, cuts):
            outer = openmc.Sphere(r=outer_r)
            region = -outer if inner is None else (+inner & -outer)
            cells.append(openmc.Cell(name=f"layer {index}", fill=fill, region=region))
            inner = outer
    assert inner is not None, "a shield has at least one layer"
    return cells, materials, inner


def _tally_shell_cm(radius: float, tally_shell_cm: Optional[float]) -> float:
    """The thickness of the tally shell on a shield of outer ``radius``, checked for OpenMC."""
    delta = 1e-3 * radius if tally_shell_cm is None else float(tally_shell_cm)
    if not (delta > 0.0 and math.isfinite(delta)):
        raise ValueError(f"tally_shell_cm must be finite and > 0, got {tally_shell_cm}")
    if not resolvable(radius, radius + delta):
        if tally_shell_cm is not None:
            raise ValueError(too_thin("the tally shell", radius, radius + delta))
        raise ValueError(too_thin("the default tally shell", radius, radius + delta)
                         + ": pass a thicker tally_shell_cm (the default is 1e-3 of the shield's "
                         "radius)")
    return delta


Windows = Union[openmc.WeightWindows, WeightWindowPlan, Plans,
                Iterable[Union[openmc.WeightWindows, WeightWindowPlan,
                               Tuple[str, Optional[WeightWindowPlan]]]], None]


def _window_list(weight_windows: Windows, particle: Particle, coupled: bool
                 ) -> List[openmc.WeightWindows]:
    """The weight windows of a run as a list, checked: one set at most per particle, each for a
    particle the run transports. Plans become windows (see :func:`model`)."""
    if weight_windows is None:
        return []
    if isinstance(weight_windows, openmc.WeightWindows):
        windows = [weight_windows]
    elif is_plan(weight_windows):
        plan = cast(WeightWindowPlan, weight_windows)  # or an object carrying a plan's data
        windows = [to_windows(plan, plan_particle(plan) or particle)]
    elif isinstance(weight_windows, Mapping):
        windows = to_windows(weight_windows)
    elif isinstance(weight_windows, (str, bytes)) or not isinstance(weight_windows, Iterable):
        raise TypeError("weight_windows must be openmc.WeightWindows, a WeightWindowPlan, a "
                        "{particle: plan} dict or an iterable of them or of (particle, plan) "
                        f"pairs, got {type(weight_windows).__name__}")
    else:
        items = list(weight_windows)
        plans = [item for item in items if not isinstance(item, openmc.WeightWindows)]
        windows = [item for item in items if isinstance(item, openmc.WeightWindows)]
        windows += to_windows(cast(Plans, plans)) if plans else []
    transported = {particle, "photon"} if coupled else {particle}
    particles = set()
    for window in windows:
        name = str(window.particle_type)
        if name in particles:
            raise ValueError(f"two sets of weight windows for the {name}s")
        if name not in transported:
            raise ValueError(f"weight windows for the {name}s of a run that transports no "
                             f"{name} (a {particle} source"
                             + (", photon_transport off)" if particle == "neutron" else ")"))
        particles.add(name)
    return windows


def model(layers: Sequence[Layer], source: Source, *,
          geometries: Iterable[Geometry] = GEOMETRIES,
          particles: int = 10000, batches: int = 10,
          cross_sections: Optional[PathLike] = None,
          directory: Optional[PathLike] = None,
          tally_shell_cm: Optional[float] = None,
          weight_windows: Windows = None,
          seed: Optional[int] = None,
          photon_transport: bool = True) -> openmc.Model:
    """The OpenMC model of a shield: concentric spheres around an isotropic point source.

    Each layer becomes a spherical shell cell (void layers stay void), from the source outward;
    a thin void tally shell of thickness ``tally_shell_cm`` (default 1e-3 × the shield radius)
    lies on the outer surface, and vacuum beyond it. The source is isotropic at the centre with
    the ``Source``'s particle and energy (one line or its spectrum, weights normalised).

    OpenMC cannot run every shield the module takes, and such a shield is refused with a
    ``ValueError`` before anything is written: a shield of void layers only (OpenMC takes its
    cross sections from the materials; the build-up factor of a void is 1), and a layer or tally
    shell too thin for OpenMC to locate particles in. Between its inner radius a and outer radius
    b every cell must span b² − a² >= 1e-11 cm² (OpenMC takes a point within 1e-12 cm² of a
    sphere's R² to lie on it) and b − a >= 1e-9 b (thinner cells lose the precision of their
    track lengths). A shield of radius below 7.1e-5 cm needs a ``tally_shell_cm`` thicker than
    the default.

    Tallies, all per source particle at the outer surface: "flux-{particle}" (1/cm²) and, for
    each geometry, "dose-{geometry}-{particle}" (Sv, ICRP 116 effective dose from
    ``openmc.data.dose_coefficients``, log-log interpolated as the module does), each also as
    "...-uncollided": no collision and at a source energy. Read them with
    :func:`surface_tallies` or :func:`buildup_result`.

    A neutron source gives a coupled neutron-photon run (``photon_transport`` is True): the
    photons the neutrons produce are transported too, and each geometry also gets the tally
    "dose-{geometry}-coupled-photon" (Sv per source neutron, the ICRP 116 photon dose of those
    photons at the outer surface). Every nuclide then needs real neutron data (with its photon
    production) and every element photon data. ``photon_transport=False`` makes a neutron-only
    run without the coupled-photon tallies.

    A photon source gives a photon-only run (``photon_transport=False`` is refused). OpenMC still
    reads neutron data for every nuclide, so nuclides the library has no neutron data for get
    inert stand-in neutron files, generated with ``openmc.data`` into
    ``directory/standin_neutron`` (the run's own folder; a new temporary folder when
    ``directory`` is None) with a ``cross_sections.xml`` listing the library plus the stand-ins;
    no neutron is transported.

    ``cross_sections`` is the library's cross_sections.xml (default: OpenMC's configured one).
    ``weight_windows`` are attached and switched on when given, with split and roulette at
    collisions and at surface crossings: ``openmc.WeightWindows`` (see :func:`weight_windows`),
    a ``WeightWindowPlan`` (converted by :func:`weight_windows` with its default options, for the
    particle it was made for), a ``{particle: plan}`` dict, or an iterable of windows, plans and
    ``(particle, plan)`` pairs; at most one set per particle, each for a particle the run
    transports (the photons of a coupled run included). Since OpenMC checks windows at cell
    surfaces, not at mesh edges, the layers are then split into cells at the radial edges of
    every window mesh (where the cells stay thick enough for OpenMC), so that particles streaming
    outward are split too. An empty list means no windows.
    """
    layers = list(layers)
    if not layers:
        raise ValueError("a shield needs at least one layer")
    for layer in layers:
        if not isinstance(layer, Layer):
            raise TypeError(f"layers must hold tessaro Layer objects, got {type(layer).__name__}")
    if not isinstance(source, Source):
        raise TypeError(f"source must be a tessaro Source, got {type(source).__name__}")
    checked = [as_geometry(geometry) for geometry in geometries]
    if particles < 1 or batches < 1:
        raise ValueError("particles and batches must be at least 1")
    particle = source.particle
    lines = source_lines(source)
    if particle == "photon" and not photon_transport:
        raise ValueError("a photon source needs photon_transport (it is a photon run)")
    coupled = particle == "neutron" and bool(photon_transport)
    if all(layer.material is None for layer in layers):
        raise ValueError("the shield is void only: OpenMC takes its cross sections from the "
                         "materials, and has none to run it with (the build-up factor of a void is "
                         "1: nothing scatters)")
    radii = _layer_radii(layers)
    radius = radii[-1][1]
    delta = _tally_shell_cm(radius, tally_shell_cm)
    windows = _window_list(weight_windows, particle, coupled)

    cuts = [float(r) for w in windows for r in w.mesh.r_grid]
    cells, materials, inner = _shield_cells(layers, radii, cuts)
    boundary = openmc.Sphere(r=radius + delta, boundary_type="vacuum")
    shell = openmc.Cell(name="tally shell", region=+inner & -boundary)
    cells.append(shell)

    nuclides = [n for m in materials for n in m.get_nuclides()]
    omc_materials = openmc.Materials(materials)
    omc_materials.cross_sections = str(run_library(nuclides, particle, cross_sections, directory,
                                                   photon_transport=coupled))

    settings = openmc.Settings()
    settings.run_mode = "fixed source"
    settings.particles = int(particles)
    settings.batches = int(batches)
    settings.photon_transport = particle == "photon" or coupled
    settings.output = {"tallies": False}
    if seed is not None:
        settings.seed = int(seed)
    settings.source = openmc.IndependentSource(
        space=openmc.stats.Point(),
        angle=openmc.stats.Isotropic(),
        energy=openmc.stats.Discrete([e for e, _ in lines], [w for _, w in lines]),
        particle=particle,
    )
    if windows:
        settings.weight_windows = windows
        settings.weight_windows_on = True
        settings.weight_window_checkpoints = {"collision": True, "surface": True}

    norm = 1.0 / (4.0 * math.pi * radius * radius * delta)
    tallies = _surface_tallies(shell, particle, checked, norm, [e for e, _ in lines], coupled)
    return openmc.Model(openmc.Geometry(cells), omc_materials, settings, openmc.Tallies(tallies))


def openmc_executable() -> str:
    """The ``openmc`` executable: on PATH, else beside the running interpreter (a venv's bin)."""
    found = shutil.which("openmc")
    if found:
        return found
    beside = Path(sys.executable).parent / "openmc"
    if beside.is_file():
        return str(beside)
    raise FileNotFoundError("the openmc executable is neither on PATH nor beside the interpreter")


def run(model: openmc.Model, directory: Optional[PathLike] = None,
        threads: Optional[int] = None) -> Path:
    """Run ``model`` in ``directory`` (a new temporary folder by default), quietly.

    Returns the path of the statepoint file, for :func:`surface_tallies` and
    :func:`buildup_result`.
    """
    folder = new_folder(directory)
    return Path(model.run(cwd=str(folder), threads=threads, output=False,
                          openmc_exec=openmc_executable()))
