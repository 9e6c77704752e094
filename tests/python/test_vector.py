"""Vector output: to_svg and to_pdf, checked on the documents themselves and through outside readers.

The reader tools (qpdf, poppler-utils, librsvg2-bin, chromium) are installed by scripts/setup.sh; each
test that needs one skips when it is absent.
"""
import base64
import io
import math
import os
import re
import shutil
import subprocess
import threading
import xml.etree.ElementTree as ET
import zlib

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png, png_chunks
from PIL import Image

SVG_NS = "{http://www.w3.org/2000/svg}"
HEADER = ('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" '
          'xmlns:xlink="http://www.w3.org/1999/xlink" width="{w}pt" height="{h}pt" viewBox="0 0 {w} {h}">\n')
BLACK, RED = (0, 0, 0, 255), (255, 0, 0, 255)


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed (scripts/setup.sh installs it)")
    return path


# The reader tools are not ours: under the sanitizer build they must not inherit its preloaded runtime.
TOOL_ENV = {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}


def run(args, data=None, **kw):
    return subprocess.run(args, input=data, capture_output=True, check=True, timeout=120, env=TOOL_ENV, **kw)


def qpdf_check(pdf, tmp_path):
    f = tmp_path / "check.pdf"
    f.write_bytes(pdf)
    out = run([tool("qpdf"), "--check", str(f)]).stdout.decode()
    assert "No syntax or stream encoding errors found" in out


# ---------------------------------------------------------------------------------------------
# A small reader for the PDFs we write: classic xref table, one object per "N 0 obj".

class Pdf:
    def __init__(self, data):
        self.data = data
        self.objects = {}
        start = int(re.search(rb"startxref\n(\d+)", data).group(1))
        m = re.match(rb"xref\n0 (\d+)\n", data[start:])
        assert m, "cross-reference table"
        count = int(m.group(1))
        table = data[start + m.end(): start + m.end() + 20 * count]
        for i in range(1, count):
            entry = table[20 * i: 20 * i + 20]
            assert entry.endswith(b" n \n"), entry
            off = int(entry[:10])
            head = re.match(rb"(\d+) 0 obj\n", data[off:])
            assert head and int(head.group(1)) == i, f"object {i} at its offset"
            body = data[off + head.end():]
            if b"stream\n" in body[:body.find(b"endobj")] and re.match(rb"<<.*?/Length (\d+)>>\nstream\n", body, re.S):
                sm = re.match(rb"(<<.*?/Length (\d+)>>)\nstream\n", body, re.S)
                raw = body[sm.end(): sm.end() + int(sm.group(2))]
                assert body[sm.end() + len(raw):].startswith(b"\nendstream\nendobj"), f"object {i} stream length"
                if b"/FlateDecode" in sm.group(1):
                    raw = zlib.decompress(raw)
                self.objects[i] = (sm.group(1).decode("latin-1"), raw)
            else:
                self.objects[i] = (body[:body.find(b"\nendobj")].decode("latin-1"), None)
        trailer = data[data.rfind(b"trailer"):]
        self.trailer = trailer.decode("latin-1")

    def ref(self, text, key):
        m = re.search(r"/%s (\d+) 0 R" % key, text)
        return int(m.group(1)) if m else None

    def dict(self, n):
        return self.objects[n][0]

    @property
    def catalog(self):
        return self.dict(self.ref(self.trailer, "Root"))

    @property
    def page(self):
        return next(d for d, _ in self.objects.values() if d.startswith("<</Type/Page/"))

    def content(self):
        return self.objects[self.ref(self.page, "Contents")][1]

    def streams(self):
        return [s for _, s in self.objects.values() if s is not None]

    def fonts(self):
        return [d for d, _ in self.objects.values() if d.startswith("<</Type/Font/Subtype/Type0")]

    def to_unicode(self, font):
        cmap = self.objects[self.ref(font, "ToUnicode")][1].decode("ascii")
        out = {}
        body = "".join(re.findall(r"beginbfchar\n(.*?)endbfchar", cmap, re.S))
        for code, text in re.findall(r"<([0-9A-F]{4})><([0-9A-F]*)>", body):
            out[int(code, 16)] = bytes.fromhex(text).decode("utf-16-be")
        return out


