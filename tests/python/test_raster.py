"""Raster export: sizes and limits, painting semantics checked on pixels, banding."""
import math
import os
import subprocess
import sys
import textwrap

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png, png_chunks

RED, BLUE, BLACK = (255, 0, 0, 255), (0, 0, 255, 255), (0, 0, 0, 255)


def square(x, y, s):
    return [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]


@pytest.mark.parametrize("w, h, dpi, size", [
    (100, 50, 72, (100, 50)),
    (100, 50, 200, (278, 139)),
    (100, 50, 0, (100, 50)),
    (100, 50, -5, (100, 50)),
    (100, 50, math.nan, (100, 50)),
    (100, 50, math.inf, (100, 50)),
    (0, 0, 72, (1, 1)),
    (-10, math.nan, 72, (1, 1)),
])
def test_raster_size(w, h, dpi, size):
    png = iw.Scene(w, h).to_png(dpi=dpi)
    assert decode_png(png).shape[1::-1] == size


def test_oversized_raster_is_refused():
    with pytest.raises(ValueError, match=r"^raster would be 100000 x 100000 px \(40\.0 GB, limit 4 GB\); "
                                         r"reduce the figure size or the dpi$"):
        iw.Scene(100000, 100000).to_png(dpi=72)


def test_background_opaque_and_transparent():
    assert (decode_png(iw.Scene(20, 10).to_png(dpi=72)) == 255).all()
    assert (decode_png(iw.Scene(20, 10).to_png(dpi=72, transparent=True)) == 0).all()


def test_transparent_export_unpremultiplies():
    s = iw.Scene(10, 10)
    s.add_path(square(0, 0, 10), fill_color=(200, 100, 50, 128), close=True)
    px = decode_png(s.to_png(dpi=72, transparent=True))[5, 5]
    assert px[3] == 128
    assert np.abs(px[:3].astype(int) - (200, 100, 50)).max() <= 2


def test_fill_then_stroke():
    s = iw.Scene(40, 40)
    s.add_path(square(10, 10, 20), fill_color=RED, stroke_color=BLUE, stroke_width=4, close=True)
    px = decode_png(s.to_png(dpi=72))
    assert tuple(px[20, 20]) == RED
    assert tuple(px[20, 10]) == BLUE  # on the edge the stroke lies over the fill


def test_malformed_dash_strokes_solid():
    def render(dash):
        s = iw.Scene(60, 20)
        s.add_path([(5, 10), (55, 10)], stroke_color=BLACK, stroke_width=2, dash=dash)
        return s.to_png(dpi=72)

    solid = render(None)
    for dash in ([4.0, 2.0, 1.0], [4.0], [], [4.0, -1.0], [0.0, 0.0]):
        assert render(dash) == solid, dash
    assert render([4.0, 2.0]) != solid


@pytest.mark.parametrize("w, h", [(40000, 3), (70000, 2), (9_000_000, 2)])
def test_very_wide_rasters_are_painted_whole(w, h):
    # Past 32767 px the scan converter's 16-bit spans wrap; past about 8.4
    # million px its fixed-point coordinates overflow unless painted in tiles.
    s = iw.Scene(w, h)
    s.add_path(square(0, 0, w), fill_color=RED, close=True)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(w - 20, 0, 20, h))
    s.add_path(square(0, 0, w), fill_color=BLUE, close=True)
    s.end_group()
    s.add_path([(0, h - 0.5), (w, h - 0.5)], stroke_color=BLACK, stroke_width=0.5)  # inside the last row
    px = decode_png(s.to_png(dpi=72))
    assert (px[0, :-20] == RED).all()
    assert (px[0, -20:] == BLUE).all()
    assert (px[h - 1, 1:-1, 0] < 255).all()  # the stroke crosses every tile


