import inspect
import math
from collections import UserList

import pytest

import tessaro_core as tc

SOURCE_ENERGY_MSG = "energy must be a float or list of (energy_eV, weight) tuples"


@pytest.fixture(scope="module")
def water():
    return tc.Material({"H2O": 1.0}, 1.0)


# --- Layer --------------------------------------------------------------------------------------


@pytest.mark.parametrize("make", [lambda: tc.Layer(5.0), lambda: tc.Layer(5.0, material=None), lambda: tc.Layer(5, None)])
def test_a_layer_without_material_is_void(make):
    layer = make()
    assert layer.has_material is False
    assert layer.material is None
    assert layer.thickness == 5.0 and type(layer.thickness) is float
    assert repr(layer) == "Layer(thickness=5, void)"


def test_a_layer_holds_its_own_copy_of_the_material(water):
    layer = tc.Layer(2.5, water)
    assert layer.has_material is True
    first, second = layer.material, layer.material
    assert first is not second and first is not water
    for m in (first, second):
        assert type(m) is tc.Material
        assert repr(m) == repr(water)
        assert m.nuclide_mass_fractions() == water.nuclide_mass_fractions()
    expected = tc.calculate_photon_transmission_fraction([layer], 1e6)
    del first, second
    assert tc.calculate_photon_transmission_fraction([layer], 1e6) == expected


@pytest.mark.parametrize(
    "thickness, text",
    [(10.0, "Layer(thickness=10, void)"), (2.5, "Layer(thickness=2.5, void)"), (1e-5, "Layer(thickness=0.00001, void)")],
)
def test_layer_repr(thickness, text, water):
    assert repr(tc.Layer(thickness)) == text
    assert repr(tc.Layer(thickness, water)) == text.replace("void", "material=...")


@pytest.mark.parametrize(
    "thickness, message",
    [
        (0, "invalid layer thickness: 0 (must be > 0)"),
        (-1.0, "invalid layer thickness: -1 (must be > 0)"),
        (-0.0, "invalid layer thickness: -0 (must be > 0)"),
        (math.nan, "invalid layer thickness: NaN (must be > 0)"),
        (-math.inf, "invalid layer thickness: -inf (must be finite and > 0)"),
        (math.inf, "invalid layer thickness: inf (must be finite and > 0)"),
    ],
)
def test_thickness_must_be_positive(thickness, message, water):
    for material in (None, water):
        with pytest.raises(ValueError) as info:
            tc.Layer(thickness, material)
        assert str(info.value) == message


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("a",), {}, "argument 'thickness': must be real number, not str"),
        ((1.0,), {"material": 5}, "argument 'material': 'int' object cannot be converted to 'Material'"),
        ((1.0, "H2O"), {}, "argument 'material': 'str' object cannot be converted to 'Material'"),
        ((), {}, "Layer.__new__() missing 1 required positional argument: 'thickness'"),
        ((1.0, None, 2), {}, "Layer.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    ],
)
def test_layer_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        tc.Layer(*args, **kwargs)
    assert str(info.value) == message


def test_a_layer_is_not_a_material():
    with pytest.raises(TypeError, match="^argument 'material': 'Layer' object cannot be converted to 'Material'$"):
        tc.Layer(1.0, tc.Layer(1.0))


def test_layer_is_immutable(water):
    layer = tc.Layer(1.0, water)
    for name in ("thickness", "material", "has_material"):
        with pytest.raises(AttributeError):
            setattr(layer, name, None)


@pytest.mark.parametrize(
    "layers, message",
    [
        (5, "argument 'layers': 'int' object cannot be converted to 'Sequence'"),
        ("abc", "argument 'layers': Can't extract `str` to `Vec`"),
        ([1.0], "argument 'layers': 'float' object cannot be converted to 'Layer'"),
        ([tc.Layer(1.0), None], "argument 'layers': 'NoneType' object cannot be converted to 'Layer'"),
    ],
)
def test_layers_argument_errors(layers, message):
    with pytest.raises(TypeError) as info:
        tc.calculate_transmission(layers, tc.Source("photon", 1e6))
    assert str(info.value) == message


@pytest.mark.parametrize("wrap", [list, tuple, UserList])
def test_layers_may_be_any_sequence(wrap, water):
    layers = [tc.Layer(1.0, water), tc.Layer(2.0)]
    expected = tc.calculate_photon_transmission_fraction(layers, 1e6)
    assert tc.calculate_photon_transmission_fraction(wrap(layers), 1e6) == expected


# --- Source -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "particle, energy, text",
    [
        ("neutron", 1e6, "Source(particle='neutron', energy=1000000 eV)"),
        ("photon", 14.1e6, "Source(particle='photon', energy=14100000 eV)"),
        ("neutron", 0.0253, "Source(particle='neutron', energy=0 eV)"),
        ("neutron", -5.0, "Source(particle='neutron', energy=-5 eV)"),
        ("photon", [(1e6, 2.0), (2e6, 6.0), (3e6, 1.0)], "Source(particle='photon', energy=3 lines)"),
        ("neutron", [], "Source(particle='neutron', energy=0 lines)"),
    ],
)
def test_source_repr(particle, energy, text):
    assert repr(tc.Source(particle, energy)) == text


