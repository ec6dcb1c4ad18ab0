"""The physics the embedded tables must carry, each checked against a number worked out here from the
evaluated inputs the tables were generated from (`../shared/data` beside the repository; the tests
that need them are skipped, with the reason, where they are not there)."""
import bisect
import gzip
import json
import math
import re
from pathlib import Path

import pytest

import tessaro_core as tc

INPUTS = Path(__file__).resolve().parents[1].parent / "shared" / "data"

AVOGADRO = 6.02214076e23
BARN = 1e-24
THERMAL = 0.0253  # eV
NEUTRON_MASS = 1.00866491595  # u
MEV_PER_U = 931.49410242


def log_log(grid, values, x):
    """The evaluation's curve at x: log-log between its points, linear where a value is 0; 0 outside."""
    if not grid or not grid[0] <= x <= grid[-1]:
        return 0.0
    i = min(max(bisect.bisect_right(grid, x) - 1, 0), len(grid) - 2)
    (x0, x1), (y0, y1) = grid[i:i + 2], values[i:i + 2]
    if x == x0:
        return y0
    if min(x0, y0, y1) <= 0.0:
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    return math.exp(math.log(y0) + (math.log(y1) - math.log(y0)) * math.log(x / x0) / math.log(x1 / x0))


class Evaluations:
    """Reads the evaluated inputs directly (nothing of the module's own reading is used)."""

    def __init__(self, root):
        self.root = root
        self._files = {}
        self.masses = {}
        for record in (root / "nist_isotopes.txt").read_text().split("\n\n"):
            fields = dict(line.split(" = ", 1) for line in record.strip().splitlines() if " = " in line)
            if "Relative Atomic Mass" in fields:
                symbol = {"D": "H", "T": "H"}.get(fields["Atomic Symbol"], fields["Atomic Symbol"])
                mass = fields["Relative Atomic Mass"].split("(")[0]
                self.masses[symbol + fields["Mass Number"].strip()] = float(mass)

    def _text(self, name):
        with gzip.open(self.root / "neutron" / f"{name}.json.gz", "rt", encoding="utf-8") as f:
            return f.read()

    def neutron_file(self, name):
        return json.loads(self._text(name))

    def cross_sections(self, name, energy):
        """(total, elastic) in barns at `energy`."""
        if name not in self._files:
            # Only this member is decoded: the photon data make up nearly all of a file.
            text = self._text(name)
            start = re.search(r'"cross_sections"\s*:\s*', text).end()
            self._files[name] = json.JSONDecoder().raw_decode(text, start)[0]
        xs = self._files[name]
        return tuple(log_log(xs["energy_eV"], xs[key], energy) for key in ("total_barn", "elastic_barn"))

    def removal(self, name, energy):
        total, elastic = self.cross_sections(name, energy)
        return total - 0.5 * elastic

    def absorption(self, name, energy):
        total, elastic = self.cross_sections(name, energy)
        return total - elastic

    def separation_energy(self, name):
        """S_n of the nucleus a capture in `name` forms, eV, from the atomic masses; None when the
        inputs lack either mass."""
        m = re.fullmatch(r"([A-Z][a-z]?)(\d+)(_m\d)?", name)
        if not m:
            return None
        symbol, a = m.group(1), int(m.group(2))
        target, compound = self.masses.get(f"{symbol}{a}"), self.masses.get(f"{symbol}{a + 1}")
        if target is None or compound is None:
            return None
        return (target + NEUTRON_MASS - compound) * MEV_PER_U * 1e6


@pytest.fixture(scope="module")
def evaluations():
    if not (INPUTS / "nist_isotopes.txt").is_file() or not (INPUTS / "neutron").is_dir():
        pytest.skip(f"the evaluated inputs are not at {INPUTS}")
    return Evaluations(INPUTS)


def pure(nuclide, density):
    return tc.Material({nuclide: 1.0}, density)


# ---- removal cross sections ----------------------------------------------------------------------------