@pytest.mark.parametrize("w", [12000, 40000])
def test_edges_spanning_many_thousand_pixels_stay_in_place(w):
    # A wedge whose slanted edge crosses the whole raster: each column's coverage is
    # the exact area under the edge. Edges 16384 px or more across were misplaced
    # by up to a pixel.
    s = iw.Scene(w, 20)
    s.add_path([(0, 2), (w, 12), (0, 12)], fill_color=BLACK, close=True)
    ink = (255 - decode_png(s.to_png(dpi=72))[..., 0].astype(float)) / 255
    exact = 10 - 10 * (np.arange(w) + 0.5) / w
    assert np.abs(ink.sum(axis=0) - exact).max() < 0.05


def test_long_dash_patterns_keep_every_pair():
    # Sixteen short pairs, then a 100-point dash: the last pair must still be drawn.
    s = iw.Scene(300, 20)
    s.add_path([(0, 10), (300, 10)], stroke_color=BLACK, stroke_width=4, dash=[5.0, 5.0] * 16 + [100.0, 5.0])
    ink = decode_png(s.to_png(dpi=72))[10, :, 0] < 128
    assert ink[165:255].all()
    assert ink[152] and not ink[157]  # the sixteenth short dash, then its gap


def test_group_opacity_composites_once():
    s = iw.Scene(60, 40)
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=0.5)
    s.add_path(square(5, 5, 30), fill_color=RED, close=True)
    s.add_path(square(25, 5, 30), fill_color=RED, close=True)
    s.end_group()
    px = decode_png(s.to_png(dpi=72)).astype(int)
    alone, overlap = px[20, 10], px[20, 30]
    assert tuple(alone) == tuple(overlap)
    assert abs(alone[1] - 128) <= 1 and alone[0] == 255


def test_clip_circle_inside_clip_rect_shows_intersection():
    s = iw.Scene(100, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 50, 100))
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 100, 100), clip_circle=(50, 50, 30))
    s.add_path(square(0, 0, 100), fill_color=RED, close=True)
    s.end_group()
    s.end_group()
    px = decode_png(s.to_png(dpi=72))
    assert tuple(px[50, 30]) == RED            # inside both
    assert tuple(px[50, 70]) == (255,) * 4    # in the circle, outside the rectangle
    assert tuple(px[10, 10]) == (255,) * 4    # in the rectangle, outside the circle
    assert tuple(px[50, 15]) == (255,) * 4    # left of the circle


def test_group_transform_and_open_groups():
    s = iw.Scene(100, 100)
    s.begin_group(2, 0, 0, 2, 10, 10)  # scale 2 then move by (10, 10)
    s.add_path(square(0, 0, 10), fill_color=RED, close=True)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0)
    s.begin_group(1, 0, 0, 1, 0, 0)
    s.add_path(square(60, 60, 30), fill_color=BLUE, close=True)
    s.end_group()  # the outer group stays open: nothing inside it is drawn
    px = decode_png(s.to_png(dpi=72))
    assert tuple(px[25, 25]) == RED and tuple(px[5, 5]) == (255,) * 4
    assert (px[60:90, 60:90] == 255).all()
    s.end_group()
    assert tuple(decode_png(s.to_png(dpi=72))[75, 75]) == BLUE


def checker(n):
    img = np.zeros((n, n, 4), np.uint8)
    img[..., 3] = 255
    img[(np.add.outer(np.arange(n), np.arange(n)) % 2) == 1, :3] = 255
    return img


def test_image_enlarged_more_than_8x_keeps_pixel_blocks():
    s = iw.Scene(1000, 1000)
    s.add_image(checker(10).tobytes(), 10, 10, 0, 0, 1000, 1000)
    px = decode_png(s.to_png(dpi=72))
    blocks = px[::100, ::100]
    assert (px == np.repeat(np.repeat(blocks, 100, 0), 100, 1)).all()
    assert (blocks == checker(10)).all()


