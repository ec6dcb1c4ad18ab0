"""Weight-window plans with the build-up importance, against the module's own plan."""
import json
import math
import shutil

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro  # noqa: E402
import tessaro.openmc as tom  # noqa: E402
import tessaro.openmc._buildup_tables as tables  # noqa: E402
from tessaro import Layer, Material, Quantity, Source  # noqa: E402

WATER = Material({"H2O": 1.0}, 1.0)
LEAD = Material({"Pb": 1.0}, 11.35)
PHOTON = Source("photon", 1.25e6)
DOSE = Quantity.dose("AP")
DEPTHS = [0.5, 1, 2, 3, 5, 8, 12, 20, 30, 40]
#: B = exp(GROWTH × tau): exact under the interpolation in log B, so the expected bounds are known.
GROWTH = 0.3


def _mu(material, energy=1.25e6):
    return tessaro.attenuation_coefficient(material, energy, "photon")


@pytest.fixture
def library(tmp_path):
    """A library whose water entries (1 and 1.5 MeV, flux and AP dose) give B = exp(0.3 tau)."""
    shutil.copy(tables.LIBRARY / "materials.json", tmp_path / "materials.json")
    (tmp_path / "water").mkdir()
    factors = [math.exp(GROWTH * d) for d in DEPTHS]
    for energy in (1.0, 1.5):
        entry = {"material": "water", "energy_MeV": energy, "depths_mfp": DEPTHS,
                 "quantities": {"flux": {"buildup": factors}, "dose-AP": {"buildup": factors}}}
        (tmp_path / "water" / f"{energy:g}.json").write_text(json.dumps(entry))
    return tmp_path


def _expected_bounds(default, factor):
    """The default plan's bounds times the build-up at each bin's midpoint, renormalised."""
    mids = [(a + b) / 2 for a, b in zip(default.r_grid[:-1], default.r_grid[1:])]
    raw = [v * factor(m) for v, m in zip(default.lower_bounds[0], mids)]
    return [max(v, 1e-6 * max(raw)) / max(raw) for v in raw]


def test_uncollided_importance_is_the_modules_plan():
    layers = [Layer(100.0, WATER)]
    plan = tom.plan_windows(layers, PHOTON, DOSE)
    module = tessaro.build_weight_windows_maybe(layers, PHOTON, DOSE, "photon")
    assert isinstance(plan, tessaro.WeightWindowPlan)
    assert (repr(plan), plan.r_grid, plan.lower_bounds) == (
        repr(module), module.r_grid, module.lower_bounds)


@pytest.mark.parametrize("shield", ["water", "lead-water"])
def test_buildup_plan_has_the_default_grid_and_bounds_that_follow_the_buildup(library, shield):
    water = Layer(100.0, WATER)
    layers = [water] if shield == "water" else [Layer(4.0, LEAD), water]
    lead_tau = 0.0 if shield == "water" else 4.0 * _mu(LEAD)
    start = 0.0 if shield == "water" else 4.0
    mu_water = _mu(WATER)

    def factor(r):  # Broder: 1 + B_water(T) - B_water(T_lead) in the water, 1 in the lead
        if r <= start:
            return 1.0
        return 1.0 + math.exp(GROWTH * (lead_tau + mu_water * (r - start))) - math.exp(
            GROWTH * lead_tau)

    default = tom.plan_windows(layers, PHOTON, DOSE)
    plan = tom.plan_windows(layers, PHOTON, DOSE, importance="buildup", buildup_library=library)
    assert isinstance(plan, tom.ImportancePlan)
    assert list(plan.r_grid) == default.r_grid
    assert list(plan.energy_bounds) == default.energy_bounds
    assert plan.buildup_layers == ((True,) if shield == "water" else (False, True))
    assert list(plan.lower_bounds[0]) == pytest.approx(_expected_bounds(default, factor),
                                                       rel=1e-9)
    end = sum(layer.thickness for layer in layers)
    assert plan.tau_total == pytest.approx(default.tau_total - math.log(factor(end)), rel=1e-6)
    assert repr(plan) == (f"ImportancePlan(n_r_bins={len(plan.r_grid) - 1}, n_e_bins=1, "
                          f"tau_total={plan.tau_total:.3f}, importance='buildup')")
    windows = tom.weight_windows(plan, "photon")  # the same conversion as the module's plan
    assert windows.lower_ww_bounds.ravel().tolist() == list(plan.lower_bounds[0])


