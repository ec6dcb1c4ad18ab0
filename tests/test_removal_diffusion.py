"""The removal-diffusion estimate (tessaro.neutrons.removal_diffusion and its sweep)."""
import math
import pickle

import pytest

import tessaro_core as tc
from tessaro import neutrons
from tessaro.neutrons import removal_diffusion

WATER = tc.Material({"H1": 2, "O16": 1}, 1.0, "atom")
IRON = tc.Material({"Fe54": 5.845, "Fe56": 91.754}, 7.874, "atom")
BORATED = tc.Material({"H1": 0.136, "C12": 0.814, "B10": 0.0092, "B11": 0.0408}, 0.95)
N2 = tc.Source("neutron", 2e6)


def photon_mu(material, energy_ev):
    return -math.log(tc.calculate_photon_transmission_fraction([tc.Layer(1.0, material)], energy_ev))


def dose_per_fluence(particle, energy_ev, geometry="AP"):
    compute = tc.calculate_neutron_dose_rate if particle == "neutron" else tc.calculate_photon_dose_rate
    r = compute([tc.Layer(1.0)], energy_ev, geometry)
    return r.dose / r.flux


def test_a_large_water_sphere_against_a_hand_calculation():
    """2 MeV neutrons in a 60 cm water sphere: nearly every neutron is captured, by hydrogen (oxygen
    absorbs 0.19 mb against hydrogen's 0.33 b) within some 15 cm of the source (the slowing-down and
    diffusion lengths), each capture giving one 2.223 MeV photon; so the capture photon dose is that
    of one 2.223 MeV photon from the centre, attenuated through 60 cm of water with its build-up."""
    radius = 60.0
    r = removal_diffusion([tc.Layer(radius, WATER)], N2, "AP")
    assert 0.995 < r.absorptions <= 1.0
    mu = photon_mu(WATER, 2.2233e6)
    buildup = 1.0 + 0.625 * (mu * radius) ** 1.208  # the default build-up at 2.22 MeV (see the guide)
    hand = math.exp(-mu * radius) / (4 * math.pi * radius ** 2) * buildup * dose_per_fluence("photon", 2.2233e6)
    # captures spread over ~15 cm about the centre: exp(mu r) averaged over them raises the dose ~10-20 %
    assert 1.0 < r.capture_photon_dose / hand < 1.3
    assert r.fast_photon_dose < 1e-3 * r.capture_photon_dose  # oxygen's inelastic levels lie above 6 MeV
    assert r.secondary_photon_dose == r.fast_photon_dose + r.capture_photon_dose
    assert r.total_dose == r.neutron_dose + r.secondary_photon_dose
    assert r.total_distance_cm == radius


def test_a_void_shield_is_the_uncollided_beam():
    r = removal_diffusion([tc.Layer(10.0), tc.Layer(30.0)], N2, "ISO")
    beam = tc.calculate_neutron_dose_rate([tc.Layer(40.0)], 2e6, "ISO").dose
    assert r.neutron_dose == pytest.approx(beam, rel=1e-12)
    assert (r.secondary_photon_dose, r.absorptions) == (0.0, 0.0)


def test_thicker_shields_attenuate_and_boron_cuts_the_capture_photons():
    thin, thick = (removal_diffusion([tc.Layer(t, WATER)], N2, "AP") for t in (20.0, 50.0))
    assert thick.neutron_dose < thin.neutron_dose / 100 and thick.total_dose < thin.total_dose
    borated = removal_diffusion([tc.Layer(50.0, BORATED)], N2, "AP")
    plain = removal_diffusion([tc.Layer(50.0, tc.Material({"H1": 2, "C12": 1}, 0.94, "atom"))], N2, "AP")
    assert borated.capture_photon_dose < plain.capture_photon_dose / 3


def test_photon_buildup_models_apply_to_the_photons_only():
    layers = [tc.Layer(20.0, IRON), tc.Layer(30.0, WATER)]
    source = tc.Source("neutron", 14.1e6)
    bare = removal_diffusion(layers, source, "AP", photon_buildup=tc.BuildupModel.none())
    doubled = removal_diffusion(layers, source, "AP", photon_buildup=[None, tc.BuildupModel.constant(2.0)])
    default = removal_diffusion(layers, source, "AP")
    assert doubled.neutron_dose == bare.neutron_dose == default.neutron_dose
    assert doubled.fast_photon_dose == pytest.approx(2 * bare.fast_photon_dose, rel=1e-12)
    assert doubled.capture_photon_dose == pytest.approx(2 * bare.capture_photon_dose, rel=1e-12)
    # the outermost layer's model is the one used: the inner layer's is ignored
    assert removal_diffusion(layers, source, "AP", photon_buildup=[tc.BuildupModel.constant(2.0), None]) == default
    assert default.secondary_photon_dose > 1.5 * bare.secondary_photon_dose