def sample_scene():
    """Paths, dashes, a clipped translucent group, text in two runs, an image with transparency."""
    s = iw.Scene(300, 200)
    s.add_path([(10, 10), (290, 10), (290, 190), (10, 190)], stroke_color=(200, 0, 0, 255), stroke_width=3,
               fill_color=(30, 120, 200, 128), close=True, dash=[6, 3])
    s.begin_group(1, 0, 0, 1, 20, 20, clip=(0, 0, 200, 100), opacity=0.5)
    s.add_path([(0, 0), (250, 150)], stroke_color=BLACK, stroke_width=8, cap="round")
    s.add_path([(40, 10), (120, 10), (80, 80)], fill_color=(0, 160, 0, 255), close=True)
    s.end_group()
    s.add_text(20, 180, "Sample text 42", 14)
    img = np.zeros((4, 4, 4), np.uint8)
    img[..., 0] = np.arange(16).reshape(4, 4) * 16
    img[..., 3] = 255
    img[0, 0, 3] = 0
    s.add_image(img.tobytes(), 4, 4, 200, 120, 80, 60)
    return s


def shapes_scene():
    """No text: what every SVG viewer draws alike, with or without web fonts."""
    s = iw.Scene(200, 150)
    s.add_path([(0, 0), (200, 0), (200, 150), (0, 150)], fill_color=(240, 240, 250, 255), close=True)
    s.add_path([(20, 20), (180, 30), (100, 130)], fill_color=(200, 60, 20, 255), stroke_color=BLACK,
               stroke_width=4, close=True, join="miter")
    s.begin_group(0.8, 0.2, -0.2, 0.8, 60, 40, clip_circle=(40, 40, 35), opacity=0.6)
    s.add_path([(0, 0), (100, 0), (100, 100), (0, 100)], fill_color=(0, 90, 200, 255), close=True)
    s.end_group()
    s.add_path([(10, 140), (190, 100)], stroke_color=(0, 120, 0, 255), stroke_width=3, dash=[8, 4])
    return s


# ---------------------------------------------------------------------------------------------
# Surface

def test_methods_registered_before_to_png_with_signatures():
    methods = [m for m in vars(iw.Scene) if not m.startswith("__")]
    assert methods[-3:] == ["to_pdf", "to_svg", "to_png"]
    assert iw.Scene.to_pdf.__text_signature__ == "($self, tagged=False, title=None, alt=None, dpi=...)"
    assert iw.Scene.to_svg.__text_signature__ == "($self, dpi=...)"


@pytest.mark.parametrize("export", ["to_svg", "to_pdf"])
def test_export_releases_the_lock_and_holds_a_shared_borrow(export):
    s = iw.Scene(640, 480)
    xs = np.linspace(0, 640, 300_000)
    s.add_path(list(zip(xs.tolist(), (240 + 200 * np.sin(xs)).tolist())), stroke_color=BLACK, stroke_width=1.5)
    s.to_svg()  # a measuring thread started after warm-up
    ticks, errors = [], []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            try:
                s.add_path([(0, 0), (1, 1)])
            except RuntimeError as e:
                errors.append(str(e))

    t = threading.Thread(target=count)
    t.start()
    try:
        before = len(ticks)
        getattr(s, export)()
        during = len(ticks) - before
        s.to_png(dpi=10)  # two shared borrows at once are fine
    finally:
        done.set()
        t.join()
    assert during > 100
    assert errors and set(errors) == {"Already borrowed"}


# ---------------------------------------------------------------------------------------------
# SVG: the document byte for byte

