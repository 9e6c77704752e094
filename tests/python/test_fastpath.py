"""Data-array drawing calls and colour mapping: registration, arguments, and what they paint."""
import inspect
import math
import sys
import threading

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png

BLACK, RED, BLUE = (0, 0, 0, 255), (255, 0, 0, 255), (0, 0, 255, 255)
RAMP = bytes(v for i in range(256) for v in (i, 0, 255 - i, 255))  # entry i: red i, blue 255 - i


def render(scene, dpi=72):
    return decode_png(scene.to_png(dpi=dpi)).astype(int)


def ink(px):
    """Mask of pixels that are not the white page."""
    return (px[..., :3] < 250).any(axis=-1)


def test_registration_order_and_signatures():
    names = [n for n in vars(iw) if not n.startswith("__")][4:]
    # Tenth in the published table: right after histogram, before every later function.
    assert names[:10] == ["nice_ticks", "cube_screen_bbox", "project3d", "solve_layout", "data_range",
                          "positive_range", "paired_range", "offset_range", "histogram", "map_colors"]
    assert str(inspect.signature(iw.map_colors)) == "(values, lut, vmin, vmax, norm)"
    methods = [n for n in vars(iw.Scene) if not n.startswith("__")]
    assert methods[:6] == ["add_path", "add_band_xform", "add_line_xform", "add_markers_xform",
                           "add_markers_xform_colored", "add_colormapped_image"]
    assert str(inspect.signature(iw.Scene.add_line_xform)) == (
        "(self, /, xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, cap='round', "
        "join='round', simplify=True, simplify_threshold=0.1, x_scale='linear', y_scale='linear')")
    assert str(inspect.signature(iw.Scene.add_colormapped_image)).endswith("h, norm='linear', flip_x=False)")


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.add_line_xform([0], [0], 1, 0, 1, 0, (0, 0, 0)), TypeError,
     "argument 'stroke_color': expected tuple of length 4, but got tuple of length 3"),
    (lambda s: s.add_line_xform("ab", [0], 1, 0, 1, 0, BLACK), TypeError, "argument 'xs': "),
    (lambda s: s.add_line_xform([0], [0], 1, 0, 1, 0, BLACK, x_scale=3), TypeError, "argument 'x_scale': "),
    (lambda s: s.add_band_xform([0], [0], [1], 1, 0, 1, 0, BLACK, swap_axes=1), TypeError, "argument 'swap_axes': "),
    (lambda s: s.add_markers_xform([0], [0], 1, 0, 1, 0, "o", 5), TypeError,
     "Scene.add_markers_xform() missing 1 required positional argument: 'fill_color'"),
    (lambda s: s.add_markers_xform_colored([0], [0], 1, 0, 1, 0, "o", 5, [(0, 0, 0, 256)]), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda s: s.add_markers_xform_colored([0], [0], 1, 0, 1, 0, "o", 5, [(0, 0, 0)]), TypeError,
     "argument 'colors': expected tuple of length 4, but got tuple of length 3"),
    (lambda s: s.add_colormapped_image([0.0], 2**32, 1, 0, 1, RAMP, True, 0, 0, 1, 1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda s: s.add_colormapped_image([0.0], 1, 1, 0, 1, RAMP, 1, 0, 0, 1, 1), TypeError,
     "argument 'origin_upper': "),
])
def test_argument_errors_leave_the_scene_unchanged(call, exc, message):
    s = iw.Scene(20, 20)
    empty = s.to_png(dpi=72)
    with pytest.raises(exc) as info:
        call(s)
    assert str(info.value).startswith(message)
    assert s.to_png(dpi=72) == empty


def test_map_colors_entries_and_missing_values():
    values = [0.0, 0.5, 1.0, -1.0, 2.0, math.nan, math.inf, -math.inf]
    got = iw.map_colors(values, RAMP, 0.0, 1.0, "linear")
    assert [c[0] for c in got[:5]] == [0, 128, 255, 0, 255]
    assert got[5:] == [(0, 0, 0, 0)] * 3
    assert iw.map_colors(np.array([10.0, 100.0, 0.0]), RAMP, 1.0, 100.0, "log") == [
        (128, 0, 127, 255), (255, 0, 0, 255), (0, 0, 0, 0)]
    # A NaN low end (log with vmin 0) puts every positive value on entry 0.
    assert iw.map_colors([5.0, 500.0], RAMP, 0.0, 10.0, "log") == [(0, 0, 255, 255)] * 2
    assert iw.map_colors([], RAMP, 0.0, 1.0, "linear") == []


