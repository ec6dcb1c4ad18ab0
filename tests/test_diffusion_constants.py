"""The few-group constants of the removal-diffusion estimate, as the table generator makes them from
evaluated files (tools/tablegen/diffusion.py), on small made-up nuclides whose averages are known."""
import math
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
from tablegen import diffusion  # noqa: E402

C = 2.0  # barn eV^1/2: absorption C / sqrt(E)


def nuclide(with_thermal_point=True, awr=100.0):
    """Elastic 10 b, absorption C / sqrt(E) on a log grid from 1e-5 eV to 20 MeV."""
    grid = [10 ** (k / 4) for k in range(-20, 30)] + [2e7]
    if with_thermal_point:
        grid = sorted(set(grid) | {0.0253})
    total = [10.0 + C / math.sqrt(e) for e in grid]
    return {"cross_sections": {"energy_eV": grid, "total_barn": total, "elastic_barn": [10.0] * len(grid)},
            "atomic_weight_ratio": awr, "elastic_temperature_K": None}


@pytest.mark.parametrize("with_point", [True, False])
def test_thermal_absorption_is_the_value_at_0_0253_ev_with_a_1_over_v_law(with_point):
    d = nuclide(with_point)
    xs = d["cross_sections"]
    expected = C / math.sqrt(0.0253)
    assert diffusion.thermal_absorption(xs["energy_eV"], xs["total_barn"], xs["elastic_barn"]) == \
        pytest.approx(expected, rel=1e-9)
    sigma = diffusion.group_constants(d, None)["sigma"]
    assert sigma[2][-1] == pytest.approx(expected * math.sqrt(math.pi) / 2, rel=1e-9)  # Maxwellian average


def test_slowing_down_groups_average_over_lethargy_and_absorb_below_the_inelastic_threshold():
    t, el, a, inel = diffusion.group_constants(nuclide(), None, split=1e5)["sigma"]
    bounds = diffusion.GROUP_BOUNDS_EV
    for g in range(diffusion.N_GROUPS - 1):
        hi, lo = bounds[g], bounds[g + 1]
        one_over_v = 2 * C * (lo ** -0.5 - hi ** -0.5) / math.log(hi / lo)  # exact lethargy average
        assert el[g] == pytest.approx(10.0, rel=1e-9)
        assert a[g] + inel[g] == pytest.approx(one_over_v, rel=1e-2)  # total and elastic interpolated apart
        if hi <= 1e5:
            assert inel[g] == 0.0
    # above the threshold the absorption is capped at the 1/v law carried up from thermal energies, which
    # here is the whole non-elastic cross section
    assert max(inel) < 1e-3 * max(a)


def test_the_inelastic_threshold_is_where_a_de_excitation_line_starts():
    incident = [1e-5, 0.0253, 1e5, 8.6e5, 2e6, 2e7]
    capture = (7.6e6, [5.0, 1.0, 0.001, 0.0005, 0.0004, 0.0001])  # thermal neutrons make it
    deexcitation = (8.47e5, [0.0, 0.0, 0.0, 0.1, 0.6, 0.3])
    assert diffusion.inelastic_threshold((incident, [capture, deexcitation], [])) == 8.6e5
    assert diffusion.inelastic_threshold((incident, [capture], [])) == math.inf  # all absorbs
    assert diffusion.inelastic_threshold(None) == diffusion.ABSORPTION_SPLIT_EV


def test_photon_production_counts_lines_and_continua_by_bin():
    incident = [1e-5, 2e7]
    lines = [(2.2233e6, [0.3, 0.3])]
    flat = ([1e-5, 2e7], [2.0, 2.0], [(1e-5, [1e6, 3e6], [5e-7, 5e-7])])  # 2 b of photons flat in 1-3 MeV
    counts, energies = diffusion.photon_production((incident, lines, [flat]), 1e3, 1e4)
    assert sum(counts) == pytest.approx(2.3, rel=1e-12)
    assert sum(energies) == pytest.approx(0.3 * 2.2233e6 + 2.0 * 2e6, rel=1e-12)
    k = diffusion.PHOTON_BIN_EDGES_EV.index(2e6)
    assert counts[k] == pytest.approx(0.3 + 2.0 * 0.25, rel=1e-12)  # [2, 2.5] MeV: the line and 1/4 of the flat
