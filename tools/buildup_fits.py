#!/usr/bin/env python3
"""Fits the geometric-progression and Taylor forms to every entry of the photon build-up library.

For each entry (``python/tessaro/data/buildup/<material>/<energy>.json``) and each of its quantities
(flux and the six dose geometries) it fits:

- the geometric-progression (GP) form, B = 1 + (b-1)(K^x - 1)/(K - 1) with
  K = c x^a + d [tanh(x/Xk - 2) - tanh(-2)] / [1 - tanh(-2)], over every depth of the entry
  (0.5 to 40 mean free paths), recording its worst relative deviation from the entry;
- the Taylor form, B = A exp(-alpha1 x) + (1 - A) exp(-alpha2 x), from 0.5 mean free paths to the
  deepest depth over which it follows the entry within 5 % everywhere, recording that depth range and
  its worst deviation over it (the form has too few parameters to follow B to 40 mean free paths).

Both fits minimise the squared relative deviations weighted by 1/sigma^2, with sigma the entry's
relative error at that depth but no less than 0.5 % (below that the form itself, not the statistics,
limits the fit, and a handful of very precise shallow depths would otherwise decide the fit alone).
Depths without a value (no build-up factor, or no relative error) are left out. The coefficients are
written rounded to nine significant digits, and the deviations are those of the rounded coefficients.

Only NumPy is needed (a small Levenberg-Marquardt solver with several starting points). The output,
``python/tessaro/data/buildup/fits.json``, is rewritten as a whole from the entries present, so the tool
is simply run again as entries arrive:

    python3 tools/buildup_fits.py [--library DIR] [--out FILE]
"""
from __future__ import annotations

import argparse
import json
import math
import sys
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

TOP = Path(__file__).resolve().parent.parent
LIBRARY = TOP / "python" / "tessaro" / "data" / "buildup"
QUANTITIES = ("flux", "dose-AP", "dose-PA", "dose-RLAT", "dose-LLAT", "dose-ROT", "dose-ISO")
SIGMA_FLOOR = 0.005
TAYLOR_TOLERANCE = 0.05
DIGITS = 9
TANH_M2 = math.tanh(-2.0)

Vector = np.ndarray


# --- The forms -----------------------------------------------------------------------------------

def gp_form(p: Sequence[float], x: Vector) -> Vector:
    """The GP form at depths x > 0 (NaN where K <= 0)."""
    b, c, a, xk, d = p
    with np.errstate(all="ignore"):
        k = c * x ** a + d * (np.tanh(x / xk - 2.0) - TANH_M2) / (1.0 - TANH_M2)
        ratio = np.where(k == 1.0, x, np.expm1(x * np.log(k)) / (k - 1.0))
    return 1.0 + (b - 1.0) * ratio


def taylor_form(p: Sequence[float], x: Vector) -> Vector:
    big_a, alpha1, alpha2 = p
    with np.errstate(all="ignore"):
        return big_a * np.exp(-alpha1 * x) + (1.0 - big_a) * np.exp(-alpha2 * x)


# --- Levenberg-Marquardt on the weighted relative deviations ----------------------------------------

def levenberg_marquardt(residuals: Callable[[Vector], Vector], start: Vector,
                        iterations: int = 200) -> Tuple[Vector, float]:
    """A local minimum of sum(residuals(p)^2) from `start` (forward-difference Jacobian)."""
    p = np.array(start, dtype=float)
    r = residuals(p)
    cost = float(r @ r) if np.all(np.isfinite(r)) else math.inf
    damping = 1e-3
    for _ in range(iterations):
        if not math.isfinite(cost):
            break
        steps = 1e-7 * np.maximum(np.abs(p), 1e-3)
        jac = np.empty((r.size, p.size))
        for j in range(p.size):
            q = p.copy()
            q[j] += steps[j]
            jac[:, j] = (residuals(q) - r) / steps[j]
        if not np.all(np.isfinite(jac)):
            break
        jtj = jac.T @ jac
        grad = jac.T @ r
        improved = converged = False
        while damping < 1e10:
            try:
                delta = np.linalg.solve(jtj + damping * np.diag(np.maximum(np.diag(jtj), 1e-12)), -grad)
            except np.linalg.LinAlgError:
                damping *= 10.0
                continue
            trial = p + delta
            rt = residuals(trial)
            ct = float(rt @ rt) if np.all(np.isfinite(rt)) else math.inf
            if ct < cost:
                converged = cost - ct <= 1e-12 * cost
                p, r, cost = trial, rt, ct
                damping = max(damping / 10.0, 1e-12)
                improved = True
                break
            damping *= 10.0
        if not improved or converged:
            break
    return p, cost