def _svg_cases():
    def path(s):
        s.add_path([(1, 2), (3.0004, -4.5)], stroke_color=(255, 0, 0, 128), stroke_width=2.5,
                   fill_color=(0, 0, 255, 255),
                   dash=[1, 2.5], cap="square", join="bevel", fill_rule="evenodd", close=True)
        s.add_path([], fill_color=(1, 2, 3, 0))
        s.add_path([(0, 0), (1, 1)], stroke_color=BLACK, cap="round", join="miter")

    def groups(s):
        s.begin_group(1, 0, 0, 1, 0, 0)
        s.end_group()
        s.begin_group(2, 0, 0, 2, 5, -0.0, clip=(0, 0, 10, 10), opacity=0.25)
        s.begin_group(1, 0, 0, 1, 0, 0, clip=(1, 1, 2, 2))
        s.end_group()
        s.end_group()
        s.begin_group(1, 0, 0, 1, 0, 0, opacity=-0.5)  # fully transparent: not drawn, not written
        s.end_group()
        s.begin_group(1, 0, 0, 1, 0, 0)  # still open: not written

    return [
        ("empty", lambda s: None, ""),
        ("path attributes", path,
         '<path d="M1.000 2.000 L3.000 -4.500 Z" fill="#0000ff" fill-rule="evenodd" stroke="#ff0000" '
         'stroke-width="2.500" stroke-opacity="0.502" stroke-linecap="square" stroke-linejoin="bevel" '
         'stroke-dasharray="1.000,2.500"/>\n'
         '<path d="" fill="#010203" fill-opacity="0.000" stroke="none"/>\n'
         '<path d="M0.000 0.000 L1.000 1.000" fill="none" stroke="#000000" stroke-width="1.000" '
         'stroke-linecap="round"/>\n'),
        ("groups and clips", groups,
         '<defs><clipPath id="clip0" clipPathUnits="userSpaceOnUse"><path d="M0.000 0.000 L10.000 0.000 '
         'L10.000 10.000 L0.000 10.000 Z"/></clipPath>\n'
         '<clipPath id="clip1" clipPathUnits="userSpaceOnUse"><path d="M1.000 1.000 L3.000 1.000 L3.000 3.000 '
         'L1.000 3.000 Z"/></clipPath>\n</defs>\n'
         '<g>\n</g>\n'
         '<g transform="matrix(2.000,0.000,0.000,2.000,5.000,-0.000)" opacity="0.250" clip-path="url(#clip0)">\n'
         '<g clip-path="url(#clip1)">\n</g>\n</g>\n'),
    ]


@pytest.mark.parametrize("name, build, body", _svg_cases(), ids=[c[0] for c in _svg_cases()])
def test_svg_document_byte_for_byte(name, build, body):
    s = iw.Scene(640, 480)
    build(s)
    assert s.to_svg() == HEADER.format(w=640, h=480) + body + "</svg>\n"


def test_svg_size_in_shortest_form():
    assert iw.Scene(460.8, 0.1).to_svg().startswith(HEADER.format(w="460.8", h="0.1"))


def text_elements(svg):
    return ET.fromstring(svg).findall(f"{SVG_NS}text")


def test_svg_text_runs_fonts_and_escaping():
    s = iw.Scene(200, 100)
    s.add_text(10.5, 20, 'a<b & "c\' d', 12.5, color=(255, 0, 0, 128))
    s.add_text(10, 50, "same font", 30)
    s.add_text(10, 80, "", 10)
    svg = s.to_svg()
    assert svg.count("@font-face") == 1
    face = re.search(r"@font-face\{font-family:'InkweaveFont0';src:url\(data:font/ttf;base64,([A-Za-z0-9+/=]+)\) "
                     r"format\('truetype'\);\}\n", svg)
    assert base64.b64decode(face.group(1))[:4] in (b"\0\1\0\0", b"OTTO", b"true")
    m = re.search(r'<text x="([^"]+)" y="([^"]+)" font-family="\'InkweaveFont0\', sans-serif" font-size="12.5" '
                  r'fill="#ff0000" opacity="0.502" xml:space="preserve">a&lt;b &amp; &quot;c\' d</text>\n', svg)
    assert m, svg[-600:]
    xs = [float(v) for v in m.group(1).split(" ")]
    assert len(xs) == len('a<b & "c\' d') and xs[0] == 10.5 and xs == sorted(xs)
    assert set(m.group(2).split(" ")) == {"20.000"}
    assert all(re.fullmatch(r"-?\d+\.\d{3}", v) for v in m.group(1).split(" "))
    assert len(text_elements(svg)) == 2  # the empty text writes nothing


