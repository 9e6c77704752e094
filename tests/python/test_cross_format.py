"""PNG, SVG and PDF of one scene show the same picture.

Each scene is exported three ways and looked at with readers that are not ours, at the same pixel
size: our PNG, the SVG in headless Chromium and the PDF through pdftoppm. Edges anti-aliased a little
differently are fine; a shape that is missing, misplaced or in another colour is not. Two measures
per scene: the mean channel difference, and the largest difference once both pictures are blurred
(a blur forgives one-pixel edge disagreements but not a missing glyph or a moved shape).
"""
import importlib.util
import io
import math
import os
import shutil
import subprocess
import sys
from pathlib import Path

import _inkweave_core as iw
import numpy as np
import pytest
from PIL import Image, ImageFilter

ROOT = Path(__file__).resolve().parents[2]
TOOL_ENV = {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
DPI = 144  # Chromium draws at 1.5 device pixels per CSS pixel, and a CSS pixel is 72 / 96 pt
SCALE = DPI / 96
MAX_MEAN = 2.0
MAX_BLURRED = 100
# Whole figures full of text and of a 5,000-sample noisy line are mostly anti-aliased edges, and the
# readers draw those their own way (poppler puts glyphs on whole device rows, Chromium's coverage of
# thin overlapping strokes differs): their mean stays higher while the blurred measure still catches
# anything misplaced or missing.
MAX_MEAN_FIGURE = 5.0
BLACK, RED, GREEN, BLUE = (0, 0, 0, 255), (220, 30, 30, 255), (30, 160, 60, 255), (30, 60, 220, 255)


def small_group_scale(s):
    s.begin_group(0.0125, 0, 0, 0.0125, 10, 10)
    s.add_path([(0, 0), (8000, 0), (8000, 4000), (0, 4000)], fill_color=BLUE, close=True)
    s.end_group()
    s.begin_group(0.0004, 0, 0, 0.0004, 115, 10)  # below what three decimals can say
    s.add_path([(0, 0), (100000, 0), (100000, 100000), (0, 100000)], fill_color=RED, close=True)
    s.end_group()


def large_group_scale(s):
    s.begin_group(1000, 0, 0, 1000, 10, 10)
    s.add_path([(0, 0), (0.0503, 0.0123), (0.1004, 0.0497), (0.0301, 0.0588)], fill_color=GREEN, close=True)
    s.add_path([(0.1, 0.001), (0.2004, 0.0606)], stroke_color=BLACK, stroke_width=0.0015)
    s.add_text(0.12, 0.03, "x", 0.0123)
    s.end_group()


def zero_width_strokes(s):
    for i, w in enumerate([0, 0.0001, -1]):
        s.add_path([(10, 15 + 20 * i), (150, 15 + 20 * i)], stroke_color=BLACK, stroke_width=w)
    s.add_path([(10, 70), (150, 70)], stroke_color=BLACK, stroke_width=2, dash=[6, 3, 2])  # odd: solid


def open_markers_coloured(s):
    x = np.linspace(0, 1, 6)
    colors = [RED, GREEN, BLUE, (200, 150, 0, 255), (120, 0, 160, 255), (0, 150, 150, 255)]
    for row, marker in enumerate(["+", "x"]):
        s.add_markers_xform_colored(x, np.zeros(6), 130, 0, 15, 25 + 35 * row, marker, 14, colors)


def right_to_left(s):
    s.add_text(10, 30, "שלום 123", 20)
    s.add_text(10, 65, "مرحبا abc", 20)
    s.add_text(10, 95, " עולם ", 18)
    s.add_text(10, 125, "(שלום) [1-2]", 18)
    s.add_text(10, 150, "abc שלום, עולם!", 16)


def faded_singular_group(s):
    s.add_path([(10, 10), (60, 10), (60, 60)], fill_color=BLUE, close=True)
    s.begin_group(0, 0, 0, 0, 20, 20, opacity=0.5)
    s.add_text(0, 0, "hidden", 30)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=0)
    s.add_text(70, 50, "clear", 30)
    s.end_group()


def control_characters(s):
    s.add_text(10, 28, "ab\ncd\tef", 16)
    s.add_text(10, 60, "Jan\n2024\r\x07\x85", 16)


def nested_clips_and_opacity(s):
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(10, 10, 120, 70), opacity=0.6)
    s.add_path([(0, 0), (100, 0), (100, 100), (0, 100)], fill_color=RED, close=True)
    s.begin_group(0.8, 0.2, -0.2, 0.8, 40, 5, clip_circle=(40, 40, 35), opacity=0.7)
    s.add_path([(0, 0), (120, 0), (120, 120), (0, 120)], fill_color=BLUE, close=True)
    s.add_path([(0, 60), (120, 60)], stroke_color=BLACK, stroke_width=4, dash=[8, 4])
    s.end_group()
    s.end_group()


SCENES = [small_group_scale, large_group_scale, zero_width_strokes, open_markers_coloured, right_to_left,
          faded_singular_group, control_characters, nested_clips_and_opacity]


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed (scripts/setup.sh installs it)")
    return path