def test_image_shrunk_is_area_averaged():
    s = iw.Scene(50, 50)
    s.add_image(checker(100).tobytes(), 100, 100, 0, 0, 50, 50)
    px = decode_png(s.to_png(dpi=72))
    assert (np.abs(px[..., :3].astype(int) - 128) <= 1).all()


def test_image_with_short_buffer_draws_nothing():
    s = iw.Scene(10, 10)
    s.add_image(bytes([255, 0, 0, 255]) * 99, 10, 10, 0, 0, 10, 10, flip_y=True)
    assert (decode_png(s.to_png(dpi=72)) == 255).all()


@pytest.mark.parametrize("flip_x", [False, True])
def test_image_whose_byte_count_wraps_draws_nothing(flip_x):
    # 2**31 x 2**31 x 4 bytes is 2**64, which wraps to 0 in 64-bit arithmetic:
    # the empty buffer must still count as short, not as the whole image.
    s = iw.Scene(10, 10)
    s.add_image(b"", 2**31, 2**31, 0, 0, 10, 10, flip_x=flip_x)
    assert (decode_png(s.to_png(dpi=72)) == 255).all()


@pytest.mark.parametrize("w, h, bytes_given, dst", [
    (4, 4, 16, 2),   # a quarter of a 4 x 4 image is exactly as long as a full 2 x 2 one
    (4, 4, 16, 8),   # the same, enlarged
    (2, 2, 20, 10),  # a few bytes too many
    (2, 2, 15, 10),
])
def test_image_whose_buffer_is_not_its_size_draws_nothing(w, h, bytes_given, dst):
    s = iw.Scene(10, 10)
    s.add_image(bytes(RED) * (bytes_given // 4) + b"\xff" * (bytes_given % 4), w, h, 0, 0, dst, dst)
    assert (decode_png(s.to_png(dpi=72)) == 255).all()


def test_flip_work_follows_the_bytes_present():
    # Zero columns by 2**32 - 1 rows: nothing to copy, so nothing to walk.
    s = iw.Scene(10, 10)
    for flip_x, flip_y in [(False, True), (True, False), (True, True)]:
        s.add_image(b"", 0, 2**32 - 1, 0, 0, 10, 10, flip_x=flip_x, flip_y=flip_y)
        s.add_image(b"", 2**32 - 1, 0, 0, 0, 10, 10, flip_x=flip_x, flip_y=flip_y)
    assert (decode_png(s.to_png(dpi=72)) == 255).all()


def test_image_flips_and_negative_extent():
    s = iw.Scene(20, 10)
    # Two pixels, red then blue, flipped and drawn leftwards from x = 20.
    s.add_image(bytes(RED + BLUE), 2, 1, 20, 0, -20, 10, flip_x=True)
    px = decode_png(s.to_png(dpi=72))
    assert tuple(px[5, 5]) == BLUE and tuple(px[5, 15]) == RED


def test_png_structure():
    png = iw.Scene(100, 50).to_png(dpi=200)
    chunks = png_chunks(png)
    assert [k for k, _ in chunks] == ["IHDR", "pHYs", "IDAT", "IEND"]
    assert chunks[0][1] == (278).to_bytes(4, "big") + (139).to_bytes(4, "big") + bytes([8, 6, 0, 0, 0])
    assert chunks[1][1] == (7874).to_bytes(4, "big") * 2 + b"\x01"
    assert png_chunks(iw.Scene(1, 1).to_png(dpi=72))[1][1][:4] == (2835).to_bytes(4, "big")


def unfilter(raw, w, h):
    """Reverses the PNG row filters (4 bytes per pixel)."""
    stride = w * 4
    out = np.zeros((h, stride), np.int32)
    prev = np.zeros(stride, np.int32)
    for r in range(h):
        ftype = raw[r * (stride + 1)]
        row = np.frombuffer(raw, np.uint8, stride, r * (stride + 1) + 1).astype(np.int32)
        cur = np.zeros(stride, np.int32)
        for i in range(stride):
            a = cur[i - 4] if i >= 4 else 0
            b, c = prev[i], (prev[i - 4] if i >= 4 else 0)
            if ftype == 0:
                pred = 0
            elif ftype == 1:
                pred = a
            elif ftype == 2:
                pred = b
            elif ftype == 3:
                pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            cur[i] = (row[i] + pred) & 0xFF
        out[r] = cur
        prev = cur
    return out.reshape(h, w, 4).astype(np.uint8)


def test_idat_inflates_to_the_filtered_image():
    import zlib
    rng = np.random.default_rng(0)
    s = iw.Scene(40, 30)
    for _ in range(20):
        x, y = rng.uniform(0, 40, 2)
        s.add_path(square(x, y, rng.uniform(2, 10)), fill_color=tuple(int(v) for v in rng.integers(0, 256, 4)),
                   close=True)
    png = s.to_png(dpi=72, transparent=True)
    idat = dict(png_chunks(png))["IDAT"]
    raw = zlib.decompress(idat)
    assert len(raw) == 30 * (40 * 4 + 1)
    assert set(raw[::161]) <= {0, 1, 2, 3, 4}
    assert (unfilter(raw, 40, 30) == decode_png(png)).all()


def busy_scene_script(threads):
    return textwrap.dedent("""
        import hashlib, math, os, sys
        import _inkweave_core as iw
        s = iw.Scene(640, 480)
        pts = [(20 + i * 0.06, 240 + 200 * math.sin(i * 0.013) * math.cos(i * 0.0007)) for i in range(10000)]
        s.add_path(pts, stroke_color=(20, 60, 200, 255), stroke_width=1.5)
        s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(320, 240, 200), opacity=0.7)
        s.add_path([(0, 0), (640, 480), (640, 0), (0, 480)], fill_color=(200, 0, 0, 200), close=True,
                   stroke_color=(0, 0, 0, 255), stroke_width=6, join="miter", dash=[9, 3])
        s.add_image(bytes(range(256)) * 64, 64, 64, 100, 100, 300, 200)
        s.end_group()
        for transparent in (False, True):
            sys.stdout.write(hashlib.sha256(s.to_png(dpi=200, transparent=transparent)).hexdigest())
    """)


def test_banded_output_does_not_depend_on_thread_count():
    digests = set()
    for threads in ("1", "2"):
        env = dict(os.environ, INKWEAVE_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", busy_scene_script(threads)], env=env, check=True,
                             capture_output=True, text=True)
        digests.add(out.stdout)
    assert len(digests) == 1


def test_deeply_nested_groups_render_and_free():
    s = iw.Scene(50, 50)
    depth = 100_000
    for _ in range(depth):
        s.begin_group(1, 0, 0, 1, 0, 0)
    s.add_path(square(10, 10, 30), fill_color=RED, close=True)
    for _ in range(depth):
        s.end_group()
    assert tuple(decode_png(s.to_png(dpi=72))[25, 25]) == RED
    del s
    still_open = iw.Scene(10, 10)
    for _ in range(depth):
        still_open.begin_group(1, 0, 0, 1, 0, 0)
    del still_open


def test_deeply_nested_layers_fail_cleanly():
    s = iw.Scene(1000, 1000)
    for _ in range(5000):
        s.begin_group(1, 0, 0, 1, 0, 0, opacity=0.99)
    for _ in range(5000):
        s.end_group()
    with pytest.raises(ValueError, match="groups nest too deeply"):
        s.to_png(dpi=72)


def test_million_vertex_stroke_renders_whole():
    """Coverage must not be dropped when the scan converter holds many cells."""
    n = 1_000_000
    s = iw.Scene(400, 400)
    # A zig-zag that paints the whole square solid: any dropped coverage leaves white rows.
    pts = [((i % 2) * 400.0, 400.0 * i / n) for i in range(n)]
    s.add_path(pts, stroke_color=BLACK, stroke_width=1.0)
    px = decode_png(s.to_png(dpi=72))
    assert px[5:-5, 5:-5, 0].max() < 40


@pytest.mark.parametrize("build", [
    # A clip circle of astronomic radius whose edge crosses the page.
    lambda s: (s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(50, 1e30 + 10, 1e30)),
               s.add_path(square(0, 0, 100), fill_color=RED, close=True), s.end_group()),
    # A dash pattern far finer than a pixel along a long path.
    lambda s: s.add_path([(0, 50), (1e7, 50)], stroke_color=BLACK, stroke_width=2, dash=[1e-6, 1e-6]),
    # A round-joined stroke millions of pixels wide.
    lambda s: s.add_path([(0, 0), (50, 60), (100, 0)], stroke_color=BLACK, stroke_width=1e12),
    # Coordinates at the edge of the representable range.
    lambda s: s.add_path([(-1e38, -1e38), (1e38, 1e38), (1e38, -1e38)], fill_color=RED, stroke_color=BLACK,
                         stroke_width=3, close=True),
    lambda s: s.add_path([(0, 0), (math.inf, 10)], stroke_color=BLACK),
    lambda s: s.add_path([(0, 0), (10, 10)], stroke_color=BLACK, stroke_width=math.nan),
    lambda s: (s.begin_group(math.nan, 0, 0, 1, 0, 0, opacity=math.nan),
               s.add_path(square(0, 0, 10), fill_color=RED, close=True), s.end_group()),
    lambda s: s.add_image(bytes(RED) * 4, 2, 2, 0, 0, 1e300, -1e300),
])
def test_odd_geometry_renders_promptly(build):
    s = iw.Scene(100, 100)
    build(s)
    assert decode_png(s.to_png(dpi=72)).shape == (100, 100, 4)


def test_huge_clip_circle_still_clips():
    s = iw.Scene(100, 100)
    # The circle's top edge lies at y = 10 on the page; everything below is inside.
    s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(50, 1e12 + 10, 1e12))
    s.add_path(square(0, 0, 100), fill_color=RED, close=True)
    s.end_group()
    px = decode_png(s.to_png(dpi=72))
    assert tuple(px[50, 50]) == RED and tuple(px[5, 50]) == (255,) * 4


