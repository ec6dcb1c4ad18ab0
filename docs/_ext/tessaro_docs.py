"""Sphinx helpers of the tessaro documentation.

- ``gallery``: at the start of a build every script in ``examples/`` is run (with ``--plot`` when it
  takes one) and a page is written for it under ``gallery/generated/``: its description, picture,
  printed output and source.
- Code blocks that need an optional package (``:skipif: not HAVE_OPENMC``, see :func:`openmc_ready`) are
  skipped only when the doctests run and OpenMC is not ready; every other builder shows them.
- ``reference``: the reference page of the companion package's modules is written from the modules
  that exist, so a new module of ``tessaro`` is documented without editing the pages.
- The extension's classes give ``builtins`` as their module; references to ``builtins.Layer`` and the
  like (from the companion's type hints) are resolved to the ``tessaro_core`` entries.
- Checks, reported as warnings (errors under ``-W``): a code block of the guide or the tutorials that no
  doctest runs, a script of the gallery that fails, and a public name of ``tessaro_core`` or ``tessaro``
  without an entry in the reference. The number of code blocks that run is printed at the end, and whether the OpenMC ones ran.
"""
from __future__ import annotations

import importlib
import os
import pathlib
import pkgutil
import subprocess
import sys
import tempfile
import time
from typing import Any, Dict, List, Optional, Tuple

from docutils import nodes
from sphinx.application import Sphinx
from sphinx.util import logging

logger = logging.getLogger(__name__)

DOCS = pathlib.Path(__file__).resolve().parents[1]
ROOT = DOCS.parent
EXAMPLES = ROOT / "examples"
GALLERY = DOCS / "gallery" / "generated"
REFERENCE = DOCS / "api" / "generated"
EXECUTED_SECTIONS = ("guide/", "tutorials/")
RUN_TIMEOUT_S = 240


# ---- gallery ----------------------------------------------------------------------------------------

def _description(source: str, fallback: str) -> Tuple[str, str]:
    """The title (first paragraph) and the rest of a script's module docstring."""
    import ast

    doc = (ast.get_docstring(ast.parse(source)) or fallback).strip()
    title, _, rest = doc.partition("\n\n")
    return " ".join(title.split()).rstrip("."), rest


def _fence(text: str, info: str = "text") -> str:
    """A Markdown code fence long enough for any run of backticks in the text."""
    longest = max((len(run) for run in text.split("\n") if set(run) == {"`"}), default=0)
    ticks = "`" * max(4, longest + 1)
    return f"{ticks}{info}\n{text.rstrip()}\n{ticks}\n"


def _run_example(script: pathlib.Path, folder: pathlib.Path, picture: Optional[str]) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), PYTHONIOENCODING="utf-8",
               MPLBACKEND="Agg")
    args = [sys.executable, str(script)] + (["--plot", picture] if picture is not None else [])
    return subprocess.run(args, capture_output=True, text=True, encoding="utf-8", env=env, cwd=folder,
                          timeout=RUN_TIMEOUT_S)


def _update(target: pathlib.Path, data: bytes) -> None:
    """Write only what changed, so that an unchanged page is not read again."""
    if not target.exists() or target.read_bytes() != data:
        target.write_bytes(data)


OPENMC_HINT = "Python 3.12 or newer and `pip install \".[openmc]\"`"


def _needs_missing_openmc(source: str) -> bool:
    """A script that drives OpenMC through the bridge cannot run where OpenMC is not installed."""
    return "tessaro.openmc" in source and importlib.util.find_spec("openmc") is None


