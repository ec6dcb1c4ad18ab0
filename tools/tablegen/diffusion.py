"""Few-group constants of the removal-diffusion estimate, per nuclide, from the evaluated neutron files.

Neutron groups (GROUP_BOUNDS_EV, descending): slowing-down groups from 20 MeV down to 0.625 eV, and
one thermal group below. For each nuclide and group the table holds group averages of

  total, elastic     the file's curves (elastic at 0 K where the file says so);
  absorption         the non-elastic cross section (total - elastic) below the nuclide's inelastic
                     threshold, and above it the smaller of the non-elastic and the thermal
                     absorption carried up by a 1/v law: non-elastic scattering above a nuclide's
                     first excited level (inelastic, (n,2n) and the like) lets a neutron go on at a
                     lower energy, and is not absorption. The threshold is the lowest incident
                     energy at which a discrete photon line of at least 50 keV that thermal neutrons
                     do not make (a de-excitation line, not a capture line) is produced (Fe56:
                     0.86 MeV, C12: 4.8 MeV); none for a nuclide without such a line (H1, B10, Li6:
                     all their non-elastic scattering absorbs), and 10 keV for one without
                     secondary-gamma data;
  inelastic          the rest of the non-elastic cross section;

weighted by 1/E (a flat flux per unit lethargy) over each slowing-down group, on the union of the
file's grid and 64 points a group, read by log-log interpolation as the module reads its tables.

The thermal group is a Maxwellian flux at 293.6 K (kT = 0.0253 eV), the free gas at room
temperature of a transport code without bound-atom scattering data: absorption is the value at
0.0253 eV with a 1/v law (the non-elastic value at 0.0253 eV, where the file keeps that point, else
carried to it from the nearest point by 1/v), averaged over the Maxwellian (a factor sqrt(pi)/2);
elastic scattering is the free-gas cross section of the 0 K value, averaged over the Maxwellian
(a file already broadened to room temperature is used as it is).

Photon production per group in PHOTON_BIN_EDGES_EV bins: the number of photons (production cross
section in barns) and their energy (barn eV), from the secondary-gamma lines and continuum of the
file, averaged over the group as above (a continuum spectrum taken at the group's middle energy);
for the thermal group, the production at 0.0253 eV averaged over the Maxwellian by the same 1/v
factor as the absorption. Photons below the first edge carry no dose and are left out.
"""
import bisect
import math

# Descending; the last slowing-down group ends at the thermal cut, the thermal group at 1e-5 eV.
GROUP_BOUNDS_EV = [2.0e7, 1.2e7, 8.0e6, 5.0e6, 3.0e6, 1.8e6, 1.1e6, 6.7e5, 4.0e5, 2.0e5, 1.0e5, 2.5e4,
                   1.0e3, 30.0, 0.625, 1.0e-5]
N_GROUPS = len(GROUP_BOUNDS_EV) - 1  # the last one is thermal
PHOTON_BIN_EDGES_EV = [1.0e4, 3.0e5, 6.0e5, 1.0e6, 1.5e6, 2.0e6, 2.5e6, 3.0e6, 4.0e6, 5.0e6, 6.0e6, 7.0e6,
                       8.0e6, 9.0e6, 1.1e7, 2.0e7]
N_BINS = len(PHOTON_BIN_EDGES_EV) - 1

THERMAL_EV = 0.0253
ABSORPTION_SPLIT_EV = 1.0e4  # the inelastic threshold of a nuclide without secondary-gamma data
DEEXCITATION_LINE_MIN_EV = 5.0e4
POINTS_PER_GROUP = 64
MAXWELL_1_OVER_V = math.sqrt(math.pi) / 2.0


def interpolate(grid, values, x):
    """The module's log-log rule (linear where a point is not above 0); the end values outside."""
    n = len(grid)
    if x <= grid[0]:
        return values[0]
    if x >= grid[-1]:
        return values[-1]
    i = min(bisect.bisect_right(grid, x) - 1, n - 2)
    x0, x1, y0, y1 = grid[i], grid[i + 1], values[i], values[i + 1]
    if x1 <= x0:
        return y1
    if x0 <= 0 or x1 <= 0 or y0 <= 0 or y1 <= 0:
        return (y1 - y0) * ((x - x0) / (x1 - x0)) + y0
    return math.exp((math.log(y1) - math.log(y0)) * ((math.log(x) - math.log(x0)) / (math.log(x1) - math.log(x0)))
                    + math.log(y0))


