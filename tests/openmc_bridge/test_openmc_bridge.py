"""Materials, models, weight windows and the points file, without running OpenMC."""
import json
import math
import os
import random
import types

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro  # noqa: E402
import tessaro.openmc as tom  # noqa: E402
from tessaro import BuildupFit, BuildupResult, Layer, Material, Source  # noqa: E402

WATER = Material({"H2O": 1.0}, 1.0)
LEAD = Material({"Pb": 1.0}, 11.35)
SOURCE_1MEV = Source("photon", 1e6)


@pytest.mark.parametrize("m", [
    WATER,
    LEAD,
    Material({"Fe": 0.7, "Cr": 0.18, "Ni": 0.12}, 7.9),
    Material({"H": 2, "C": 1}, 0.94, fraction="atom"),
    Material({"Fe56": 0.5, "Fe": 0.5}, 7.8),
], ids=["water", "lead", "steel", "polyethylene-atom", "nuclide-and-element"])
def test_material_round_trip_keeps_nuclides_fractions_and_density(m):
    converted = tom.material(m, name="shield")
    assert converted.name == "shield"
    assert converted.get_mass_density() == pytest.approx(m.density, rel=1e-12)
    expected = m.nuclide_mass_fractions()
    assert sorted(converted.get_nuclides()) == sorted(expected)
    back = tom.from_openmc(converted)
    assert back.density == pytest.approx(m.density, rel=1e-12)
    resolved = back.nuclide_mass_fractions()
    assert resolved.keys() == expected.keys()
    for nuclide, fraction in expected.items():
        assert resolved[nuclide] == pytest.approx(fraction, rel=1e-9)


def test_from_openmc_reads_elements_and_refuses_what_the_module_cannot_hold():
    iron = openmc.Material()
    iron.add_element("Fe", 1.0)
    iron.set_density("g/cm3", 7.874)
    converted = tom.from_openmc(iron)
    assert set(converted.nuclide_mass_fractions()) == {"Fe54", "Fe56", "Fe57", "Fe58"}
    assert converted.density == pytest.approx(7.874)
    # "H7" parses as a formula in the module; it must not silently become hydrogen
    odd = openmc.Material()
    odd.add_nuclide("H7", 1.0)
    odd.set_density("g/cm3", 1.0)
    with pytest.raises(ValueError, match="unknown nuclide: H7"):
        tom.from_openmc(odd)
    with pytest.raises(TypeError):
        tom.material(odd)
    with pytest.raises(TypeError):
        tom.from_openmc(LEAD)


def _cells(model):
    return sorted(model.geometry.get_all_cells().values(), key=lambda c: c.id)


def test_model_of_a_photon_shield(library, tmp_path):
    layers = [Layer(2.0), Layer(5.0, LEAD), Layer(3.0, WATER)]
    model = tom.model(layers, Source("photon", [(1.25e6, 3.0), (0.5e6, 1.0)]),
                      geometries=["AP", "ISO"], cross_sections=library, directory=tmp_path,
                      particles=123, batches=4)
    cells = _cells(model)
    assert [c.fill is None for c in cells] == [True, False, False, True]  # void layer, tally shell
    radii = sorted(s.r for s in model.geometry.get_all_surfaces().values())
    assert radii == pytest.approx([2.0, 7.0, 10.0, 10.01])
    outer = [s for s in model.geometry.get_all_surfaces().values() if s.r == radii[-1]]
    assert outer[0].boundary_type == "vacuum"
    settings = model.settings
    assert (settings.particles, settings.batches, settings.photon_transport) == (123, 4, True)
    source = settings.source[0]
    assert str(source.particle) == "photon"
    assert list(source.energy.x) == [1.25e6, 0.5e6] and list(source.energy.p) == [0.75, 0.25]
    names = sorted(t.name for t in model.tallies)
    keys = ["dose-AP-photon", "dose-ISO-photon", "flux-photon"]
    assert names == sorted(keys + [k + "-uncollided" for k in keys])
    # every nuclide without neutron data in the library gets an inert stand-in in the run folder
    standins = sorted(p.stem for p in (tmp_path / "standin_neutron").iterdir())
    assert standins == ["H2", "O17", "O18", "Pb204", "Pb206", "Pb207", "Pb208"]
    listed = openmc.data.DataLibrary.from_xml(model.materials.cross_sections)
    neutron = {m for e in listed.libraries if e["type"] == "neutron" for m in e["materials"]}
    assert neutron == set(standins) | {"H1", "O16"}
    standin = openmc.data.IncidentNeutron.from_hdf5(tmp_path / "standin_neutron" / "Pb208.h5")
    assert (standin.atomic_number, standin.mass_number) == (82, 208)
    assert standin.atomic_weight_ratio == pytest.approx(
        openmc.data.atomic_mass("Pb208") / openmc.data.NEUTRON_MASS)


