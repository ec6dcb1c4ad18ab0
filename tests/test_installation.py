"""The project as installed (or built): every embedded table is present in exactly one of its shared objects,
the kernel library that holds them; the extension modules export their entry points only and the kernel
library its tessaro:: names; the kernel library a process loads is the project's own."""
import importlib.metadata
import re
import struct
import sys
import tarfile
from pathlib import Path

import pytest

import tessaro
import tessaro_core

DATA = Path(__file__).resolve().parent.parent / "data"
HEAD = 4096  # bytes of the start of each table looked for in the shared objects
ROOT = Path(tessaro_core.__file__).resolve().parent  # where the module and its kernel library sit
KERNEL = ROOT / "tessaro_core.libs" / "libtessaro_kernel.so"

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads ELF files and /proc/self/maps")


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def project_shared_objects():
    """Every shared object of the project, whatever it is called: the files of the installed distribution when
    it is the one imported, and in any case the modules beside tessaro_core, its kernel library folder and
    every folder of the tessaro package (a build tree adds its own to the package's path)."""
    candidates = set(ROOT.glob("tessaro_core*")) | set((ROOT / "tessaro_core.libs").glob("*"))
    for folder in tessaro.__path__:
        candidates |= set(Path(folder).rglob("*"))
    try:
        distribution = importlib.metadata.distribution("tessaro_core")
    except importlib.metadata.PackageNotFoundError:
        distribution = None
    if distribution is not None and Path(distribution.locate_file("")).resolve() == ROOT:
        candidates |= {Path(distribution.locate_file(f)) for f in distribution.files or ()}
    return sorted({p.resolve() for p in candidates if p.is_file() and is_elf(p)})


def table_heads():
    """The first HEAD bytes of each table, read from its committed archive."""
    heads = {}
    for archive in sorted(DATA.glob("*.tar.xz")):
        with tarfile.open(archive) as tar:
            member = tar.next()
            heads[member.name] = tar.extractfile(member).read(HEAD)
    return heads


def dynamic_symbols(path):
    """The names defined and visible to other objects in the dynamic symbol table of an ELF64
    little-endian file (global or weak binding, default or protected visibility)."""
    data = Path(path).read_bytes()
    assert data[4:6] == b"\x02\x01", "an ELF64 little-endian file"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = set()
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind != 11:  # SHT_DYNSYM
            continue
        strings = sections[link][4]
        for at in range(offset + entsize, offset + size, entsize):  # entry 0 is the null symbol
            name, info, other, shndx = struct.unpack_from("<IBBH", data, at)
            if shndx != 0 and info >> 4 in (1, 2) and other & 3 in (0, 3):
                names.add(data[strings + name:data.index(b"\0", strings + name)].decode())
    return names


@pytest.fixture(scope="module")
def shared_objects():
    return project_shared_objects()


def test_each_table_is_in_exactly_one_shared_object_the_kernel_library(shared_objects):
    heads = table_heads()
    assert len(heads) == 5 and any(p.name.startswith("tessaro_core.") for p in shared_objects)
    found = {table: [] for table in heads}
    for path in shared_objects:
        data = path.read_bytes()
        for table, head in heads.items():
            found[table] += [path.name] * data.count(head)
    assert found == {table: [KERNEL.name] for table in heads}


def test_modules_export_their_entry_point_and_the_kernel_library_its_own_names(shared_objects):
    modules = [p for p in shared_objects if p != KERNEL]
    assert modules
    for module in modules:
        assert dynamic_symbols(module) == {"PyInit_" + module.name.split(".")[0]}, module.name
    kernel = dynamic_symbols(KERNEL)
    assert "TESSARO_KERNEL_1" in kernel  # the version node of its names
    assert sorted(n for n in kernel - {"TESSARO_KERNEL_1"} if not re.match(r"_ZN(K)?7tessaro", n)) == []


def test_the_kernel_library_loaded_is_the_one_beside_the_module():
    maps = Path("/proc/self/maps")
    if not maps.is_file():
        pytest.skip("no /proc/self/maps")
    loaded = {Path(line.split(maxsplit=5)[5].strip()).resolve() for line in maps.read_text().splitlines()
              if line.rstrip().endswith("libtessaro_kernel.so")}
    assert loaded == {KERNEL}