def best_fit(residuals: Callable[[Vector], Vector], starts: Sequence[Sequence[float]]) -> Optional[Vector]:
    best: Optional[Vector] = None
    best_cost = math.inf
    for start in starts:
        p, cost = levenberg_marquardt(residuals, np.array(start, dtype=float))
        if cost < best_cost:
            best, best_cost = p, cost
    return best


def rounded(p: Vector) -> List[float]:
    return [float(f"{v:.{DIGITS}g}") for v in p]


def worst_deviation(form: Callable[[Sequence[float], Vector], Vector], p: Sequence[float], x: Vector,
                    b: Vector) -> float:
    dev = np.abs(form(p, x) / b - 1.0)
    return float(np.max(dev)) if np.all(np.isfinite(dev)) else math.inf


# --- The two fits ---------------------------------------------------------------------------------

def k_of(x: float, ratio: float) -> float:
    """The K with (K^x - 1)/(K - 1) = ratio at depth x != 1, by bisection on log K (the left side is
    monotonic in K: increasing for x > 1, decreasing for x < 1)."""
    def f(log_k: float) -> float:
        k = math.exp(log_k)
        return (x if abs(log_k) < 1e-12 else math.expm1(x * log_k) / (k - 1.0)) - ratio

    lo, hi = -5.0, 5.0
    sign = 1.0 if x > 1.0 else -1.0
    if sign * f(lo) > 0 or sign * f(hi) < 0:
        return math.nan
    for _ in range(80):
        mid = 0.5 * (lo + hi)
        if sign * f(mid) > 0:
            hi = mid
        else:
            lo = mid
    return math.exp(0.5 * (lo + hi))


def gp_starts(x: Vector, b: Vector, sigma: Vector, count: int = 8) -> List[Tuple[float, ...]]:
    """Starting points for the GP fit: b from the depth of 1 mean free path (B(1) = b in the form);
    K at each other depth from B through the form; then for a grid of (a, Xk), c and d by linear least
    squares on those K values (K is linear in them); the `count` best in relative deviation of B."""
    b1 = float(np.interp(1.0, x, b)) if x[0] <= 1.0 <= x[-1] else float(b[0])
    if b1 <= 1.0:
        b1 = 1.0 + 1e-3
    ks = np.array([k_of(xi, (bi - 1.0) / (b1 - 1.0)) if xi != 1.0 else math.nan for xi, bi in zip(x, b)])
    use = np.isfinite(ks)
    candidates: List[Tuple[float, Tuple[float, ...]]] = []
    for a in np.linspace(-0.8, 0.6, 15):
        for xk in (1.0, 2.0, 4.0, 7.0, 10.0, 14.0, 20.0, 30.0, 45.0):
            tanh_term = (np.tanh(x / xk - 2.0) - TANH_M2) / (1.0 - TANH_M2)
            design = np.column_stack([x[use] ** a, tanh_term[use]])
            if use.sum() >= 2:
                (c, d), *_ = np.linalg.lstsq(design, ks[use], rcond=None)
            else:
                c, d = 1.0, 0.0
            p = (b1, float(c), float(a), xk, float(d))
            dev = (gp_form(p, x) / b - 1.0) / sigma
            cost = float(dev @ dev) if np.all(np.isfinite(dev)) else math.inf
            candidates.append((cost, (b1, float(c), float(a), math.log(xk), float(d))))
    candidates.sort(key=lambda item: item[0])
    return [q for _, q in candidates[:count]]


