"""The build-up library: tessaro.buildup's tables, fits and models, the fitting tool, and the fits of the
entries the package ships."""
import importlib.util
import json
import math
import warnings
from pathlib import Path

import pytest

import tessaro_core as tc
from tessaro import buildup as tb

np = pytest.importorskip("numpy")  # the fitting tool's
# The fixture library has gaps between its energies: model() says so each time (tested once below).
pytestmark = pytest.mark.filterwarnings("ignore:build-up library:UserWarning")

ROOT = Path(__file__).resolve().parent.parent
SHIPPED = ROOT / "python" / "tessaro" / "data" / "buildup"
DEPTHS = [0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0, 12.0, 15.0, 17.5, 20.0, 25.0, 30.0, 35.0, 40.0]
# Entries made from known forms: (material, MeV) -> quantity -> (b, c, a, Xk, d).
KNOWN = {
    ("water", 0.5): {"flux": (3.1, 1.7, -0.14, 14.0, 0.07), "dose-AP": (2.5, 1.55, -0.11, 14.0, 0.06)},
    ("water", 1.0): {"flux": (2.4, 1.5, -0.1, 14.5, 0.05), "dose-AP": (2.1, 1.4, -0.08, 14.5, 0.04)},
    ("water", 2.0): {"flux": (2.0, 1.35, -0.07, 15.0, 0.03), "dose-AP": (1.85, 1.3, -0.06, 15.0, 0.03)},
    ("lead", 1.0): {"flux": (1.4, 1.25, 0.1, 14.0, -0.06), "dose-AP": (1.35, 1.2, 0.09, 14.0, -0.05)},
}


def load_tool():
    spec = importlib.util.spec_from_file_location("buildup_fits", ROOT / "tools" / "buildup_fits.py")
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    return tool


def gp(row, x):
    b, c, a, xk, d = row
    k = c * x ** a + d * (math.tanh(x / xk - 2) - math.tanh(-2)) / (1 - math.tanh(-2))
    return 1 + (b - 1) * x if k == 1 else 1 + (b - 1) * (k ** x - 1) / (k - 1)


def mu_of(material, mev):
    layer = tc.Layer(1.0, tb.library_material(material))
    return tc.calculate_photon_uncollided_flux([layer], mev * 1e6).optical_thickness


def write_entry(folder, material, mev, forms, flag=None):
    entry = {
        "material": material, "energy_MeV": mev, "mu_per_cm": mu_of(material, mev), "depths_mfp": DEPTHS,
        "quantities": {q: {"buildup": [gp(row, x) for x in DEPTHS], "rel_err": [0.01] * 18 + [None]}
                       for q, row in forms.items()},
        "meets_target": flag is None, "flag": flag, "provenance": {"generator": "a test"},
    }
    path = folder / material / f"{mev:g}.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(entry))


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    """A library of the entries of KNOWN (water at 0.5, 1 and 2 MeV, lead at 1 MeV), fitted by the tool."""
    folder = tmp_path_factory.mktemp("library")
    (folder / "materials.json").write_text((SHIPPED / "materials.json").read_text())
    for (material, mev), forms in KNOWN.items():
        write_entry(folder, material, mev, forms, flag="a test flag" if material == "lead" else None)
    tool = load_tool()
    assert tool.main(["--library", str(folder)]) == 0
    write_entry(folder, "lead", 1.5, KNOWN[("lead", 1.0)])  # arrived after the fits
    return folder


@pytest.fixture
def lib(library, monkeypatch):
    monkeypatch.setattr(tb, "_LIBRARY", library)
    return library


def test_the_tool_recovers_the_forms_and_records_its_deviations(library):
    fits = json.loads((library / "fits.json").read_text())["fits"]
    for (material, mev), forms in KNOWN.items():
        for quantity, row in forms.items():
            fit = fits[material][f"{mev:g}"][quantity]
            worst = max(abs(gp(fit["gp"], x) / gp(row, x) - 1) for x in DEPTHS[:-1])
            assert worst == pytest.approx(fit["gp_worst"], abs=1e-5)
            assert fit["gp_worst"] < 1e-3
            assert fit["depths_mfp"] == [0.5, 35.0]  # the depth without an error is left out
            lo, hi = fit["taylor_depths_mfp"]
            assert lo == 0.5 and hi >= 3.0 and fit["taylor_worst"] <= 0.05
            a, a1, a2 = fit["taylor"]
            for x in DEPTHS:
                if x <= hi:
                    assert abs((a * math.exp(-a1 * x) + (1 - a) * math.exp(-a2 * x)) / gp(row, x) - 1) <= 0.05


