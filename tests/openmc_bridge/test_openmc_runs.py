"""OpenMC runs through the bridge: uncollided tallies against the point kernel, and the fit."""
import math
import pathlib
import re
import shutil
import subprocess
import sys
import types
from concurrent.futures import ThreadPoolExecutor

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)
h5py = pytest.importorskip("h5py", reason=NO_OPENMC)

import tessaro  # noqa: E402
import tessaro.openmc as tom  # noqa: E402
import tessaro.openmc._results as results_module  # noqa: E402
from tessaro import Layer, Material, Source  # noqa: E402

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "openmc_buildup.py"
SOURCE = Source("photon", 1.25e6)


@pytest.mark.parametrize("layer, particles", [
    (Layer(5.0, Material({"Pb": 1.0}, 11.35)), 20000),
    (Layer(10.0, Material({"Fe": 1.0}, 7.874)), 20000),
    (Layer(30.0, Material({"H2O": 1.0}, 1.0)), 10000),
], ids=["5cm-lead", "10cm-iron", "30cm-water"])
def test_uncollided_flux_and_dose_agree_with_the_point_kernel(library, tmp_path, layer,
                                                              particles):
    layers = [Layer(1.0), layer]  # a void layer around the source: the distance still counts
    model = tom.model(layers, SOURCE, geometries=["AP", "ROT"], particles=particles, batches=5,
                      cross_sections=library, directory=tmp_path, seed=7)
    statepoint = tom.run(model, tmp_path)
    tallies = tom.surface_tallies(statepoint)
    expected = {"flux-photon": tessaro.calculate_flux(layers, SOURCE).flux}
    for geometry in ("AP", "ROT"):
        expected[f"dose-{geometry}-photon"] = tessaro.calculate_dose(layers, SOURCE, geometry).dose
    for key, pk in expected.items():
        mean, std = tallies[key + "-uncollided"]
        assert abs(mean - pk) <= 3.0 * std + 0.02 * pk, (key, mean, std, pk)
        assert tallies[key][0] > 1.05 * mean  # scattered photons add to the total

    result = tom.buildup_result(statepoint, layers, SOURCE, geometries=["AP"])
    assert sorted(result.mc) == ["dose-AP-photon", "flux-photon"]
    assert result.pk == pytest.approx({k: expected[k] for k in result.mc})
    for key in result.mc:
        assert (result.mc[key], result.mc_std_dev[key]) == tallies[key]
        assert result.buildup[key] == result.mc[key] / result.pk[key]
    assert result.optical_thickness == pytest.approx(
        tessaro.calculate_flux(layers, SOURCE).optical_thickness)
    with openmc.StatePoint(statepoint) as opened:  # an open statepoint or its tallies do too
        assert sorted(tom.buildup_result(opened, layers, SOURCE).mc) == [
            "dose-AP-photon", "dose-ROT-photon", "flux-photon"]
        assert tom.surface_tallies(opened.tallies) == tallies
    with pytest.raises(ValueError, match="no tally 'dose-PA-photon'"):
        tom.buildup_result(statepoint, layers, SOURCE, geometries=["PA"])


def test_lead_fit_from_four_thicknesses_predicts_an_unseen_one(tmp_path):
    out = subprocess.run([sys.executable, str(EXAMPLE), "--particles", "20000", "--workdir",
                          str(tmp_path)], capture_output=True, text=True, check=True).stdout
    differences = re.findall(r"^  (\S+) +fit .* difference ([+-][0-9.]+) %$", out, re.MULTILINE)
    assert [q for q, _ in differences] == ["flux-photon", "dose-AP-photon"], out
    for quantity, difference in differences:
        assert abs(float(difference)) < 5.0, out
    assert len(tom.load_points(tmp_path / "lead_points.json")) == 4


@pytest.mark.parametrize("thickness, tally_shell_cm", [
    (1e-4, None),     # its default tally shell, 1e-7 cm, just clears the bound
    (2e-5, 2.4847e-7),  # the thinnest tally shell the model takes there
])
def test_the_thinnest_shields_the_model_takes_run_without_losing_particles(library, tmp_path,
                                                                           thickness,
                                                                           tally_shell_cm):
    layers = [Layer(thickness, Material({"Pb": 1.0}, 11.35))]
    model = tom.model(layers, SOURCE, geometries=["AP"], particles=1000, batches=2,
                      cross_sections=library, directory=tmp_path, seed=1,
                      tally_shell_cm=tally_shell_cm)
    statepoint = tom.run(model, tmp_path)  # OpenMC stops with an error when it loses particles
    assert not list(tmp_path.glob("particle_*.h5"))  # the lost particles' restart files
    mean, std = tom.surface_tallies(statepoint)["flux-photon-uncollided"]
    pk = tessaro.calculate_flux(layers, SOURCE).flux
    assert abs(mean - pk) <= 3.0 * std + 0.02 * pk


