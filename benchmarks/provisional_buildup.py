"""Provisional build-up library entries for the weight-window benchmark, from a short run.

Runs the library's own generator (``tools/buildup_library.py``) at relaxed statistics on the 1.25 MeV
entries the benchmark's photon shields need (concrete, lead, water), writing them to
``benchmarks/results/provisional_buildup`` (with the library's ``materials.json``). The build-up
importance needs the factors to some 10-20 %, not the library's 2 %: these take a few CPU seconds
each. ``bench_weight_windows_fom.py --buildup-library benchmarks/results/provisional_buildup`` uses
them until the library's own entries land.

    python3 benchmarks/provisional_buildup.py [material ...]
"""
import json
import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
OUT = ROOT / "benchmarks" / "results" / "provisional_buildup"
NOTE = ("provisional: relaxed statistics (pilots 3 x 10,000 histories, production 2,000 a batch to "
        "40 batches, targets 5 % to 20 mfp, 10 % beyond; depths to 20 mfp)")


def main() -> None:
    sys.path.insert(0, str(ROOT / "tools"))
    import buildup_library as generator

    generator.DEPTHS_MFP = (0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0, 12.0, 15.0,
                            17.5, 20.0)
    generator.MARGIN_MFP = 4.0
    generator.PILOT_PARTICLES, generator.PILOT_BATCHES, generator.PILOTS = 1000, 10, 3
    generator.BATCH_PARTICLES, generator.FIRST_MAX_BATCHES = 2000, 40
    generator.TARGET_NEAR, generator.TARGET_FAR = 0.05, 0.10
    materials = sys.argv[1:] or ["water", "lead", "concrete"]
    OUT.mkdir(parents=True, exist_ok=True)
    shutil.copy(generator.LIBRARY / "materials.json", OUT / "materials.json")
    library = ROOT.parent / "shared" / "openmc_data" / "cross_sections.xml"
    with tempfile.TemporaryDirectory(prefix="provisional-buildup-") as work:
        sys.argv = [sys.argv[0], "--cross-sections", str(library), "--work", work,
                    "--out", str(OUT)] + [a for m in materials for a in ("--only", f"{m}:1.25")]
        generator.main()
    for path in OUT.glob("*/*.json"):
        entry = json.loads(path.read_text())
        entry["provenance"]["note"] = NOTE
        path.write_text(json.dumps(entry, indent=1) + "\n")


if __name__ == "__main__":
    main()