@pytest.mark.parametrize("layers, source, kwargs, error, match", [
    ([], Source("photon", 1e6), {}, ValueError, "at least one layer"),
    ([Layer(1.0, LEAD)], Source("photon", [(1e6, 2.0), (2e6, -1.0)]), {}, ValueError,
     "weight -1"),
    ([Layer(1.0, LEAD)], Source("photon", -1.0), {}, ValueError, "energy -1.0 eV"),
    ([Layer(1.0, LEAD)], Source("photon", 1e6), {"geometries": ["ap"]}, ValueError,
     "unknown dose geometry"),
    ([Layer(1.0, WATER)], Source("neutron", 2e6), {}, ValueError,
     "no incident-neutron data for H2, O17, O18"),
    ([Layer(1.0, Material({"Ca": 1.0}, 1.55))], Source("photon", 1e6), {}, ValueError,
     "no photon data for Ca"),
    ([Layer(1.0, LEAD)], Source("photon", 1e6), {"tally_shell_cm": 0.0}, ValueError,
     "tally_shell_cm must be finite and > 0, got 0.0"),
    ([Layer(1.0, LEAD)], Source("photon", 1e6), {"tally_shell_cm": math.inf}, ValueError,
     "tally_shell_cm must be finite and > 0, got inf"),
    ([1.0], Source("photon", 1e6), {}, TypeError, "Layer"),
    # what OpenMC itself cannot run: no material to take cross sections from, cells too thin
    # for it to locate particles in (they are lost, and the run stops)
    ([Layer(5.0)], Source("photon", 1e6), {}, ValueError, "the shield is void only"),
    ([Layer(2.0), Layer(3.0)], Source("neutron", 2e6), {}, ValueError, "void only"),
    ([Layer(2e-5, LEAD)], Source("photon", 1e6), {}, ValueError,
     r"the default tally shell \(2e-08 cm thick, 2e-05 cm from the source\) is too thin .* at "
     r"least 2.48e-07 cm .*: pass a thicker tally_shell_cm"),
    ([Layer(1e-3, LEAD)], Source("photon", 1e6), {"tally_shell_cm": 4e-9}, ValueError,
     r"the tally shell \(4e-09 cm thick, 0.001 cm from the source\) is too thin .* at least "
     r"5e-09 cm"),
    ([Layer(1e-6, LEAD)], Source("photon", 1e6), {}, ValueError,
     r"layer 0 \(1e-06 cm thick, at the source\) is too thin .* at least 3.16e-06 cm"),
    ([Layer(100.0), Layer(5e-8, LEAD)], Source("photon", 1e6), {}, ValueError,
     r"layer 1 \(5e-08 cm thick, 100 cm from the source\) .* at least 1e-07 cm"),
])
def test_model_refuses_what_it_cannot_run(library, tmp_path, layers, source, kwargs, error,
                                          match):
    with pytest.raises(error, match=match):
        tom.model(layers, source, cross_sections=library, directory=tmp_path, **kwargs)
    assert not any(tmp_path.iterdir())  # refused before anything is written


WATER_NUCLIDES = Material({"H1": 2, "O16": 1}, 1.0, fraction="atom")


def test_neutron_model_is_coupled_unless_photon_transport_is_off(library, tmp_path):
    layers = [Layer(60.0, WATER_NUCLIDES)]
    model = tom.model(layers, Source("neutron", 2e6), geometries=["AP", "ROT"],
                      cross_sections=library, directory=tmp_path)
    assert str(model.materials.cross_sections) == str(library)
    assert model.settings.photon_transport is True
    assert not (tmp_path / "standin_neutron").exists()
    keys = ["dose-AP-neutron", "dose-ROT-neutron", "flux-neutron"]
    coupled = ["dose-AP-coupled-photon", "dose-ROT-coupled-photon"]
    assert sorted(t.name for t in model.tallies) == sorted(
        keys + [k + "-uncollided" for k in keys] + coupled)
    photon_tally = next(t for t in model.tallies if t.name == "dose-ROT-coupled-photon")
    particle_filter = next(f for f in photon_tally.filters if isinstance(f, openmc.ParticleFilter))
    assert list(particle_filter.bins) == ["photon"]

    plain = tom.model(layers, Source("neutron", 2e6), geometries=["AP"], cross_sections=library,
                      directory=tmp_path, photon_transport=False)
    assert plain.settings.photon_transport is False
    assert sorted(t.name for t in plain.tallies) == [
        "dose-AP-neutron", "dose-AP-neutron-uncollided", "flux-neutron",
        "flux-neutron-uncollided"]
    with pytest.raises(ValueError, match="photon source needs photon_transport"):
        tom.model([Layer(1.0, LEAD)], SOURCE_1MEV, cross_sections=library,
                  photon_transport=False)


