"""The points file of tessaro.openmc: its writers take turns under a lock, so processes adding points
at once lose none, and it is written by the rules of BuildupResult.save (links followed, mode kept,
special files written in place, the old content kept when a write fails)."""
import errno
import json
import os
import stat
import subprocess
import sys

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

import tessaro.openmc as tom  # noqa: E402
from tessaro import BuildupResult  # noqa: E402
from support import child_env  # noqa: E402


def result(b):
    r = BuildupResult()
    r.buildup = {"flux-photon": b}
    r.pk = {"flux-photon": 1.0}
    return r


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.endswith(".tmp")]


def points_in(path):
    return [p for p, _ in tom.load_points(path)]


ADDER = """
import sys
from tessaro import BuildupResult
import tessaro.openmc as tom
path, writer, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
print("ready", flush=True)
sys.stdin.readline()
for i in range(count):
    r = BuildupResult()
    r.buildup = {"flux-photon": 1.0 + i}
    tom.add_point(path, {"writer": writer, "i": i}, r)
"""


def test_processes_adding_points_at_once_lose_none(tmp_path):
    path = tmp_path / "points.json"
    writers = [subprocess.Popen([sys.executable, "-c", ADDER, str(path), str(w), "60"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, env=child_env()) for w in range(3)]
    try:
        for w in writers:
            assert w.stdout.readline() == "ready\n"
        for w in writers:  # all start together
            w.stdin.write("go\n")
            w.stdin.flush()
        for w in writers:
            assert w.wait(timeout=600) == 0
    finally:
        for w in writers:
            w.kill()
            w.wait()
    assert sorted((p["writer"], p["i"]) for p in points_in(path)) == [(w, i) for w in range(3) for i in range(60)]
    assert temporaries(tmp_path) == []


def test_a_file_is_replaced_through_its_link_and_keeps_its_mode(tmp_path):
    (tmp_path / "data").mkdir()
    real = tmp_path / "data" / "points.json"
    tom.save_points(real, [({"t": 1.0}, result(1.5))])
    real.chmod(0o640)
    link = tmp_path / "points.json"
    link.symlink_to("data/points.json")
    tom.add_point(link, {"t": 2.0}, result(2.5))
    assert link.is_symlink()
    assert points_in(real) == [{"t": 1.0}, {"t": 2.0}]
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    # The writers of the file the link names all lock the side file beside it.
    assert sorted(os.listdir(tmp_path / "data")) == [".points.json.lock", "points.json"]
    assert sorted(os.listdir(tmp_path)) == ["data", "points.json"]


def test_a_new_file_gets_the_usual_mode(tmp_path):
    old = os.umask(0o027)
    try:
        tom.add_point(tmp_path / "points.json", {"t": 1.0}, result(1.5))
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "points.json").stat().st_mode) == 0o640


def test_a_fifo_is_written_in_place(tmp_path):
    fifo = tmp_path / "points.json"
    os.mkfifo(fifo)
    pairs = [({"t": 1.0}, result(1.5))]
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # there before the write; the text fits the pipe
    try:
        tom.save_points(fifo, pairs)
        written = os.read(reader, 1 << 16)
    finally:
        os.close(reader)
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    assert json.loads(written) == [{"point": {"t": 1.0}, "result": pairs[0][1].to_dict()}]
    with pytest.raises(OSError) as info:  # no process reads it: refused at once rather than waiting
        tom.save_points(fifo, pairs)
    assert info.value.errno == errno.ENXIO and stat.S_ISFIFO(os.stat(fifo).st_mode)


WRITE_LIMITED = """
import resource, signal, sys
from tessaro import BuildupResult
import tessaro.openmc as tom
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
r = BuildupResult()
r.buildup = {"k%d" % i: float(i) for i in range(20000)}
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
try:
    tom.add_point(sys.argv[1], {"t": 2.0}, r)
except OSError as e:
    print(e.errno)
"""


def test_a_write_failing_part_way_keeps_the_old_file_and_no_temporary(tmp_path):
    # The file-size limit stops the write part way, for root as well.
    path = tmp_path / "points.json"
    tom.save_points(path, [({"t": 1.0}, result(1.5))])
    before = path.read_bytes()
    out = subprocess.run([sys.executable, "-c", WRITE_LIMITED, str(path)], capture_output=True, text=True,
                         env=child_env(), check=True).stdout
    assert int(out) == errno.EFBIG
    assert path.read_bytes() == before
    assert temporaries(tmp_path) == []