def fit_gp(x: Vector, b: Vector, sigma: Vector) -> Tuple[List[float], float]:
    """GP coefficients [b, c, a, Xk, d] over all the depths given, and their worst relative deviation.
    Xk is fitted through its logarithm (it must stay > 0)."""
    def residuals(q: Vector) -> Vector:
        p = (q[0], q[1], q[2], math.exp(min(q[3], 50.0)), q[4])
        return (gp_form(p, x) / b - 1.0) / sigma

    q = best_fit(residuals, gp_starts(x, b, sigma))
    assert q is not None
    p = rounded(np.array([q[0], q[1], q[2], math.exp(q[3]), q[4]]))
    return p, worst_deviation(gp_form, p, x, b)


def taylor_start(x: Vector, b: Vector, sigma: Vector) -> Tuple[float, float, float]:
    """The best (A, alpha1, alpha2) over a grid of the exponents, A by weighted linear least squares
    (B - exp(-alpha2 x) = A [exp(-alpha1 x) - exp(-alpha2 x)])."""
    best = (math.inf, (1.0, 0.0, 0.0))
    w = 1.0 / (b * sigma)
    for alpha1 in np.linspace(-0.4, 0.0, 41):
        for alpha2 in np.linspace(-0.05, 0.6, 27):
            if alpha2 <= alpha1:
                continue
            e1, e2 = np.exp(-alpha1 * x), np.exp(-alpha2 * x)
            g = (e1 - e2) * w
            big_a = float(((b - e2) * w) @ g / (g @ g))
            dev = (taylor_form((big_a, alpha1, alpha2), x) / b - 1.0) / sigma
            cost = float(dev @ dev)
            if cost < best[0]:
                best = (cost, (big_a, float(alpha1), float(alpha2)))
    return best[1]


def fit_taylor(x: Vector, b: Vector, sigma: Vector) -> Optional[Tuple[List[float], float, float]]:
    """Taylor coefficients [A, alpha1, alpha2] over the depths from the first to the deepest through
    which the form stays within TAYLOR_TOLERANCE of the entry, that deepest depth, and the worst
    deviation; None when it cannot follow even the first three depths."""
    for last in range(x.size, 2, -1):
        xs, bs = x[:last], b[:last]
        # Weighted by the errors first; where that misses the tolerance somewhere, with equal weights,
        # which trades the precise shallow depths for the deeper ones.
        for ss in (sigma[:last], np.full(last, SIGMA_FLOOR)):
            def residuals(p: Vector, ss: Vector = ss) -> Vector:
                return (taylor_form(p, xs) / bs - 1.0) / ss

            p_fit = best_fit(residuals, [taylor_start(xs, bs, ss)])
            if p_fit is None:
                continue
            p = rounded(p_fit)
            worst = worst_deviation(taylor_form, p, xs, bs)
            if worst <= TAYLOR_TOLERANCE:
                return p, float(xs[-1]), worst
    return None


def fit_quantity(depths: Sequence[float], values: Dict[str, Any]) -> Optional[Dict[str, Any]]:
    points = [(x, bv, s) for x, bv, s in zip(depths, values["buildup"], values["rel_err"])
              if bv is not None and bv > 0 and s is not None and math.isfinite(s)]
    if len(points) < 6:
        return None
    x = np.array([p[0] for p in points])
    b = np.array([p[1] for p in points])
    sigma = np.maximum(np.array([p[2] for p in points]), SIGMA_FLOOR)
    gp, gp_worst = fit_gp(x, b, sigma)
    in_errors = np.abs(gp_form(gp, x) / b - 1.0) / sigma
    out: Dict[str, Any] = {"gp": gp, "gp_worst": round(gp_worst, 5),
                           "gp_worst_in_errors": round(float(np.max(in_errors)), 3),
                           "depths_mfp": [float(x[0]), float(x[-1])]}
    taylor = fit_taylor(x, b, sigma)
    if taylor is not None:
        out.update(taylor=taylor[0], taylor_depths_mfp=[float(x[0]), taylor[1]],
                   taylor_worst=round(taylor[2], 5))
    else:
        out.update(taylor=None, taylor_depths_mfp=None, taylor_worst=None)
    return out


