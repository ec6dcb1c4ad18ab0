import concurrent.futures
import logging
import multiprocessing

import pytest

np = pytest.importorskip("numpy")

import tessaro_core as tc  # noqa: E402
from tessaro import _sweep, sweep  # noqa: E402
from support import LyingLength, run_python  # noqa: E402

LEAD = tc.Material({"Pb": 1.0}, 11.35)
IRON = tc.Material({"Fe": 1.0}, 7.874)
WATER = tc.Material({"H2O": 1.0}, 1.0)
POLYETHYLENE = tc.Material({"H": 2.0, "C": 1.0}, 0.95, fraction="atom")
STEEL_WATER = tc.Material.volume_mix(IRON, 0.3, WATER, 0.7)

PHOTON_SHIELD = [tc.Layer(5.0, LEAD), tc.Layer(2.0), tc.Layer(10.0, IRON), tc.Layer(20.0, WATER)]
NEUTRON_SHIELD = [tc.Layer(10.0, POLYETHYLENE), tc.Layer(3.0, STEEL_WATER), tc.Layer(5.0, WATER)]
SPECTRUM = [(0.5e6, 2.0), (1.25e6, 6.0), (2.5e6, 1.0)]

MC = tc.BuildupResult()
MC.buildup = {"dose-AP-photon": 1.75, "dose-ISO-photon": 2.25, "flux-photon": 3.5,
              "dose-AP-neutron": 1.5, "dose-ROT-neutron": 1.25}
# Build-up models whose parameters are read back from their repr: awkward floats included.
MODELS = [
    tc.BuildupModel.none(),
    tc.BuildupModel.linear(0.1 + 0.2),
    tc.BuildupModel.polynomial([]),
    tc.BuildupModel.polynomial([1.0, 1e-5, 3.5e17, 5e-324]),
    tc.BuildupModel.taylor(10.0, -0.0812, 0.0307),
    tc.BuildupModel.constant(-0.0),
]
GP = tc.BuildupModel.geometric_progression([0.5e6, 1e6, 2e6], [[1.9, 1.3, -0.07, 14.5, 0.03], [1.8, 1.2, 1 / 3, 13.0, -0.02],
                                                              [1.7, 1.1, -0.05, 12.5, 1e-5]])
MODELS += [GP, tc.BuildupModel.layered([GP, GP, tc.BuildupModel.geometric_progression([1.25e6], [[2.0, 1.0, 0.0, 14.0, 0.0]])],
                                       "broder")]


def bits(x):
    """Equality to the bit: -0.0 and 0.0 differ, NaN equals NaN."""
    return float(x).hex()


def call_at(result, base_layers, source, geometry, compute):
    """compute(layers, source, geometry) at every point of the result's grid, in grid order."""
    for index in np.ndindex(result.shape):
        at = {d: result.coords[d][i] for d, i in zip(result.dims, index)}
        layers = list(base_layers)
        for d, value in at.items():
            if d.startswith("thickness["):
                i = int(d[len("thickness["):-1])
                layers[i] = tc.Layer(float(value), base_layers[i].material)
        src = tc.Source(source.particle, float(at["energy_ev"])) if "energy_ev" in at else source
        yield index, compute(layers, src, at.get("geometry", geometry))


def assert_identical(result, base_layers, source, geometry, compute):
    for index, expected in call_at(result, base_layers, source, geometry, compute):
        for name, values in result.fields.items():
            assert bits(values[index]) == bits(getattr(expected, name)), (name, index)