@pytest.mark.parametrize(
    "energy, expected",
    [
        (1e6, 1e6),
        (1000000, 1e6),
        (True, 1.0),
        ([(1e6, 2.0), (2e6, 6.0)], [(1e6, 2.0), (2e6, 6.0)]),  # weights are kept as given
        (((1e6, 2), (2e6, 6)), [(1e6, 2.0), (2e6, 6.0)]),
        ([], []),
    ],
)
def test_source_energy_forms(energy, expected):
    s = tc.Source("photon", energy)
    assert s.particle == "photon"
    got = s.energy
    assert got == expected
    assert type(got) is type(expected)
    if isinstance(got, list):
        assert all(type(x) is float for pair in got for x in pair)
        assert s.energy is not got  # a new list on every read


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("gamma", 1e6), ValueError, "particle must be 'neutron' or 'photon', got 'gamma'"),
        (("Neutron", 1e6), ValueError, "particle must be 'neutron' or 'photon', got 'Neutron'"),
        ((" photon", 1e6), ValueError, "particle must be 'neutron' or 'photon', got ' photon'"),
        (("gamma", "x"), ValueError, "particle must be 'neutron' or 'photon', got 'gamma'"),  # particle first
        ((1, 1e6), TypeError, "argument 'particle': 'int' object cannot be converted to 'PyString'"),
        ((1, "x"), TypeError, "argument 'particle': 'int' object cannot be converted to 'PyString'"),
        (("photon", "1e6"), TypeError, SOURCE_ENERGY_MSG),
        (("photon", None), TypeError, SOURCE_ENERGY_MSG),
        (("photon", [[1e6, 1.0]]), TypeError, SOURCE_ENERGY_MSG),
        (("photon", [(1e6,)]), TypeError, SOURCE_ENERGY_MSG),
        (("photon", [(1e6, "w")]), TypeError, SOURCE_ENERGY_MSG),
        (("photon",), TypeError, "Source.__new__() missing 1 required positional argument: 'energy'"),
        # An infinite energy is no source's: refused here, as a calculation words it.
        (("photon", math.inf), ValueError, "invalid energy: inf eV (must be finite and > 0)"),
        (("neutron", -math.inf), ValueError, "invalid energy: -inf eV (must be finite and > 0)"),
        (("photon", [(1e6, 1.0), (math.inf, 1.0)]), ValueError, "invalid energy: inf eV (must be finite and > 0)"),
        (("gamma", math.inf), ValueError, "particle must be 'neutron' or 'photon', got 'gamma'"),
    ],
)
def test_source_errors(args, error, message):
    with pytest.raises(error) as info:
        tc.Source(*args)
    assert type(info.value) is error
    assert str(info.value) == message


@pytest.mark.parametrize(
    "energy, message",
    [(-5.0, "invalid energy: -5 eV (must be > 0)"), ([], "invalid energy: 0 eV (must be > 0)"),
     (math.nan, "invalid energy: NaN eV (must be > 0)")],
)
def test_unchecked_source_energies_fail_in_the_calculation(energy, message):
    s = tc.Source("neutron", energy)
    with pytest.raises(ValueError) as info:
        tc.calculate_transmission([tc.Layer(1.0)], s)
    assert str(info.value) == message


def test_source_is_immutable():
    s = tc.Source("photon", 1e6)
    for name in ("particle", "energy"):
        with pytest.raises(AttributeError):
            setattr(s, name, None)


def test_class_interfaces():
    assert str(inspect.signature(tc.Layer)) == "(thickness, material=None)"
    assert tc.Layer.__doc__ == (
        "A spherical shell layer with thickness (cm) and optional material.\n\nLayers stack outward from the "
        "source. A layer with no material is void.\n\nArgs:\n    thickness: Layer thickness in cm.\n    "
        "material: Material filling the layer, or None for a void layer."
    )
    assert str(inspect.signature(tc.Source)) == "(particle, energy)"
    assert tc.Source.__doc__ == (
        "A radiation source with particle type and energy (eV).\n\nArgs:\n    particle: \"neutron\" or "
        "\"photon\".\n    energy: Energy in eV (float), or list of (energy_eV, weight) tuples for a spectrum."
    )
    docs = {
        tc.Layer.thickness: "Get the layer thickness in cm.",
        tc.Layer.has_material: "Check if this layer has a material (False = void).",
        tc.Layer.material: "Get the material (None for void layers).",
        tc.Source.particle: 'Get the particle type ("neutron" or "photon").',
        tc.Source.energy: "Get the energy specification (eV).\n\nReturns a float (eV) for monoenergetic, or list "
        "of (energy_eV, weight) for a spectrum.",
    }
    for prop, doc in docs.items():
        assert prop.__doc__ == doc
    assert repr(tc.Layer) == "<class 'builtins.Layer'>"
