import re
from typing import get_args

import pytest

import tessaro
import tessaro_core
from tessaro._types import as_geometry, as_particle


def test_package_re_exports_the_module_names_and_leaves_the_module_alone():
    assert len(tessaro_core.__all__) == 27
    assert tessaro.__all__[:27] == tessaro_core.__all__ and tessaro.__all__ is not tessaro_core.__all__
    assert all(getattr(tessaro, name) is getattr(tessaro_core, name) for name in tessaro_core.__all__)
    additions = ["Geometry", "Particle", "attenuation_coefficient", "buildup_result", "dose_coefficient"]
    assert tessaro.__all__[27:] == additions
    assert all(hasattr(tessaro, name) for name in tessaro.__all__)
    public = {n for n in dir(tessaro_core) if not n.startswith("__")}
    assert public == set(tessaro_core.__all__)


@pytest.mark.parametrize("check, literal, module_takes", [
    (as_geometry, tessaro.Geometry,
     lambda g: tessaro_core.calculate_dose([tessaro_core.Layer(1.0)], tessaro_core.Source("photon", 1e6), g)),
    (as_particle, tessaro.Particle, lambda p: tessaro_core.Source(p, 1e6)),
], ids=["geometry", "particle"])
def test_names_checked_at_run_time_are_the_literal_types_and_what_the_module_takes(check, literal, module_takes):
    for name in get_args(literal):
        assert check(name) == name
        module_takes(name)
    for wrong in ("ap", "Iso", " AP", "", "gamma", "Photon", "neutrons", b"AP", None, 1):
        with pytest.raises(ValueError, match=re.escape(repr(wrong))):
            check(wrong)
        with pytest.raises((ValueError, TypeError)):
            module_takes(wrong)