CASES = {
    "dose, geometries x energies x two thicknesses, a model": dict(
        run=lambda: sweep.dose(PHOTON_SHIELD, tc.Source("photon", 1.25e6), ["AP", "ISO", "LLAT"],
                               buildup=MODELS[4], energy_ev=[0.8e6, 1.25e6, 3e6],
                               thickness={3: [1.0, 7.5, 40.0], 1: [0.5, 4.0]}),
        layers=PHOTON_SHIELD, source=tc.Source("photon", 1.25e6), geometry=None,
        compute=lambda ls, s, g: tc.calculate_dose(ls, s, g, buildup=MODELS[4])),
    "dose of a spectrum, a Monte Carlo result read per geometry": dict(
        run=lambda: sweep.dose(PHOTON_SHIELD, tc.Source("photon", SPECTRUM), ["AP", "ISO"], buildup=MC,
                               thickness={0: np.linspace(0.1, 12.0, 5)}),
        layers=PHOTON_SHIELD, source=tc.Source("photon", SPECTRUM), geometry=None,
        compute=lambda ls, s, g: tc.calculate_dose(ls, s, g, buildup=MC)),
    "neutron dose, one geometry, void layer swept": dict(
        run=lambda: sweep.dose(NEUTRON_SHIELD + [tc.Layer(1.0)], tc.Source("neutron", 2e6), "PA",
                               thickness={-1: [0.25, 100.0], 1: [1.0, 2.0, 3.0]}),
        layers=NEUTRON_SHIELD + [tc.Layer(1.0)], source=tc.Source("neutron", 2e6), geometry="PA",
        compute=lambda ls, s, g: tc.calculate_dose(ls, s, g)),
    "flux, an interpolation result": dict(
        run=lambda: sweep.flux(PHOTON_SHIELD, tc.Source("photon", 1e6), buildup=tc.InterpolationResult(2.5, 0.1),
                               energy_ev=[0.2e6, 1e6, 5e6], thickness={2: [0.5, 5.0]}),
        layers=PHOTON_SHIELD, source=tc.Source("photon", 1e6), geometry=None,
        compute=lambda ls, s, g: tc.calculate_flux(ls, s, buildup=tc.InterpolationResult(2.5, 0.1))),
    "flux of a spectrum, a Monte Carlo result": dict(
        run=lambda: sweep.flux(PHOTON_SHIELD, tc.Source("photon", SPECTRUM), buildup=MC, thickness={3: [2.0, 9.0]}),
        layers=PHOTON_SHIELD, source=tc.Source("photon", SPECTRUM), geometry=None,
        compute=lambda ls, s, g: tc.calculate_flux(ls, s, buildup=MC)),
    "secondary photon dose, geometries x energies x thickness": dict(
        run=lambda: sweep.secondary_photon_dose(NEUTRON_SHIELD, tc.Source("neutron", 14.1e6), ["AP", "ROT"],
                                                neutron_buildup=MC, energy_ev=[2e6, 14.1e6],
                                                thickness={0: [2.0, 30.0], 2: [1.0, 10.0]}),
        layers=NEUTRON_SHIELD, source=tc.Source("neutron", 14.1e6), geometry=None,
        compute=lambda ls, s, g: tc.calculate_secondary_photon_dose(ls, s, g, neutron_buildup=MC)),
}


@pytest.mark.parametrize("case", CASES.values(), ids=list(CASES))
def test_every_point_equals_the_calculation_bit_for_bit(case):
    result = case["run"]()
    assert result.values.size > 1
    assert_identical(result, case["layers"], case["source"], case["geometry"], case["compute"])


@pytest.mark.parametrize("model", MODELS, ids=repr)
def test_buildup_models_are_applied_exactly(model):
    result = sweep.dose(PHOTON_SHIELD, tc.Source("photon", 1.25e6), "AP", buildup=model,
                        thickness={0: [0.5, 3.0, 30.0]})
    assert_identical(result, PHOTON_SHIELD, tc.Source("photon", 1.25e6), "AP",
                     lambda ls, s, g: tc.calculate_dose(ls, s, g, buildup=model))


def test_axes_are_copied_when_the_grid_is_built():
    thickness, energies = np.linspace(1.0, 4.0, 4), np.array([1e6, 2e6])

    def mutate(done, total):  # the caller's arrays change while the sweep runs ...
        thickness.__imul__(2)
        energies.__iadd__(1e5)
    result = sweep.transmission(PHOTON_SHIELD, SOURCE, thickness={0: thickness}, energy_ev=energies, chunk_size=1,
                                progress=mutate)
    thickness[:], energies[:] = 9.0, 9e6  # ... and after it
    expected = sweep.transmission(PHOTON_SHIELD, SOURCE, thickness={0: np.linspace(1.0, 4.0, 4)},
                                  energy_ev=[1e6, 2e6])
    assert result.coords["thickness[0]"].tolist() == [1.0, 2.0, 3.0, 4.0]
    assert result.coords["energy_ev"].tolist() == [1e6, 2e6]
    assert_same_result(result, expected)