# nuclide, energy (eV), atomic mass (g/mol), reference removal cross section (b) or None
REMOVAL_ROWS = [
    ("H1", THERMAL, 1.00782503223, 10.55062),
    ("C12", THERMAL, 12.0, 2.377944),
    ("Fe56", 1e-5, 55.93493633, None),  # iron's resonance region, reconstructed: not 0
]


def removal_through_transmission(nuclide, mass, energy, sigma):
    """σ_R backed out of the transmission through about one mean free path of the pure nuclide."""
    density = 1.0
    per_barn = density * AVOGADRO / mass * BARN  # 1/cm per barn
    thickness = 1.0 / (per_barn * sigma)
    transmission = tc.calculate_neutron_transmission_fraction([tc.Layer(thickness, pure(nuclide, density))], energy)
    return -math.log(transmission) / (per_barn * thickness)


@pytest.mark.parametrize("nuclide, energy, mass, reference", REMOVAL_ROWS, ids=[r[0] for r in REMOVAL_ROWS])
def test_removal_reference_rows(nuclide, energy, mass, reference):
    if reference is None:
        sigma = removal_through_transmission(nuclide, mass, energy, 100.0)
        assert sigma > 100.0
    else:
        sigma = removal_through_transmission(nuclide, mass, energy, reference)
        assert abs(sigma / reference - 1.0) < 5e-6  # the same 6 significant digits


@pytest.mark.parametrize("nuclide, energy, mass, reference", REMOVAL_ROWS, ids=[r[0] for r in REMOVAL_ROWS])
def test_removal_is_the_evaluation_total_minus_half_its_elastic(evaluations, nuclide, energy, mass, reference):
    expected = evaluations.removal(nuclide, energy)
    assert removal_through_transmission(nuclide, mass, energy, expected) == pytest.approx(expected, rel=1e-9)


# ---- thermal capture lines ---------------------------------------------------------------------------

# nuclide, atomic mass (g/mol), line energy (eV), share of thermal absorptions giving the line, tolerance
CAPTURE_LINES = [
    ("H1", 1.00782503223, 2.2233e6, 1.0, 0.01),  # H1(n,γ)
    ("B10", 10.0129369, 477.6e3, 0.94, 0.03),  # B10(n,α)Li7*, the excited Li7 in 94 % of them
]


def line_production_through_a_thin_shell(nuclide, mass, line_energy, total):
    """The production cross section (b) of a nuclide's only thermal photon line, backed out of the
    secondary-photon dose of a thin shell of it around a thermal source.

    Production sits at the mid-radius r = t/2 of the shell (thickness t): per source neutron the shell
    makes σ·n·t·exp(−τ_n(t/2)) photons, which leave through t/2 of the shell and spread over the
    remaining t/2 to the surface. The dose of one photon over that path is the photon dose of a void
    of radius t/2 times the photon transmission of the half shell."""
    density = 1.0
    n = density * AVOGADRO / mass
    thickness = 1e-2 / (n * BARN * total)  # a hundredth of a mean free path
    material = pure(nuclide, density)
    half = [tc.Layer(0.5 * thickness, material)]
    dose = tc.calculate_secondary_photon_dose([tc.Layer(thickness, material)], tc.Source("neutron", THERMAL), "AP")
    neutrons_at_mid = tc.calculate_neutron_transmission_fraction(half, THERMAL)
    photons_out = tc.calculate_photon_transmission_fraction(half, line_energy)
    dose_per_photon = tc.calculate_photon_dose_rate([tc.Layer(0.5 * thickness)], line_energy, "AP").dose
    return dose.secondary_photon_dose / (n * BARN * thickness * neutrons_at_mid * photons_out * dose_per_photon)


