import tessaro
import tessaro_core


def test_package_re_exports_the_module_names_and_leaves_the_module_alone():
    assert len(tessaro_core.__all__) == 27
    assert tessaro.__all__[:27] == tessaro_core.__all__ and tessaro.__all__ is not tessaro_core.__all__
    assert all(getattr(tessaro, name) is getattr(tessaro_core, name) for name in tessaro_core.__all__)
    additions = ["Geometry", "Particle", "attenuation_coefficient", "buildup_result", "dose_coefficient"]
    assert tessaro.__all__[27:] == additions
    assert all(hasattr(tessaro, name) for name in tessaro.__all__)
    public = {n for n in dir(tessaro_core) if not n.startswith("__")}
    assert public == set(tessaro_core.__all__)