def test_map_colors_agrees_with_a_numpy_formula():
    rng = np.random.default_rng(5)
    values = rng.normal(size=20000)
    got = np.array(iw.map_colors(values, RAMP, -2.0, 2.0, "linear"))
    t = np.clip((values - -2.0) / 4.0, 0, 1).astype(np.float32) * np.float32(255)
    want = np.minimum(np.floor(t + np.float32(0.5)), 255).astype(int)  # no exact halves in random data
    assert (got[:, 0] == want).all()


def test_map_colors_items_share_tuples_and_hold_one_reference_each():
    got = iw.map_colors([0.0, math.nan, 0.0] * 1000, RAMP, 0.0, 1.0, "linear")
    blue, none = got[0], got[1]
    assert all(c is blue for c in got[::3]) and all(c is none for c in got[1::3])
    assert (sys.getrefcount(blue), sys.getrefcount(none)) == (2000 + 2, 1000 + 2)  # list, name, argument
    del got
    assert (sys.getrefcount(blue), sys.getrefcount(none)) == (2, 2)


def test_map_colors_short_table_is_an_internal_failure():
    with pytest.raises(BaseException) as info:
        iw.map_colors([0.0, 1.0], RAMP[:8], 0.0, 1.0, "linear")
    assert not isinstance(info.value, Exception)
    assert "lookup table of 8 bytes has no entry 255" in str(info.value)
    assert iw.map_colors([0.0], RAMP[:8], 0.0, 1.0, "linear") == [(0, 0, 255, 255)]


def test_map_colors_releases_the_interpreter_lock():
    values = np.random.default_rng(0).normal(size=3_000_000)
    ticks, done = [], threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        before = len(ticks)
        iw.map_colors(values, RAMP, -1.0, 1.0, "symlog:0.5")
        during = len(ticks) - before
    finally:
        done.set()
        t.join()
    assert during > 100


def test_line_breaks_at_missing_points():
    s = iw.Scene(100, 20)
    xs = np.arange(0, 101, 1.0)
    ys = np.full_like(xs, 10.0)
    ys[50] = np.nan
    s.add_line_xform(xs, ys, 1.0, 0.0, 1.0, 0.0, BLACK, 2.0, cap="butt")
    row = ink(render(s))[10]
    assert row[5:48].all() and row[52:95].all()
    assert not row[49:51].any()


@pytest.mark.parametrize("x_scale, xs, ax, bx", [
    ("log", [1, 10, 100, 0, -5], 40.0, 10.0),          # 0 and -5 are gaps
    ("symlog:10", [0, 5, 10], 5.0, 10.0),
    ("logit", [0.5, 0.9, 1.0], 50.0, 10.0),
])
def test_scaled_lines_land_where_the_scale_puts_them(x_scale, xs, ax, bx):
    s = iw.Scene(120, 20)
    s.add_line_xform(xs, [10] * len(xs), ax, bx, 1.0, 0.0, BLACK, 2.0, cap="butt", x_scale=x_scale)
    cols = np.where(ink(render(s))[10])[0]
    fwd = {"log": math.log10, "symlog:10": lambda v: v * 10 / 9, "logit": lambda v: math.log10(v / (1 - v))}
    domain = {"log": lambda v: v > 0, "symlog:10": lambda v: True, "logit": lambda v: 0 < v < 1}
    finite = [ax * fwd[x_scale](v) + bx for v in xs if domain[x_scale](v)]
    assert abs(cols.min() - min(finite)) <= 1 and abs(cols.max() + 1 - max(finite)) <= 1


def test_thinning_keeps_the_envelope_of_a_noisy_line():
    rng = np.random.default_rng(0)
    x = np.linspace(0, 10, 200_000)
    y = 50 + 30 * np.sin(x) + 8 * rng.normal(size=x.size)

    def px(simplify):
        s = iw.Scene(200, 100)
        s.add_line_xform(x, y, 18.0, 10.0, 1.0, 0.0, BLACK, 0.5, simplify=simplify)
        return ink(render(s, dpi=144))

    thin, full = px(True), px(False)
    cols = np.where(full.any(axis=0))[0]
    top = lambda m: np.array([np.argmax(m[:, c]) for c in cols])  # noqa: E731
    # Peaks survive thinning: the topmost ink of each column moves by at most a pixel or two.
    assert np.abs(top(thin) - top(full)).mean() < 0.5
    assert (thin != full).mean() < 0.01