@pytest.mark.parametrize("text, expected", [
    ("a\x01b\x0bc\x1fd\x7fe\x85f", "a b c d e f"),  # controls draw nothing: spaces, one for one
    ("cr\rlf\ntab\t", "cr\rlf\ntab\t"),
    ("nonchars \ufffe\uffff", "nonchars \ufffd\ufffd"),
])
def test_svg_text_is_well_formed_xml_with_control_characters(text, expected):
    s = iw.Scene(100, 100)
    s.add_text(5, 50, text, 10)
    svg = s.to_svg()
    assert "&#13;" in svg or "\r" not in text
    (el,) = text_elements(svg)
    assert el.text == expected
    assert len(el.get("x").split()) == len(text)  # one for one: positions stay aligned


def test_svg_right_to_left_and_clusters():
    s = iw.Scene(300, 100)
    s.add_text(10, 40, "שלום עולם", 20)
    s.add_text(10, 80, "e\u0301", 20)
    svg = s.to_svg()
    els = text_elements(svg)
    rtl = els[0]
    # One chunk from its leftmost glyph, in logical order: the viewer lays it out right to left.
    assert "".join(rtl.itertext()) == "שלום עולם" and rtl.get("x") == "10.000" and not list(rtl)
    assert "".join("".join(e.itertext()) for e in els[1:]) == "e\u0301"


def test_svg_ligatures_split_into_clusters():
    """DejaVu Sans forms ligatures; each cluster is placed where its glyph is."""
    code = """
        import _inkweave_core as iw, re
        iw.set_sans_serif(["DejaVu Sans"])
        s = iw.Scene(300, 50)
        s.add_text(10, 30, "office ffi", 20)
        print(s.to_svg())
    """
    svg = _in_subprocess(code)
    (el,) = text_elements(svg)
    assert "".join(el.itertext()) == "office ffi"
    spans = list(el)
    if not spans:
        pytest.skip("this DejaVu Sans forms no ligature")
    assert len(spans) < len("office ffi")
    xs = [float(t.get("x")) for t in spans]
    assert xs == sorted(xs) and any(len(t.text) > 1 for t in spans)


def _in_subprocess(code):
    import sys
    import textwrap
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          check=True, timeout=60).stdout


def test_svg_images_are_embedded_pngs_sized_by_dpi():
    def embedded(w_px, w_pt, dpi):
        s = iw.Scene(500, 500)
        s.add_image(bytes([10, 20, 30, 255]) * (w_px * 2), w_px, 2, 5, 6, w_pt, 2)
        svg = s.to_svg(dpi=dpi)
        m = re.search(r'<image x="5.000" y="6.000" width="([\d.]+)" height="2.000" preserveAspectRatio="none" '
                      r'xlink:href="data:image/png;base64,([A-Za-z0-9+/=]+)"/>\n', svg)
        png = base64.b64decode(m.group(2))
        assert [k for k, _ in png_chunks(png)] == ["IHDR", "IDAT", "IEND"]
        return decode_png(png).shape[1]

    assert embedded(10, 100, 200) == 278
    assert embedded(4000, 100, 200) == 278
    assert embedded(150, 100, 200) == 150
    assert embedded(200, 100, 72) == 100
    assert embedded(1, 100, 200) == 1
    for bad in (0, -5, math.nan, math.inf):
        assert embedded(10, 100, bad) == 278


def test_svg_and_pdf_skip_short_image_buffers():
    s = iw.Scene(100, 100)
    s.add_image(b"\1\2\3", 4, 4, 0, 0, 50, 50)
    s.add_image(b"", 0, 0, 0, 0, 50, 50)
    s.add_image(bytes(4 * 16), 4, 4, 0, 0, 50, 50, flip_x=True)  # a full one still shows
    assert s.to_svg().count("<image") == 1
    assert sum("/Subtype/Image" in d and "DeviceRGB" in d for d, _ in Pdf(s.to_pdf()).objects.values()) == 1


@pytest.mark.parametrize("export", ["to_svg", "to_pdf"])
def test_deeply_nested_groups_export(export):
    s = iw.Scene(100, 100)
    for i in range(100_000):
        s.begin_group(1, 0, 0, 1, 0.001, 0, opacity=0.99 if i % 1000 == 0 else 1.0)
    s.add_path([(0, 0), (50, 50)], stroke_color=BLACK)
    for _ in range(100_000):
        s.end_group()
    out = getattr(s, export)()
    if export == "to_svg":
        assert out.count("</g>") == 100_000
    else:
        assert b"%%EOF" in out


