"""The project as installed (or built): every embedded table is present in exactly one of its shared objects,
the kernel library that holds them; the extension modules export their entry points only and the kernel
library its tessaro:: names; the kernel library a process loads is the project's own, whatever the library
search path says, and a module given another build's kernel library refuses to load."""
import importlib
import importlib.metadata
import importlib.util
import re
import shutil
import struct
import sys
import tarfile
from pathlib import Path

import pytest

import tessaro
import tessaro_core
from support import run_python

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


DT_NEEDED, DT_STRTAB, DT_RPATH, DT_RUNPATH = 1, 5, 15, 29


def dynamic_entries(path):
    """The (tag, value) entries of the dynamic section of an ELF64 little-endian file; the values of the
    entries that name a library or a search path as text."""
    data = Path(path).read_bytes()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    entries = []
    for _, kind, _, _, offset, size, link, _, _, _ in sections:
        if kind != 6:  # SHT_DYNAMIC
            continue
        strings = sections[link][4]
        for at in range(offset, offset + size, 16):
            tag, value = struct.unpack_from("<qQ", data, at)
            if tag == 0:
                break
            if tag in (DT_NEEDED, DT_RPATH, DT_RUNPATH):
                value = data[strings + value:data.index(b"\0", strings + value)].decode()
            entries.append((tag, value))
    return entries


@pytest.fixture(scope="module")
def shared_objects():
    return project_shared_objects()


def test_each_table_is_in_exactly_one_shared_object_the_kernel_library(shared_objects):
    heads = table_heads()
    assert len(heads) == 6 and any(p.name.startswith("tessaro_core.") for p in shared_objects)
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


def test_modules_find_the_kernel_library_by_a_path_searched_before_the_library_path(shared_objects):
    # An RPATH is searched before LD_LIBRARY_PATH, a RUNPATH after it (and it would make the RPATH ignored).
    # Each module's path leads to the kernel library of its own tree (the package's path may join the
    # modules of several trees, a build tree's and an installed one's).
    modules = [p for p in shared_objects if p != KERNEL]
    for module in modules:
        entries = dynamic_entries(module)
        assert (DT_NEEDED, KERNEL.name) in entries, module.name
        rpaths = [value for tag, value in entries if tag == DT_RPATH]
        assert [tag for tag, _ in entries if tag == DT_RUNPATH] == [] and len(rpaths) == 1, module.name
        found = module.parent / rpaths[0].replace("$ORIGIN", ".") / KERNEL.name
        assert found.is_file() and found.resolve().parent.name == KERNEL.parent.name, module.name


BUILD_ID = b"tessaro-build-id:"


@pytest.fixture(scope="module")
def other_build(tmp_path_factory):
    """A kernel library of another build, as far as the modules can tell: a copy of the kernel library whose
    build id is changed."""
    data = bytearray(KERNEL.read_bytes())
    assert data.count(BUILD_ID) == 1
    at = data.index(BUILD_ID) + len(BUILD_ID)
    own = bytes(data[at:at + 32])
    assert re.fullmatch(rb"[0-9a-f]{32}", own)
    data[at:at + 32] = b"%032x" % ((int(own, 16) + 1) % 16 ** 32)
    path = tmp_path_factory.mktemp("other_build") / KERNEL.name
    path.write_bytes(data)
    return path


def module_files():
    """Each extension module of the project built here, by name: its file."""
    names = ["tessaro_core", "tessaro._sweep", "tessaro._files"]
    if importlib.util.find_spec("tessaro_core_testing") is not None:
        names.append("tessaro_core_testing")
    return {name: importlib.import_module(name).__file__ for name in names}


MAPPED_KERNELS = """
import sys
from pathlib import Path
for name in sys.argv[1:]:
    __import__(name)
print("\\n".join(sorted({str(Path(line.split(maxsplit=5)[5].strip()).resolve())
                        for line in Path("/proc/self/maps").read_text().splitlines()
                        if line.rstrip().endswith("libtessaro_kernel.so")})))
"""


def test_the_library_path_does_not_bring_in_another_kernel_library(other_build):
    # A folder on LD_LIBRARY_PATH holding a library of the kernel's name is not where the modules find theirs.
    child = run_python("-c", MAPPED_KERNELS, *module_files(), env={"LD_LIBRARY_PATH": str(other_build.parent)},
                       check=False)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == [str(KERNEL)]


LOAD_AFTER_OTHER_KERNEL = """
import ctypes, importlib.util, sys
ctypes.CDLL(sys.argv[1])  # now in the process: the loader hands its name to any module that needs it
spec = importlib.util.spec_from_file_location(sys.argv[2], sys.argv[3])
try:
    importlib.util.module_from_spec(spec)
except ImportError as error:
    print(error.name, error.path, error, sep="\\n")
else:
    print("loaded")
"""


@pytest.mark.parametrize("name", ["tessaro_core", "tessaro._sweep", "tessaro._files", "tessaro_core_testing"])
def test_a_module_given_the_kernel_library_of_another_build_refuses_to_load(other_build, name):
    files = module_files()
    if name not in files:
        pytest.skip("the test-only module is not built here")
    child = run_python("-c", LOAD_AFTER_OTHER_KERNEL, other_build, name, files[name], check=False)
    assert child.returncode == 0, child.stderr
    error_name, error_path, message = child.stdout.rstrip("\n").split("\n")
    assert (error_name, error_path) == (name, files[name])
    assert message == (
        f"{name} cannot use the kernel library loaded in this process, {other_build}: it belongs to another "
        f"build than {files[name]}. A process can use one build of tessaro_core only: is a build tree on the "
        "path beside an installed copy, or a kernel library preloaded?")
