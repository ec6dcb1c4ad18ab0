"""Per-nuclide evaluated neutron files: removal cross sections and secondary-gamma production."""
import gzip
import json
from pathlib import Path

# Every neutron grid starts at 1e-5 eV. Files converted from MeV carry 9.999999999999999e-06
# for it; such a first point is taken as the 1e-5 eV it stands for.
GRID_START = 1e-5
_SNAP_TOLERANCE = 1e-12


def read_file(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return json.load(f)


def read_all(neutron_dir):
    """{name: parsed file} for every NAME.json.gz present."""
    out = {}
    for path in sorted(Path(neutron_dir).glob("*.json.gz")):
        d = read_file(path)
        name = path.name[: -len(".json.gz")]
        if d.get("name") != name:
            raise ValueError(f"{path}: file names nuclide {d.get('name')!r}")
        out[name] = d
    return out


def removal_curve(d):
    """(grid, sigma_R) with sigma_R = total - elastic / 2, never negative, on the file's grid."""
    xs = d["cross_sections"]
    grid = [float(e) for e in xs["energy_eV"]]
    total, elastic = xs["total_barn"], xs["elastic_barn"]
    if not (len(grid) == len(total) == len(elastic)) or len(grid) < 2:
        raise ValueError(f"{d['name']}: inconsistent cross-section arrays")
    for a, b in zip(grid, grid[1:]):
        if b < a:
            raise ValueError(f"{d['name']}: decreasing energy grid at {a!r}")
    if grid[0] != GRID_START and abs(grid[0] / GRID_START - 1.0) < _SNAP_TOLERANCE and grid[1] > GRID_START:
        grid[0] = GRID_START
    values = [max(0.0, float(t) - 0.5 * float(e)) for t, e in zip(total, elastic)]
    # max() keeps a -0.0 from a negative zero difference; store +0.0.
    values = [v if v != 0.0 else 0.0 for v in values]
    return grid, values


def secondary_gamma(d):
    """(incident_grid, [(line_energy, values)], [(grid, xs, [(incident, energies, pdf)])]) or None
    when the nuclide produces no secondary photons in its evaluation."""
    gl = d.get("gamma_lines") or {"incident_energy_eV": [], "lines": []}
    lines = [(float(l["energy_eV"]), [float(v) for v in l["xs_barn"]]) for l in gl["lines"]]
    components = []
    for c in d.get("gamma_continuum") or []:
        spectra = [(float(s["incident_energy_eV"]), [float(v) for v in s["energy_eV"]], [float(v) for v in s["pdf"]])
                   for s in c["spectra"]]
        components.append(([float(v) for v in c["incident_energy_eV"]], [float(v) for v in c["xs_barn"]], spectra))
    if not lines and not components:
        return None
    return [float(v) for v in gl["incident_energy_eV"]], lines, components