def test_table_and_fits(lib):
    t = tb.table("lead", 1, "dose-AP")
    assert (t.material, t.energy_mev, t.quantity, t.depths_mfp) == ("lead", 1.0, "dose-AP", tuple(DEPTHS))
    assert t.buildup[3] == gp(KNOWN[("lead", 1.0)]["dose-AP"], 2.0)
    assert t.rel_err[-2:] == (0.01, None)
    assert (t.meets_target, t.flag) == (False, "a test flag")
    assert t.mu_per_cm == mu_of("lead", 1.0)
    f = tb.fits("water", 0.5, "flux")
    assert f.gp == pytest.approx(KNOWN[("water", 0.5)]["flux"], rel=0.05)
    assert f.gp_depths_mfp == (0.5, 35.0) and f.taylor_depths_mfp[0] == 0.5
    r = tc.calculate_photon_uncollided_flux([tc.Layer(3.0 / mu_of("water", 0.5), tb.library_material("water"))], 0.5e6,
                                            f.taylor_model())
    assert r.buildup_factor == pytest.approx(gp(KNOWN[("water", 0.5)]["flux"], 3.0), rel=0.05)
    assert tb.computed_energies_mev("water") == (0.5, 1.0, 2.0)


def test_a_two_line_dose_is_the_sum_of_each_lines_dose_times_its_library_factor(lib):
    water = tb.library_material("water")
    shield = [tc.Layer(10.0 / mu_of("water", 1.0), water)]  # 10 mean free paths at 1 MeV
    lines = [(0.5e6, 1.0), (1e6, 3.0)]
    result = tc.calculate_dose(shield, tc.Source("photon", lines), "AP", tb.model("water", "dose-AP"))
    expected = 0.0
    for energy, weight in lines:
        uncollided = tc.calculate_dose(shield, tc.Source("photon", energy), "AP")
        fit = tb.fits("water", energy / 1e6, "dose-AP")
        expected += weight / 4 * uncollided.dose * gp(fit.gp, uncollided.optical_thickness)
        # The library factor itself, where the depth is one of the table's.
        if energy == 1e6:
            assert gp(fit.gp, uncollided.optical_thickness) == pytest.approx(
                tb.table("water", 1, "dose-AP").buildup[DEPTHS.index(10.0)], rel=1e-3)
    assert result.dose == pytest.approx(expected, rel=1e-12)


def test_layered_by_names_and_by_layers(lib):
    water, lead = tb.library_material("water"), tb.library_material("lead")
    shield = [tc.Layer(2.0, lead), tc.Layer(5.0), tc.Layer(30.0, water)]
    by_layers = tb.layered_model(shield, "dose-AP", "broder")
    by_names = tb.layered_model(["lead", "water"], "dose-AP", "broder")
    assert repr(by_layers) == repr(by_names) == repr(
        tc.BuildupModel.layered([tb.model("lead", "dose-AP"), tb.model("water", "dose-AP")], "broder"))
    r = tc.calculate_dose(shield, tc.Source("photon", 1e6), "AP", by_layers)
    outer = tc.calculate_dose(shield, tc.Source("photon", 1e6), "AP", tb.layered_model(shield, "dose-AP", "outermost"))
    assert r.buildup_factor != outer.buildup_factor
    assert outer.buildup_factor == pytest.approx(gp(tb.fits("water", 1, "dose-AP").gp, outer.optical_thickness),
                                                 rel=1e-12)


