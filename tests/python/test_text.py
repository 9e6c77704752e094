"""Fonts and text: the font registry, shaping with fallback, metrics and glyphs in PNG output.

Registry state (preferences, math font set, the host database) is per process, so every test
that changes it or depends on which host fonts exist runs in a subprocess whose fontconfig
set-up points at a folder the test fills.
"""
import inspect
import json
import math
import os
import re
import shutil
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png

DEJAVU = "/usr/share/fonts/truetype/dejavu"
LIBERATION_REGULAR_SIZE = 410712  # LiberationSans-Regular.ttf as embedded

PUBLISHED = [  # registration order, between the data kernels and contouring
    ("set_sans_serif", "(families)"), ("get_sans_serif", "()"), ("set_mathtext_fontset", "(name)"),
    ("get_mathtext_fontset", "()"), ("resolved_font_name", "()"), ("resolved_font_variants", "()"),
    ("body_font_bytes", "()"),
]


def test_registered_in_order_with_signatures():
    names = list(vars(iw))
    assert [n for n in names if n in dict(PUBLISHED)] == [n for n, _ in PUBLISHED]
    assert names.index("histogram") < names.index("set_sans_serif")
    assert names.index("body_font_bytes") < names.index("contour_lines")
    for name, sig in PUBLISHED:
        assert getattr(iw, name).__text_signature__ == sig, name
    methods = [m for m in vars(iw.Scene) if not m.startswith("__")]
    text_methods = ["add_text", "missing_glyphs", "measure_text", "font_vmetrics", "text_decorations"]
    assert [m for m in methods if m in text_methods] == text_methods
    assert methods.index("add_path") < methods.index("add_text") < methods.index("add_image")
    assert methods.index("end_group") < methods.index("measure_text") < methods.index("to_png")
    assert str(inspect.signature(iw.Scene.add_text)) == "(self, /, x, y, text, size, color=Ellipsis, font='body')"