def run(args, **kw):
    return subprocess.run(args, capture_output=True, check=True, timeout=300, env=TOOL_ENV, **kw)


def on_white(im):
    im = im.convert("RGBA")
    bg = Image.new("RGBA", im.size, (255, 255, 255, 255))
    bg.alpha_composite(im)
    return bg.convert("RGB")


def chromium_shots(svgs, sizes, tmp_path):
    """Every SVG in one headless page, one above the other, cut out of a single screenshot."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (scripts/setup.sh installs it)")
    html, top = ['<html><body style="margin:0;background:white">'], 0
    for i, (svg, (w, h)) in enumerate(zip(svgs, sizes)):
        (tmp_path / f"s{i}.svg").write_text(svg, encoding="utf-8")
        html.append(f'<img src="s{i}.svg" style="position:absolute;left:0;top:{top / SCALE}px;'
                    f'width:{w / SCALE}px;height:{h / SCALE}px">')
        top += h + 12
    html.append("</body></html>")
    (tmp_path / "page.html").write_text("".join(html), encoding="utf-8")
    width = max(w for w, _ in sizes)
    run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         f"--force-device-scale-factor={SCALE}", f"--window-size={math.ceil(width / SCALE)},{math.ceil(top / SCALE)}",
         f"--screenshot={tmp_path / 'shot.png'}", (tmp_path / "page.html").as_uri()],
        cwd=tmp_path)
    shot, out, top = Image.open(tmp_path / "shot.png").convert("RGB"), [], 0
    for w, h in sizes:
        out.append(shot.crop((0, top, w, top + h)))
        top += h + 12
    return out


def pdftoppm(pdf, tmp_path, name):
    (tmp_path / f"{name}.pdf").write_bytes(pdf)
    run([tool("pdftoppm"), "-r", str(DPI), "-png", "-singlefile", str(tmp_path / f"{name}.pdf"),
         str(tmp_path / name)])
    return Image.open(tmp_path / f"{name}.png").convert("RGB")


def differences(ours, theirs):
    a = np.asarray(ours, dtype=np.int16)
    b = np.asarray(theirs, dtype=np.int16)
    assert a.shape == b.shape
    mean = float(np.abs(a - b).mean())
    blur = ImageFilter.GaussianBlur(1.5)
    a = np.asarray(ours.filter(blur), dtype=np.int16)
    b = np.asarray(theirs.filter(blur), dtype=np.int16)
    return mean, int(np.abs(a - b).max())


def compare_all(named_scenes, tmp_path, max_mean=MAX_MEAN):
    pngs = [on_white(Image.open(io.BytesIO(s.to_png(dpi=DPI)))) for _, s in named_scenes]
    sizes = [im.size for im in pngs]
    svgs = chromium_shots([s.to_svg(dpi=DPI) for _, s in named_scenes], sizes, tmp_path)
    failures = []
    for (name, s), png, svg in zip(named_scenes, pngs, svgs):
        pdf = pdftoppm(s.to_pdf(dpi=DPI), tmp_path, name)
        for reader, other in (("chromium", svg), ("pdftoppm", pdf)):
            if other.size != png.size:  # pdftoppm rounds the page size its own way
                other = other.crop((0, 0, *png.size)) if other.width >= png.width else other.resize(png.size)
            mean, blurred = differences(png, other)
            if mean > max_mean or blurred > MAX_BLURRED:
                png.save(tmp_path / f"{name}-ours.png")
                other.save(tmp_path / f"{name}-{reader}.png")
                failures.append(f"{name} via {reader}: mean {mean:.2f}, blurred {blurred} (see {tmp_path})")
    assert not failures, "\n".join(failures)


def test_small_scenes_look_the_same_in_every_format(tmp_path):
    scenes = []
    for build in SCENES:
        s = iw.Scene(240, 160)  # a small figure: the cases sit in its top left
        build(s)
        scenes.append((build.__name__, s))
    compare_all(scenes, tmp_path)


def test_gallery_figures_look_the_same_in_every_format(tmp_path):
    spec = importlib.util.spec_from_file_location("gallery", ROOT / "examples" / "gallery.py")
    gallery = importlib.util.module_from_spec(spec)
    sys.modules["gallery"] = gallery  # dataclasses look their module up while the body runs
    spec.loader.exec_module(gallery)
    rng = np.random.default_rng(1)
    figures = [make(rng) for make in gallery.FIGURES.values()]
    compare_all([(f.name, f.scene) for f in figures], tmp_path, MAX_MEAN_FIGURE)


@pytest.mark.parametrize("build", [faded_singular_group], ids=lambda b: b.__name__)
def test_what_is_not_drawn_leaves_no_trace(build):
    s = iw.Scene(160, 110)
    build(s)
    svg, pdf = s.to_svg(), s.to_pdf()
    assert "@font-face" not in svg and "<text" not in svg
    assert b"/FontFile" not in pdf and b"/Font<<" not in pdf
    if shutil.which("pdftotext"):
        assert run(["pdftotext", "-", "-"], input=pdf).stdout.strip() == b""