def test_sequences_are_read_item_by_item():
    # A length that lies must not size anything: the sweep reads what iterating gives.
    lying = sweep.dose(LyingLength(PHOTON_SHIELD), SOURCE, LyingLength(["AP", "PA"]),
                       thickness={0: LyingLength([1.0, 2.0])}, energy_ev=LyingLength([1e6, 2e6]))
    assert_same_result(lying, sweep.dose(PHOTON_SHIELD, SOURCE, ["AP", "PA"], thickness={0: [1.0, 2.0]},
                                         energy_ev=[1e6, 2e6]))


def test_transmission_equals_the_calculation():
    for source in (tc.Source("photon", SPECTRUM), tc.Source("neutron", 1e6)):
        result = sweep.transmission(PHOTON_SHIELD, source, thickness={2: [1.0, 4.0, 16.0]})
        assert list(result.fields) == ["transmission_fraction"]
        for index, expected in call_at(result, PHOTON_SHIELD, source, None,
                                       lambda ls, s, g: tc.calculate_transmission(ls, s)):
            assert bits(result.values[index]) == bits(expected)


def test_grid_layout():
    result = sweep.dose(PHOTON_SHIELD, tc.Source("photon", 1e6), ["AP", "PA"], energy_ev=[1e6, 2e6, 3e6],
                        thickness={3: [1.0, 2.0, 3.0, 4.0], 0: [1.0, 2.0]})
    assert result.dims == ("geometry", "energy_ev", "thickness[3]", "thickness[0]")
    assert result.shape == (2, 3, 4, 2) == result.values.shape == result["flux"].shape
    assert list(result.coords["geometry"]) == ["AP", "PA"]
    assert result.coords["thickness[3]"].tolist() == [1.0, 2.0, 3.0, 4.0]
    assert result.quantity == "dose" and result.values is result["dose"]
    assert list(result.fields) == ["dose", "flux", "optical_thickness", "transmission_fraction",
                                   "buildup_factor", "total_distance_cm"]
    assert result["total_distance_cm"][0, 0, 3, 1] == 2.0 + 2.0 + 10.0 + 4.0


@pytest.mark.parametrize("kwargs, shape", [
    ({}, ()),
    ({"thickness": {0: []}}, (0,)),
    ({"energy_ev": [], "thickness": {1: [1.0, 2.0]}}, (0, 2)),
])
def test_degenerate_grids(kwargs, shape):
    result = sweep.dose(PHOTON_SHIELD, tc.Source("photon", 1e6), "AP", **kwargs)
    assert result.shape == shape == result.values.shape
    if shape == ():
        assert result.values[()] == tc.calculate_dose(PHOTON_SHIELD, tc.Source("photon", 1e6), "AP").dose


def message_of(call):
    with pytest.raises(Exception) as info:
        call()
    return info.type, str(info.value)


SOURCE = tc.Source("photon", 1e6)