def write_gallery(app: Sphinx) -> None:
    GALLERY.mkdir(parents=True, exist_ok=True)
    scripts = sorted(EXAMPLES.glob("*.py"))
    wanted = {f"{s.stem}{suffix}" for s in scripts for suffix in (".md", ".png")}
    for stale in GALLERY.iterdir():
        if stale.name not in wanted:
            stale.unlink()
    for script in scripts:
        source = script.read_text(encoding="utf-8")
        title, description = _description(source, script.stem)
        picture = f"{script.stem}.png" if "--plot" in source else None
        page = [f"# {title}\n", description + "\n"]
        command = f"python3 examples/{script.name}" + (f" --plot {picture}" if picture else "")
        page.append(f"Run from the project root:\n\n{_fence(command, 'sh')}")
        if _needs_missing_openmc(source):
            page.append(f"## Output\n\nNot run here: this example needs OpenMC ({OPENMC_HINT}), which the "
                        "machine that built these pages lacks.\n")
            logger.info("gallery: examples/%s needs OpenMC, which is not installed: shown without its output",
                        script.name)
        else:
            with tempfile.TemporaryDirectory() as scratch:
                started = time.perf_counter()
                result = _run_example(script, pathlib.Path(scratch), picture)
                seconds = time.perf_counter() - started
                if result.returncode != 0:
                    logger.warning("gallery: examples/%s failed (exit %d):\n%s", script.name, result.returncode,
                                   result.stderr.strip(), type="tessaro", subtype="gallery")
                logger.info("gallery: ran examples/%s in %.1f s", script.name, seconds)
                drawn = pathlib.Path(scratch) / picture if picture else None
                if drawn is not None and drawn.exists():
                    _update(GALLERY / picture, drawn.read_bytes())
                    page.append(f"## Picture\n\n```{{image}} {picture}\n:alt: picture saved by examples/"
                                f"{script.name}\n:width: 100%\n```\n")
                page.append(f"## Output\n\n{_fence(result.stdout or '(no output)')}")
        page.append(f"## Source\n\n```{{literalinclude}} ../../../examples/{script.name}\n:language: python\n```\n")
        _update(GALLERY / f"{script.stem}.md", "\n".join(page).encode("utf-8"))


# ---- reference of the companion package -----------------------------------------------------------

def _public_submodules() -> List[str]:
    import tessaro

    return sorted(info.name for info in pkgutil.iter_modules(tessaro.__path__) if not info.name.startswith("_"))


def _in_public_module(value: Any, submodules: List[str]) -> bool:
    module = getattr(value, "__module__", None) or ""
    return module.startswith("tessaro.") and module.split(".")[1] in submodules


def write_reference(app: Sphinx) -> None:
    import tessaro
    import tessaro_core

    REFERENCE.mkdir(parents=True, exist_ok=True)
    submodules = _public_submodules()
    excluded = ", ".join(sorted(set(tessaro_core.__all__) | set(submodules)))
    parts = [
        "```{eval-rst}\n",
        ".. automodule:: tessaro\n",
        "   :no-members:\n\n",
        ".. autodata:: tessaro.__version__\n",
        "   :annotation:\n\n",
        "```\n",
    ]
    # Names of the package itself (or of its private modules); those of a public module are documented
    # with that module.
    own = [n for n in getattr(tessaro, "__all__", []) if n not in tessaro_core.__all__ and n not in submodules
           and not _in_public_module(getattr(tessaro, n), submodules)]
    if own:
        parts += ["\n## Functions and classes of the package\n\n", "```{eval-rst}\n"]
        for name in own:
            value = getattr(tessaro, name)
            kind = "autoclass" if isinstance(value, type) else "autofunction" if callable(value) else "autodata"
            parts.append(f".. {kind}:: tessaro.{name}\n\n")
        parts.append("```\n")
    for name in submodules:
        parts += [f"\n## `tessaro.{name}`\n\n", "```{eval-rst}\n", f".. automodule:: tessaro.{name}\n",
                  "   :members:\n", f"   :exclude-members: {excluded}\n", "```\n"]
    _update(REFERENCE / "companion_modules.md", "".join(parts).encode("utf-8"))


# ---- code blocks that need an optional package ---------------------------------------------------

def openmc_ready() -> bool:
    """Whether the blocks that drive OpenMC can run: OpenMC, the companion's bridge to it and a
    cross-section library (``OPENMC_CROSS_SECTIONS``) are all there."""
    return (importlib.util.find_spec("openmc") is not None
            and importlib.util.find_spec("tessaro.openmc") is not None
            and bool(os.environ.get("OPENMC_CROSS_SECTIONS")))


def _shown_unless_testing(base: Any) -> Any:
    """A doctest directive whose ``skipif`` applies only when the doctests run: the HTML shows the code
    whatever the machine that built it has installed."""

    class Directive(base):  # type: ignore[misc, valid-type]
        def run(self) -> List[nodes.Node]:
            condition = self.options.get("skipif")
            if condition is not None and self.env.app.builder.name != "doctest":
                del self.options["skipif"]
            result: List[nodes.Node] = super().run()
            for node in result:
                if condition is not None and isinstance(node, nodes.Element):
                    node["tessaro_skipif"] = condition
            return result

    Directive.__name__ = base.__name__
    return Directive


# ---- checks ---------------------------------------------------------------------------------------