def test_coupled_model_needs_photon_data_for_every_element(library, tmp_path):
    neutron_only = openmc.data.DataLibrary()
    for nuclide in ("H1", "O16"):
        neutron_only.register_file(str(library.parent / "neutron" / f"{nuclide}.h5"))
    path = tmp_path / "cross_sections.xml"
    neutron_only.export_to_xml(str(path))
    layers = [Layer(10.0, WATER_NUCLIDES)]
    with pytest.raises(ValueError, match="no photon data for H, O"):
        tom.model(layers, Source("neutron", 2e6), cross_sections=path, directory=tmp_path)
    tom.model(layers, Source("neutron", 2e6), cross_sections=path, directory=tmp_path,
              photon_transport=False)


def _plan():
    layers = [Layer(20.0, LEAD)]
    plan = tessaro.build_weight_windows_maybe(layers, Source("photon", 1.25e6),
                                              tessaro.Quantity.dose("AP"), "photon")
    assert plan is not None
    return plan


IRON = Material({"Fe54": 0.058, "Fe56": 0.942}, 7.874)


@pytest.fixture(scope="module")
def coupled_plans():
    """The plans of both particles of a coupled run: 2 MeV neutrons through 80 cm of iron."""
    layers, source = [Layer(80.0, IRON)], Source("neutron", 2e6)
    plans = {
        "neutron": tessaro.build_weight_windows_maybe(layers, source, tessaro.Quantity.dose("AP"),
                                                      "neutron"),
        "photon": tessaro.build_weight_windows_maybe(
            layers, source, tessaro.Quantity.secondary_photon_dose("AP"), "photon"),
    }
    assert None not in plans.values()
    return plans


def test_weight_windows_carry_the_plan_in_openmc_order():
    plan = _plan()
    ww = tom.weight_windows(plan, "photon", upper_bound_ratio=4.0, survival_ratio=2.5,
                            max_split=20, weight_cutoff=1e-30)
    nr, ne = len(plan.r_grid) - 1, len(plan.energy_bounds) - 1
    assert list(ww.mesh.r_grid) == plan.r_grid
    assert list(ww.mesh.theta_grid) == pytest.approx([0, math.pi])
    assert list(ww.energy_bounds) == plan.energy_bounds
    assert ww.lower_ww_bounds.shape == (nr, 1, 1, ne)
    for g in range(ne):
        for k in range(nr):
            assert ww.lower_ww_bounds[k, 0, 0, g] == plan.lower_bounds[g][k]
    assert ww.upper_ww_bounds == pytest.approx(4.0 * ww.lower_ww_bounds)
    assert (str(ww.particle_type), ww.survival_ratio, ww.max_split, ww.weight_cutoff) == (
        "photon", 2.5, 20, 1e-30)


def test_weight_windows_drop_repeated_edges_with_their_empty_bins():
    plan = types.SimpleNamespace(
        r_grid=[0.0, 1.0, 1.0, 2.0, 3.0, 3.0],
        energy_bounds=[1e3, 1e3, 1e5, 1e6],
        lower_bounds=[[9, 9, 9, 9, 9], [1.0, 9, 0.5, 0.25, 9], [0.8, 9, 0.4, 0.2, 9]],
    )
    ww = tom.weight_windows(plan, "photon")
    assert list(ww.mesh.r_grid) == [0.0, 1.0, 2.0, 3.0]
    assert list(ww.energy_bounds) == [1e3, 1e5, 1e6]
    assert ww.lower_ww_bounds[:, 0, 0, :].tolist() == [[1.0, 0.8], [0.5, 0.4], [0.25, 0.2]]


def _data(r_grid=(0, 1), energy_bounds=(1, 2), lower_bounds=((1,),)):
    """An object carrying a plan's data (as a plan sent between processes is), not a plan."""
    return types.SimpleNamespace(r_grid=list(r_grid), energy_bounds=list(energy_bounds),
                                 lower_bounds=[list(row) for row in lower_bounds])


