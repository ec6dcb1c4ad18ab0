#!/usr/bin/env python3
"""Regenerates the constant tables of tessaro_core from the evaluated data inputs.

Usage: tools/gen_tables.py [INPUT_DIR]   (default: ../shared/data next to the repository)

Writes, deterministically (the same inputs give byte-identical outputs):
  src/nuclide_data/nuclide_tables.cpp   atomic masses, natural compositions, element symbols
  data/NAME.tar.xz                      the energy-dependent binary tables (layout: tablegen/binfmt.py)
  data/COVERAGE.md                      what the tables hold and where it came from
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen import binfmt, coverage, diffusion, neutron, nuclides, package, photon_dose  # noqa: E402

REPO = Path(__file__).resolve().parent.parent


def write_if_changed(path, data):
    path = Path(path)
    if isinstance(data, str):
        data = data.encode("utf-8")
    if path.exists() and path.read_bytes() == data:
        return False
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return True


def write_table(name, data):
    """data/NAME.tar.xz holding NAME.bin; an archive that already holds these bytes is left alone."""
    path = REPO / "data" / f"{name}.tar.xz"
    if path.exists() and package.tar_member(path.read_bytes()) == data:
        return path.stat().st_size
    archive = package.tar_xz(f"{name}.bin", data)
    write_if_changed(path, archive)
    return len(archive)


def diffusion_table(files, gamma):
    """The few-group constants of the removal-diffusion estimate (tablegen/diffusion.py)."""
    records = {n: diffusion.nuclide_record(d, gamma.get(n)) for n, d in files.items()}
    return diffusion.table(records, binfmt)


def main(argv):
    inputs = Path(argv[1]) if len(argv) > 1 else REPO.parent / "shared" / "data"
    if not (inputs / "nist_isotopes.txt").exists():
        sys.exit(f"no evaluated data inputs in {inputs}")

    nt = nuclides.NuclideTables(inputs / "nist_isotopes.txt")
    write_if_changed(REPO / "src/nuclide_data/nuclide_tables.cpp", nt.cpp_source())

    materials = [line.strip() for line in (inputs / "neutron_materials.txt").read_text().splitlines() if line.strip()]
    files = neutron.read_all(inputs / "neutron")
    removal = {n: neutron.removal_curve(d) for n, d in files.items()}
    gamma = {n: neutron.secondary_gamma(d) for n, d in files.items()}
    gamma = {n: g for n, g in gamma.items() if g is not None}
    photon, _ = photon_dose.read_photon(inputs / "photon_total_xs.csv")
    dose = {p: photon_dose.read_dose(inputs / f"icrp116_{p}.csv") for p in ("neutron", "photon")}

    tables = {
        "neutron_removal": binfmt.curve_table(removal),
        "photon_xs": binfmt.curve_table(photon),
        "dose_neutron": binfmt.curve_table(dose["neutron"], index=False),
        "dose_photon": binfmt.curve_table(dose["photon"], index=False),
        "secondary_gamma": binfmt.secondary_gamma_table(gamma),
        "removal_diffusion": diffusion_table(files, gamma),
    }
    compressed = {}
    for name, data in tables.items():
        compressed[name] = write_table(name, data)
        print(f"{name}: {len(data)} bytes, {compressed[name]} committed")

    write_if_changed(REPO / "data" / "COVERAGE.md", coverage.report(
        materials=materials, files=files, removal=removal, photon=photon, dose=dose, gamma=gamma, nuclides=nt,
        sizes={n: len(d) for n, d in tables.items()}, compressed=compressed))


if __name__ == "__main__":
    main(sys.argv)
