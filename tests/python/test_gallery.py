"""The gallery runs end to end and every file it writes opens in a reader that is not ours."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
# Reader tools and mypy are not ours: under the sanitizer build they must not inherit its preloaded runtime.
TOOL_ENV = {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module  # dataclasses look their module up while the body runs
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def gallery(tmp_path_factory):
    out = tmp_path_factory.mktemp("gallery")
    files = load("gallery", ROOT / "examples" / "gallery.py").build(str(out))
    return out, files


def test_every_file_opens(gallery):
    out, files = gallery
    assert sorted(files) == sorted(p.name for p in out.iterdir())
    qpdf = shutil.which("qpdf")
    for name in files:
        path = out / name
        if name.endswith((".png", ".gif")):
            with Image.open(path) as im:
                im.verify()
            with Image.open(path) as im:
                animated = name.startswith("animation")
                assert getattr(im, "n_frames", 1) == (40 if animated else 1), name
                im.seek(getattr(im, "n_frames", 1) - 1)
                im.load()
        elif name.endswith(".svg"):
            assert ET.parse(path).getroot().tag == "{http://www.w3.org/2000/svg}svg", name
        elif name.endswith(".pdf"):
            data = path.read_bytes()
            # Tagged, with the figure's description as alternate text.
            assert b"/MarkInfo" in data and b"/Alt" in data, name
            if qpdf:
                check = subprocess.run([qpdf, "--check", str(path)], capture_output=True, env=TOOL_ENV,
                                       timeout=120)
                assert b"No syntax or stream encoding errors found" in check.stdout, (name, check.stdout)
        else:
            assert name == "index.html"


def test_index_shows_every_file(gallery):
    out, files = gallery
    page = (out / "index.html").read_text(encoding="utf-8")
    shown = set(re.findall(r'(?:src|data)="([^"#]+)', page))
    assert shown == set(files) - {"index.html"}


def test_figures_are_listed_under_their_own_names(gallery):
    # A batch names its files from the list before any figure is built.
    _, files = gallery
    assert list(sys.modules["gallery"].FIGURES) == [f[:-4] for f in files if f.endswith(".svg")]


def test_gallery_type_checks():
    pytest.importorskip("mypy")
    env = dict(TOOL_ENV, MYPYPATH=str(ROOT / "src" / "python"))
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                          str(ROOT / "examples" / "gallery.py")], capture_output=True, text=True, env=env,
                         timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