@pytest.mark.parametrize("plan, kwargs, match", [
    (_data(r_grid=[0, 2, 1], lower_bounds=[[1, 1]]), {}, "radial grid edges decrease at index 2"),
    (_data(energy_bounds=[1e3, 1e3]), {}, "energy bounds needs at least two distinct edges"),
    (_data(r_grid=[0, 1, 2]), {}, "lower bounds of shape"),
    (_data(lower_bounds=[[0.0]]), {}, "lower bounds must be finite and > 0"),
    (_data(lower_bounds=[[math.nan]]), {}, "lower bounds must be finite and > 0"),
    (_data(lower_bounds=[[1e308]]), {}, "finite times upper_bound_ratio"),
    (_data(), {"upper_bound_ratio": 1.0}, "upper_bound_ratio must be finite and > 1, got 1.0"),
    (_data(), {"upper_bound_ratio": math.inf}, "upper_bound_ratio must be finite and > 1, got inf"),
    (_data(), {"survival_ratio": 0.5}, "survival_ratio must be at least 1 and at most "
                                       "upper_bound_ratio \\(5.0\\), got 0.5"),
    (_data(), {"survival_ratio": 6.0}, "survival_ratio .* got 6.0: a particle that survives"),
    (_data(), {"survival_ratio": math.nan}, "survival_ratio .* got nan"),
    (_data(), {"max_split": 0}, "max_split must be an integer from 1 to 2147483647, got 0"),
    (_data(), {"max_split": 2**31}, "max_split must be an integer .* got 2147483648"),
    (_data(), {"max_split": 2.0}, "max_split must be an integer .* got 2.0"),
    (_data(), {"max_split": True}, "max_split must be an integer .* got True"),
    (_data(), {"weight_cutoff": -1.0}, "weight_cutoff must be finite and >= 0, got -1.0"),
    (_data(), {"weight_cutoff": math.nan}, "weight_cutoff must be finite and >= 0, got nan"),
    (_data(), {"weight_cutoff": 10**400}, "weight_cutoff must be finite and >= 0"),
    (_data(lower_bounds=[[0.5]]), {"weight_cutoff": 0.5},
     "weight_cutoff 0.5 must be below the smallest lower bound of the windows \\(0.5\\)"),
    (_plan(), {"weight_cutoff": 1e300}, "weight_cutoff 1e\\+300 must be below the smallest lower "
                                        "bound of the windows \\(5.29e-06\\): OpenMC kills"),
    (_data(), {"max_lower_bound_ratio": 0.5},
     "max_lower_bound_ratio must be None or finite and at least 1, got 0.5"),
    (_data(), {"max_lower_bound_ratio": math.inf}, "max_lower_bound_ratio .* got inf"),
])
def test_weight_windows_refuse_plans_and_options_openmc_cannot_take(plan, kwargs, match):
    with pytest.raises(ValueError, match=match):
        tom.weight_windows(plan, "photon", **kwargs)
    with pytest.raises(ValueError, match=match):  # the same for several plans
        tom.weight_windows([("photon", plan)], **kwargs)


def test_weight_windows_take_the_edges_of_their_options():
    ww = tom.weight_windows(_data(lower_bounds=[[0.5]]), "photon", upper_bound_ratio=2.0,
                            survival_ratio=2.0, max_split=1, weight_cutoff=0.0,
                            max_lower_bound_ratio=1.0)
    assert (ww.survival_ratio, ww.max_split, ww.weight_cutoff, ww.max_lower_bound_ratio) == (
        2.0, 1, 0.0, 1.0)


def test_a_plan_knows_the_particle_it_was_made_for(coupled_plans):
    neutron_plan, photon_plan = coupled_plans["neutron"], coupled_plans["photon"]
    assert str(tom.weight_windows(neutron_plan).particle_type) == "neutron"
    assert str(tom.weight_windows(photon_plan).particle_type) == "photon"
    assert str(tom.weight_windows(_plan(), "photon").particle_type) == "photon"  # photon source
    # several plans: a dict, pairs, plans alone, any iterable of them, a generator included
    for given in (coupled_plans, list(coupled_plans.items()), [neutron_plan, photon_plan],
                  (pair for pair in coupled_plans.items()), iter([photon_plan, neutron_plan])):
        windows = tom.weight_windows(given, max_split=7)
        assert sorted(str(w.particle_type) for w in windows) == ["neutron", "photon"]
        for window in windows:
            plan = coupled_plans[str(window.particle_type)]
            assert list(window.mesh.r_grid) == plan.r_grid
            assert list(window.energy_bounds) == plan.energy_bounds
            assert window.max_split == 7
    # a particle whose plan the skip-gate refused gets no windows
    only = tom.weight_windows({"neutron": neutron_plan, "photon": None})
    assert [str(w.particle_type) for w in only] == ["neutron"]
    assert tom.weight_windows([("photon", None)]) == []


