import math

import _inkweave_core as core
import numpy as np
import pytest

NAN = math.nan


@pytest.mark.parametrize("values, w, h, levels, want", [
    # One crossing cell (case 2): the segment runs from the right edge to the bottom edge.
    ([0, 0, 0, 1], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.5, 1.0)])]),
    # A single high centre: one closed ring of four points.
    ([0, 0, 0, 0, 1, 0, 0, 0, 0], 3, 3, [0.5],
     [(0, True, [(1.0, 0.5), (0.5, 1.0), (1.0, 1.5), (1.5, 1.0)])]),
    # Saddle with the cell mean at the level: the high corners join through the centre.
    ([1, 0, 0, 1], 2, 2, [0.5],
     [(0, False, [(0.5, 0.0), (1.0, 0.5)]), (0, False, [(0.5, 1.0), (0.0, 0.5)])]),
    # Mean below the level: the high corners are cut off.
    ([1, 0, 0, 1], 2, 2, [0.6],
     [(0, False, [(0.0, 0.4), (0.4, 0.0)]), (0, False, [(1.0, 0.6), (0.6, 1.0)])]),
    # Level indices follow the levels array; a NaN level and a level outside the data give nothing.
    ([0, 1, 0, 1], 2, 2, [NAN, 0.25, 5.0], [(1, False, [(0.25, 0.0), (0.25, 1.0)])]),
    # Equal corners on an edge cross at its middle.
    ([0, 0, 2, 2], 2, 2, [2.0], [(0, False, [(1.0, 1.0), (0.0, 1.0)])]),
    # Degenerate grids and empty level lists.
    ([0, 1, 2], 3, 1, [0.5], []),
    ([0, 1, 2, 3], 2, 2, [], []),
])
def test_contour_lines_worked_examples(values, w, h, levels, want):
    assert core.contour_lines(values, w, h, levels) == want


def test_contour_lines_stitch_across_cells_into_one_polyline():
    # A ramp in x: each level crosses every row once, one open polyline top to bottom.
    w, h = 6, 5
    values = [float(c) for r in range(h) for c in range(w)]
    lines = core.contour_lines(values, w, h, [1.5, 3.25])
    assert [(lv, closed) for lv, closed, _ in lines] == [(0, False), (1, False)]
    for (_, _, pts), level in zip(lines, [1.5, 3.25]):
        assert sorted(pts, key=lambda p: p[1]) in (pts, pts[::-1])
        assert [p[1] for p in sorted(pts, key=lambda p: p[1])] == [0.0, 1.0, 2.0, 3.0, 4.0]
        assert all(p[0] == level for p in pts)