@pytest.mark.parametrize("points", [
    [(2, 2), (18, 2), (18, math.nan), (2, 18)],    # a NaN after the first point
    [(math.nan, 2), (18, 2), (18, 18), (2, 18)],   # ... and as the first
    [(2, 2), (18, 2), (18, 18), (math.inf, 18)],
    [(2, 2), (18, 2), (-math.inf, 18), (2, 18)],
    [(2, 2), (18, 2), (18, 18), (2, 1e39)],        # finite, but not as a 32-bit float
])
def test_path_with_a_non_finite_point_paints_nothing(points):
    s = iw.Scene(20, 20)
    s.add_path(points, fill_color=RED, close=True, stroke_color=BLACK, stroke_width=2)
    assert (decode_png(s.to_png(dpi=72)) == 255).all()


@pytest.mark.parametrize("clip", [
    dict(clip=(0, 0, math.nan, 10)), dict(clip=(math.nan, 0, 10, 10)), dict(clip=(0, math.nan, 10, 10)),
    dict(clip=(0, 0, 10, math.nan)), dict(clip=(0, 0, math.inf, 10)),
    dict(clip_circle=(0, 0, math.inf)), dict(clip_circle=(0, 0, math.nan)), dict(clip_circle=(math.nan, 0, 5)),
    dict(clip_circle=(0, 0, 1e45)),
])
def test_clip_that_cannot_be_converted_leaves_the_group_unclipped(clip):
    s = iw.Scene(20, 20)
    s.begin_group(1, 0, 0, 1, 0, 0, **clip)
    s.add_path(square(0, 0, 20), fill_color=RED, close=True)
    s.end_group()
    assert (decode_png(s.to_png(dpi=72)) == RED).all()