@pytest.mark.parametrize("plans, particle, error, match", [
    ("photon plan", "neutron", ValueError,
     "the plan was made for photons \\(target_particle 'photon'\\), not for neutrons"),
    ({"neutron": "photon plan"}, None, ValueError, "the plan was made for photons"),
    ([("photon", "neutron plan")], None, ValueError, "the plan was made for neutrons"),
    (["neutron plan", ("neutron", None)], None, ValueError, "two plans for the neutrons"),
    (_data(), None, TypeError, "needs the particle of a plan the module did not make"),
    ({"photon": "photon plan"}, "photon", TypeError, "pass particle= only with a single plan"),
    ([("photon", None), ("photon", None)], None, ValueError, "two plans for the photons"),
    ([("photon",)], None, TypeError, "entry 0 must be a \\(particle, plan\\) pair"),
    ([("photon", "plan")], None, TypeError, "entry 0 holds a str, not a WeightWindowPlan"),
    ({"gamma": None}, None, ValueError, "particle must be"),
    ("plan", None, TypeError, "plan must be a WeightWindowPlan, a {particle: plan} dict"),
    (3, None, TypeError, "plan must be a WeightWindowPlan"),
])
def test_weight_windows_refuse_plans_for_the_wrong_particle(coupled_plans, plans, particle, error,
                                                            match):
    def real(value):
        return coupled_plans[value.split()[0]] if value in ("neutron plan", "photon plan") else value

    if isinstance(plans, dict):
        plans = {k: real(v) for k, v in plans.items()}
    elif isinstance(plans, list):
        plans = [tuple(real(v) for v in item) if isinstance(item, tuple) else real(item)
                 for item in plans]
    elif isinstance(plans, str):
        plans = real(plans)
    with pytest.raises(error, match=match):
        tom.weight_windows(plans, particle)


def test_a_coupled_model_takes_both_particles_windows_and_cuts_at_both_meshes(library,
                                                                             tmp_path):
    def plan(edges):
        return _data(r_grid=edges, energy_bounds=[1e3, 2e7],
                     lower_bounds=[[1.0] * (len(edges) - 1)])

    windows = tom.weight_windows({"neutron": plan([0.0, 2.0, 5.0, 10.0]),
                                  "photon": plan([0.0, 4.0, 5.0, 8.0, 10.0])})
    model = tom.model([Layer(10.0, WATER_NUCLIDES)], Source("neutron", 2e6),
                      weight_windows=windows, cross_sections=library, directory=tmp_path)
    radii = sorted(s.r for s in model.geometry.get_all_surfaces().values())
    assert radii == pytest.approx([2.0, 4.0, 5.0, 8.0, 10.0, 10.01])
    assert model.settings.weight_windows == windows and model.settings.weight_windows_on
    twice = [windows[0], tom.weight_windows(plan([0.0, 10.0]), "neutron")]
    with pytest.raises(ValueError, match="two sets of weight windows for the neutrons"):
        tom.model([Layer(10.0, WATER_NUCLIDES)], Source("neutron", 2e6), weight_windows=twice,
                  cross_sections=library, directory=tmp_path)


def test_a_model_takes_plans_as_they_come(library, tmp_path, coupled_plans):
    layers, source = [Layer(80.0, WATER_NUCLIDES)], Source("neutron", 2e6)  # the plans' radii
    neutron_plan, photon_plan = coupled_plans["neutron"], coupled_plans["photon"]

    def windows_of(given, **kwargs):
        model = tom.model(layers, source, weight_windows=given, cross_sections=library,
                          directory=tmp_path, **kwargs)
        assert bool(model.settings.weight_windows_on) == bool(model.settings.weight_windows)
        return {str(w.particle_type): list(w.mesh.r_grid) for w in model.settings.weight_windows}

    assert windows_of(neutron_plan) == {"neutron": neutron_plan.r_grid}
    assert windows_of(photon_plan) == {"photon": photon_plan.r_grid}  # the coupled photons'
    both = {"neutron": neutron_plan.r_grid, "photon": photon_plan.r_grid}
    assert windows_of(coupled_plans) == both
    assert windows_of(pair for pair in coupled_plans.items()) == both
    assert windows_of([tom.weight_windows(neutron_plan), ("photon", photon_plan)]) == both
    assert windows_of({"neutron": None, "photon": None}) == {}
    lead_plan = _plan()  # made for photons: a photon run gets its windows
    model = tom.model([Layer(20.0, LEAD)], Source("photon", 1.25e6), weight_windows=lead_plan,
                      cross_sections=library, directory=tmp_path)
    assert [str(w.particle_type) for w in model.settings.weight_windows] == ["photon"]
    # plan data without a plan's particle is taken for the source particle
    data = _data(r_grid=[0.0, 5.0, 10.0, 20.0], energy_bounds=[1e3, 2e6],
                 lower_bounds=[[1.0, 0.1, 0.01]])
    model = tom.model([Layer(20.0, LEAD)], Source("photon", 1.25e6), weight_windows=data,
                      cross_sections=library, directory=tmp_path)
    assert [str(w.particle_type) for w in model.settings.weight_windows] == ["photon"]

    for given, kwargs, error, match in [
        (neutron_plan, {"source": Source("photon", 1e6)}, ValueError,
         "weight windows for the neutrons of a run that transports no neutron \\(a photon "
         "source\\)"),
        (photon_plan, {"photon_transport": False}, ValueError,
         "photons of a run that transports no photon \\(a neutron source, photon_transport off"),
        ({"photon": neutron_plan}, {}, ValueError, "the plan was made for neutrons"),
        ("windows", {}, TypeError, "weight_windows must be openmc.WeightWindows, a "
                                   "WeightWindowPlan"),
        ([tom.weight_windows(neutron_plan), 3], {}, TypeError,
         "entry 0 must be a \\(particle, plan\\) pair"),
        ([("photon", None), ("photon", photon_plan)], {}, ValueError, "two plans for the photons"),
        ([tom.weight_windows(neutron_plan), ("neutron", neutron_plan)], {}, ValueError,
         "two sets of weight windows for the neutrons"),
    ]:
        arguments = {"source": source, **kwargs}
        with pytest.raises(error, match=match):
            tom.model(layers, weight_windows=given, cross_sections=library, directory=tmp_path,
                      **arguments)