def check_code_blocks(app: Sphinx, doctree: nodes.document) -> None:
    docname = app.env.docname
    if not docname.startswith(EXECUTED_SECTIONS):
        return
    counts: Dict[str, List[int]] = app.env.tessaro_blocks  # type: ignore[attr-defined]
    counts[docname] = [0, 0]  # blocks that always run, blocks that run where an optional package is
    for block in doctree.findall(nodes.literal_block):
        kind = block.get("testnodetype")
        if kind is None:
            logger.warning("code block that no doctest runs (use a doctest or testcode block)", location=block,
                           type="tessaro", subtype="code-block")
        elif kind in ("doctest", "testcode"):
            counts[docname]["tessaro_skipif" in block] += 1


def init_counts(app: Sphinx, env: Any, docnames: List[str]) -> None:
    if not hasattr(env, "tessaro_blocks"):  # documents read again are purged by purge_counts
        env.tessaro_blocks = {}


def purge_counts(app: Sphinx, env: Any, docname: str) -> None:
    getattr(env, "tessaro_blocks", {}).pop(docname, None)


def merge_counts(app: Sphinx, env: Any, docnames: Any, other: Any) -> None:
    env.tessaro_blocks.update({n: other.tessaro_blocks[n] for n in docnames if n in other.tessaro_blocks})


def _documented(objects: Dict[str, Any], modules: Dict[str, Any], *names: str) -> bool:
    return any(n in objects or n in modules for n in names)


def check_reference(app: Sphinx, env: Any) -> None:
    import tessaro
    import tessaro_core

    domain = env.get_domain("py")
    objects = domain.objects
    modules = domain.modules
    for name in tessaro_core.__all__:
        if f"tessaro_core.{name}" not in objects:
            logger.warning("reference: tessaro_core.%s has no entry", name, type="tessaro", subtype="reference")
    public = getattr(tessaro, "__all__", None) or [n for n in vars(tessaro) if not n.startswith("_")]
    for name in list(public) + _public_submodules():
        value = getattr(tessaro, name, None)
        if value is None:
            value = importlib.import_module(f"tessaro.{name}")
        if getattr(tessaro_core, name, None) is value:
            continue  # the module's own object, documented under tessaro_core
        origin = f"{getattr(value, '__module__', '')}.{getattr(value, '__qualname__', name)}"
        if not _documented(objects, modules, f"tessaro.{name}", origin):
            logger.warning("reference: tessaro.%s has no entry", name, type="tessaro", subtype="reference")


def report_counts(app: Sphinx, error: Optional[BaseException]) -> None:
    if error is None:
        counts = getattr(app.env, "tessaro_blocks", {})
        always = sum(c[0] for c in counts.values())
        optional = sum(c[1] for c in counts.values())
        if app.builder.name == "doctest":
            ran = "ran here" if openmc_ready() else "skipped here: OpenMC or its library is missing"
        else:
            ran = "shown"
        logger.info("code blocks of the guide and tutorials that run as doctests: %d, and %d more where "
                    "OpenMC is installed (%s) (%s)", always, optional, ran,
                    ", ".join(f"{n} {c[0]}+{c[1]}" for n, c in sorted(counts.items())))


def resolve_builtins(app: Sphinx, env: Any, node: Any, contnode: Any) -> Optional[nodes.Node]:
    """``builtins.Layer`` (a type hint naming an extension class) → the ``tessaro_core.Layer`` entry."""
    import tessaro_core

    target = node.get("reftarget", "")
    if node.get("refdomain") != "py" or not target.startswith("builtins."):
        return None
    name = target[len("builtins."):]
    if name not in tessaro_core.__all__:
        return None
    domain = env.get_domain("py")
    node["reftarget"] = f"tessaro_core.{name}"
    return domain.resolve_xref(env, node["refdoc"], app.builder, node["reftype"], f"tessaro_core.{name}", node,
                               contnode)


def setup(app: Sphinx) -> Dict[str, Any]:
    app.setup_extension("sphinx.ext.doctest")
    from sphinx.ext import doctest

    for name, base in (("doctest", doctest.DoctestDirective), ("testcode", doctest.TestcodeDirective),
                       ("testoutput", doctest.TestoutputDirective)):
        app.add_directive(name, _shown_unless_testing(base), override=True)
    app.connect("builder-inited", write_gallery)
    app.connect("builder-inited", write_reference)
    app.connect("env-before-read-docs", init_counts)
    app.connect("env-purge-doc", purge_counts)
    app.connect("env-merge-info", merge_counts)
    app.connect("doctree-read", check_code_blocks)
    app.connect("env-check-consistency", check_reference)
    app.connect("missing-reference", resolve_builtins)
    app.connect("build-finished", report_counts)
    return {"version": "1", "parallel_read_safe": True, "parallel_write_safe": True, "env_version": 1}