def ink(px):
    """Coverage of black ink on white, in pixels."""
    return float((255 - px[..., 0].astype(int)).sum()) / 255


@pytest.mark.parametrize("cap, area", [("round", math.pi * 4 ** 2), ("square", 8 ** 2), ("butt", 0)])
def test_zero_length_stroke_draws_its_cap(cap, area):
    # An 8 px wide stroke: a disc of radius 4, a square of side 8, or nothing.
    for points in ([(10, 10), (10, 10)], [(10, 10), (10, 10), (10, 10)]):
        s = iw.Scene(20, 20)
        s.add_path(points, stroke_color=BLACK, stroke_width=8, cap=cap)
        px = decode_png(s.to_png(dpi=72))
        # Round caps are polygons of a few sides at this size.
        assert ink(px) == pytest.approx(area, rel=0.1, abs=0.5), points
        if cap == "square":  # along the axes when the stroke has no direction
            assert (px[6:14, 6:14, 0] == 0).all() and (px[:6] == 255).all() and (px[:, 14:] == 255).all()


@pytest.mark.parametrize("cap, dot", [("round", math.pi * 2 ** 2), ("square", 4 ** 2), ("butt", 0)])
def test_zero_length_dashes_draw_dots(cap, dot):
    # The dotted-line idiom: dots of the stroke width every 10 units, from the start.
    s = iw.Scene(100, 20)
    s.add_path([(5, 10), (100, 10)], stroke_color=BLACK, stroke_width=4, cap=cap, dash=[0, 10])
    px = decode_png(s.to_png(dpi=72))
    assert ink(px) == pytest.approx(10 * dot, rel=0.1, abs=0.5)
    if cap != "butt":
        assert px[10, 5, 0] == 0 and px[10, 15, 0] == 0 and px[10, 95, 0] == 0
        assert (px[:, 8:12] == 255).all()  # a gap between two dots


