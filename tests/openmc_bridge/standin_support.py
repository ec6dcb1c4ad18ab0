"""A stand-in ``openmc`` for the campaign tests, and a campaign driver that uses it.

The stand-in is a shell script put first on PATH. In the run's folder it sources ``action.sh``,
which the test's build writes for each point (sleep, wait for a file, send SIGINT to its process
group as a terminal's Ctrl-C does, ...), then writes an empty statepoint; ``read_standin`` makes up
the point's result. A build of ready models never needs cross sections, so the runs take
milliseconds and do what the test says, whatever the timing.

As a script, ``python standin_support.py MODE POINTS_FILE ACTIONS_JSON`` runs the campaign of
``ACTIONS_JSON`` ({t: action}) into POINTS_FILE with MODE "serial", "threads" (two threads),
"processes" (a process pool of two) or "dask" (a two-worker LocalCluster), printing "ready" first.
"""
import contextlib
import json
import os
import pathlib
import sys
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import openmc

import tessaro
import tessaro.openmc as tom

STANDIN = """#!/bin/sh
# Stand-in for OpenMC: the test's action for this point, then a statepoint.
if [ -f action.sh ]; then . ./action.sh; fi
: > statepoint.2.h5
"""
TALLIES = ("flux-photon", "dose-AP-photon")


def install_standin(folder):
    """Writes the stand-in ``openmc`` into ``folder/bin``; the PATH that finds it first."""
    bin_folder = pathlib.Path(folder) / "bin"
    bin_folder.mkdir(parents=True, exist_ok=True)
    script = bin_folder / "openmc"
    script.write_text(STANDIN)
    script.chmod(0o755)
    return f"{bin_folder}{os.pathsep}{os.environ['PATH']}"


def standin_model(actions):
    """A build giving, for point {"t": t}, a ready model tallying TALLIES whose stand-in run does
    ``actions[t]`` (shell commands; none by default)."""
    def build(point, folder):
        (folder / "action.sh").write_text(actions.get(point["t"], ""))
        (folder / "worker.pid").write_text(str(os.getpid()))
        sphere = openmc.Sphere(r=1.0, boundary_type="vacuum")
        model = openmc.Model(openmc.Geometry([openmc.Cell(region=-sphere)]))
        model.settings.particles, model.settings.batches = 1, 2
        model.tallies = [openmc.Tally(name=name) for name in TALLIES]
        for tally in model.tallies:
            tally.scores = ["flux"]
        return model
    return build


def standin_result(point):
    value = {key: 1.0 + point["t"] for key in TALLIES}
    return tessaro.BuildupResult.from_dict({"mc": value, "mc_std_dev": {k: 0.01 for k in value},
                                            "pk": {k: 1.0 for k in value}, "buildup": value})


def read_standin(statepoint, point):
    return standin_result(point)


@contextlib.contextmanager
def executor(mode):
    """The executor of a MODE (see the module docstring), shut down on the way out."""
    if mode == "serial":
        yield None
    elif mode in ("threads", "processes"):
        with (ThreadPoolExecutor if mode == "threads" else ProcessPoolExecutor)(2) as pool:
            yield pool
    else:
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            yield client


def main(mode, path, actions):
    actions = {float(t): action for t, action in json.loads(actions).items()}
    with executor(mode) as pool:
        print("ready", flush=True)
        tom.campaign([{"t": t} for t in actions], standin_model(actions), path, pool,
                     read=read_standin)


if __name__ == "__main__":
    main(*sys.argv[1:])
