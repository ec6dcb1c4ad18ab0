"""The documentation builds with warnings as errors, and every code block of its guide and tutorials runs."""
import importlib.util
import os
import pathlib
import re
import shutil

import pytest

from support import run_python

ROOT = pathlib.Path(__file__).resolve().parents[1]

pytest.importorskip("sphinx")
pytest.importorskip("myst_parser")
pytest.importorskip("pydata_sphinx_theme")
pytest.importorskip("sphinx_design")
pytest.importorskip("matplotlib")


# Where OpenMC is installed, its code blocks run on the small library shipped with the tests unless
# another one is configured.
LIBRARY = ROOT / "tests" / "openmc_data" / "cross_sections.xml"
HAVE_OPENMC = importlib.util.find_spec("openmc") is not None


def sphinx(builder, source, out):
    library = os.environ.get("OPENMC_CROSS_SECTIONS", str(LIBRARY))
    return run_python("-m", "sphinx", "-W", "--keep-going", "-b", builder, source, out,
                      env={"OPENMC_CROSS_SECTIONS": library}, check=False, timeout=300)


@pytest.fixture(scope="module")
def html(tmp_path_factory):
    out = tmp_path_factory.mktemp("html")
    build = sphinx("html", ROOT / "docs", out)
    assert build.returncode == 0, build.stderr
    return out


def pictures(page):
    return re.findall(r'<img [^>]*src="([^"]+\.png)"', page)


def test_site_builds_and_the_gallery_shows_each_example_with_its_picture(html):
    page = (html / "gallery" / "generated" / "dose_vs_thickness.html").read_text(encoding="utf-8")
    assert "no shield:" in page  # the script's output
    (picture,) = pictures(page)
    assert (html / "gallery" / "generated" / picture).read_bytes().startswith(b"\x89PNG")
    tutorial = (html / "tutorials" / "co60_shield.html").read_text(encoding="utf-8")
    assert "dose_vs_thickness.png" in tutorial
    index = (html / "gallery" / "index.html").read_text(encoding="utf-8")
    thumbnails = {pathlib.PurePosixPath(src).name: html / "gallery" / src for src in pictures(index)}
    for example in sorted((ROOT / "examples").glob("*.py")):
        page = (html / "gallery" / "generated" / f"{example.stem}.html").read_text(encoding="utf-8")
        assert thumbnails[f"{example.stem}_thumb.png"].read_bytes().startswith(b"\x89PNG"), example.name
        assert f'href="generated/{example.stem}.html"' in index, example.name
        assert [pathlib.PurePosixPath(src).name for src in pictures(page)] == [f"{example.stem}.png"], example.name
        output = page[page.index('id="output"'):page.index('id="source"')]
        assert "Not run" not in output and "Plot saved to" in output, example.name
        if "tessaro.openmc" in example.read_text(encoding="utf-8"):  # a run made here, or one recorded
            assert re.search(r"Output of the run (recorded on|made while this site was built, on) \d{4}-\d\d-\d\d,? "
                             r"with OpenMC \d", output), example.name


def test_a_tutorial_shows_the_figure_its_code_draws(html):
    page = (html / "tutorials" / "weight_windows.html").read_text(encoding="utf-8")
    section = page[page.index('id="a-picture-of-the-plan"'):page.index('id="what-the-windows-buy"')]
    (tag,) = [t for t in re.findall(r"<img [^>]*>", section) if "tessaro-figure" in t]
    path = html / "tutorials" / re.search(r'src="([^"]+)"', tag).group(1)
    assert path.read_bytes().startswith(b"\x89PNG") and path.stat().st_size > 20_000


def test_reference_documents_every_name_of_the_module(html):
    text = "".join(p.read_text(encoding="utf-8") for p in (html / "api").glob("*.html"))
    import tessaro_core

    for name in tessaro_core.__all__:
        assert f'id="tessaro_core.{name}"' in text, name
    assert 'id="tessaro.plot.dose_versus_thickness"' in text


def test_every_code_block_of_the_guide_and_tutorials_runs(tmp_path):
    build = sphinx("doctest", ROOT / "docs", tmp_path)
    assert build.returncode == 0, build.stdout[-3000:] + build.stderr
    report = (tmp_path / "output.txt").read_text(encoding="utf-8")
    assert "0 failures in tests" in report and "0 failures in setup code" in report
    counts = re.search(r"code blocks of the guide and tutorials that run as doctests: [1-9]\d*, and ([1-9]\d*) more "
                       r"where OpenMC is installed \((ran here|skipped here)", build.stdout)
    assert counts, build.stdout[-3000:]
    assert counts.group(2) == ("ran here" if HAVE_OPENMC else "skipped here"), build.stdout[-3000:]


@pytest.mark.parametrize("block, message", [
    ("```python\nprint('never run')\n```", "code block that no doctest runs"),
    ("```{testcode}\n:figure: fig\n\nfig = None.figure\n```", "figure of the code block not drawn: AttributeError"),
], ids=["plain-block", "figure-code-fails"])
def test_a_code_block_that_does_not_run_fails_the_build(tmp_path, block, message):
    for part in ("docs", "examples"):
        shutil.copytree(ROOT / part, tmp_path / part, ignore=shutil.ignore_patterns("_build", "generated", "_figures"))
    (tmp_path / "data").mkdir()
    shutil.copy(ROOT / "data" / "COVERAGE.md", tmp_path / "data")
    with open(tmp_path / "docs" / "guide" / "limits.md", "a", encoding="utf-8") as page:
        page.write(f"\n{block}\n")
    build = sphinx("dummy", tmp_path / "docs", tmp_path / "out")
    assert build.returncode != 0
    assert "limits.md" in build.stderr and message in build.stderr