@pytest.mark.parametrize("call, error, message", [
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={2: [1.0, 0.0]}),
     ValueError, "invalid layer thickness: 0 (must be > 0)"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={2: [float("nan")]}),
     ValueError, "invalid layer thickness: NaN (must be > 0)"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={4: [1.0]}),
     IndexError, "thickness of layer 4: the shield has 4 layers"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={3: [1.0], -1: [2.0]}),
     ValueError, "thickness of layer 3 given twice"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={"0": [1.0]}),
     TypeError, "thickness keys must be layer indices, got str"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={0: ["1.0"]}),
     TypeError, "thickness[0] must be a sequence of numbers"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", thickness={0: [[1.0]]}),
     ValueError, "thickness[0] must be a one-dimensional sequence of numbers"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", energy_ev=[1e6, -1.0]),
     ValueError, "invalid energy: -1 eV (must be > 0)"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, ["AP", "ap"]),
     ValueError, 'invalid geometry "ap": must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]'),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, ["AP", 3]),
     TypeError, "'int' object cannot be converted to 'PyString'"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, None),
     TypeError, "argument 'geometry': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", buildup=2.0),
     TypeError, "buildup must be BuildupModel, BuildupResult, or InterpolationResult"),
    (lambda: sweep.dose(PHOTON_SHIELD, SOURCE, ["AP", "PA"], buildup=MC),
     ValueError, "BuildupResult doesn't contain 'dose-PA-photon'. Available: "
                 '["dose-AP-neutron", "dose-AP-photon", "dose-ISO-photon", "dose-ROT-neutron", "flux-photon"]'),
    (lambda: sweep.flux(PHOTON_SHIELD, tc.Source("neutron", 1e6), buildup=MC),
     ValueError, "BuildupResult doesn't contain 'flux-neutron'. Available: "
                 '["dose-AP-neutron", "dose-AP-photon", "dose-ISO-photon", "dose-ROT-neutron", "flux-photon"]'),
    (lambda: sweep.flux([tc.Layer(1.0), 5.0], SOURCE),
     TypeError, "argument 'layers': 'float' object cannot be converted to 'Layer'"),
    (lambda: sweep.flux("layers", SOURCE), TypeError, "argument 'layers': Can't extract `str` to `Vec`"),
    (lambda: sweep.flux(PHOTON_SHIELD, 1e6), TypeError, "argument 'source': 'float' object cannot be converted to 'Source'"),
    (lambda: sweep.flux(PHOTON_SHIELD, SOURCE, chunk_size=0), ValueError, "chunk_size must be at least 1, got 0"),
    (lambda: sweep.secondary_photon_dose(NEUTRON_SHIELD, tc.Source("photon", [(1e6, 1.0)]), "ap"),
     ValueError, 'invalid geometry "ap": must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]'),
    (lambda: sweep.secondary_photon_dose(NEUTRON_SHIELD, tc.Source("photon", [(1e6, 1.0)]), "AP"),
     ValueError, "the secondary photon dose requires a neutron source"),
    (lambda: sweep.secondary_photon_dose(NEUTRON_SHIELD, tc.Source("neutron", [(1e6, 1.0)]), "AP"),
     ValueError, "the secondary photon dose requires a monoenergetic source"),
    (lambda: sweep.secondary_photon_dose(NEUTRON_SHIELD, tc.Source("neutron", 1e6), "PA", neutron_buildup=MC),
     ValueError, "BuildupResult doesn't contain 'dose-PA-neutron'. Available: "
                 '["dose-AP-neutron", "dose-AP-photon", "dose-ISO-photon", "dose-ROT-neutron", "flux-photon"]'),
])
def test_bad_input_is_refused_with_a_clear_message(call, error, message):
    assert message_of(call) == (error, message)