def field_at(values, w, x, y):
    """Linear interpolation along the grid edge a crossing point lies on."""
    c0, r0 = math.floor(x), math.floor(y)
    if x == c0:
        a, b, t = values[r0 * w + c0], values[min(r0 + 1, len(values) // w - 1) * w + c0], y - r0
    else:
        a, b, t = values[r0 * w + c0], values[r0 * w + c0 + 1], x - c0
    return a + t * (b - a)


def test_radial_field_gives_closed_rings_at_the_level():
    n = 41
    values = [math.hypot(c - 20.3, r - 19.7) for r in range(n) for c in range(n)]
    levels = [3.0, 7.5, 15.0]
    lines = core.contour_lines(values, n, n, levels)
    assert [lv for lv, _, _ in lines] == [0, 1, 2]  # one ring per level
    for lv, closed, pts in lines:
        assert closed
        assert pts[0] != pts[-1]  # the first point is not repeated
        assert len(set(pts)) == len(pts) > 8
        for x, y in pts:
            assert x == int(x) or y == int(y)  # every point lies on a grid edge
            assert field_at(values, n, x, y) == pytest.approx(levels[lv], abs=1e-9)
            assert math.hypot(x - 20.3, y - 19.7) == pytest.approx(levels[lv], rel=0.02)


def test_non_finite_samples_cut_the_cells_around_them():
    n = 9
    values = [math.hypot(c - 4, r - 4) for r in range(n) for c in range(n)]
    values[4 * n + 7] = NAN  # a hole on the ring of radius 3
    lines = core.contour_lines(values, n, n, [3.0])
    assert len(lines) == 1
    _, closed, pts = lines[0]
    assert not closed
    assert all(not (6 < x < 8 and 3 < y < 5) for x, y in pts)


@pytest.mark.parametrize("values, w, h, message", [
    ([0.0] * 5, 2, 3, "grid is 2x3 = 6 values but only 5 were given; rows must all be the same length"),
    ([0.0], 2**32, 2**32, "grid shape 4294967296x4294967296 overflows"),
])
@pytest.mark.parametrize("fn", ["contour_lines", "contourf_image"])
def test_grid_checks(fn, values, w, h, message):
    call = {
        "contour_lines": lambda: core.contour_lines(values, w, h, [0.5]),
        "contourf_image": lambda: core.contourf_image(values, w, h, [0, 1], b"\0" * 4, 1),
    }[fn]
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == f"{fn}: {message}"


def test_contour_lines_ignores_extra_values():
    assert core.contour_lines([0, 0, 0, 1, 99, 99], 2, 2, [0.5]) == core.contour_lines([0, 0, 0, 1], 2, 2, [0.5])


RED, GREEN, BLUE = b"\xff\0\0\xff", b"\0\xff\0\xff", b"\0\0\xff\xff"
CLEAR = b"\0\0\0\0"


def pixels(result):
    data, w, h = result
    assert len(data) == 4 * w * h
    return [[data[4 * (r * w + c):4 * (r * w + c) + 4] for c in range(w)] for r in range(h)]


def test_contourf_image_bands_and_orientation():
    # Row 0 = [0, 1, 2], row 1 = [3, 4, 5]: data row 0 is the bottom image row.
    img = core.contourf_image([0, 1, 2, 3, 4, 5], 3, 2, [0, 2, 4, 5], RED + GREEN + BLUE, 1)
    assert img[1:] == (3, 2)
    assert pixels(img) == [[GREEN, BLUE, BLUE],    # 3 in [2, 4); 4 in [4, 5]; 5 is the last edge
                           [RED, RED, GREEN]]     # 0, 1 in [0, 2); 2 starts the second band


def test_contourf_image_upsamples_bilinearly():
    # The value is x everywhere; upsample 4 samples it at x = 0, 0.25, ..., 1.
    img = core.contourf_image([0, 1, 0, 1], 2, 2, [0, 0.5, 1], RED + GREEN, 4)
    assert img[1:] == (5, 5)
    for row in pixels(img):
        assert row == [RED, RED, GREEN, GREEN, GREEN]


@pytest.mark.parametrize("top_right, want", [
    (2.0, GREEN),                # exactly the last edge: last band
    (2.0 + 1e-10, GREEN),        # within the tolerance (2e-9 here)
    (2.0 + 1e-8, CLEAR),         # beyond it: transparent
    (-1e-10, RED),               # within the tolerance below the first edge
    (-1e-8, CLEAR),
    (NAN, CLEAR),                # a non-finite sample leaves its pixels transparent
])
def test_contourf_image_tolerance_at_the_outer_edges(top_right, want):
    # 2 x 2 grid, upsample 1: the image's top-right pixel is the sample (1, 1).
    img = core.contourf_image([1, 1, 1, top_right], 2, 2, [0, 1, 2], RED + GREEN, 0)
    assert img[1:] == (2, 2)
    assert pixels(img)[0][1] == want


def test_contourf_image_nan_blanks_every_pixel_whose_cell_touches_it():
    img = core.contourf_image([1, 1, 1, 1, 1, 1, 1, 1, NAN], 3, 3, [0, 2], RED, 2)
    px = pixels(img)
    assert img[1:] == (5, 5)
    # Output rows 0..1 and columns 3..4 read the cell next to the NaN; row 2 and
    # column 2 read it with zero weight and are still blanked.
    for i in range(5):
        for j in range(5):
            touches = i <= 2 and j >= 2
            assert (px[i][j] == CLEAR) == touches, (i, j)


def test_contourf_image_degenerate_inputs_give_an_empty_image():
    assert core.contourf_image([1, 2, 3, 4], 2, 2, [0], RED, 1) == (b"", 0, 0)
    assert core.contourf_image([1, 2], 2, 1, [0, 3], RED, 1) == (b"", 0, 0)


def test_contourf_image_refuses_a_huge_image_before_allocating():
    values = np.zeros(1001 * 1001)
    with pytest.raises(MemoryError) as info:
        core.contourf_image(values, 1001, 1001, [0, 1], RED, 40)
    assert str(info.value) == ("contourf_image would allocate 40001 x 40001 px (6.4 GB, limit 4 GB); "
                               "reduce the resolution or the bin count")


def test_contourf_image_short_band_table_is_an_internal_failure():
    with pytest.raises(BaseException) as info:
        core.contourf_image([0, 3, 0, 3], 2, 2, [0, 1, 2, 3], RED + GREEN, 1)  # band 2 has no colour
    assert not isinstance(info.value, Exception)
    assert "band_lut" in str(info.value)

