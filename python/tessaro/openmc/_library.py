"""The cross-section library of a run, with inert stand-in neutron data for photon runs.

OpenMC reads the incident-neutron data of every nuclide of every material, even in a run that
transports photons only. For a photon run the library of the run is the given library plus, for
each nuclide it lacks neutron data for, a stand-in file generated with ``openmc.data`` into the
run's own folder: the right atomic number, mass number and atomic-weight ratio, and a tiny flat
elastic cross section. No neutron is ever born in such a run, so the stand-in is never sampled.
"""
from __future__ import annotations

import os
import tempfile
from pathlib import Path
from typing import Iterable, Optional, Set, Union

import numpy as np
import openmc
import openmc.data

from .._types import Particle

PathLike = Union[str, "os.PathLike[str]"]

_STANDIN_TEMPERATURE_K = 294.0
_STANDIN_ENERGIES_EV = (1e-5, 2e7)


def library_path(cross_sections: Optional[PathLike]) -> Path:
    """The cross_sections.xml to use: the given one, else OpenMC's configured one."""
    if cross_sections is None:
        cross_sections = openmc.config.get("cross_sections") or os.environ.get(
            "OPENMC_CROSS_SECTIONS"
        )
    if cross_sections is None:
        raise ValueError(
            "no cross-section library: pass cross_sections= or set OPENMC_CROSS_SECTIONS"
        )
    path = Path(cross_sections).resolve()
    if not path.is_file():
        raise FileNotFoundError(f"cross-section library not found: {path}")
    return path


def _entries(library: openmc.data.DataLibrary, kind: str) -> Set[str]:
    return {name for entry in library.libraries if entry["type"] == kind
            for name in entry["materials"]}


def _element(nuclide: str) -> str:
    z = openmc.data.zam(nuclide)[0]
    return str(openmc.data.ATOMIC_SYMBOL[z])


def write_standin(nuclide: str, folder: Path) -> Path:
    """Write an inert incident-neutron file for ``nuclide`` into ``folder``; return its path."""
    z, a, m = openmc.data.zam(nuclide)
    awr = openmc.data.atomic_mass(nuclide) / openmc.data.NEUTRON_MASS
    kt = _STANDIN_TEMPERATURE_K * openmc.data.K_BOLTZMANN
    data = openmc.data.IncidentNeutron(nuclide, z, a, m, awr, [kt])
    label = f"{int(_STANDIN_TEMPERATURE_K)}K"
    energies = np.array(_STANDIN_ENERGIES_EV)
    data.energy[label] = energies
    elastic = openmc.data.Reaction(2)
    elastic.xs[label] = openmc.data.Tabulated1D(energies, np.full(energies.shape, 1e-6))
    elastic.products.append(openmc.data.Product("neutron"))
    data.reactions[2] = elastic
    path = folder / f"{nuclide}.h5"
    data.export_to_hdf5(str(path), "w")
    return path


def new_folder(directory: Optional[PathLike]) -> Path:
    """``directory``, created if missing, or a new temporary folder when it is None."""
    if directory is None:
        return Path(tempfile.mkdtemp(prefix="tessaro-openmc-"))
    folder = Path(directory)
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def _check_photon_data(library: openmc.data.DataLibrary, nuclides: Iterable[str],
                       source: Path) -> None:
    photon = _entries(library, "photon")
    elements = sorted({_element(n) for n in nuclides})
    missing = [e for e in elements if e not in photon]
    if missing:
        raise ValueError(f"no photon data for {', '.join(missing)} in {source}")


def run_library(nuclides: Iterable[str], particle: Particle, cross_sections: Optional[PathLike],
                directory: Optional[PathLike], photon_transport: bool = False) -> Path:
    """The cross_sections.xml of a run transporting ``particle`` through ``nuclides``.

    A neutron run needs real neutron data for every nuclide, and photon data for every element
    when it transports photons too (``photon_transport``, a coupled run); it uses the library as
    it is. A photon run needs photon data for every element; nuclides without neutron data get
    stand-ins (see the module docstring) in ``directory/standin_neutron`` (a new temporary folder
    when ``directory`` is None) and the run gets its own ``directory/cross_sections.xml``.
    """
    source = library_path(cross_sections)
    library = openmc.data.DataLibrary.from_xml(str(source))
    nuclides = sorted(set(nuclides))
    neutron = _entries(library, "neutron")
    if particle == "neutron":
        missing = [n for n in nuclides if n not in neutron]
        if missing:
            raise ValueError(
                f"no incident-neutron data for {', '.join(missing)} in {source}: a neutron run "
                "needs real data for every nuclide (build the material from the nuclides the "
                "library holds)"
            )
        if photon_transport:
            _check_photon_data(library, nuclides, source)
        return source
    _check_photon_data(library, nuclides, source)
    standins = [n for n in nuclides if n not in neutron]
    if not standins:
        return source
    run_folder = new_folder(directory)
    folder = run_folder / "standin_neutron"
    folder.mkdir(exist_ok=True)
    for nuclide in standins:
        library.register_file(str(write_standin(nuclide, folder)))
    path = run_folder / "cross_sections.xml"
    library.export_to_xml(str(path))
    return path