def fontconfig_env(tmp_path, font_files=()):
    """An environment whose fontconfig set-up names only a folder holding font_files."""
    fonts = tmp_path / "fonts"
    fonts.mkdir(exist_ok=True)
    for f in font_files:
        shutil.copy(f, fonts)
    conf = tmp_path / "fonts.conf"
    conf.write_text(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>{fonts}</dir><cachedir>{tmp_path / 'cache'}</cachedir></fontconfig>
""")
    return dict(os.environ, FONTCONFIG_FILE=str(conf)), fonts


def run(code, env):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout) if out.stdout.strip() else None


def test_host_without_fonts_uses_the_embedded_faces(tmp_path):
    env, _ = fontconfig_env(tmp_path)
    got = run("""
        import json, _inkweave_core as iw
        out = {"fresh": [iw.get_sans_serif(), iw.get_mathtext_fontset()],
               "name": iw.resolved_font_name(), "variants": iw.resolved_font_variants(),
               "size": len(iw.body_font_bytes()), "magic": iw.body_font_bytes()[:4].hex()}
        iw.set_sans_serif(["NoSuchFamily", "NoSuchFamily"])
        out["stored"] = iw.get_sans_serif()
        out["after"] = iw.resolved_font_name()
        iw.set_sans_serif([])
        out["restored"] = iw.get_sans_serif()
        print(json.dumps(out))
    """, env)
    default = ["Arial", "Helvetica", "Liberation Sans"]
    assert got["fresh"] == [default, "sans"]
    assert got["name"] == got["after"] == "Liberation Sans"
    assert got["variants"] == [["body", "Liberation Sans"], ["body-bold", "Liberation Sans"],
                               ["body-italic", "Liberation Sans"], ["body-bolditalic", "Liberation Sans"]]
    assert got["size"] == LIBERATION_REGULAR_SIZE and got["magic"] == "00010000"
    assert got["stored"] == ["NoSuchFamily", "NoSuchFamily"]
    assert got["restored"] == default


@pytest.mark.skipif(not os.path.exists(f"{DEJAVU}/DejaVuSans.ttf"), reason="needs the DejaVu fonts")
def test_known_host_family_is_preferred_and_matched_by_style(tmp_path):
    env, _ = fontconfig_env(tmp_path, [f"{DEJAVU}/DejaVuSans.ttf", f"{DEJAVU}/DejaVuSans-Bold.ttf"])
    got = run("""
        import json, _inkweave_core as iw
        before = iw.resolved_font_name()
        iw.set_sans_serif(["Missing", "DejaVu Sans"])
        s = iw.Scene(10, 10)
        print(json.dumps({"before": before, "variants": iw.resolved_font_variants(),
                          "size": len(iw.body_font_bytes()),
                          "italic_is_upright": s.measure_text("Wavy", 10, font="body-italic") ==
                                               s.measure_text("Wavy", 10),
                          "bold_differs": s.measure_text("Wavy", 10, font="body-bold") !=
                                          s.measure_text("Wavy", 10)}))
    """, env)
    assert got["before"] == "Liberation Sans"
    # No italic face in the family: the CSS rules fall back to the upright one.
    assert got["variants"] == [["body", "DejaVu Sans"], ["body-bold", "DejaVu Sans"],
                               ["body-italic", "DejaVu Sans"], ["body-bolditalic", "DejaVu Sans"]]
    assert got["size"] == os.path.getsize(f"{DEJAVU}/DejaVuSans.ttf")
    assert got["italic_is_upright"] and got["bold_differs"]


@pytest.mark.skipif(not os.path.exists(f"{DEJAVU}/DejaVuSans.ttf"), reason="needs the DejaVu fonts")
def test_unreadable_host_fonts_are_skipped(tmp_path):
    env, fonts = fontconfig_env(tmp_path, [f"{DEJAVU}/DejaVuSans.ttf", f"{DEJAVU}/DejaVuSans-Bold.ttf"])
    (fonts / "garbage.ttf").write_bytes(b"\x00\x01\x00\x00" + os.urandom(5000))
    (fonts / "short.ttf").write_bytes(open(f"{DEJAVU}/DejaVuSans.ttf", "rb").read()[:3000])
    # First run: fontconfig scans the folder (both DejaVu faces are fine) and caches what it saw.
    script = """
        import json, _inkweave_core as iw
        iw.set_sans_serif(["DejaVu Sans"])
        s = iw.Scene(60, 20)
        s.add_text(2, 15, "Wavy \\u2200 text", 10)
        s.add_text(2, 15, "Bold", 10, font="body-bold")
        png = s.to_png(dpi=72)
        print(json.dumps({"variants": iw.resolved_font_variants(), "png": len(png),
                          "missing": s.missing_glyphs("a\\u2200b"), "width": s.measure_text("Wavy", 10)}))
    """
    first = run(script, env)
    assert first["variants"][0] == ["body", "DejaVu Sans"]
    # Then the regular face's file is cut short in place: the folder's time stamp, and so
    # fontconfig's cache, still lists it, but its bytes no longer hold a readable face.
    regular = fonts / "DejaVuSans.ttf"
    with open(regular, "r+b") as f:
        f.truncate(2000)
    second = run(script, env)
    assert second["variants"][0] == ["body", "Liberation Sans"]
    assert second["variants"][1] == ["body-bold", "DejaVu Sans"]
    assert second["png"] > 0 and second["missing"] == []


@pytest.mark.skipif(not os.path.exists(f"{DEJAVU}/DejaVuSans.ttf"), reason="needs the DejaVu fonts")
def test_without_configuration_the_home_font_folders_are_walked(tmp_path):
    # A family no host has: DejaVu Sans renamed in its name table.
    data = open(f"{DEJAVU}/DejaVuSans.ttf", "rb").read()
    renamed = data.replace(b"DejaVu Sans", b"DejaVu Zans").replace(
        "DejaVu Sans".encode("utf-16-be"), "DejaVu Zans".encode("utf-16-be"))
    nested = tmp_path / ".local" / "share" / "fonts" / "nested"
    nested.mkdir(parents=True)
    (nested / "Zans.TTF").write_bytes(renamed)
    (nested / "loop").symlink_to(nested)  # a link loop must not trap the walk
    env = dict(os.environ, FONTCONFIG_FILE=str(tmp_path / "absent.conf"), HOME=str(tmp_path))
    out = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import _inkweave_core as iw
        iw.set_sans_serif(["DejaVu Zans"])
        print(iw.resolved_font_name())
    """)], env=env, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0 and out.stdout.split() == ["DejaVu", "Zans"]
    assert out.stderr == ""  # nothing written, nothing complained about


