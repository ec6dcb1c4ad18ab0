"""The build backend's cache of build folders: one per clone and interpreter, outside the source tree,
kept across pip's isolated environments, and removed with its clone."""
import json
import pathlib
import sys

import pytest

pytest.importorskip("scikit_build_core")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools" / "build_backend"))
import scikit_build_core.cmake  # noqa: E402

import tessaro_build  # noqa: E402

HERE = str(pathlib.Path(scikit_build_core.cmake.__file__).parent.resolve())


@pytest.fixture
def clone(tmp_path, monkeypatch):
    """A source tree as the current folder, and a cache folder of the user's own."""
    source = tmp_path / "clone"
    source.mkdir()
    (source / "pyproject.toml").write_text("")
    monkeypatch.chdir(source)
    monkeypatch.delenv("TESSARO_BUILD_CACHE", raising=False)
    monkeypatch.delenv("SKBUILD_BUILD_DIR", raising=False)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    return source


def built(folder, source, skbuild_path):
    """A build folder as scikit-build-core leaves it."""
    folder.mkdir(parents=True)
    (folder / "CMakeCache.txt").write_text("CMAKE_MAKE_PROGRAM:FILEPATH=/gone/ninja\n")
    (folder / "CMakeFiles").mkdir()
    (folder / "CMakeFiles" / "kept.o").write_bytes(b"object")
    (folder / ".skbuild-info.json").write_text(json.dumps({"source_dir": str(source), "skbuild_path": skbuild_path}))


def test_each_clone_and_interpreter_gets_its_own_folder_in_the_cache(clone, tmp_path):
    settings = tessaro_build.with_build_dir({"cmake.verbose": "true"})
    folder = pathlib.Path(settings["build-dir"])
    assert settings["cmake.verbose"] == "true"
    assert folder.parent.parent == tmp_path / "cache" / "tessaro_core" / "build"
    assert folder.name == tessaro_build.interpreter_key() and folder.parent.name.startswith("clone-")
    assert (folder.parent / "source").read_text() == str(clone)
    other = tmp_path / "elsewhere" / "clone"
    other.mkdir(parents=True)
    assert tessaro_build.clone_folder(tmp_path, other) != tessaro_build.clone_folder(tmp_path, clone)


@pytest.mark.parametrize("how", ["config-setting", "environment", "sdist", "no-cache-folder"])
def test_the_build_folder_is_left_to_scikit_build_core_where_the_cache_does_not_apply(clone, tmp_path, monkeypatch,
                                                                                      how):
    settings = {}
    if how == "config-setting":
        settings = {"build-dir": "mine"}
    elif how == "environment":
        monkeypatch.setenv("SKBUILD_BUILD_DIR", "mine")
    elif how == "sdist":
        (clone / "PKG-INFO").write_text("Metadata-Version: 2.1\n")
    else:
        blocker = tmp_path / "file"
        blocker.write_text("")
        monkeypatch.setenv("TESSARO_BUILD_CACHE", str(blocker / "cache"))
    assert tessaro_build.with_build_dir(settings) == settings


@pytest.mark.parametrize("recorded, kept_cache", [("/old/isolated/env/scikit_build_core", False), (HERE, True)],
                         ids=["another-environment", "this-environment"])
def test_a_folder_of_another_isolated_environment_keeps_its_objects_and_loses_its_cmake_cache(clone, recorded,
                                                                                              kept_cache):
    folder = tessaro_build.clone_folder(tessaro_build.cache_root(), clone) / tessaro_build.interpreter_key()
    built(folder, clone, recorded)
    assert tessaro_build.with_build_dir(None)["build-dir"] == str(folder)
    assert (folder / "CMakeCache.txt").exists() == kept_cache
    assert (folder / "CMakeFiles" / "kept.o").read_bytes() == b"object"
    assert json.loads((folder / ".skbuild-info.json").read_text())["skbuild_path"] == HERE


def test_a_folder_made_from_another_source_is_left_for_scikit_build_core_to_clear(clone, tmp_path):
    folder = tessaro_build.clone_folder(tessaro_build.cache_root(), clone) / tessaro_build.interpreter_key()
    built(folder, tmp_path / "moved", "/old/env")
    tessaro_build.with_build_dir(None)
    assert (folder / "CMakeCache.txt").exists()
    assert json.loads((folder / ".skbuild-info.json").read_text())["skbuild_path"] == "/old/env"


def test_folders_of_deleted_clones_are_removed_and_others_kept(clone, tmp_path):
    root = tessaro_build.cache_root()
    living, deleted = tmp_path / "living", tmp_path / "deleted"
    living.mkdir()
    (living / "pyproject.toml").write_text("")
    for source in (living, deleted):
        folder = tessaro_build.clone_folder(root, source)
        folder.mkdir(parents=True)
        (folder / "source").write_text(str(source))
    stranger = root / "not-ours"
    stranger.mkdir()
    tessaro_build.with_build_dir(None)
    left = sorted(p.name for p in root.iterdir())
    assert left == sorted([tessaro_build.clone_folder(root, clone).name, tessaro_build.clone_folder(root, living).name,
                           "not-ours"])