def group_points(grid, lo, hi):
    """The quadrature energies of [lo, hi]: POINTS_PER_GROUP log-uniform ones and the grid's inside."""
    step = math.log(hi / lo) / POINTS_PER_GROUP
    points = {lo * math.exp(step * k) for k in range(POINTS_PER_GROUP)} | {hi}
    a, b = bisect.bisect_right(grid, lo), bisect.bisect_left(grid, hi)
    points.update(grid[a:b])
    return sorted(points)


def lethargy_average(points, values, weights=None):
    """Trapezoidal average over ln E of values at the (ascending) points, with weights if given."""
    if weights is None:
        total = 0.0
        for k in range(1, len(points)):
            total += 0.5 * (values[k - 1] + values[k]) * math.log(points[k] / points[k - 1])
        return total / math.log(points[-1] / points[0])
    num = den = 0.0
    for k in range(1, len(points)):
        du = math.log(points[k] / points[k - 1])
        num += 0.5 * (values[k - 1] * weights[k - 1] + values[k] * weights[k]) * du
        den += 0.5 * (weights[k - 1] + weights[k]) * du
    return num / den


def thermal_absorption(grid, total, elastic):
    """The non-elastic cross section at 0.0253 eV: the file's point there, or the nearest point's
    value carried there by 1/v (log-log between the two neighbours of sigma * sqrt(E))."""
    if THERMAL_EV in grid:
        i = grid.index(THERMAL_EV)
        return max(0.0, total[i] - elastic[i])
    i = bisect.bisect_right(grid, THERMAL_EV)
    nonel = [max(0.0, total[j] - elastic[j]) * math.sqrt(grid[j] / THERMAL_EV) for j in (i - 1, i)]
    return interpolate([grid[i - 1], grid[i]], nonel, THERMAL_EV)


def free_gas_average(sigma_0, awr):
    """The free-gas elastic cross section of a constant sigma_0 at 293.6 K averaged over the
    Maxwellian flux E exp(-E/kT) below the thermal cut."""
    kt = THERMAL_EV
    num = den = 0.0
    n = 400
    top = GROUP_BOUNDS_EV[-2]
    for k in range(n):
        e = top * (k + 0.5) / n
        x = math.sqrt(awr * e / kt)
        f = (1.0 + 0.5 / (x * x)) * math.erf(x) + math.exp(-x * x) / (x * math.sqrt(math.pi))
        w = e * math.exp(-e / kt)
        num += w * f
        den += w
    return sigma_0 * num / den


def _bin_of(energy):
    if energy < PHOTON_BIN_EDGES_EV[0] or energy >= PHOTON_BIN_EDGES_EV[-1]:
        return None
    return bisect.bisect_right(PHOTON_BIN_EDGES_EV, energy) - 1


def _spectrum_at(spectra, e):
    """(grid, pdf) of a continuum component at incident energy e, by the module's rule."""
    if len(spectra) == 1 or e <= spectra[0][0]:
        return spectra[0][1], spectra[0][2]
    if e >= spectra[-1][0]:
        return spectra[-1][1], spectra[-1][2]
    incs = [s[0] for s in spectra]
    k = min(bisect.bisect_right(incs, e) - 1, len(spectra) - 2)
    a, b = spectra[k], spectra[k + 1]
    grid = b[1] if len(b[1]) > len(a[1]) else a[1]
    f = (e - a[0]) / (b[0] - a[0])
    pdf = []
    for x in grid:
        pa = interpolate(a[1], a[2], x) if a[1][0] <= x <= a[1][-1] else 0.0
        pb = interpolate(b[1], b[2], x) if b[1][0] <= x <= b[1][-1] else 0.0
        pdf.append(f * (pb - pa) + pa)
    return grid, pdf