def _result(buildup, std=0.02, pk=2.0, tau=1.5):
    return tessaro.buildup_result(mc={k: b * pk for k, b in buildup.items()},
                                  mc_std_dev={k: std * pk for k in buildup},
                                  pk={k: pk for k in buildup}, optical_thickness=tau)


def test_points_file_round_trips_coordinates_with_results(tmp_path):
    path = tmp_path / "points.json"
    first = ({"t": 1.0, "energy_ev": 1.25e6, "material": "Pb"}, _result({"flux-photon": 1.4}))
    tom.save_points(path, [first])
    tom.add_point(path, {"t": 2, "energy_ev": 1.25e6, "material": "Pb"},
                  _result({"flux-photon": 1.8}, tau=3.0))
    loaded = tom.load_points(path)
    assert [p for p, _ in loaded] == [first[0], {"t": 2, "energy_ev": 1.25e6, "material": "Pb"}]
    assert [r.to_dict() for _, r in loaded] == [
        first[1].to_dict(), _result({"flux-photon": 1.8}, tau=3.0).to_dict()]
    # each result is stored as BuildupResult.save writes it
    saved = tmp_path / "results.json"
    BuildupResult.save([r for _, r in loaded], saved)
    assert [e["result"] for e in json.loads(path.read_text())] == json.loads(saved.read_text())
    assert sorted(os.listdir(tmp_path)) == [".points.json.lock", "points.json", "results.json"]  # no temporaries


@pytest.mark.parametrize("text, error, match", [
    ('{"point": {}, "result": {}}', ValueError, "expected a JSON array"),
    ('[{"point": {"t": 1}}]', ValueError, "entry 0: expected an object with 'point' and"),
    ('[{"point": {"t": [1]}, "result": {"pk": {}}}]', ValueError, "entry 0: point value 't'"),
    ('[{"point": {"t": 1}, "result": {"optical_thickness": 1}}]', ValueError, "missing all"),
])
def test_loading_a_malformed_points_file_says_where(tmp_path, text, error, match):
    path = tmp_path / "points.json"
    path.write_text(text)
    with pytest.raises(error, match=match):
        tom.load_points(path)


def test_save_points_refuses_entries_it_cannot_keep(tmp_path):
    path = tmp_path / "points.json"
    for bad in ([({"t": 1.0}, {"flux-photon": 1.0})], [({"t": None}, BuildupResult())],
                [({1: 1.0}, BuildupResult())], [({"t": 1.0},)]):
        with pytest.raises(TypeError):
            tom.save_points(path, bad)
    assert not path.exists()


def test_fit_takes_the_varying_numbers_as_axes(tmp_path):
    path = tmp_path / "points.json"
    for t, b in [(1.0, 1.4), (2.0, 1.8), (4.0, 2.5), (8.0, 3.9)]:
        tom.add_point(path, {"t": t, "energy_ev": 1.25e6, "material": "Pb"},
                      _result({"flux-photon": b}))
    tom.add_point(path, {"t": 3.0, "energy_ev": 1.25e6, "material": "Fe"},
                  _result({"flux-photon": 9.0}))
    fit = tom.fit(path, where={"material": "Pb"})
    assert fit.axis_names == ["t"] and fit.axis_ranges == {"t": (1.0, 8.0)}
    assert fit.interpolate(t=4.0).value == pytest.approx(2.5, rel=0.05)
    both = tom.fit(path, axes=["t", "energy_ev"], where={"material": "Pb"})
    assert both.axis_names == ["energy_ev", "t"]
    assert tom.fit(path).axis_ranges == {"t": (1.0, 8.0)}  # the Fe point joins; still one axis
    with pytest.raises(ValueError, match="no points to fit matching"):
        tom.fit(path, where={"material": "W"})
    with pytest.raises(ValueError, match="no numeric point value differs"):
        tom.fit(path, where={"t": 1.0})
    with pytest.raises(ValueError, match="point 0 has no finite number 'x'"):
        tom.fit(path, axes=["x"])