@pytest.mark.parametrize("name, message", [
    ("STIX", "unknown mathtext fontset \"STIX\"; expected 'sans' or 'stix'"),
    ("", "unknown mathtext fontset \"\"; expected 'sans' or 'stix'"),
    ('a"b\\c\n\x01', "unknown mathtext fontset \"a\\\"b\\\\c\\n\\u{1}\"; expected 'sans' or 'stix'"),
])
def test_unknown_mathtext_fontset_is_refused_and_changes_nothing(name, message):
    before = iw.get_mathtext_fontset()
    with pytest.raises(ValueError) as e:
        iw.set_mathtext_fontset(name)
    assert str(e.value) == message
    assert iw.get_mathtext_fontset() == before


def test_mathtext_fontset_selects_the_math_face(tmp_path):
    env, _ = fontconfig_env(tmp_path)
    got = run("""
        import json, _inkweave_core as iw
        s = iw.Scene(10, 10)
        sans = s.measure_text("x+1", 10, font="math")
        iw.set_mathtext_fontset("stix")
        stix = s.measure_text("x+1", 10, font="math")
        name = iw.get_mathtext_fontset()
        iw.set_mathtext_fontset("sans")
        print(json.dumps({"name": name, "differ": sans != stix, "back": s.measure_text("x+1", 10, font="math") == sans,
                          "Math is body": s.measure_text("x+1", 10, font="Math") == s.measure_text("x+1", 10),
                          "mathx is body": s.measure_text("x+1", 10, font="mathx") == s.measure_text("x+1", 10)}))
    """, env)
    assert got == {"name": "stix", "differ": True, "back": True, "Math is body": True, "mathx is body": True}


@pytest.mark.parametrize("families, exc, message", [
    ("Arial", TypeError, "argument 'families': "),
    (["Arial", 3], TypeError, "argument 'families': "),
    (5, TypeError, "argument 'families': 'int' object is not an instance of 'Sequence'"),
])
def test_set_sans_serif_refuses_and_keeps_the_preference(families, exc, message):
    before = iw.get_sans_serif()
    with pytest.raises(exc, match=message):
        iw.set_sans_serif(families)
    assert iw.get_sans_serif() == before


@pytest.mark.parametrize("selector, same_as", [
    ("body-bolditalic", "body-bolditalic"), ("oblique", "body-italic"), ("xbold-obliquex", "body-bolditalic"),
    ("Body-Bold", "body"), ("serif", "body"), ("body-bold", "body-bold"),
])
def test_selectors_match_by_case_sensitive_substring(selector, same_as):
    s = iw.Scene(10, 10)
    words = "Wavy Type Faces"
    widths = {k: s.measure_text(words, 10, font=k) for k in ("body", "body-bold", "body-italic", "body-bolditalic")}
    assert len(set(widths.values())) == 4  # the four embedded styles really differ
    assert s.measure_text(words, 10, font=selector) == widths[same_as]


