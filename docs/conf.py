"""Sphinx configuration of the tessaro documentation.

Build (from the project root, with the module importable and the ``docs`` extra installed):

    python3 -m sphinx -W -b html docs docs/_build/html      # the site
    python3 -m sphinx -W -b doctest docs docs/_build/doctest  # runs every code block of the guide and tutorials
"""
from __future__ import annotations

import importlib.util
import pathlib
import sys

DOCS = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(DOCS / "_ext"))

project = "tessaro"
author = "the tessaro developers"
copyright = "the tessaro developers"

try:
    from importlib import metadata

    release = metadata.version("tessaro_core")
except Exception:  # a build tree on PYTHONPATH rather than an installed distribution
    release = "development build"
version = release

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.doctest",
    "sphinx.ext.mathjax",
    "sphinx_design",
    "tessaro_docs",
]
# MathJax served with the site where the docs extra brought it (the pages then show formulas offline);
# otherwise MathJax is loaded from its CDN when a page is viewed.
if importlib.util.find_spec("sphinx-mathjax-offline") is not None:
    extensions.append("sphinx-mathjax-offline")

# Quotes and ellipses only: "--plot" stays two hyphens.
smartquotes_action = "qe"

source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
root_doc = "index"
exclude_patterns = ["_build", "_figures", "api/generated", "gallery/recorded"]
templates_path: list[str] = []

myst_enable_extensions = ["dollarmath", "amsmath", "colon_fence", "deflist"]
myst_heading_anchors = 3

# The extension's docstrings carry their own text signatures and are written in the Google style.
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_default_options = {"members": True, "undoc-members": True}
napoleon_google_docstring = True
napoleon_numpy_docstring = False
napoleon_use_rtype = False

# Optional dependencies that this machine lacks are stood in for while the companion's modules are
# imported for the reference (their code blocks are skipped then, see doctest_global_setup).
autodoc_mock_imports = [m for m in ("openmc", "h5py", "dask", "distributed", "tqdm")
                        if importlib.util.find_spec(m) is None]

# Blocks marked ":skipif: not HAVE_OPENMC" run only where OpenMC, the companion's bridge to it and
# OpenMC's nuclear data are all present.
doctest_global_setup = """
from tessaro_docs import openmc_ready
HAVE_OPENMC = openmc_ready()
"""
doctest_default_flags = __import__("doctest").ELLIPSIS | __import__("doctest").NORMALIZE_WHITESPACE

# The theme NumPy, SciPy and pandas share: light and dark modes (the reader's system setting, with a
# switch in the header), code blocks that scroll sideways rather than being cut, and a layout that
# folds its sidebars away on a phone.
html_theme = "pydata_sphinx_theme"
html_title = "tessaro"
html_theme_options = {
    "logo": {"text": "tessaro"},
    "navbar_align": "left",
    "header_links_before_dropdown": 5,
    "show_toc_level": 2,
    "navigation_with_keys": False,
    "secondary_sidebar_items": ["page-toc"],
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
}
html_sidebars = {"index": []}  # the landing page uses the whole width
html_static_path = ["_static"]
html_css_files = ["tessaro.css"]