def test_non_finite_geometry_is_left_out(tmp_path):
    nan, inf = math.nan, math.inf
    s = iw.Scene(100, 100)
    s.add_path([(0, 0), (nan, 5)], stroke_color=BLACK)
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, stroke_width=nan)
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, stroke_width=-2)
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, dash=[4, -1])
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, dash=[0, 0])
    s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, dash=[3, inf])
    s.begin_group(nan, 0, 0, 1, 0, 0)
    s.add_path([(0, 0), (1, 1)], stroke_color=RED)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, inf, 5), opacity=-1)
    s.add_path([(0, 0), (2, 2)], stroke_color=RED)
    s.end_group()
    s.add_text(nan, 10, "gone", 10)
    s.add_text(10, 10, "size zero", 0)
    s.add_image(bytes(16), 2, 2, 0, inf, 5, 5)
    svg = s.to_svg()
    ET.fromstring(svg)
    assert not re.search(r"NaN|inf", svg.split("</style>")[-1])
    # What is not drawn is not written: the NaN path, the strokes of NaN and negative width (and so
    # their paths), the NaN group and the group of opacity -1. The bad dashes stroke solid.
    assert svg.count("<path") == 3 and "#ff0000" not in svg
    assert 'stroke-width="-2' not in svg and "stroke-dasharray" not in svg
    assert "opacity" not in svg and "gone" not in svg and "<image" not in svg

    pdf = s.to_pdf()
    content = b"".join(Pdf(pdf).streams())
    assert not re.search(rb"(?i)nan|inf", content.replace(b"Info", b""))
    if shutil.which("qpdf"):
        qpdf_check(pdf, tmp_path)


def scatter_scene():
    s = iw.Scene(300, 200)
    x = np.linspace(0, 1, 12)
    y = np.sin(x * 6)
    s.add_markers_xform(x, y, 260, 20, -60, 100, "o", 10, (31, 119, 180, 200), edge_color=BLACK, edge_width=1.5)
    colors = [(0, 0, 0, 0)] + [(int(255 * t), 60, int(255 * (1 - t)), 255) for t in x[1:]]
    s.add_markers_xform_colored(x, y + 1.5, 260, 20, -60, 100, "^", 12, colors)
    s.add_markers_xform(x, y, 260, 20, -60, 160, "+", 10, (200, 0, 0, 255))
    return s


def test_svg_markers_one_definition_many_uses():
    s = iw.Scene(100, 100)
    s.add_markers_xform([0, 1, math.nan], [0, 1, 2], 10, 5, 10, 5, "s", 4, (255, 0, 0, 255))
    s.add_markers_xform([], [], 1, 0, 1, 0, "s", 4, RED)  # no positions: nothing, no number used
    # The first colour is a NaN value mapped to transparent, and the group takes its fill-opacity:
    # opaque markers must say their own or they vanish with it.
    s.add_markers_xform_colored([0, 1, 2, 3], [0, 1, 2, 3], 10, 5, 10, 5, "s", 4,
                                [(0, 0, 0, 0), (0, 0, 255, 255), (1, 2, 3, 4)], edge_color=BLACK)
    square = 'd="M-2.000 -2.000 L2.000 -2.000 L2.000 2.000 L-2.000 2.000 Z"'
    assert s.to_svg() == HEADER.format(w=100, h=100) + (
        f'<defs><path id="m0" {square}/>\n<path id="m1" {square}/>\n</defs>\n'
        '<g fill="#ff0000" stroke="none">\n'
        '<use xlink:href="#m0" x="5.000" y="5.000"/>\n<use xlink:href="#m0" x="15.000" y="15.000"/>\n</g>\n'
        '<g fill="#000000" fill-opacity="0.000" stroke="#000000" stroke-width="1.000" stroke-linecap="round" '
        'stroke-linejoin="round">\n'
        '<use xlink:href="#m1" x="5.000" y="5.000" fill="#000000" fill-opacity="0.000"/>\n'
        '<use xlink:href="#m1" x="15.000" y="15.000" fill="#0000ff" fill-opacity="1.000"/>\n'
        '<use xlink:href="#m1" x="25.000" y="25.000" fill="#010203" fill-opacity="0.016"/>\n</g>\n</svg>\n')


