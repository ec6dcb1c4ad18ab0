#!/usr/bin/env python3
"""Regenerates the constant tables of tessaro_core from the evaluated data inputs.

Usage: tools/gen_tables.py [INPUT_DIR]   (default: ../shared/data next to the repository)

Writes, deterministically (the same inputs give byte-identical outputs):
  src/nuclide_data/nuclide_tables.cpp   atomic masses, natural compositions, element symbols
  data/*.tar.xz                         the energy-dependent binary tables (see data/COVERAGE.md)
  data/COVERAGE.md                      what the tables hold and where it came from
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen import nuclides  # noqa: E402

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


def main(argv):
    inputs = Path(argv[1]) if len(argv) > 1 else REPO.parent / "shared" / "data"
    if not (inputs / "nist_isotopes.txt").exists():
        sys.exit(f"no evaluated data inputs in {inputs}")

    nt = nuclides.NuclideTables(inputs / "nist_isotopes.txt")
    write_if_changed(REPO / "src/nuclide_data/nuclide_tables.cpp", nt.cpp_source())
    print(f"nuclide tables: {len(nt.masses)} masses, {len(nt.element_order)} elements, "
          f"{sum(len(v) for v in nt.compositions.values())} isotopes")


if __name__ == "__main__":
    main(sys.argv)