@pytest.mark.parametrize("layers, source, quantity, covered", [
    ([Layer(60.0, WATER)], Source("neutron", 2e6), DOSE, False),
    ([Layer(10.0, LEAD)], PHOTON, DOSE, False),
    ([Layer(100.0, WATER)], Source("photon", 3e6), DOSE, True),  # water is, 3 MeV is not
    ([Layer(100.0, Material({"H2O": 0.9, "B": 0.1}, 1.1))], PHOTON, DOSE, False),
    ([Layer(100.0, WATER)], PHOTON, Quantity.dose("PA"), False),
], ids=["neutron-source", "material-without-entries", "energy-beyond-the-entries",
        "other-composition", "quantity-without-entries"])
def test_buildup_plan_without_library_coverage_is_the_default_plan(library, layers, source,
                                                                   quantity, covered):
    default = tom.plan_windows(layers, source, quantity)
    plan = tom.plan_windows(layers, source, quantity, importance="buildup",
                            buildup_library=library)
    assert plan.buildup_layers == (covered,)
    assert (list(plan.r_grid), plan.tau_total) == (default.r_grid, pytest.approx(
        default.tau_total, rel=1e-12))
    assert list(plan.lower_bounds[0]) == pytest.approx(default.lower_bounds[0], rel=1e-12)


def test_skip_gate_looks_at_the_buildup_importance(tmp_path, library):
    steep = json.loads((library / "water" / "1.json").read_text())
    for energy in (1.0, 1.5):  # B = exp(0.8 tau): the importance falls by e^0.2 per mfp
        steep["energy_MeV"] = energy
        factors = [math.exp(0.8 * d) for d in DEPTHS]
        steep["quantities"] = {"dose-AP": {"buildup": factors}}
        (library / "water" / f"{energy:g}.json").write_text(json.dumps(steep))
    layers = [Layer(5.0 / _mu(WATER), WATER)]  # 5 mfp: the module's plan passes its gate
    assert tom.plan_windows(layers, PHOTON, DOSE) is not None
    assert tom.plan_windows(layers, PHOTON, DOSE, importance="buildup",
                            buildup_library=library) is None
    assert tom.plan_windows([], PHOTON, DOSE, importance="buildup") is None


@pytest.mark.parametrize("refuses", [False, True], ids=["covers", "refuses-the-line"])
def test_the_packages_own_buildup_model_is_used_where_it_exists(monkeypatch, refuses):
    def model(material, key):  # the library's per-line model: B = 1 + 0.5 tau for water
        if material != "water":
            raise ValueError("not yet computed")
        assert key == "dose-AP"
        # a result without the key stands for a model that refuses the line (ValueError)
        return tessaro.BuildupResult() if refuses else tessaro.BuildupModel.linear(0.5)

    monkeypatch.setattr(tables._buildup_package, "model", model, raising=False)
    layers = [Layer(3.0, LEAD), Layer(100.0, WATER)]
    plan = tom.plan_windows(layers, PHOTON, DOSE, importance="buildup")
    default = tom.plan_windows(layers, PHOTON, DOSE)
    mu = _mu(WATER)
    expected = _expected_bounds(default, lambda r: 1.0 if r <= 3.0 or refuses
                                else 1.0 + 0.5 * mu * (r - 3.0))
    assert plan.buildup_layers == (False, True)
    assert list(plan.lower_bounds[0]) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(importance="adjoint"), ValueError,
     "importance must be 'uncollided' or 'buildup', got 'adjoint'"),
    (dict(importance="buildup", target_particle="Photon"), ValueError,
     "target_particle must be 'neutron' or 'photon', got 'Photon'"),
    (dict(importance="buildup", quantity="dose"), TypeError,
     "quantity must be a tessaro Quantity, got str"),
    (dict(importance="buildup", layers=[Layer(10.0, WATER), 10.0]), TypeError,
     "layers must hold tessaro Layer objects, got float"),
    (dict(importance="buildup", source=1.25e6), TypeError,
     "source must be a tessaro Source, got float"),
], ids=["importance", "target", "quantity", "layers", "source"])
def test_refused_inputs(arguments, error, message):
    call = dict(layers=[Layer(100.0, WATER)], source=PHOTON, quantity=DOSE)
    call.update(arguments)
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        tom.plan_windows(**call)