def test_pdf_markers_uniform_as_one_form_coloured_as_paths():
    p = Pdf(scatter_scene().to_pdf())
    forms = [d for d, _ in p.objects.values() if "/Subtype/Form" in d]
    assert len(forms) == 2  # circles and crosses; the coloured triangles are paths
    content = p.content()
    assert content.count(b" Do\n") == 24
    assert content.count(b" rg\n") >= 11  # one fill per coloured marker


# ---------------------------------------------------------------------------------------------
# PDF

def test_pdf_huge_values_stay_real_numbers(tmp_path):
    """Digits beyond 64-bit integers need a decimal point, or readers take them for broken integers."""
    s = iw.Scene(3e38, 2e5)
    s.add_path([(0, 0), (1e30, 5), (-3.3e38, 1e20)], stroke_color=BLACK, stroke_width=1e16)
    s.begin_group(1e30, 0, 0, 1, 0, 0)
    s.add_text(0, 50, "x", 10)
    s.end_group()
    pdf = s.to_pdf()
    assert b"/MediaBox[0 0 300000000549775575777803994281145270272.0 200000]" in pdf
    if shutil.which("qpdf"):
        qpdf_check(pdf, tmp_path)


def test_pdf_empty_page():
    p = Pdf(iw.Scene(640, 480).to_pdf())
    assert p.data.startswith(b"%PDF-1.7\n")
    assert "/MediaBox[0 0 640 480]" in p.page
    assert "/StructTreeRoot" not in p.catalog and "/Metadata" not in p.catalog and "/Info" not in p.trailer


@pytest.mark.parametrize("w, h, message", [
    (0, 480, "figure size must be positive, got 0 x 480 pt"),
    (-5.5, 10, "figure size must be positive, got -5.5 x 10 pt"),
    (1e40, 10, "figure size must be positive, got 1" + "0" * 40 + " x 10 pt"),
    (math.nan, 10, "figure size must be positive, got NaN x 10 pt"),
    (10, math.inf, "figure size must be positive, got 10 x inf pt"),
])
def test_pdf_page_size_errors(w, h, message):
    with pytest.raises(ValueError) as e:
        iw.Scene(w, h).to_pdf()
    assert str(e.value) == message


def test_pdf_untagged_ignores_title_and_alt():
    p = Pdf(iw.Scene(10, 10).to_pdf(title="T", alt="A"))
    assert "/Info" not in p.trailer and "/StructTreeRoot" not in p.catalog and b"/Title" not in p.data


@pytest.mark.parametrize("title", [None, "Rain \u00e9t\u00e9 \x01 (1)"])
def test_pdf_tagged_structure_and_pdf_ua_rules(title):
    s = sample_scene()
    p = Pdf(s.to_pdf(tagged=True, title=title, alt=None if title else None))
    cat, page = p.catalog, p.page
    # Marked-info true, language, structure tree with parent tree, the page's struct parents.
    assert "/MarkInfo<</Marked true>>" in cat and "/Lang(en)" in cat
    root = p.dict(p.ref(cat, "StructTreeRoot"))
    fig_id = p.ref(root, "K")
    assert re.search(r"/ParentTree<</Nums\[0\[%d 0 R\]\]>>" % fig_id, root) and "/ParentTreeNextKey 1" in root
    assert "/StructParents 0" in page
    fig = p.dict(fig_id)
    assert "/S/Figure" in fig and "/K 0" in fig and "/Alt(figure)" in fig
    assert p.content().startswith(b"/Figure<</MCID 0>>BDC\n") and p.content().endswith(b"EMC\n")
    # Every font embedded, with a Unicode map.
    assert p.fonts()
    for f in p.fonts():
        assert p.ref(f, "ToUnicode")
        cid = p.dict(int(re.search(r"/DescendantFonts\[(\d+) 0 R\]", f).group(1)))
        desc = p.dict(p.ref(cid, "FontDescriptor"))
        assert p.ref(desc, "FontFile2") or p.ref(desc, "FontFile3")
    info = p.dict(p.ref(p.trailer, "Info"))
    xmp = p.objects[p.ref(cat, "Metadata")][1].decode("utf-8")
    ET.fromstring(xmp[xmp.index("<x:xmpmeta"):xmp.index("<?xpacket end")])
    assert "/Producer(inkweave)" in info and "<pdf:Producer>inkweave</pdf:Producer>" in xmp
    assert "<rdf:li>en</rdf:li>" in xmp
    if title is None:
        # No title: no DisplayDocTitle and no claim of PDF/UA, which needs one.
        assert "/Title" not in info and "DisplayDocTitle" not in cat and "<pdfuaid:part>" not in xmp
    else:
        assert "/ViewerPreferences<</DisplayDocTitle true>>" in cat
        assert "<pdfuaid:part>1</pdfuaid:part>" in xmp
        safe = title.replace("\x01", "\ufffd")
        assert f'<rdf:li xml:lang="x-default">{safe}</rdf:li>' in xmp
        hexed = re.search(r"/Title<FEFF([0-9A-F]+)>", info).group(1)
        assert bytes.fromhex(hexed).decode("utf-16-be") == safe