def test_measure_text_and_metrics():
    s = iw.Scene(10, 10)
    empty = s.measure_text("", 12)
    assert empty == 0 and math.copysign(1, empty) == -1
    w = s.measure_text("Hello", 12)
    assert s.measure_text("Hello", 24) == pytest.approx(2 * w, rel=1e-6)
    # Pair kerning applies across the whole string.
    assert s.measure_text("AV", 12) < s.measure_text("A", 12) + s.measure_text("V", 12)
    ascent, descent, gap = s.font_vmetrics(12)
    under, under_w, strike, strike_w = s.text_decorations(12)
    assert ascent > 0 and descent > 0 and gap >= 0
    assert under > 0 and under_w > 0 and strike < 0 and strike_w > 0
    assert s.font_vmetrics(24)[0] == pytest.approx(2 * ascent, rel=1e-6)
    # Zero and negative sizes scale by that factor; there is no check on size.
    assert s.font_vmetrics(-12)[0] == pytest.approx(-ascent)
    assert s.measure_text("Hello", 0) == 0


def test_missing_glyphs_reports_only_what_no_face_has():
    s = iw.Scene(10, 10)
    assert s.missing_glyphs("plain text \t\n\u00a0\u3000\x00") == []
    unknown = "\U000F0001"  # private use: no face maps it
    assert s.missing_glyphs(f"a{unknown}b{unknown}\U000F0002{unknown}") == [unknown, "\U000F0002"]
    assert s.missing_glyphs("\u2200 \u03b1") == []  # math faces and the host fallbacks cover these


def test_missing_glyphs_stays_linear_on_long_unmapped_strings():
    s = iw.Scene(10, 10)
    text = "".join(chr(0xF0000 + i) for i in range(60000))  # 60000 distinct unmapped characters
    assert len(s.missing_glyphs(text)) == 60000


def ink_box(png):
    px = decode_png(png)
    ys, xs = np.nonzero(px[..., :3].min(axis=2) < 200)
    return (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else None


def test_text_paints_inside_its_measured_box():
    s = iw.Scene(200, 40)
    s.add_text(10, 30, "Hxg", 20, color=(0, 0, 255, 255))
    width = s.measure_text("Hxg", 20)
    ascent, descent, _ = s.font_vmetrics(20)
    png = s.to_png(dpi=72)
    x0, y0, x1, y1 = ink_box(png)
    assert 9 <= x0 <= 13 and x1 <= 10 + width + 1
    assert 30 - ascent - 1 <= y0 < 30 - 10 and 30 + 2 < y1 <= 30 + descent + 1
    px = decode_png(png)
    assert px[..., 2].min() == 255 and px[..., 0].min() == 0  # painted in the node colour only


def test_text_is_clipped_and_faded_like_any_node():
    s = iw.Scene(100, 40)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 30, 40), opacity=0.5)
    s.add_text(5, 30, "MMMMMMMM", 20)
    s.end_group()
    px = decode_png(s.to_png(dpi=72))
    assert px[:, 31:].min() == 255          # nothing right of the clip
    assert 100 < px[:, :30, 0].min() < 140  # half-faded black


# Placing labels by measuring them. Each case: the text, its directional pieces as they stand on the page
# from left to right (each one a string that is laid out the same way on its own), and its leftmost and
# rightmost characters on the page. The host's DejaVu Sans (scripts/setup.sh installs it) draws what the
# body face lacks: the Arabic letters, and the Hebrew ones where the host's Liberation Sans is an old one.
SHALOM, OLAM = "\u05e9\u05dc\u05d5\u05dd", "\u05e2\u05d5\u05dc\u05dd"  # two Hebrew words, written right to left
RASM = "\u0627\u0644\u0631\u0633\u0645"                             # an Arabic word, beginning with alef
PLACED = [
    pytest.param("Wavy Type", ["Wavy Type"], "W", "e", id="latin"),
    pytest.param("nai\u0308ve", ["nai\u0308ve"], "n", "e", id="combining mark"),
    pytest.param("\u2605 rating", ["\u2605 ", "rating"], "\u2605", "g", id="fallback symbol"),
    pytest.param(f"{SHALOM} {OLAM}", [f"{SHALOM} {OLAM}"], OLAM[-1], SHALOM[0], id="hebrew"),
    pytest.param(f"{SHALOM} 123", ["123", f"{SHALOM} "], "1", SHALOM[0], id="hebrew with digits"),
    pytest.param(f"Label: {SHALOM}", ["Label: ", SHALOM], "L", SHALOM[0], id="latin with hebrew"),
    pytest.param(f"{RASM} plot 2024", ["plot 2024", f"{RASM} "], "p", RASM[0], id="arabic with latin"),
    pytest.param("\u0663\u0664\u0665 + 12", ["\u0663\u0664\u0665 ", "+ 12"], "\u0663", "2", id="arabic digits"),
]


