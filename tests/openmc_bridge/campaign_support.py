"""Shared by the campaign tests and run as the campaign's driver process by them.

As a script (``python campaign_support.py POINTS_FILE``) it starts a two-worker Dask cluster,
prints "cluster up" and runs the lead campaign of ``THICKNESSES`` into POINTS_FILE: tiny runs up
to 2 cm, then runs long enough to be interrupted.
"""
import sys

import tessaro
import tessaro.openmc as tom

from bridge_support import LIBRARY

LEAD = tessaro.Material({"Pb": 1.0}, 11.35)
SOURCE = tessaro.Source("photon", 1.25e6)
THICKNESSES = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]
TINY = {"particles": 300, "batches": 2, "geometries": ["AP"], "cross_sections": LIBRARY,
        "seed": 1}


def lead(point):
    """A lead sphere of ``point["t"]`` cm around the 1.25 MeV source."""
    return [tessaro.Layer(point["t"], LEAD)], SOURCE


def quick_then_slow(point, folder):
    """A ready model of the lead sphere: a tiny run up to 2 cm, a long one beyond."""
    layers, source = lead(point)
    particles = TINY["particles"] if point["t"] <= 2.0 else 1_000_000  # a minute or so
    return tom.model(layers, source, directory=folder, **dict(TINY, particles=particles))


def read_lead(statepoint, point):
    return tom.buildup_result(statepoint, *lead(point))


def two_workers():
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    return Client(cluster)


def main(path):
    with two_workers() as client:
        print("cluster up", flush=True)
        tom.campaign({"t": THICKNESSES}, quick_then_slow, path, client, read=read_lead)


if __name__ == "__main__":
    main(sys.argv[1])