def test_pdf_alt_text_and_its_escaping():
    p = Pdf(iw.Scene(10, 10).to_pdf(tagged=True, alt="a (b) \\ c"))
    assert "/Alt(a \\(b\\) \\\\ c)" in p.dict(p.ref(p.dict(p.ref(p.catalog, "StructTreeRoot")), "K"))
    p = Pdf(iw.Scene(10, 10).to_pdf(tagged=True, alt="\u03b1\x02"))
    fig = p.dict(p.ref(p.dict(p.ref(p.catalog, "StructTreeRoot")), "K"))
    assert bytes.fromhex(re.search(r"/Alt<FEFF([0-9A-F]+)>", fig).group(1)).decode("utf-16-be") == "\u03b1\ufffd"


def test_pdf_fonts_created_once_and_subset():
    s = iw.Scene(300, 100)
    s.add_text(10, 30, "Hello", 12)
    s.add_text(10, 60, "Hello again", 30)
    p = Pdf(s.to_pdf())
    (font,) = p.fonts()
    assert re.search(r"/BaseFont/[A-Z]{6}\+", font)
    cmap = p.to_unicode(font)
    assert set(cmap.values()) == set("Hello again") - {""}
    program = [s for d, s in p.objects.values() if "/Length1" in d][0]
    assert len(program) < iw.body_font_bytes().__len__() // 4


def test_pdf_right_to_left_text_layer():
    s = iw.Scene(300, 100)
    s.add_text(10, 40, "שלום", 20)
    p = Pdf(s.to_pdf())
    (font,) = p.fonts()
    assert sorted(p.to_unicode(font).values()) == sorted("שלום")


def test_pdf_cff_font_is_renumbered():
    s = iw.Scene(300, 100)
    s.add_text(10, 40, "xyz", 20, font="math")
    p = Pdf(s.to_pdf())
    (font,) = p.fonts()
    cid = p.dict(int(re.search(r"/DescendantFonts\[(\d+) 0 R\]", font).group(1)))
    assert "/CIDFontType0" in cid and "/CIDToGIDMap" not in cid
    assert sorted(p.to_unicode(font)) == [1, 2, 3]  # .notdef is 0
    assert "".join(p.to_unicode(font).values()) == "xyz"


def test_pdf_group_opacity_is_one_transparency_group():
    s = iw.Scene(100, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=0.5)
    s.add_path([(0, 0), (50, 0), (50, 50)], fill_color=RED, close=True)
    s.add_path([(20, 0), (70, 0), (70, 50)], fill_color=RED, close=True)
    s.end_group()
    p = Pdf(s.to_pdf())
    forms = [(d, st) for d, st in p.objects.values() if "/Subtype/Form" in d]
    assert len(forms) == 1 and "/Group<</S/Transparency/CS/DeviceRGB>>" in forms[0][0]
    assert forms[0][1].count(b"f\n") == 2
    assert re.search(rb"/A\d+ gs /G\d+ Do", p.content())
    assert any("/ca 0.5/CA 0.5" in d for d, _ in p.objects.values())


# ---------------------------------------------------------------------------------------------
# Outside readers