def _add_spectrum(counts, energies, grid, pdf, weight):
    """Adds weight x the piecewise-linear density into the bins (number and energy moments)."""
    for k in range(1, len(grid)):
        e0, e1 = grid[k - 1], grid[k]
        if e1 <= e0:
            continue
        p0, p1 = pdf[k - 1], pdf[k]
        # split the segment at the bin edges inside it
        cuts = [e0] + [x for x in PHOTON_BIN_EDGES_EV if e0 < x < e1] + [e1]
        for a, b in zip(cuts, cuts[1:]):
            pa = p0 + (p1 - p0) * (a - e0) / (e1 - e0)
            pb = p0 + (p1 - p0) * (b - e0) / (e1 - e0)
            j = _bin_of(0.5 * (a + b))
            if j is None:
                continue
            n = 0.5 * (pa + pb) * (b - a)
            # first moment of the linear density on [a, b]
            m = (b - a) * (pa * (2 * a + b) + pb * (a + 2 * b)) / 6.0
            counts[j] += weight * n
            energies[j] += weight * m


def photon_production(gamma, lo, hi):
    """(counts[N_BINS], energies[N_BINS]) of a secondary-gamma record averaged over [lo, hi] by
    lethargy; lo == hi gives the value at that energy."""
    incident, lines, components = gamma
    counts, energies = [0.0] * N_BINS, [0.0] * N_BINS

    def average(grid, values):
        if lo == hi:
            return interpolate(grid, values, lo) if grid[0] <= lo <= grid[-1] else 0.0
        points = group_points(grid, lo, hi)
        vals = [interpolate(grid, values, x) if grid[0] <= x <= grid[-1] else 0.0 for x in points]
        return lethargy_average(points, vals)

    for energy, values in lines:
        j = _bin_of(energy)
        if j is None:
            continue
        sigma = average(incident, values)
        counts[j] += sigma
        energies[j] += sigma * energy
    for grid, xs, spectra in components:
        sigma = average(grid, xs)
        if sigma <= 0 or not spectra:
            continue
        e_grid, pdf = _spectrum_at(spectra, math.sqrt(lo * hi))
        _add_spectrum(counts, energies, e_grid, pdf, sigma)
    return counts, energies


def inelastic_threshold(gamma):
    """The lowest incident energy at which a de-excitation line (>= 50 keV, none made by thermal
    neutrons) is produced; infinite without such a line, ABSORPTION_SPLIT_EV without data."""
    if gamma is None:
        return ABSORPTION_SPLIT_EV
    incident, lines, _ = gamma
    threshold = math.inf
    for energy, values in lines:
        if energy < DEEXCITATION_LINE_MIN_EV or max(values) <= 0.0:
            continue
        thermal = interpolate(incident, values, THERMAL_EV) if incident[0] <= THERMAL_EV else 0.0
        if thermal > 1e-3 * max(values):
            continue
        threshold = min(threshold, next(x for x, v in zip(incident, values) if v > 0.0))
    return threshold


def group_constants(d, gamma, sigma_0=None, split=None):
    """{'awr', 'sigma': [t, el, a, in] x N_GROUPS, 'photons': (counts, energies) per group or None}."""
    xs = d["cross_sections"]
    grid = [float(e) for e in xs["energy_eV"]]
    total = [float(v) for v in xs["total_barn"]]
    elastic = [float(v) for v in xs["elastic_barn"]]
    awr = float(d["atomic_weight_ratio"])
    sigma_a_th = thermal_absorption(grid, total, elastic)
    if split is None:
        split = inelastic_threshold(gamma)

    t_g, el_g, a_g, in_g = [], [], [], []
    for g in range(N_GROUPS - 1):
        hi, lo = GROUP_BOUNDS_EV[g], GROUP_BOUNDS_EV[g + 1]
        points = group_points(grid, lo, hi)
        t = [interpolate(grid, total, x) for x in points]
        el = [interpolate(grid, elastic, x) for x in points]
        ne = [max(0.0, a - b) for a, b in zip(t, el)]
        ab = [n if x < split else min(n, sigma_a_th * math.sqrt(THERMAL_EV / x))
              for n, x in zip(ne, points)]
        w = None if sigma_0 is None else [1.0 / (v + sigma_0) for v in t]
        t_g.append(lethargy_average(points, t, w))
        el_g.append(lethargy_average(points, el, w))
        a_g.append(lethargy_average(points, ab, w))
        in_g.append(lethargy_average(points, [n - a for n, a in zip(ne, ab)], w))

    sigma_0 = interpolate(grid, elastic, THERMAL_EV)
    zero_kelvin = d.get("elastic_temperature_K") == 0
    el_th = free_gas_average(sigma_0, awr) if zero_kelvin else sigma_0
    a_th = sigma_a_th * MAXWELL_1_OVER_V
    t_g.append(el_th + a_th)
    el_g.append(el_th)
    a_g.append(a_th)
    in_g.append(0.0)

    photons = None
    if gamma is not None:
        photons = []
        for g in range(N_GROUPS - 1):
            photons.append(photon_production(gamma, GROUP_BOUNDS_EV[g + 1], GROUP_BOUNDS_EV[g]))
        c, e = photon_production(gamma, THERMAL_EV, THERMAL_EV)
        photons.append(([v * MAXWELL_1_OVER_V for v in c], [v * MAXWELL_1_OVER_V for v in e]))
    return {"awr": awr, "sigma": (t_g, el_g, a_g, in_g), "photons": photons}