def test_a_statepoint_reads_as_openmc_reads_it_save_where_rounding_makes_a_variance_negative(
        library, tmp_path):
    layers = [Layer(2.0, Material({"Pb": 1.0}, 11.35))]
    model = tom.model(layers, SOURCE, geometries=["AP"], particles=500, batches=4,
                      cross_sections=library, directory=tmp_path, seed=1)
    statepoint = tom.run(model, tmp_path)
    tallies = tom.surface_tallies(statepoint)
    with openmc.StatePoint(statepoint) as opened:
        flux = opened.get_tally(name="flux-photon")
        assert tallies["flux-photon"] == (float(flux.mean.sum()), float(flux.std_dev.sum()))
        tally_id = flux.id
    assert tallies["flux-photon"][1] > 0.0

    def edited(sums, sums_sq, batches):
        copy = tmp_path / f"edited-{batches}.h5"
        shutil.copyfile(statepoint, copy)
        with h5py.File(copy, "r+") as f:
            group = f[f"tallies/tally {tally_id}"]
            group["results"][0, 0, :2] = (sums, sums_sq)
            group["n_realizations"][()] = batches
        return tom.surface_tallies(copy)["flux-photon"]

    # four batches of 0.1: sum_sq / n - mean² is a hair below 0 in floating point
    assert (0.4 / 4) ** 2 > (4 * 0.1 ** 2 * (1.0 - 1e-15)) / 4
    assert edited(0.4, 4 * 0.1 ** 2 * (1.0 - 1e-15), 4) == (0.1, 0.0)
    mean, std = edited(0.3, 0.09, 1)  # one batch gives no spread
    assert mean == pytest.approx(0.3) and math.isnan(std)


# Equal filters of a model's tallies once made OpenMC renumber them on export, and reading a
# statepoint through openmc.StatePoint warns of its ids unless a process-wide filter (which reads on
# other threads undo) hides it.
@pytest.mark.filterwarnings("error::openmc.IDWarning")
def test_coupled_run_gives_the_secondary_photon_dose_and_the_module_totals(library, tmp_path):
    water = Material({"H1": 2, "O16": 1}, 1.0, fraction="atom")
    layers = [Layer(20.0, water)]
    source = Source("neutron", 2e6)
    model = tom.model(layers, source, geometries=["AP", "ISO"], particles=1000, batches=5,
                      cross_sections=library, directory=tmp_path, seed=3)
    statepoint = tom.run(model, tmp_path)
    tallies = tom.surface_tallies(statepoint)
    for geometry in ("AP", "ISO"):
        mean, std = tallies[f"dose-{geometry}-coupled-photon"]
        assert mean > 0.0 and 0.0 < std < 0.2 * mean
    with ThreadPoolExecutor(4) as pool:  # as a campaign's threads read their runs
        assert list(pool.map(lambda _: tom.surface_tallies(statepoint), range(40))) == [
            tallies] * 40
    with openmc.StatePoint(statepoint) as opened:  # OpenMC's own reading gives the same numbers
        assert tom.surface_tallies(opened) == tallies

    result = tom.buildup_result(statepoint, layers, source)
    assert sorted(result.mc) == sorted(
        ["flux-neutron"] + [f"dose-{g}-{kind}" for g in ("AP", "ISO")
                            for kind in ("neutron", "coupled-photon", "total")])
    for geometry in ("AP", "ISO"):
        coupled, neutron = f"dose-{geometry}-coupled-photon", f"dose-{geometry}-neutron"
        kernel = tessaro.calculate_secondary_photon_dose(layers, source, geometry)
        assert result.pk[coupled] == kernel.secondary_photon_dose
        assert (result.mc[coupled], result.mc_std_dev[coupled]) == tallies[coupled]
        assert result.buildup[coupled] == result.mc[coupled] / result.pk[coupled]
        assert result.pk[neutron] == tessaro.calculate_dose(layers, source, geometry).dose
    # the totals are the module's own synthesis of the neutron and coupled-photon doses
    synthesized = tessaro.buildup_result(mc=result.mc, mc_std_dev=result.mc_std_dev,
                                         pk=result.pk)
    synthesized.synthesize_dose_totals()
    for geometry in ("AP", "ISO"):
        total = f"dose-{geometry}-total"
        assert result.mc[total] == (result.mc[f"dose-{geometry}-neutron"]
                                    + result.mc[f"dose-{geometry}-coupled-photon"])
        for field in ("mc", "mc_std_dev", "pk", "buildup"):
            assert getattr(result, field)[total] == getattr(synthesized, field)[total]

    # a spectrum's secondary-photon kernel is the sum over its lines, weighted by probability
    spectrum = Source("neutron", [(2e6, 3.0), (1e6, 1.0)])
    lines = tom.buildup_result(statepoint, layers, spectrum, geometries=["AP"])
    assert lines.pk["dose-AP-coupled-photon"] == pytest.approx(
        0.75 * tessaro.calculate_secondary_photon_dose(layers, source, "AP").secondary_photon_dose
        + 0.25 * tessaro.calculate_secondary_photon_dose(
            layers, Source("neutron", 1e6), "AP").secondary_photon_dose, rel=1e-14)

    # where the kernel makes no secondary photons (void, nuclides without production data) the
    # coupled-photon key gets no factor, and the rest of the result stands
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(results_module, "calculate_secondary_photon_dose",
                      lambda *args: types.SimpleNamespace(secondary_photon_dose=0.0))
        none = tom.buildup_result(statepoint, layers, source, geometries=["AP"])
    assert none.pk["dose-AP-coupled-photon"] == 0.0
    assert "dose-AP-coupled-photon" not in none.buildup
    assert none.buildup["dose-AP-total"] == result.buildup["dose-AP-total"]

    neutron_only = tom.model(layers, source, geometries=["AP"], particles=200, batches=2,
                             cross_sections=library, directory=tmp_path / "n", seed=3,
                             photon_transport=False)
    plain = tom.buildup_result(tom.run(neutron_only, tmp_path / "n"), layers, source)
    assert sorted(plain.mc) == ["dose-AP-neutron", "flux-neutron"]