def test_a_tabulated_buildup_is_read_at_each_photon_energy():
    layers, source = [tc.Layer(40.0, WATER)], N2
    # b = 2 and K = 1 at every energy: B = 1 + x, the linear model with a = 1 (taken to 40 mfp)
    flat = tc.BuildupModel.geometric_progression([1e4, 2e7], [[2.0, 1.0, 0.0, 1.0, 0.0]] * 2)
    linear = removal_diffusion(layers, source, "AP", photon_buildup=tc.BuildupModel.linear(1.0))
    assert removal_diffusion(layers, source, "AP", photon_buildup=flat).secondary_photon_dose == pytest.approx(
        linear.secondary_photon_dose, rel=1e-12)
    # b = 3 below 2.5 MeV: hydrogen's 2.2 MeV photons build up twice as fast
    split = tc.BuildupModel.geometric_progression([1e4, 2.5e6, 2e7], [[3.0, 1.0, 0.0, 1.0, 0.0]] * 2
                                                  + [[2.0, 1.0, 0.0, 1.0, 0.0]])
    doubled = removal_diffusion(layers, source, "AP", photon_buildup=tc.BuildupModel.linear(2.0))
    assert removal_diffusion(layers, source, "AP", photon_buildup=split).capture_photon_dose == pytest.approx(
        doubled.capture_photon_dose, rel=1e-12)
    # photons outside a table's energies take the default build-up
    low = tc.BuildupModel.geometric_progression([1e4, 1.5e4], [[3.0, 1.0, 0.0, 1.0, 0.0]] * 2)
    default = removal_diffusion(layers, source, "AP")
    assert removal_diffusion(layers, source, "AP", photon_buildup=low).capture_photon_dose == \
        default.capture_photon_dose


def test_a_one_line_spectrum_is_the_line_and_scale_replaces_the_strength():
    mono = removal_diffusion([tc.Layer(30.0, WATER)], N2, "PA")
    assert removal_diffusion([tc.Layer(30.0, WATER)], tc.Source("neutron", [(2e6, 3.0)]), "PA") == mono
    scaled = mono.scale(5.0).scale(10.0)
    assert scaled.total_dose == pytest.approx(10 * mono.total_dose, rel=1e-15)
    assert (scaled.absorptions, scaled.source_strength) == (mono.absorptions, 10.0)
    assert pickle.loads(pickle.dumps(scaled)) == scaled
    with pytest.raises(ValueError, match=r"^invalid source strength: 0 \(must be > 0\)$"):
        mono.scale(0.0)


@pytest.mark.parametrize("call, error, message", [
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], tc.Source("photon", 1e6), "AP"),
     ValueError, "the removal-diffusion estimate requires a neutron source"),
    (lambda: removal_diffusion([], N2, "AP"), ValueError, "the removal-diffusion estimate needs at least one layer"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], tc.Source("neutron", 3e7), "AP"), ValueError,
     "energy 30000000 eV is outside data range [0.001, 20000000] for nuclide removal-diffusion groups"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], tc.Source("neutron", -1.0), "AP"), ValueError,
     "invalid energy: -1 eV (must be > 0)"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], tc.Source("neutron", []), "AP"), ValueError,
     "invalid energy: 0 eV (must be > 0)"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], N2, "ap"), ValueError,
     'invalid geometry "ap": must be one of'),
    (lambda: removal_diffusion([tc.Layer(5.0, tc.Material({"Pu239": 1.0}, 19.8))], N2, "AP"), ValueError,
     "unknown nuclide: Pu239"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], N2, "AP", photon_buildup=[None, None]), ValueError,
     "photon_buildup must give one build-up (or None) per layer: 2 for 1 layers"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], N2, "AP", photon_buildup=2.0), TypeError,
     "photon_buildup must be None, a BuildupModel, or one BuildupModel or None per layer"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], "2 MeV", "AP"), TypeError,
     "argument 'source': 'str' object cannot be converted to 'Source'"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], N2, "AP",
                               photon_buildup=tc.BuildupModel.constant(float("nan"))), ValueError, "build-up factor"),
    (lambda: removal_diffusion([tc.Layer(5.0, WATER)], N2, "AP", photon_buildup=tc.BuildupModel.geometric_progression(
        [1e5, 1e6], [[2.0, 1.0, 0.0, 1.0, 1e9]] * 2)), ValueError, "build-up factor"),
])
def test_bad_input_is_refused_with_a_clear_message(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


def test_the_sweep_equals_the_calls_bit_for_bit():
    np = pytest.importorskip("numpy")
    from tessaro import sweep

    layers = [tc.Layer(10.0, IRON), tc.Layer(20.0, WATER)]
    source = tc.Source("neutron", 14.1e6)
    r = sweep.removal_diffusion(layers, source, ["AP", "ISO"], thickness={1: [10.0, 40.0]}, energy_ev=[2e6, 14.1e6],
                                chunk_size=3)
    assert r.shape == (2, 2, 2) and r.dims == ("geometry", "energy_ev", "thickness[1]")
    for gi, geometry in enumerate(["AP", "ISO"]):
        for ei, energy in enumerate([2e6, 14.1e6]):
            for ti, t in enumerate([10.0, 40.0]):
                one = removal_diffusion([layers[0], tc.Layer(t, WATER)], tc.Source("neutron", energy), geometry)
                for name in neutrons.RemovalDiffusionResult.__dataclass_fields__:
                    if name != "source_strength":
                        assert r[name][gi, ei, ti] == getattr(one, name), name
    assert np.array_equal(r.values, r["total_dose"])