@pytest.mark.parametrize("nuclide, mass, nominal, share, tolerance", CAPTURE_LINES, ids=[r[0] for r in CAPTURE_LINES])
def test_thermal_capture_line_production(evaluations, nuclide, mass, nominal, share, tolerance):
    evaluation = evaluations.neutron_file(nuclide)
    lines, incident = evaluation["gamma_lines"]["lines"], evaluation["gamma_lines"]["incident_energy_eV"]
    thermal = [line["energy_eV"] for line in lines if log_log(incident, line["xs_barn"], THERMAL) > 0]
    continuum = [c["mt"] for c in evaluation["gamma_continuum"] if log_log(c["incident_energy_eV"], c["xs_barn"],
                                                                            THERMAL) > 0]
    assert len(thermal) == 1 and abs(thermal[0] - nominal) < 1e3 and continuum == []  # the one thermal photon
    line_energy = thermal[0]
    total, elastic = evaluations.cross_sections(nuclide, THERMAL)
    production = line_production_through_a_thin_shell(nuclide, mass, line_energy, total)
    assert production == pytest.approx(share * (total - elastic), rel=tolerance)


# ---- energy balance of thermal capture -----------------------------------------------------------------

# Evaluations whose own photon data carry more energy per thermal capture than the capture releases.
EXCEEDING_EVALUATIONS = {"Hf174", "Hf176", "Hf177", "Hf178", "Hf179", "Hf180", "In113", "Kr84", "Pt197", "Se78",
                         "W183", "Yb170", "Yb171", "Yb172", "Yb173"}
# Evaluations that give photons for their fast reactions only, none for their (tiny) thermal capture.
NO_CAPTURE_PHOTONS = {"N15"}
ALLOWANCE = 2e6  # eV above the separation energy


def photon_energy_produced(t, nuclide, energy):
    """Σ over lines of E·σ plus Σ over continuum components of σ·(mean photon energy), eV·b, as the dose
    calculation reads the spectra (trapezoids, each bin at its midpoint)."""
    lines = sum(e * sigma for e, sigma in t.secondary_gamma_lines(nuclide, energy))
    continuum = 0.0
    for grid, density, sigma in t.secondary_gamma_continuum(nuclide, energy):
        continuum += sigma * sum((b - a) * (p + q) * 0.5 * (a + b) * 0.5
                                 for a, b, p, q in zip(grid, grid[1:], density, density[1:]))
    return lines + continuum


def test_photon_energy_per_thermal_absorption_stays_within_the_capture_energy(evaluations, capsys, tt):
    rows = []
    for nuclide in tt.table_keys("secondary_gamma"):
        absorption = evaluations.absorption(nuclide, THERMAL)
        per_absorption = photon_energy_produced(tt, nuclide, THERMAL) / absorption if absorption > 0 else None
        rows.append((nuclide, absorption, per_absorption, evaluations.separation_energy(nuclide)))
    known = [s for *_, s in rows if s is not None]
    # Where the inputs lack a mass, the bound is the largest separation energy they give for any capture.
    cap = max(known)

    silent = [n for n, absorption, per, _ in rows if absorption > 0 and not per > 0]
    assert sorted(set(silent) - NO_CAPTURE_PHOTONS) == [], "nuclides that absorb thermal neutrons but give no photons"
    over = {n: (per, s) for n, _, per, s in rows if per is not None and per > (cap if s is None else s) + ALLOWANCE}
    assert sorted(set(over) - EXCEEDING_EVALUATIONS) == []
    with capsys.disabled():
        print(f"\nphoton energy per thermal absorption in {len(rows)} nuclides: {len(known)} checked against S_n from "
              f"their masses + 2 MeV, the others against {cap / 1e6:.2f} + 2 MeV; the exceptions:")
        for n, absorption, per, s in rows:
            if n in EXCEEDING_EVALUATIONS | NO_CAPTURE_PHOTONS:
                bound = "S_n ?" if s is None else f"S_n {s / 1e6:.2f} MeV"
                verdict = "above" if n in over else "within" if per else f"none for an absorption of {absorption:.3g} b"
                print(f"  {n}: {(per or 0.0) / 1e6:.2f} MeV, {bound}: {verdict}")
