import math

import pytest

import tessaro as ts
from tessaro._types import GEOMETRIES


@pytest.mark.parametrize(
    "items, fraction, density",
    [
        ([("H2O", 1.0)], "mass", 1.0),
        ([("Pb", 0.9), ("B4C", 0.05), ("CH2", 0.05)], "mass", 9.5),
        ([("Fe", 3.0), ("Fe56", 1.0), ("Cr", 1.0), ("Ni", 0.5)], "atom", 7.9),
    ],
)
@pytest.mark.parametrize(
    "particle, energies", [("photon", [1e3, 1e5, 1.25e6, 2.5e7]), ("neutron", [1e-5, 0.0253, 2e6, 14.1e6])]
)
def test_attenuation_coefficient_is_the_coefficient_the_calculations_use(items, fraction, density, particle, energies,
                                                                         tt):
    material = ts.Material(dict(items), density, fraction)
    for e in energies:
        mu = ts.attenuation_coefficient(material, e, particle)
        assert mu == tt.macroscopic_coefficient(items, fraction, density, particle, e, True)
        layers = [ts.Layer(2.5, material)]
        transmission = ts.calculate_transmission(layers, ts.Source(particle, e))
        assert transmission == pytest.approx(math.exp(-2.5 * mu), rel=1e-13)


def test_dose_coefficient_is_the_tabulated_value_bit_for_bit(tt):
    # Energies spread irregularly over the tables: about a third of the coefficients share their dose
    # with a neighbouring value and need the second read-back.
    checked = 0
    for geometry in GEOMETRIES:
        for particle, low, high in (("neutron", 1e-8, 2e7), ("photon", 1e4, 1e8)):
            for k in range(120):
                e = math.exp(math.log(low) + (k + (k * 0.6180339887) % 1.0) / 120 * math.log(high / low))
                try:
                    expected = tt.dose_coefficient(geometry, particle, e)
                except ValueError as error:
                    with pytest.raises(ValueError, match="outside data range"):
                        ts.dose_coefficient(geometry, particle, e)
                    assert "outside data range" in str(error)
                    continue
                assert ts.dose_coefficient(geometry, particle, e) == expected, (geometry, particle, e)
                checked += 1
    assert checked > 1000


def test_dose_coefficient_gives_the_dose_of_a_calculation():
    shield = [ts.Layer(3.0, ts.Material({"Fe": 1.0}, 7.874))]
    for particle, e in (("photon", 6.62e5), ("neutron", 2.45e6)):
        r = ts.calculate_dose(shield, ts.Source(particle, e), "ROT")
        assert r.dose == ts.dose_coefficient("ROT", particle, e) * r.flux * 1e-12


WATER = ts.Material({"H2O": 1.0}, 1.0)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: ts.attenuation_coefficient(WATER, 1e6, "gamma"), ValueError,
         "particle must be 'neutron' or 'photon', got 'gamma'"),
        (lambda: ts.dose_coefficient("AP", "Photon", 1e6), ValueError,
         "particle must be 'neutron' or 'photon', got 'Photon'"),
        (lambda: ts.attenuation_coefficient(WATER, [(1e6, 1.0)], "photon"), TypeError,
         "energy_ev must be a float (one energy in eV)"),
        (lambda: ts.dose_coefficient("AP", "photon", "1e6"), TypeError, "energy_ev must be a float (one energy in eV)"),
        (lambda: ts.attenuation_coefficient(WATER, 0, "neutron"), ValueError, "invalid energy: 0 eV (must be > 0)"),
        (lambda: ts.dose_coefficient("AP", "neutron", -1.0), ValueError, "invalid energy: -1 eV (must be > 0)"),
        (lambda: ts.attenuation_coefficient(WATER, 1e9, "neutron"), ValueError, "outside data range"),
        (lambda: ts.attenuation_coefficient({"H2O": 1.0}, 1e6, "photon"), TypeError,
         "argument 'material': 'dict' object cannot be converted to 'Material'"),
        (lambda: ts.dose_coefficient("ap", "photon", 1e6), ValueError, 'invalid geometry "ap": must be one of'),
        (lambda: ts.dose_coefficient("AP", "photon", 1e3), ValueError, "outside data range"),
    ],
)
def test_coefficient_errors(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert message in str(e.value)


def test_buildup_result_fills_buildup_from_mc_over_pk():
    mc = {"dose-AP-neutron": 3.0e-12, "flux-neutron": 2, "dose-AP-photon": 1.0, "flux-photon": 5.0}
    pk = {"dose-AP-neutron": 2.5e-12, "flux-neutron": 4.0, "dose-AP-photon": 0.0, "dose-ISO-photon": 1.0}
    sd = {"dose-AP-neutron": 1e-13}
    r = ts.buildup_result(mc=mc, mc_std_dev=sd, pk=pk, optical_thickness=4.5, source_strength=2.0)
    # keys without a positive point-kernel value (0, or absent) get no factor
    assert r.buildup == {"dose-AP-neutron": 3.0e-12 / 2.5e-12, "flux-neutron": 0.5}
    assert (r.mc, r.mc_std_dev, r.pk, r.optical_thickness, r.source_strength) == (mc, sd, pk, 4.5, 2.0)
    assert type(r.mc["flux-neutron"]) is int  # values kept as given, as BuildupResult keeps them
    mc["flux-neutron"] = 99.0
    assert r.mc["flux-neutron"] == 2 and r.mc is not mc  # the result holds copies
    assert ts.calculate_flux([ts.Layer(1.0)], ts.Source("neutron", 1e6), buildup=r).buildup_factor == 0.5
    empty = ts.buildup_result()
    assert (empty.mc, empty.buildup, empty.source_strength) == ({}, {}, 1.0)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"mc": {"flux-neutron": "x"}, "pk": {"flux-neutron": 1.0}}, TypeError,
         "BuildupResult.mc value at key 'flux-neutron' must be float, got str"),
        ({"pk": {"flux-neutron": None}}, TypeError, "BuildupResult.pk value at key 'flux-neutron' must be float"),
        ({"mc": {}, "source_strength": 0.0}, ValueError, "invalid source strength: 0 (must be > 0)"),
        ({"source_strength": float("nan")}, ValueError, "invalid source strength: NaN (must be > 0)"),
        ({"source_strength": float("inf")}, ValueError, "invalid source strength: inf (must be finite and > 0)"),
    ],
)
def test_buildup_result_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        ts.buildup_result(**kwargs)
    assert message in str(e.value)