def test_fit_refuses_a_number_no_float_can_hold(tmp_path):
    path = tmp_path / "points.json"
    with pytest.raises(ValueError, match="integer of 401 digits, too large for a points file"):
        tom.save_points(path, [({"t": 10 ** 400}, _result({"flux-photon": 1.8}))])
    tom.save_points(path, [({"t": 1.0}, _result({"flux-photon": 1.4}))])
    path.write_text(path.read_text().replace('"t": 1.0', '"t": 1' + "0" * 400))  # by hand
    with pytest.raises(ValueError, match="entry 0: point value 't' is an integer of 401 digits"):
        tom.fit(path)


def _truth(t):
    """A smooth build-up factor, of no fitted form."""
    return 1.0 + 0.35 * t + 0.01 * t * t


def _noisy_points(path, thicknesses, rel, seed=1, truth=_truth):
    """Points of a one-quantity run series whose factors carry a relative error ``rel``."""
    rng = random.Random(seed)
    noisy = [(t, truth(t) * (1.0 + rel * rng.gauss(0, 1))) for t in thicknesses]
    tom.save_points(path, [({"t": t}, _result({"dose-AP-photon": b}, std=rel * truth(t), pk=1.0))
                           for t, b in noisy])


def test_the_fit_of_a_points_file_gives_its_predictions_an_uncertainty(tmp_path):
    path = tmp_path / "points.json"
    thicknesses = [2.0, 4.0, 6.0, 8.0, 10.0, 12.0]
    _noisy_points(path, thicknesses, 0.02)
    fit = tom.fit(path)
    pairs = tom.load_points(path)
    plain = BuildupFit([p for p, _ in pairs], [r for _, r in pairs])
    assert isinstance(fit, tom.PointsFit) and fit.buildup_fit.available_quantities == [
        "dose-AP-photon"]
    assert (fit.axis_names, fit.available_quantities, fit.axis_ranges) == (
        plain.axis_names, plain.available_quantities, plain.axis_ranges)
    assert repr(fit) == "PointsFit" + repr(plain)[len("BuildupFit"):]
    for t in (3.0, 5.0, 7.0, 9.0, 11.0):
        r = fit.interpolate(t=t)
        assert r.value == plain.interpolate(t=t).value
        # an uncertainty of the size of the points' errors that covers the truth
        assert 0.002 * r.value < r.sigma < 0.1 * r.value
        assert abs(r.value - _truth(t)) < 3.0 * r.sigma
        assert not r.is_extrapolated
        assert tessaro.calculate_dose([Layer(t, LEAD)], SOURCE_1MEV, "AP", buildup=r
                                      ).buildup_factor == r.value
    # the same arguments, warnings and errors as the fit of the module
    with pytest.warns(UserWarning, match="t=14 is outside simulated range \\[2, 12\\]"):
        beyond = fit.interpolate(t=14.0)
    assert beyond.is_extrapolated and beyond.extrapolated_axes == {"t": (14.0, 2.0, 12.0)}
    assert math.isfinite(beyond.sigma)
    assert fit.interpolate(quantity="dose-AP-photon", warn=False, t=1.0).is_extrapolated
    with pytest.raises(ValueError, match="Expected axes \\[\"t\"\\], got none"):
        fit.interpolate()
    with pytest.raises(ValueError, match="Quantity 'flux' not available"):
        fit.interpolate(quantity="flux", t=3.0)


def test_the_uncertainty_grows_with_the_points_errors_and_with_a_form_that_does_not_fit(
        tmp_path):
    path = tmp_path / "points.json"
    thicknesses = [2.0, 4.0, 6.0, 8.0, 10.0, 12.0]
    relative = {}
    for rel in (0.001, 0.05):
        _noisy_points(path, thicknesses, rel)
        r = tom.fit(path).interpolate(t=7.0)
        relative[rel] = r.sigma / r.value
    assert relative[0.05] > 5.0 * relative[0.001]
    # a kink the double exponential cannot follow: the points left out show it
    def kinked(t):
        return 2.0 if t < 7.0 else 2.0 + 3.0 * (t - 7.0)

    _noisy_points(path, thicknesses + [7.0, 9.0], 0.001, truth=kinked)
    fit = tom.fit(path)
    assert fit.form_errors["dose-AP-photon"] > 0.05
    for t in (5.0, 8.0, 11.0):
        r = fit.interpolate(t=t)
        assert abs(r.value - kinked(t)) < 3.0 * r.sigma