# Backgrounds (barns per atom of the nuclide) of the self-shielded sets: the flux in a group is taken
# as 1/(E (sigma_t + sigma_0)) (narrow resonances, Bondarenko), sigma_0 the rest of the mixture's
# total cross section per atom of the nuclide; the module interpolates between these and the dilute
# set (sigma_0 infinite) in sigma_0 / (sigma_0 + 10 b).
SHIELDING_BACKGROUNDS = [0.0, 10.0, 100.0]
SHIELDING_TOLERANCE = 0.01
MAGIC = b"TSRDIFF1"


def nuclide_record(d, gamma):
    """(awr, dilute [t, el, a, in] lists, shielded sets or None, photons or None) of one nuclide."""
    dilute = group_constants(d, gamma)
    shielded = [group_constants(d, None, s0, inelastic_threshold(gamma))["sigma"] for s0 in SHIELDING_BACKGROUNDS]
    matters = any(abs(s[q][g] - dilute["sigma"][q][g]) > SHIELDING_TOLERANCE * abs(dilute["sigma"][q][g])
                  for s in shielded for q in range(4) for g in range(N_GROUPS - 1))
    return dilute["awr"], dilute["sigma"], shielded if matters else None, dilute["photons"]


def table(records, binfmt):
    """The table bytes. records: {nuclide: nuclide_record(...)}. Layout ("TSRDIFF1"), 8 words a record:

        key_off, key_len, awr, sigma_off, shielding_off, photons_off, n_groups, n_bins

    sigma_off: total, elastic, absorption and inelastic, n_groups floats each (barns, the dilute set);
    shielding_off: the same four arrays for each background of SHIELDING_BACKGROUNDS in turn, or 0
    where self-shielding changes no value by more than 1 %; photons_off: n_groups x n_bins photon
    counts (barns) and then n_groups x n_bins photon energies (barn eV), or 0 for a nuclide without
    secondary-gamma data. The record with the empty key (the first in byte order) holds the group
    structure: sigma_off the n_groups + 1 group bounds (eV, descending), shielding_off the
    backgrounds (barns), photons_off the n_bins + 1 photon bin edges (eV, ascending)."""
    keys = binfmt.by_key(list(records) + [""])
    w = binfmt.Writer(MAGIC, len(keys), 8)
    refs = [w.key(k) for k in keys]
    for k, key_words in zip(keys, refs):
        if k == "":
            bounds = w.floats(GROUP_BOUNDS_EV)
            backgrounds = w.floats(SHIELDING_BACKGROUNDS)
            edges = w.floats(PHOTON_BIN_EDGES_EV)
            w.record(key_words + [0.0, binfmt.Rel(bounds), binfmt.Rel(backgrounds), binfmt.Rel(edges),
                                  N_GROUPS, N_BINS])
            continue
        awr, sigma, shielded, photons = records[k]
        s_off = w.floats([v for q in sigma for v in q])
        sh_ref = 0
        if shielded is not None:
            sh_ref = binfmt.Rel(w.floats([v for s in shielded for q in s for v in q]))
        ph_ref = 0
        if photons is not None:
            counts = [v for c, _ in photons for v in c]
            energies = [v for _, e in photons for v in e]
            ph_ref = binfmt.Rel(w.floats(counts + energies))
        w.record(key_words + [float(awr), binfmt.Rel(s_off), sh_ref, ph_ref, N_GROUPS, N_BINS])
    return w.tobytes()
