"""Photon cross sections per element and the ICRP 116 effective-dose coefficients."""
import csv
from pathlib import Path

# Stored order of the dose curves: byte order of the geometry names.
DOSE_GEOMETRIES = ["AP", "ISO", "LLAT", "PA", "RLAT", "ROT"]


def _rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [row for row in csv.reader(line for line in f if not line.startswith("#"))]


def _check_grid(key, grid, allow_repeats=False):
    if len(grid) < 2:
        raise ValueError(f"{key}: fewer than two points")
    for a, b in zip(grid, grid[1:]):
        if b < a or (b == a and not allow_repeats):
            raise ValueError(f"{key}: grid not increasing at {a!r}, {b!r}")


def read_photon(path):
    """{symbol: (grid, values)} and {symbol: Z}."""
    curves, z_of = {}, {}
    for z, symbol, energy, xs in _rows(path):
        grid, values = curves.setdefault(symbol, ([], []))
        grid.append(float(energy))
        values.append(float(xs))
        z_of[symbol] = int(z)
    for symbol, (grid, values) in curves.items():
        _check_grid(symbol, grid)
        if min(values) <= 0:
            raise ValueError(f"photon {symbol}: non-positive cross section")
    return curves, z_of


def read_dose(path):
    """{geometry: (grid, values)} with one grid list shared by the six curves."""
    rows = _rows(path)
    header, body = rows[0], rows[1:]
    if header[0] != "energy_eV" or sorted(header[1:]) != DOSE_GEOMETRIES:
        raise ValueError(f"{path}: unexpected columns {header}")
    grid = [float(r[0]) for r in body]
    _check_grid(Path(path).name, grid)
    return {g: (grid, [float(r[header.index(g)]) for r in body]) for g in header[1:]}