def test_qpdf_and_poppler_accept_and_extract(tmp_path):
    tool("qpdf")
    tool("pdftotext")
    s = sample_scene()
    s.add_text(20, 40, "Second line: αβγ", 10)
    s.add_text(20, 60, "CFF math", 10, font="math")
    for pdf in (s.to_pdf(), s.to_pdf(tagged=True, title="T", alt="A")):
        qpdf_check(pdf, tmp_path)
        text = run(["pdftotext", "-", "-"], pdf).stdout.decode("utf-8")
        for want in ("Sample text 42", "Second line: αβγ", "CFF math"):
            assert want in text
        fonts = run(["pdffonts", "-"], pdf).stdout.decode().splitlines()[2:]
        assert len(fonts) == 2
        for line in fonts:
            assert re.search(r"\+\S+\s.*\syes\s+yes\s+yes\s", line), line


def test_pdftotext_reads_missing_characters_back():
    """Characters no face has are all drawn as one .notdef glyph; each still reads back as itself."""
    tool("pdftotext")
    s = iw.Scene(300, 100)
    s.add_text(10, 50, "a\ue000b\ue001c", 20)
    assert run(["pdftotext", "-", "-"], s.to_pdf()).stdout.decode().strip() == "a\ue000b\ue001c"


def test_pdfinfo_sees_tagging_and_title():
    tool("pdfinfo")
    out = run(["pdfinfo", "-"], sample_scene().to_pdf(tagged=True, title="My figure")).stdout.decode()
    assert re.search(r"Tagged:\s+yes", out) and re.search(r"Title:\s+My figure", out)
    assert re.search(r"Producer:\s+inkweave", out) and re.search(r"Page size:\s+300 x 200 pts", out)


def rgb(png_bytes):
    im = Image.open(io.BytesIO(png_bytes)).convert("RGBA")
    bg = Image.new("RGBA", im.size, (255, 255, 255, 255))
    bg.alpha_composite(im)
    return np.asarray(bg.convert("RGB"), dtype=np.float64)


def assert_looks_alike(ours, theirs, tolerance):
    a, b = rgb(ours), rgb(theirs)
    assert a.shape == b.shape
    diff = np.abs(a - b).mean()
    assert diff < tolerance, diff


@pytest.mark.parametrize("scene", [sample_scene, shapes_scene, scatter_scene])
def test_pdftoppm_renders_like_our_png(scene, tmp_path):
    tool("pdftoppm")
    s = scene()
    (tmp_path / "f.pdf").write_bytes(s.to_pdf())
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", str(tmp_path / "f.pdf"), str(tmp_path / "f")])
    assert_looks_alike(s.to_png(dpi=72), (tmp_path / "f.png").read_bytes(), 4.0)


@pytest.mark.parametrize("scene", [shapes_scene, scatter_scene])
def test_rsvg_renders_like_our_png(scene):
    tool("rsvg-convert")
    s = scene()
    out = run(["rsvg-convert", "-d", "72", "-p", "72"], s.to_svg().encode()).stdout
    assert_looks_alike(s.to_png(dpi=72), out, 4.0)


def test_chromium_renders_like_our_png(tmp_path):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("chromium is not installed (scripts/setup.sh installs it)")
    s = sample_scene()
    (tmp_path / "f.svg").write_text(s.to_svg(), encoding="utf-8")
    # 96 CSS pixels per inch: the 300 x 200 pt page is 400 x 266.67 px.
    (tmp_path / "f.html").write_text('<html><body style="margin:0;background:white">'
                                     '<img src="f.svg" style="display:block;width:400px;height:266.667px">'
                                     '</body></html>')
    run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=400,267",
         f"--screenshot={tmp_path / 'shot.png'}", (tmp_path / "f.html").as_uri()], cwd=tmp_path)
    shot = Image.open(tmp_path / "shot.png").convert("RGB").crop((0, 0, 400, 266))
    buf = io.BytesIO()
    shot.save(buf, "PNG")
    ours = Image.open(io.BytesIO(s.to_png(dpi=96))).convert("RGBA").crop((0, 0, 400, 266))
    ob = io.BytesIO()
    ours.save(ob, "PNG")
    assert_looks_alike(ob.getvalue(), buf.getvalue(), 4.0)
