"""The project's build backend: scikit-build-core, with the CMake build folder kept out of the source
tree and reused from one installation to the next.

``pip install .`` builds in an isolated environment that is new each time, and scikit-build-core clears
a build folder made from another environment (its CMake cache names paths of the old one), so every
installation compiled the whole module again. This backend gives each clone and interpreter one build
folder in the user's cache,

    ${TESSARO_BUILD_CACHE:-${XDG_CACHE_HOME:-~/.cache}/tessaro_core/build}/<clone>-<hash>/<SOABI>

and, when the folder was made from another isolated environment, removes only its CMake cache: CMake
then configures afresh, with the new environment's paths, and Ninja recompiles only the files whose
sources or compile commands changed. Folders of clones that no longer exist are removed.

Nothing changes where the user names a build folder (``-C build-dir=...`` or ``SKBUILD_BUILD_DIR``), for
an unpacked source distribution (a temporary tree: nothing to reuse), or where no cache folder can be
made (scikit-build-core's temporary folder then serves, as before).
"""
from __future__ import annotations

import hashlib
import json
import os
import pathlib
import shutil
import sys
import sysconfig
from typing import Any, Dict, List, Mapping, Optional, Union

import scikit_build_core.cmake
from scikit_build_core import build as _backend
from scikit_build_core.build import (  # noqa: F401  (the hooks passed on unchanged)
    build_sdist,
    get_requires_for_build_editable,
    get_requires_for_build_sdist,
    get_requires_for_build_wheel,
    prepare_metadata_for_build_editable,
    prepare_metadata_for_build_wheel,
)

ConfigSettings = Optional[Mapping[str, Union[str, List[str]]]]
SOURCE_MARK = "source"  # in each clone's folder: the path of the clone it belongs to


def cache_root() -> Optional[pathlib.Path]:
    """Where the build folders are kept, or None where the user has no cache folder."""
    explicit = os.environ.get("TESSARO_BUILD_CACHE")
    if explicit:
        return pathlib.Path(explicit)
    base = os.environ.get("XDG_CACHE_HOME")
    try:
        caches = pathlib.Path(base) if base else pathlib.Path.home() / ".cache"
    except RuntimeError:  # no home folder
        return None
    return caches / "tessaro_core" / "build"


def interpreter_key() -> str:
    """One build per interpreter kind: CPython 3.11 on x86-64 Linux is ``cpython-311-x86_64-linux-gnu``."""
    return str(sysconfig.get_config_var("SOABI") or f"{sys.implementation.cache_tag}-{sysconfig.get_platform()}")


def clone_folder(root: pathlib.Path, source: pathlib.Path) -> pathlib.Path:
    digest = hashlib.sha256(os.fsencode(source)).hexdigest()[:12]
    return root / f"{source.name}-{digest}"


def remove_orphans(root: pathlib.Path, keep: pathlib.Path) -> None:
    """Removes the folders of clones that no longer exist."""
    for folder in root.iterdir():
        mark = folder / SOURCE_MARK
        if folder == keep or not mark.is_file():
            continue
        try:
            gone = not (pathlib.Path(mark.read_text(encoding="utf-8").strip()) / "pyproject.toml").is_file()
        except (OSError, UnicodeDecodeError):
            continue
        if gone:
            shutil.rmtree(folder, ignore_errors=True)


def adopt(build_dir: pathlib.Path, source: pathlib.Path) -> None:
    """Lets a build folder made from another isolated environment keep its compiled files: its record of
    that environment is brought up to date and its CMake cache removed (CMake then configures afresh)."""
    info_file = build_dir / ".skbuild-info.json"
    try:
        info = json.loads(info_file.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return  # no build yet, or a record scikit-build-core will judge by itself
    here = str(pathlib.Path(scikit_build_core.cmake.__file__).parent.resolve())
    if not isinstance(info, dict) or info.get("source_dir") != str(source) or info.get("skbuild_path") in (None, here):
        return
    (build_dir / "CMakeCache.txt").unlink(missing_ok=True)
    info["skbuild_path"] = here
    info_file.write_text(json.dumps(info, indent=2), encoding="utf-8")


def with_build_dir(config_settings: ConfigSettings) -> Dict[str, Any]:
    """The config settings with the cached build folder added, where this backend chooses it."""
    settings: Dict[str, Any] = dict(config_settings or {})
    source = pathlib.Path.cwd().resolve()
    chosen = {"build-dir", "build_dir"} & set(settings) or os.environ.get("SKBUILD_BUILD_DIR")
    root = cache_root()
    if chosen or root is None or (source / "PKG-INFO").is_file():
        return settings
    folder = clone_folder(root, source)
    try:
        folder.mkdir(parents=True, exist_ok=True)
        (folder / SOURCE_MARK).write_text(str(source), encoding="utf-8")
        remove_orphans(root, folder)
        build_dir = folder / interpreter_key()
        adopt(build_dir, source)
    except OSError:
        return settings  # a cache folder that cannot be written: scikit-build-core's temporary one serves
    settings["build-dir"] = str(build_dir)
    return settings


def build_wheel(wheel_directory: str, config_settings: ConfigSettings = None,
                metadata_directory: Optional[str] = None) -> str:
    return str(_backend.build_wheel(wheel_directory, with_build_dir(config_settings), metadata_directory))


def build_editable(wheel_directory: str, config_settings: ConfigSettings = None,
                   metadata_directory: Optional[str] = None) -> str:
    return str(_backend.build_editable(wheel_directory, with_build_dir(config_settings), metadata_directory))