def ink_columns(png):
    px = decode_png(png)
    cols = np.nonzero((px[..., :3].min(axis=2) < 255).any(axis=0))[0]
    return cols.min(), cols.max()


def text_png(*placed, width=300, dpi=144):
    s = iw.Scene(width, 40)
    for x, text in placed:
        s.add_text(x, 28, text, 20)
    return s.to_png(dpi=dpi)


@pytest.mark.skipif(not os.path.exists(f"{DEJAVU}/DejaVuSans.ttf"), reason="needs the DejaVu fonts")
@pytest.mark.parametrize("text, pieces, leftmost, rightmost", PLACED)
def test_measured_text_is_painted_where_measured(text, pieces, leftmost, rightmost):
    s = iw.Scene(10, 10)
    width = s.measure_text(text, 20)
    # Left-aligned, the ink starts as its leftmost character's does; right-aligned by its measured width,
    # it ends as its rightmost character's does, right-aligned by its own (144 dpi: 2 px a point).
    assert ink_columns(text_png((10, text)))[0] == ink_columns(text_png((10, leftmost)))[0]
    assert (ink_columns(text_png((290 - width, text)))[1] ==
            ink_columns(text_png((290 - s.measure_text(rightmost, 20), rightmost)))[1])
    # In between, the pieces stand in reading order, each where the widths of those left of it end.
    x, placed = 10.0, []
    for piece in pieces:
        placed.append((x, piece))
        x += s.measure_text(piece, 20)
    assert x - 10 == pytest.approx(width, abs=1e-4)
    assert np.array_equal(decode_png(text_png((10, text))), decode_png(text_png(*placed)))


@pytest.mark.skipif(not os.path.exists(f"{DEJAVU}/DejaVuSans.ttf"), reason="needs the DejaVu fonts")
def test_vector_output_draws_and_reads_back_every_placed_text(tmp_path):
    if not (shutil.which("pdftoppm") and shutil.which("pdftotext")):
        pytest.skip("poppler-utils is not installed (scripts/setup.sh installs it)")
    texts = [p.values[0] for p in PLACED]
    s = iw.Scene(300, 30 * len(texts) + 10)
    for i, text in enumerate(texts):
        s.add_text(10, 30 + 30 * i, text, 20)
    (tmp_path / "all.pdf").write_bytes(s.to_pdf())
    subprocess.run(["pdftoppm", "-r", "144", "-png", "-singlefile", str(tmp_path / "all.pdf"), str(tmp_path / "all")],
                   check=True)
    ours, theirs = (decode_png(png)[..., :3].mean(axis=2) for png in (s.to_png(dpi=144),
                                                                      (tmp_path / "all.png").read_bytes()))
    assert ours.shape == theirs.shape == (500, 600)
    # Poppler's anti-aliasing is its own, so compare means over 3 pt squares: a piece out of place
    # changes some by far more than 100 levels, the two rasterisers by about 40.
    def squares(a):
        return a[:498].reshape(83, 6, 100, 6).mean(axis=(1, 3))
    assert np.abs(squares(ours) - squares(theirs)).max() < 80
    # Glyphs are placed in visual order; the text layers still read as written. Poppler marks the
    # direction of what it reads back with embedding controls, which are not part of the text; in
    # SVG, the text elements hold the text in document order, which is how a selection reads it.
    for text in texts:
        one = iw.Scene(300, 40)
        one.add_text(10, 28, text, 20)
        out = subprocess.run(["pdftotext", "-", "-"], input=one.to_pdf(), capture_output=True, check=True).stdout
        assert re.sub("[\u202a-\u202e]", "", out.decode("utf-8")).strip("\n\x0c") == text
        svg = ET.fromstring(one.to_svg())
        assert "".join("".join(t.itertext()) for t in svg.iter("{http://www.w3.org/2000/svg}text")) == text