def test_band_fills_between_bounds_and_swaps_axes():
    s = iw.Scene(40, 40)
    s.add_band_xform([0, 1, 2], [0, 0, 0], [1, 2, 1], 10.0, 5.0, 10.0, 5.0, RED)
    m = ink(render(s))
    assert m[7, 7] and m[22, 15] and not m[22, 7] and not m[30, 30]
    t = iw.Scene(40, 40)
    t.add_band_xform([0, 1, 2], [0, 0, 0], [1, 2, 1], 10.0, 5.0, 10.0, 5.0, RED, swap_axes=True)
    assert (ink(render(t)) == m.T).mean() > 0.99
    u = iw.Scene(40, 40)
    u.add_band_xform([0], [0], [1], 10.0, 5.0, 10.0, 5.0, RED)
    u.add_band_xform([0, 1, 2], [math.nan] * 3, [math.nan] * 3, 10.0, 5.0, 10.0, 5.0, RED)
    assert not ink(render(u)).any()


def scatter(n, marker="o", diameter=6.0, colors=None, edge=None, spacing=9.5, offset=4.3):
    s = iw.Scene(100, 100)
    k = np.arange(n)
    xs, ys = offset + spacing * (k % 10) + 0.013 * k, offset + spacing * (k // 10)
    if colors is None:
        s.add_markers_xform(xs, ys, 1.0, 0.0, 1.0, 0.0, marker, diameter, BLUE, edge_color=edge, edge_width=1.0)
    else:
        s.add_markers_xform_colored(xs, ys, 1.0, 0.0, 1.0, 0.0, marker, diameter, colors[:n], edge_color=edge)
    return s


@pytest.mark.parametrize("marker", ["o", "^", "v", "s", "D", "+", "x"])
@pytest.mark.parametrize("dpi", [72, 200])
def test_stamped_and_path_markers_agree(marker, dpi):
    # 64 markers are stamped, 63 drawn as paths: the shared 63 must look the same.
    stamped, paths = render(scatter(64, marker), dpi), render(scatter(63, marker), dpi)
    cut = int(56 * dpi / 72)  # rows holding only the first 60 markers
    diff = np.abs(stamped[:cut] - paths[:cut])
    # A stamp sits within 1/16 px of the true centre, so an edge pixel's
    # coverage moves by about 1/16 per edge, two edges at most in one pixel.
    assert diff.max() <= 40 and diff.mean() < 2.0, (diff.max(), diff.mean())
    assert ink(stamped[:cut]).sum() == pytest.approx(ink(paths[:cut]).sum(), rel=0.05)


@pytest.mark.parametrize("size, dpi, n", [((100, 100), 72, 400), ((400, 300), 144, 3000)])
@pytest.mark.parametrize("kind", ["one colour", "translucent colour", "mapped", "mapped, some translucent"])
def test_hidden_stamps_are_skipped_without_changing_a_byte(size, dpi, n, kind):
    # Stamps under later opaque ones are skipped; a clip covering the whole page
    # makes every stamp blend, so both renders must hold the same pixels.
    rng = np.random.default_rng(5)
    xs, ys = rng.normal(size[0] / 2, 12, n), rng.normal(size[1] / 2, 10, n)
    cols = [(int(a), int(b), 90, 255) for a, b in rng.integers(0, 256, (n, 2))]
    if kind.endswith("translucent"):
        cols = [c if k % 3 else c[:3] + (120,) for k, c in enumerate(cols)]

    def build(clipped):
        s = iw.Scene(*size)
        if clipped:
            s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0) + size)
        if kind.startswith("mapped"):
            s.add_markers_xform_colored(xs, ys, 1.0, 0.0, 1.0, 0.0, "o", 6.0, cols)
        else:
            alpha = 120 if "translucent" in kind else 255
            s.add_markers_xform(xs, ys, 1.0, 0.0, 1.0, 0.0, "o", 6.0, (0, 0, 255, alpha))
        if clipped:
            s.end_group()
        return render(s, dpi)

    assert (build(False) == build(True)).all()