# --- The library ----------------------------------------------------------------------------------

def entries(library: Path) -> List[Path]:
    """The entry files present, by material then energy."""
    found = [p for p in library.glob("*/*.json") if not p.name.endswith(".tmp")]
    return sorted(found, key=lambda p: (p.parent.name, float(p.stem)))


def fit_library(library: Path, report: Callable[[str], None] = print) -> Dict[str, Any]:
    fits: Dict[str, Dict[str, Any]] = {}
    for path in entries(library):
        entry = json.loads(path.read_text())
        per_quantity: Dict[str, Any] = {}
        for quantity in QUANTITIES:
            if quantity in entry["quantities"]:
                fitted = fit_quantity(entry["depths_mfp"], entry["quantities"][quantity])
                if fitted is not None:
                    per_quantity[quantity] = fitted
        fits.setdefault(path.parent.name, {})[path.stem] = per_quantity
        worst = max((f["gp_worst"] for f in per_quantity.values()), default=math.nan)
        report(f"{path.parent.name} {path.stem} MeV: GP worst {100 * worst:.2f} %")
    return {
        "about": "Geometric-progression (GP: b, c, a, Xk, d) and Taylor (A, alpha1, alpha2) fits of the "
                 "build-up library's entries, made by tools/buildup_fits.py. gp_worst and taylor_worst "
                 "are the largest relative deviations from the entry over depths_mfp and "
                 "taylor_depths_mfp (mean free paths); gp_worst_in_errors the largest deviation in "
                 "units of the entry's relative error at that depth (at least sigma_floor).",
        "sigma_floor": SIGMA_FLOOR,
        "taylor_tolerance": TAYLOR_TOLERANCE,
        "fits": fits,
    }


def dump(fits: Dict[str, Any]) -> str:
    """Compact JSON with one line per quantity fit."""
    lines = ["{"]
    for key in ("about", "sigma_floor", "taylor_tolerance"):
        lines.append(f" {json.dumps(key)}: {json.dumps(fits[key])},")
    lines.append(' "fits": {')
    materials = list(fits["fits"].items())
    for i, (material, energies) in enumerate(materials):
        lines.append(f"  {json.dumps(material)}: {{")
        for j, (energy, quantities) in enumerate(energies.items()):
            lines.append(f"   {json.dumps(energy)}: {{")
            items = list(quantities.items())
            for k, (quantity, fit) in enumerate(items):
                comma = "," if k < len(items) - 1 else ""
                lines.append(f"    {json.dumps(quantity)}: {json.dumps(fit)}{comma}")
            lines.append("   }" + ("," if j < len(energies) - 1 else ""))
        lines.append("  }" + ("," if i < len(materials) - 1 else ""))
    lines.append(" }")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", type=Path, default=LIBRARY, help="folder of the entries")
    parser.add_argument("--out", type=Path, default=None, help="output file (default: LIBRARY/fits.json)")
    args = parser.parse_args(argv)
    fits = fit_library(args.library)
    out = args.out or args.library / "fits.json"
    tmp = out.with_suffix(".json.tmp")
    tmp.write_text(dump(fits))
    tmp.replace(out)
    worst = [(f["gp_worst"], m, e, q) for m, es in fits["fits"].items() for e, qs in es.items()
             for q, f in qs.items()]
    if worst:
        w, m, e, q = max(worst)
        print(f"{len(worst)} fits of {sum(len(es) for es in fits['fits'].values())} entries; "
              f"worst GP deviation {100 * w:.2f} % ({m} {e} MeV {q}); written to {out}")
    else:
        print(f"no entries in {args.library}; written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