@pytest.mark.parametrize("text, pieces", [
    ("ab\ncd\tef", ["ab", "cd", "ef"]),
    ("Jan\n2024", ["Jan", "2024"]),
    ("\x00a\x1b\x7fb\r\n\x85c\x9f", ["a", "b", "c"]),
])
def test_control_characters_draw_nothing_and_take_no_room(text, pieces, tmp_path):
    s = iw.Scene(10, 10)
    assert s.missing_glyphs(text) == []
    x, placed = 10.0, []
    for piece in pieces:
        placed.append((x, piece))
        x += s.measure_text(piece, 20)
    assert s.measure_text(text, 20) == pytest.approx(x - 10, abs=1e-4)
    assert np.array_equal(decode_png(text_png((10, text))), decode_png(text_png(*placed)))
    if shutil.which("pdftoppm"):
        for name, items in (("text", [(10, text)]), ("pieces", placed)):
            page = iw.Scene(300, 40)
            for px, piece in items:
                page.add_text(px, 28, piece, 20)
            (tmp_path / f"{name}.pdf").write_bytes(page.to_pdf())
            subprocess.run(["pdftoppm", "-r", "144", "-png", "-singlefile", str(tmp_path / f"{name}.pdf"),
                            str(tmp_path / name)], check=True)
        assert np.array_equal(decode_png((tmp_path / "text.png").read_bytes()),
                              decode_png((tmp_path / "pieces.png").read_bytes()))


def test_empty_and_odd_text_adds_a_node_and_renders():
    s = iw.Scene(50, 20)
    for text in ("", " ", "\x00\x01", "\U000F0001", "a" * 10000):
        s.add_text(1, 15, text, 10)
    for size in (0.0, -10.0, float("nan"), float("inf"), 1e30):
        s.add_text(1, 15, "Ab", size)
    s.add_text(float("nan"), 15, "x", 10)
    assert decode_png(s.to_png(dpi=72)).shape == (20, 50, 4)


def test_rendered_text_does_not_depend_on_bands_or_threads():
    script = textwrap.dedent("""
        import hashlib, sys, _inkweave_core as iw
        s = iw.Scene(640, 480)
        for i in range(1200):  # enough glyphs for the render to be painted in bands
            s.add_text(5 + (i % 6) * 105, 8 + (i // 6) * 2.35, f"label {i} Wavy \\u2200 \\u05e9\\u05dc", 8)
        sys.stdout.write(hashlib.sha256(s.to_png(dpi=200)).hexdigest())
    """)
    digests = set()
    for threads in ("1", "2"):
        env = dict(os.environ, INKWEAVE_NUM_THREADS=threads)
        digests.add(subprocess.run([sys.executable, "-c", script], env=env, check=True, capture_output=True,
                                   text=True).stdout)
    assert len(digests) == 1


def test_import_reads_no_font_and_starts_no_thread():
    got = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import threading, os
        before = len(os.listdir('/proc/self/task'))
        import _inkweave_core
        maps = open('/proc/self/maps').read()
        print(len(os.listdir('/proc/self/task')) - before, '.ttf' in maps or '.otf' in maps)
    """)], capture_output=True, text=True, check=True).stdout.split()
    assert got == ["0", "False"]