def test_coloured_markers_with_edges_stamp_fill_then_edge():
    cols = [(255, 0, 0, 255), (0, 160, 0, 255)] * 50
    px = render(scatter(100, "s", 8.0, colors=cols, edge=BLACK), 144)
    c = lambda k: (int(round((4.3 + 9.5 * (k % 10) + 0.013 * k) * 2)), int(round((4.3 + 9.5 * (k // 10)) * 2)))  # noqa
    for k in (0, 1, 37, 64):
        x, y = c(k)
        assert tuple(px[y, x][:3]) == cols[k][:3]
        assert (px[y, x - 9:x - 6, :3].max(axis=1) < 60).any()  # the black edge lies over the fill
    assert (px[c(99)[1], c(99)[0]][:3] == cols[99][:3]).all()


@pytest.mark.parametrize("n", [10, 100])
def test_colour_mapped_line_markers_take_each_colour(n):
    cols = [(255, 0, 0, 255), (0, 0, 255, 255)] * 50
    px = render(scatter(n, "+", 8.0, colors=cols), 144)
    reds = ((px[..., 0] > 200) & (px[..., 2] < 60)).sum()
    blues = ((px[..., 2] > 200) & (px[..., 0] < 60)).sum()
    assert reds > 20 * n // 2 and blues > 20 * n // 2


def test_short_colour_lists_limit_the_markers():
    px = render(scatter(100, colors=[RED] * 5))
    assert ink(px).sum() == pytest.approx(ink(render(scatter(5))).sum(), rel=0.05)


@pytest.mark.parametrize("n", [10, 1000])
def test_markers_far_off_the_page_or_not_finite_are_skipped(n):
    s = iw.Scene(50, 50)
    big = [1e30, -1e30, 3e9, -3e9, 1e15, math.nan, math.inf, 25.0]
    xs = (big * n)[:n]
    s.add_markers_xform(xs, [25.0] * n, 1.0, 0.0, 1.0, 0.0, "o", 6.0, BLACK)
    s.add_markers_xform(xs, [25.0] * n, 1e20, 0.0, 1.0, 0.0, "s", 6.0, BLACK)
    m = ink(render(s, 200))
    assert m.any() and not m[:, :50].any()


@pytest.mark.parametrize("diameter", [math.inf, math.nan, 1e40, -8.0, 0.0])
def test_odd_marker_sizes_do_not_hang_or_crash(diameter):
    s = iw.Scene(50, 50)
    s.add_markers_xform([10.0] * 100, [10.0] * 100, 1.0, 0.0, 1.0, 0.0, "o", diameter, BLACK)
    s.add_markers_xform([10.0] * 5, [10.0] * 5, 1.0, 0.0, 1.0, 0.0, "o", diameter, BLACK, edge_color=RED)
    s.to_png(dpi=72)


def test_colormapped_image_orientation():
    def top_left(**kw):
        s = iw.Scene(20, 20)
        s.add_colormapped_image([0.0, 85.0, 170.0, 255.0], 2, 2, 0.0, 255.0, RAMP, kw.pop("upper"), 0, 0, 20, 20, **kw)
        return render(s)[2, 2, 0]

    assert top_left(upper=True) == 0
    assert top_left(upper=False) == 170
    assert top_left(upper=False, flip_x=True) == 255
    assert top_left(upper=True, flip_x=True) == 85


def test_colormapped_image_resamples_values_not_colours():
    # Shrinking a two-colour checker by two averages the values: mid-ramp, not a red-blue mix.
    n = 64
    field = (np.indices((n, n)).sum(axis=0) % 2).astype(float).ravel()
    s = iw.Scene(32, 32)
    s.add_colormapped_image(field, n, n, 0.0, 1.0, RAMP, True, 0, 0, 32, 32)
    px = render(s)[16, 16]
    assert abs(px[0] - 128) <= 2 and abs(px[2] - 127) <= 2


def test_colormapped_image_with_a_nan_log_low_end_survives_resampling():
    s = iw.Scene(10, 10)
    s.add_colormapped_image(np.full(400, 5.0), 20, 20, 0.0, 10.0, RAMP, True, 0, 0, 10, 10, norm="log")
    px = render(s)
    assert (px[..., 2] == 255).all() and (px[..., 0] == 0).all()


def test_colormapped_image_refuses_short_values():
    s = iw.Scene(10, 10)
    empty = s.to_png(dpi=72)
    for w, h in [(2, 2), (4_000_000_000, 4_000_000_000)]:
        with pytest.raises(BaseException) as info:
            s.add_colormapped_image([0.0, 1.0, 2.0], w, h, 0.0, 1.0, RAMP, True, 0, 0, 10, 10)
        assert not isinstance(info.value, Exception)
    assert s.to_png(dpi=72) == empty


@pytest.mark.parametrize("w, h", [(0, 2**32 - 1), (2**32 - 1, 0), (0, 0)])
def test_colormapped_image_without_pixels_draws_nothing(w, h):
    # Billions of empty rows once took seconds to walk.
    s = iw.Scene(10, 10)
    empty = s.to_png(dpi=72)
    s.add_colormapped_image([], w, h, 0.0, 1.0, RAMP, True, 0, 0, 10, 10)
    assert s.to_png(dpi=72) == empty