def test_two_points_give_no_check_of_the_form(tmp_path):
    path = tmp_path / "points.json"
    _noisy_points(path, [2.0, 10.0], 0.02)
    fit = tom.fit(path)
    assert math.isnan(fit.form_errors["dose-AP-photon"])
    r = fit.interpolate(t=5.0)
    assert math.isfinite(r.value) and math.isnan(r.sigma)


def test_a_fit_on_two_axes_has_an_uncertainty_too(tmp_path):
    path = tmp_path / "points.json"
    grid = [1.0, 4.0, 7.0, 10.0]
    rng = random.Random(3)

    def truth(t, e):
        return 1.0 + 0.3 * t + 0.05 * t * e

    tom.save_points(path, [({"t": t, "e": e},
                            _result({"flux-photon": truth(t, e) * (1.0 + 0.02 * rng.gauss(0, 1))},
                                    std=0.02 * truth(t, e), pk=1.0))
                           for t in grid for e in grid])
    fit = tom.fit(path)
    assert fit.axis_names == ["e", "t"]
    r = fit.interpolate(t=5.5, e=2.5)
    assert 0.0 < r.sigma < 0.2 * r.value and abs(r.value - truth(5.5, 2.5)) < 3.0 * r.sigma


def _coupled_result(t):
    """A coupled run's result at water thickness ``t``: the coupled-photon factor refers to the
    secondary-photon kernel, the total to the neutron kernel."""
    neutron, photon = 1e-14 * math.exp(-0.1 * t), 1e-18 * math.exp(-0.1 * t)
    mc = {"dose-AP-neutron": 0.6 * neutron, "dose-AP-coupled-photon": 5000.0 * photon * t}
    result = tessaro.buildup_result(mc=mc, mc_std_dev={k: 0.02 * v for k, v in mc.items()},
                                    pk={"dose-AP-neutron": neutron,
                                        "dose-AP-coupled-photon": photon})
    total = sum(mc.values())
    result.mc["dose-AP-total"], result.pk["dose-AP-total"] = total, neutron
    result.buildup["dose-AP-total"] = total / neutron
    return result


def test_fit_of_chosen_quantities_keeps_totals_apart_from_their_parts(tmp_path):
    path = tmp_path / "points.json"
    tom.save_points(path, [({"t": t}, _coupled_result(t)) for t in (10.0, 20.0, 30.0, 40.0)])
    assert tom.fit(path).available_quantities == ["dose-AP-coupled-photon", "dose-AP-neutron"]
    coupled = tom.fit(path, quantities=["dose-AP-coupled-photon"])
    assert coupled.available_quantities == ["dose-AP-coupled-photon"]
    assert coupled.interpolate(t=25.0).value == pytest.approx(
        _coupled_result(25.0).buildup["dose-AP-coupled-photon"], rel=0.05)
    total = tom.fit(path, quantities=["dose-AP-total"])  # fitted itself, not as a sum of parts
    assert total.interpolate(t=25.0).value == pytest.approx(
        _coupled_result(25.0).buildup["dose-AP-total"], rel=0.05)
    both = tom.fit(path, quantities=["dose-AP-total", "dose-AP-neutron"])
    assert both.available_quantities == ["dose-AP-neutron", "dose-AP-total"]
    with pytest.raises(ValueError, match="fit 'dose-AP-total' without 'dose-AP-coupled-photon'"):
        tom.fit(path, quantities=["dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total"])
    with pytest.raises(ValueError, match="no build-up factor 'dose-PA-total'"):
        tom.fit(path, quantities=["dose-PA-total"])
    with pytest.raises(TypeError, match="not one str"):
        tom.fit(path, quantities="dose-AP-total")


def test_a_model_with_weight_windows_splits_layers_at_their_edges(library, tmp_path):
    plan = types.SimpleNamespace(r_grid=[0.0, 1.0, 2.5, 4.0, 6.0], energy_bounds=[1e3, 2e6],
                                 lower_bounds=[[1.0, 0.3, 0.1, 0.03]])
    ww = tom.weight_windows(plan, "photon")
    layers = [Layer(2.0, LEAD), Layer(1.0), Layer(3.0, LEAD)]
    model = tom.model(layers, SOURCE_1MEV, weight_windows=ww, cross_sections=library,
                      directory=tmp_path)
    cells = _cells(model)
    radii = sorted(s.r for s in model.geometry.get_all_surfaces().values())
    assert radii == pytest.approx([1.0, 2.0, 2.5, 3.0, 4.0, 6.0, 6.006])
    assert [c.name for c in cells] == ["layer 0", "layer 0", "layer 1", "layer 1", "layer 2",
                                       "layer 2", "tally shell"]
    assert model.settings.weight_windows[0] is ww and model.settings.weight_windows_on
    assert model.settings.weight_window_checkpoints == {"collision": True, "surface": True}