def test_zero_length_dashes_follow_the_stroke():
    # Square dots on a diagonal are turned with it: each spans 4 * sqrt(2) px.
    s = iw.Scene(60, 60)
    s.add_path([(10, 10), (50, 50)], stroke_color=BLACK, stroke_width=4, cap="square", dash=[0, 20])
    px = decode_png(s.to_png(dpi=720))  # 10 px per unit
    dark = np.argwhere(px[:200, :200, 0] < 128)  # the first dot, around (100, 100)
    assert np.ptp(dark[:, 0]) == pytest.approx(40 * math.sqrt(2), abs=3)
    assert ink(px) == pytest.approx(3 * 40 ** 2, rel=0.01)
    # Translucent dots that overlap are one shape: the overlap is not darker.
    s = iw.Scene(60, 20)
    s.add_path([(5, 10), (55, 10)], stroke_color=(0, 0, 0, 128), stroke_width=6, cap="round", dash=[0, 3])
    row = decode_png(s.to_png(dpi=72))[10, 8:50, 0]
    assert row.min() == row.max()


def test_huge_shapes_in_tiny_groups_draw_at_once():
    """Curves are flattened to the device's tolerance: a glyph of size 1e20 in a group scaled by 1e-20 is an
    ordinary glyph on the page, not billions of segments."""
    s = iw.Scene(60, 30)
    s.begin_group(1e-20, 0, 0, 1e-20, 5, 20)
    s.add_text(0, 0, "ab", 1e21)
    s.end_group()
    plain = iw.Scene(60, 30)
    plain.add_text(5, 20, "ab", 10)
    assert decode_png(s.to_png(dpi=72))[..., :3].min() < 128  # ink, as the plain label has
    assert decode_png(plain.to_png(dpi=72))[..., :3].min() < 128
