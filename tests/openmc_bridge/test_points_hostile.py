"""The points-file functions of tessaro.openmc, called with hostile values and hostile files, return or
raise an ordinary exception with a message: never an exception that is not an Exception, never a
MemoryError from a size they were told but never given."""
import math

import pytest

from bridge_support import NO_OPENMC

openmc = pytest.importorskip("openmc", reason=NO_OPENMC)

from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import tessaro.openmc as tom  # noqa: E402
from tessaro import BuildupResult  # noqa: E402
from support import LyingLength, RaisingNumber, check_ordinary_exception  # noqa: E402

GOOD = BuildupResult.from_dict({"buildup": {"flux-photon": 1.5}, "pk": {"flux-photon": 1.0}})
RESULT = '{"mc": {}, "mc_std_dev": {}, "pk": {"flux-photon": 1.0}, "buildup": {"flux-photon": %s}}'
FILES = {
    "two points": '[{"point": {"t": 1}, "result": %s}, {"point": {"t": 2.5}, "result": %s}]' % (
        RESULT % "1.5", RESULT % "2.5"),
    "not a list": '{"point": {}, "result": {}}',
    "empty": "",
    "not JSON": "[{",
    "invalid UTF-8": b"[\xff]",
    "entries not objects": "[1, null, []]",
    "result not an object": '[{"point": {"t": 1}, "result": [1]}]',
    "point not an object": '[{"point": 1, "result": %s}]' % (RESULT % "1.5"),
    "point values of every kind": '[{"point": {"t": null, "u": [1], "v": {"w": 1}, "x": true}, "result": %s}]' % (
        RESULT % "1.5"),
    "non-finite and huge numbers": '[{"point": {"t": NaN}, "result": %s}, {"point": {"t": 1e400}, "result": %s},'
                                   ' {"point": {"t": %s}, "result": %s}]' % (
        RESULT % "NaN", RESULT % "Infinity", "9" * 400, RESULT % ("1" + "0" * 400)),
    "result values not numbers": '[{"point": {"t": 1}, "result": {"buildup": {"flux-photon": "x"}}},'
                                 ' {"point": {"t": 2}, "result": {"buildup": {"flux-photon": null}}}]',
    "deep nesting": "[" * 100_000 + "]" * 100_000,
}


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("points")
    paths = []
    for index, text in enumerate(FILES.values()):
        path = folder / f"file{index}.json"
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
        paths.append(path)
    return paths + [folder / "missing.json", folder]


floats = st.one_of(st.sampled_from([math.nan, math.inf, -math.inf, 0.0, -0.0, 5e-324, 1e308, 1.0]), st.floats())
junk = st.sampled_from([None, "text", "", b"bytes", 1j, object(), [], {}, (), range(10 ** 18), [None], {"k": None},
                        True, 10 ** 400, RaisingNumber(ValueError), LyingLength([1.0])])
values = st.one_of(floats, st.integers(), st.text(max_size=3), junk)
points = st.one_of(st.dictionaries(st.one_of(st.sampled_from(["t", "u", "material"]), values.filter(
    lambda v: v.__hash__ is not None)), values, max_size=3), junk)
results = st.one_of(st.just(GOOD), st.builds(BuildupResult), junk)
pairs = st.one_of(st.tuples(points, results), st.lists(st.one_of(points, results), max_size=3), junk)
pair_lists = st.one_of(st.lists(pairs, max_size=3), st.lists(pairs, max_size=3).map(LyingLength), junk)
names = st.one_of(st.sampled_from(["t", "u", "x"]), values)


def writable(f, d):
    """A new file, a folder, a file in a missing folder, an empty path or junk (no text that names a file
    in the working directory): the files that are read stay as they are."""
    folder = f[-1]
    return d.draw(st.one_of(st.sampled_from([folder / "written.json", folder, folder / "missing" / "x.json", "",
                                             bytes(folder / "written.json")]),
                            junk.filter(lambda j: not isinstance(j, (str, bytes)))))


CALLS = {
    "save_points": lambda d, f: tom.save_points(writable(f, d), d.draw(pair_lists)),
    "add_point": lambda d, f: tom.add_point(writable(f, d), d.draw(points), d.draw(results)),
    "load_points": lambda d, f: tom.load_points(d.draw(st.one_of(st.sampled_from(f), junk))),
    "fit": lambda d, f: tom.fit(d.draw(st.one_of(st.sampled_from(f), junk)),
                                d.draw(st.one_of(st.none(), st.lists(names, max_size=2), junk)),
                                d.draw(st.one_of(st.none(), points))),
}


@pytest.mark.parametrize("name", CALLS)
def test_hostile_values_give_ordinary_exceptions(name, files):
    @settings(max_examples=60, derandomize=True, database=None, deadline=None,
              suppress_health_check=list(HealthCheck))
    @given(st.data())
    def run(data):
        check_ordinary_exception(lambda: CALLS[name](data, files))

    run()