def test_a_failing_point_fails_the_sweep_as_the_calculation_fails():
    # 1 keV photons fall below the dose table: the whole sweep fails with the calculation's error.
    expected = message_of(lambda: tc.calculate_dose(PHOTON_SHIELD, tc.Source("photon", 1e3), "AP"))
    assert message_of(lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", energy_ev=[1e6, 1e3, 1e6])) == expected


@pytest.mark.parametrize("axes, shield", [
    (dict(energy_ev=[1e6, 3e6]), PHOTON_SHIELD),                                   # beyond the table's energies
    (dict(thickness={0: [1.0, 80.0]}), [tc.Layer(80.0, LEAD)] + PHOTON_SHIELD[1:]),  # beyond 40 mean free paths
])
def test_a_tabulated_model_out_of_its_range_fails_the_sweep_as_the_calculation(axes, shield):
    source = tc.Source("photon", axes.get("energy_ev", [1e6])[-1])
    expected = message_of(lambda: tc.calculate_dose(shield, source, "AP", GP))
    assert "outside the build-up table's" in expected[1]
    assert message_of(lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", buildup=GP, **axes)) == expected


NAN_RESULT = tc.BuildupResult()
NAN_RESULT.buildup = {"dose-AP-photon": float("nan")}


@pytest.mark.parametrize("buildup", [tc.BuildupModel.linear(-1.0), tc.InterpolationResult(float("inf"), 0.0),
                                     NAN_RESULT], ids=repr)
def test_a_factor_no_calculation_can_apply_fails_the_sweep_as_it_fails_the_calculation(buildup):
    thin = [tc.Layer(0.01, LEAD)] + PHOTON_SHIELD[1:]
    expected = message_of(lambda: tc.calculate_dose(thin, SOURCE, "AP", buildup))
    assert expected[1].startswith("invalid build-up factor: ")
    assert message_of(lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", buildup=buildup,
                                         thickness={0: [0.01, 5.0]})) == expected


SMALL = dict(layers=PHOTON_SHIELD, source=tc.Source("photon", 1.25e6), geometry=["AP", "ROT"], buildup=MODELS[3],
             energy_ev=[0.6e6, 1.25e6], thickness={0: np.linspace(0.5, 20.0, 13), 3: [1.0, 50.0]})


def serial_small():
    return sweep.dose(**SMALL)


def assert_same_result(a, b):
    assert a.dims == b.dims
    for name in a.fields:
        assert a[name].tobytes() == b[name].tobytes(), name


@pytest.mark.parametrize("pool", [
    lambda: concurrent.futures.ThreadPoolExecutor(2),
    lambda: concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")),
], ids=["threads", "processes"])
def test_executors_give_the_serial_result(pool):
    with pool() as executor:
        assert_same_result(sweep.dose(**SMALL, executor=executor, chunk_size=7), serial_small())


def test_chunks_and_progress():
    seen = []
    result = sweep.dose(**SMALL, chunk_size=10, progress=lambda done, total: seen.append((done, total)))
    assert_same_result(result, serial_small())
    total = result.values.size
    assert [d for d, _ in seen] == list(range(10, total, 10)) + [total]
    assert {t for _, t in seen} == {total}


def test_progress_text_without_a_callable(capsys):
    sweep.flux(PHOTON_SHIELD, SOURCE, thickness={0: [1.0, 2.0, 3.0]}, chunk_size=2, progress=True)
    err = capsys.readouterr().err
    assert "3" in err  # a tqdm bar or the plain lines, both end at 3 points


def test_the_first_failing_point_is_reported_from_an_executor():
    with concurrent.futures.ThreadPoolExecutor(2) as executor:
        got = message_of(lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", energy_ev=[1e6, 1e6, -1.0, -2.0, 1e6],
                                            executor=executor, chunk_size=1))
    assert got == (ValueError, "invalid energy: -1 eV (must be > 0)")


def test_dask_cluster_gives_the_serial_result():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        for _ in range(2):  # the same shield sent again while the first copy is being released
            assert_same_result(sweep.dose(**SMALL, executor=client, chunk_size=9), serial_small())
        got = message_of(lambda: sweep.dose(PHOTON_SHIELD, SOURCE, "AP", energy_ev=[1e6, 1e3], executor=client,
                                            chunk_size=1))
    assert got == message_of(lambda: tc.calculate_dose(PHOTON_SHIELD, tc.Source("photon", 1e3), "AP"))


OUT = np.empty((1, _sweep.POINT_KERNEL_FIELDS))
PLAIN = [(2.0, ({"Pb": 1.0}, 11.35, "mass")), (1.0, None)]


def point_kernel(**changes):
    args = dict(layers=PLAIN, particle="photon", energies=[1e6], geometries=["AP"], models=[("none", [])],
                axes=[(0, np.array([1.0, 2.0]))], first=0, last=1, out=OUT)
    args.update(changes)
    return lambda: _sweep.point_kernel(*args.values())


# Ranges whose size times the fields per point wraps around to the size of a two- or four-float buffer.
HUGE_AXES = [(i, np.linspace(1.0, 2.0, 2 ** 15)) for i in range(4)]