@pytest.mark.parametrize("call, message", [
    (lambda: tb.table("gold", 1, "flux"),
     "'gold' is not a material of the build-up library; it has water, concrete, iron, lead, tungsten, uranium"),
    (lambda: tb.model("Water", "flux"),
     "'Water' is not a material of the build-up library; it has water, concrete, iron, lead, tungsten, uranium"),
    (lambda: tb.table("water", 0.7, "flux"),
     "0.7 MeV is not an energy of the build-up library; it has 0.1, 0.15, 0.2, 0.3, 0.5, 0.662, 0.8, 1, 1.25, 1.5, 2, "
     "3, 4, 6, 8, 10 MeV (no interpolation or extrapolation of the tables here: BuildupModel.geometric_progression "
     "interpolates between them)"),
    (lambda: tb.fits("water", 12, "flux"), "12 MeV is not an energy of the build-up library; it has 0.1, "),
    (lambda: tb.table("water", 0.662, "flux"),
     "water at 0.662 MeV is not yet computed in the build-up library; computed for water: 0.5, 1, 2 MeV"),
    (lambda: tb.fits("iron", 1, "flux"),
     "iron at 1 MeV is not yet computed in the build-up library; computed for iron: no energy yet"),
    (lambda: tb.fits("lead", 2, "flux"),
     "lead at 2 MeV is not yet computed in the build-up library; computed for lead: 1, 1.5 MeV"),
    (lambda: tb.model("iron", "flux"), "iron is not yet computed in the build-up library (no energy has a fit for flux)"),
    (lambda: tb.table("water", 1, "dose-XY"),
     "quantity must be one of flux, dose-AP, dose-PA, dose-RLAT, dose-LLAT, dose-ROT, dose-ISO, got 'dose-XY'"),
    (lambda: tb.fits("water", 1, "dose-PA"), "water at 1 MeV has no fit for dose-PA"),
    (lambda: tb.fits("lead", 1.5, "flux"), "lead at 1.5 MeV is computed but not fitted yet"),
    (lambda: tb.layered_model([tc.Layer(1.0, tc.Material({"H2O": 1.0}, 0.998))], "flux", "broder"),
     "layer 0: its material is none of the build-up library's"),
    (lambda: tb.layered_model(["water"], "flux", "inner"), "rule must be 'outermost' or 'broder', got 'inner'"),
    # No silent extrapolation in the calculation either: beyond the computed energies, beyond 40 mfp.
    (lambda: tc.calculate_dose([tc.Layer(1.0, tb.library_material("water"))], tc.Source("photon", 3e6), "AP",
                               tb.model("water", "dose-AP")),
     "energy 3000000 eV is outside the build-up table's energies [500000, 2000000] eV"),
    (lambda: tc.calculate_flux([tc.Layer(41.0 / mu_of("water", 1.0), tb.library_material("water"))],
                               tc.Source("photon", 1e6), tb.model("water", "flux")),
     "optical thickness 41"),
])
def test_refusals_name_the_library(lib, call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value).startswith(message)


def test_library_energies_not_yet_computed_inside_the_range_are_said(lib):
    with pytest.warns(UserWarning, match="^build-up library: water at 0.662, 0.8, 1.25, 1.5 MeV not yet computed; "
                                         "the model interpolates across$"):
        tb.model("water", "flux")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tb.model("lead", "flux")  # one energy: nothing between


@pytest.mark.parametrize("wrong", [["water", 3], "water"])
def test_layered_refuses_other_layer_kinds(lib, wrong):
    with pytest.raises(TypeError):
        tb.layered_model(wrong, "flux", "broder")


def shipped_fits():
    path = SHIPPED / "fits.json"
    if not path.is_file():
        return []
    fits = json.loads(path.read_text())["fits"]
    return [(m, e, q) for m, energies in fits.items() for e, quantities in energies.items() for q in quantities]


@pytest.mark.parametrize("material, energy, quantity", shipped_fits() or [pytest.param(None, None, None, marks=pytest.mark.skip(
    reason="the package ships no fitted library entries yet"))])
def test_shipped_fits_follow_their_entries_within_5_percent(material, energy, quantity):
    """Within 5 % at every depth, or within three standard errors where the entry is less precise."""
    entry = json.loads((SHIPPED / material / f"{energy}.json").read_text())
    fit = json.loads((SHIPPED / "fits.json").read_text())["fits"][material][energy][quantity]
    values = entry["quantities"][quantity]
    for x, b, err in zip(entry["depths_mfp"], values["buildup"], values["rel_err"]):
        if b and err is not None:
            assert abs(gp(fit["gp"], x) / b - 1) <= max(0.05, 3 * err), (x, b, err)


def test_the_installed_package_carries_the_library():
    installed = Path(tb.__file__).resolve().parent / "data" / "buildup"
    assert sorted(json.loads((installed / "materials.json").read_text())) == sorted(tb.MATERIALS)
    assert tb.library_material("concrete").density == 2.3
    shipped_entries = {p.relative_to(SHIPPED) for p in SHIPPED.glob("*/*.json")}
    assert shipped_entries <= {p.relative_to(installed) for p in installed.glob("*/*.json")}
