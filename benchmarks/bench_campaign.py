"""Speed-up of a campaign of OpenMC runs on a two-worker Dask cluster over the same runs one after the other.

Eight design points of the lead example (examples/openmc_buildup.py): a 1.25 MeV photon point
source inside lead spheres of 1, 2, ..., 8 cm, AP dose and flux at the surface, weight windows
planned on the AP dose, ``--particles`` x ``--batches`` histories per run (default 20,000 x 10),
one OpenMC thread per run, on the small library shipped with the tests. Each repeat runs the eight
points into a new points file serially (``executor=None``), then on a ``LocalCluster`` of two worker
processes of one thread each, started before the clock starts (its start-up is printed apart).

For each run the script prints the wall time, the CPU time of the OpenMC processes (from the
campaign's summary) and their CPU share, CPU / wall: about 1 for the serial campaign and about 2
for the cluster on an idle two-core machine. A share below that means other work held the cores,
which caps the speed-up the same way; the speed-up alone cannot tell load from design. On a shared
machine run it with a higher priority than the other work:

    PYTHONPATH=build/dev-NAME:python nice -n -10 python3 benchmarks/bench_campaign.py [--repeats 3]

Needs the ``openmc`` and ``dask`` extras (Python 3.12 or newer).
"""
import argparse
import pathlib
import tempfile
import time

import tessaro
import tessaro.openmc as tom

ROOT = pathlib.Path(__file__).resolve().parents[1]
LIBRARY = ROOT / "tests" / "openmc_data" / "cross_sections.xml"
LEAD = tessaro.Material({"Pb": 1.0}, 11.35)
SOURCE = tessaro.Source("photon", 1.25e6)
THICKNESSES_CM = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]


def lead_sphere(point):
    return [tessaro.Layer(point["t"], LEAD)], SOURCE


def timed(executor, folder, args):
    """(wall seconds, summary) of one campaign of the eight points into a new file in ``folder``."""
    started = time.perf_counter()
    summary = tom.campaign({"t": THICKNESSES_CM}, lead_sphere, folder / "points.json", executor,
                           threads=1, particles=args.particles, batches=args.batches,
                           geometries=["AP"], cross_sections=LIBRARY, seed=1)
    seconds = time.perf_counter() - started
    assert (summary.run, summary.failed) == (len(THICKNESSES_CM), 0), summary.failures
    return seconds, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=20_000, help="particles per batch")
    parser.add_argument("--batches", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    from distributed import Client, LocalCluster

    started = time.perf_counter()
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = Client(cluster)
    print(f"two-worker LocalCluster started in {time.perf_counter() - started:.1f} s (not counted)")
    print(f"{len(THICKNESSES_CM)} lead runs of {args.particles} x {args.batches} histories, one "
          "thread each")
    print(f"{'repeat':>6} {'campaign':>9} {'wall s':>8} {'OpenMC CPU s':>13} {'CPU share':>10}")
    speed_ups = []
    try:
        for repeat in range(1, args.repeats + 1):
            walls = {}
            for name, executor in (("serial", None), ("cluster", client)):
                with tempfile.TemporaryDirectory(prefix="bench-campaign-") as scratch:
                    seconds, summary = timed(executor, pathlib.Path(scratch), args)
                walls[name] = seconds
                print(f"{repeat:6d} {name:>9} {seconds:8.1f} {summary.cpu_seconds:13.1f} "
                      f"{summary.cpu_seconds / seconds:10.2f}", flush=True)
            speed_ups.append(walls["serial"] / walls["cluster"])
            print(f"{repeat:6d} speed-up {speed_ups[-1]:.2f}", flush=True)
    finally:
        client.close()
        cluster.close()
    print("speed-ups: " + " / ".join(f"{s:.2f}" for s in speed_ups))


if __name__ == "__main__":
    main()