@pytest.mark.parametrize("call, error, message", [
    (point_kernel(out=np.empty((1, 5))), ValueError, "out must hold 6 floats per point"),
    (point_kernel(layers=[(1.0, None)] * 4, energies=[1e6, 2e6, 3e6], geometries=None, axes=HUGE_AXES,
                  last=-(-2 ** 64 // 6), out=np.zeros(2)), ValueError, "out must hold 6 floats per point"),
    (lambda: _sweep.secondary_gamma([(1.0, None)] * 4, "neutron", [1e6] * 4, ["AP", "PA"], [("none", [])] * 2,
                                    HUGE_AXES, 0, 2 ** 62 + 1, np.zeros(4)),
     ValueError, "out must hold 4 floats per point"),
    (point_kernel(out=np.empty((1, 6), dtype=np.float32)), TypeError, "out must be a C-contiguous writable buffer of float64"),
    (point_kernel(out=np.empty((6, 1))[::2]), TypeError, "out must be a C-contiguous writable buffer of float64"),
    (point_kernel(out=bytes(48)), TypeError, "out must be a C-contiguous writable buffer of float64"),
    (point_kernel(last=3, out=np.empty((3, 6))), ValueError, "points 0 to 3 outside the grid of 2 points"),
    (point_kernel(first=1, last=0), ValueError, "points 1 to 0 outside the grid of 2 points"),
    (point_kernel(models=[]), ValueError, "one build-up model per geometry is needed"),
    (point_kernel(models=[("cubic", [1.0])]), ValueError, "unknown build-up model kind"),
    (point_kernel(models=[("linear", [])]), ValueError, "wrong number of parameters"),
    (point_kernel(models=[("geometric_progression", [1e6, 2.0, 1.0, 0.0, 14.0])]), ValueError, "wrong number of parameters"),
    (point_kernel(models=[("layered-broder", [1.0, 2.0, 1e6, 2.0, 1.0, 0.0, 14.0, 0.0])]), ValueError,
     "wrong number of parameters"),
    (point_kernel(models=[("geometric_progression", [2e6, 2.0, 1.0, 0.0, -14.0, 0.0])]), ValueError,
     "invalid build-up table: coefficient xk at 2000000 eV must be > 0"),
    (point_kernel(axes=[(2, np.array([1.0]))]), ValueError, "thickness axis of layer 2 outside the shield of 2 layers"),
    (point_kernel(axes=[(1, np.array([1.0])), (1, np.array([2.0]))]), ValueError, "two thickness axes for layer 1"),
    (point_kernel(axes=[(0, [1.0, 2.0])]), TypeError, "thickness values must be a C-contiguous buffer of float64"),
    (point_kernel(particle="gamma"), ValueError, "particle must be 'neutron' or 'photon'"),
    (point_kernel(energies=["x"]), TypeError, "energy_ev must be a float or list of (energy_eV, weight) tuples"),
    (point_kernel(layers=[(-1.0, None)]), ValueError, "invalid layer thickness: -1 (must be > 0)"),
])
def test_extension_refuses_malformed_calls(call, error, message):
    assert message_of(call) == (error, message)


def test_extension_writes_only_its_range():
    out = np.full((1, _sweep.POINT_KERNEL_FIELDS), -1.0)
    point_kernel(first=1, last=2, out=out, geometries=None)()
    r = tc.calculate_flux([tc.Layer(2.0, LEAD), tc.Layer(1.0)], tc.Source("photon", 1e6))
    assert np.isnan(out[0, 0])
    assert out[0, 1:].tolist() == [r.flux, r.optical_thickness, r.transmission_fraction, r.buildup_factor,
                                   r.total_distance_cm]


def test_package_imports_without_numpy_and_sweep_says_what_it_needs():
    code = ("import sys; sys.modules['numpy'] = None\n"
            "import tessaro\n"
            "try:\n    tessaro.sweep\nexcept ImportError as e:\n    print(e)\n")
    out = run_python("-c", code).stdout
    assert out.strip() == "tessaro.sweep needs NumPy; install it with: pip install 'tessaro_core[numpy]'"
