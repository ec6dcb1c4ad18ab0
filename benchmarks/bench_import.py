"""CPU time of `import tessaro_core` in a fresh interpreter, and the size of the project's shared objects.

Each run starts a new Python process that times the import alone with its own CPU clock (the
interpreter's start-up is not counted). Given several build or install folders, the runs alternate
between them, so a load that comes and goes on a shared machine weighs on all of them alike; the best
and the median run of each folder are shown.

    python3 benchmarks/bench_import.py [--runs N] FOLDER [FOLDER ...]

A FOLDER is what goes on PYTHONPATH for the module: build/dev-NAME, or a site-packages directory.
"""
import argparse
import os
import statistics
import subprocess
import sys
from pathlib import Path

CHILD = ("import time; t = time.process_time(); import tessaro_core; "
         "print(time.process_time() - t)")


def import_seconds(folder):
    env = dict(os.environ, PYTHONPATH=str(folder))
    out = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, check=True)
    return float(out.stdout)


def shared_objects(folder):
    """The project's ELF files in the folder: the modules beside tessaro_core, its kernel library and the
    package's extensions."""
    root = Path(folder)
    paths = [*root.glob("tessaro_core*.so"), *root.glob("tessaro_core.libs/*.so*"), *root.glob("tessaro/*.so")]
    return sorted(paths)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+", type=Path)
    parser.add_argument("--runs", type=int, default=40, help="imports per folder")
    args = parser.parse_args()

    times = {folder: [] for folder in args.folders}
    for _ in range(args.runs):
        for folder in args.folders:
            times[folder].append(import_seconds(folder))
    for folder in args.folders:
        runs = times[folder]
        print(f"{folder}: import tessaro_core best {min(runs) * 1e3:.2f} ms, "
              f"median {statistics.median(runs) * 1e3:.2f} ms CPU ({len(runs)} runs)")
        sizes = [(p.stat().st_size, p.relative_to(folder)) for p in shared_objects(folder)]
        for size, path in sizes:
            print(f"  {size / 1e6:9.2f} MB  {path}")
        print(f"  {sum(s for s, _ in sizes) / 1e6:9.2f} MB  in all")


if __name__ == "__main__":
    main()
