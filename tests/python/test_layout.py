import math

import _inkweave_core as core
import pytest

ZERO = (0.0,) * 9
FIELDS = ("cell", "plot", "title", "xlabel", "ylabel", "x_tick", "y_tick", "cbar")


def bands(**kw):
    names = ("title_h", "xlabel_h", "ylabel_w", "x_tick_h", "y_tick_w", "cbar_w", "cbar_h", "left_min_w", "right_w")
    assert set(kw) <= set(names)
    return tuple(float(kw.get(n, 0.0)) for n in names)


def box(r):
    return (r.x, r.y, r.w, r.h)


def test_single_cell_figure_with_no_bands():
    lay = core.solve_layout(400, 300, 1, 1, [ZERO])
    (ax,) = lay.axes
    assert box(ax.cell) == box(ax.plot) == (5, 5, 390, 290)
    assert box(lay.suptitle) == (5, 5, 390, 0)
    assert box(lay.legend) == (395, 5, 0, 290)


@pytest.mark.parametrize("cell_bands, want", [
    # every vertical-colorbar band at once
    (bands(title_h=20, xlabel_h=15, ylabel_w=18, x_tick_h=12, y_tick_w=25, cbar_w=30, right_w=8), {
        "plot": (48, 25, 309, 243), "title": (5, 5, 390, 20), "xlabel": (48, 280, 309, 15),
        "ylabel": (5, 5, 18, 290), "x_tick": (48, 268, 309, 12), "y_tick": (23, 25, 25, 243),
        "cbar": (365, 5, 30, 290)}),
    # a horizontal colorbar replaces the vertical one, whose width still narrows the plot
    (bands(title_h=20, xlabel_h=15, ylabel_w=18, x_tick_h=12, y_tick_w=25, cbar_w=20, cbar_h=10, right_w=8), {
        "plot": (48, 25, 319, 233), "xlabel": (48, 270, 319, 15), "cbar": (48, 285, 319, 10)}),
    # left_min_w beyond the tick band leaves a gap between the tick band and the plot
    (bands(y_tick_w=12, left_min_w=30), {"plot": (35, 5, 360, 290), "y_tick": (5, 5, 12, 290)}),
    # bands larger than the cell clamp the plot at zero size
    (bands(ylabel_w=300, y_tick_w=200, title_h=200, x_tick_h=200), {"plot": (505, 205, 0, 0)}),
    # negative bands are taken as given
    (bands(title_h=-10), {"plot": (5, -5, 390, 300), "title": (5, 5, 390, -10)}),
])
def test_bands_are_carved_out_of_the_cell(cell_bands, want):
    (ax,) = core.solve_layout(400, 300, 1, 1, [cell_bands]).axes
    assert box(ax.cell) == (5, 5, 390, 290)
    for name, rect in want.items():
        assert box(getattr(ax, name)) == pytest.approx(rect), name


def test_grid_is_row_major_and_gaps_separate_tracks():
    lay = core.solve_layout(220, 220, 2, 2, [ZERO] * 4, wspace=10, hspace=10)
    assert [box(a.cell) for a in lay.axes] == [
        (5, 5, 100, 100), (115, 5, 100, 100), (5, 115, 100, 100), (115, 115, 100, 100)]


@pytest.mark.parametrize("nrows, ncols", [(0, 1), (1, 0), (0, 0)])
def test_zero_rows_or_columns_behave_as_one(nrows, ncols):
    lay = core.solve_layout(400, 300, nrows, ncols, [ZERO])
    assert [box(a.cell) for a in lay.axes] == [(5, 5, 390, 290)]


@pytest.mark.parametrize("ratios, widths", [
    ([1, 3], [100, 300]),
    ([1, 0], [200, 200]),          # one bad ratio discards them all
    ([1, -3], [200, 200]),
    ([1, math.nan], [200, 200]),
    ([1, math.inf], [200, 200]),
    ([1, 2, 3], [200, 200]),       # wrong count
    ([], [200, 200]),
    (None, [200, 200]),
])
def test_width_ratios(ratios, widths):
    lay = core.solve_layout(410, 300, 1, 2, [], width_ratios=ratios)
    assert [a.cell.w for a in lay.axes] == widths
    assert lay.axes[1].cell.x == 5 + widths[0]


def test_height_ratios_weight_the_rows():
    lay = core.solve_layout(300, 410, 2, 1, [], height_ratios=(3.0, 1.0), hspace=0)
    assert [box(a.cell) for a in lay.axes] == [(5, 5, 290, 300), (5, 305, 290, 100)]


@pytest.mark.parametrize("span, cell", [
    ((0, 0, 1, 2), (5, 5, 210, 100)),              # covers the gap between the columns
    ((0, 0, 2, 2), (5, 5, 210, 210)),
    ((5, 5, 9, 9), (115, 115, 100, 100)),          # clamped to the bottom-right cell
    ((1, 0, 0, 0), (5, 115, 100, 100)),            # zero spans count as one
    ((0, 1, 2**64 - 1, 2**64 - 1), (115, 5, 100, 210)),  # no wrap-around past the grid
])
def test_spans(span, cell):
    lay = core.solve_layout(220, 220, 2, 2, [ZERO], wspace=10, hspace=10, spans=[span])
    assert [box(a.cell) for a in lay.axes] == [cell]


def test_spans_pick_band_records_by_entry_and_missing_records_are_zero():
    b = bands(title_h=10)
    lay = core.solve_layout(220, 220, 2, 2, [ZERO, b], spans=[(0, 0, 1, 1), (1, 1, 1, 1), (0, 1, 1, 1)])
    assert [a.plot.y - a.cell.y for a in lay.axes] == [0, 10, 0]
    assert core.solve_layout(220, 220, 2, 2, [b], spans=[]).axes == []


def test_fewer_band_records_than_axes():
    lay = core.solve_layout(400, 300, 1, 2, [bands(title_h=10, cbar_w=7)])
    first, second = lay.axes
    assert box(first.plot) != box(first.cell)
    assert box(second.plot) == box(second.cell)
    assert box(second.cbar) == (second.cell.x1, second.cell.y, 0, second.cell.h)


def test_suptitle_and_legend_take_room_from_the_grid():
    lay = core.solve_layout(400, 300, 1, 1, [ZERO], suptitle_h=20, legend_w=50)
    assert box(lay.axes[0].cell) == (5, 25, 340, 270)
    assert box(lay.suptitle) == (5, 5, 390, 20)
    assert box(lay.legend) == (345, 25, 50, 270)


def test_rect_properties_and_repr():
    lay = core.solve_layout(400.5, 300, 1, 1, [ZERO], outer_margin=0.125, suptitle_h=1 / 3)
    r = lay.suptitle
    assert (r.x1, r.y1) == (r.x + r.w, r.y + r.h)
    assert repr(r) == "Rect(x=0.12, y=0.12, w=400.25, h=0.33)"
    # exact digits at any magnitude, never cut short
    huge = core.solve_layout(2e300, 10, 1, 1, []).legend
    assert repr(huge) == f"Rect(x={huge.x:.2f}, y=5.00, w=0.00, h=0.00)"
    assert len(repr(huge)) > 300


def test_results_are_read_only_copies():
    lay = core.solve_layout(400, 300, 1, 1, [ZERO])
    axes = lay.axes
    axes.clear()
    assert len(lay.axes) == 1
    assert lay.axes[0] is not lay.axes[0]
    assert lay.suptitle is not lay.suptitle
    ax = lay.axes[0]
    for obj, name in [(lay, "axes"), (lay, "legend"), (ax, "plot"), (ax.plot, "x"), (ax.plot, "x1")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, None)
    assert all(hasattr(ax, f) for f in FIELDS)


@pytest.mark.parametrize("cls", [core.Rect, core.AxesLayout, core.Layout])
def test_result_classes_cannot_be_constructed(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cells, exc, message", [
    ("abc", TypeError, "argument 'cells': "),
    ([ZERO[:8]], TypeError, "argument 'cells': expected tuple of length 9, but got tuple of length 8"),
    ([list(ZERO)], TypeError, "argument 'cells': "),
    ([("a",) * 9], TypeError, "argument 'cells': "),
])
def test_bad_cells(cells, exc, message):
    with pytest.raises(exc, match="^" + message.replace("(", r"\(")):
        core.solve_layout(400, 300, 1, 1, cells)


def test_negative_grid_or_span_values_overflow():
    with pytest.raises(OverflowError):
        core.solve_layout(400, 300, -1, 1, [])
    with pytest.raises(OverflowError):
        core.solve_layout(400, 300, 1, 1, [], spans=[(0, -1, 1, 1)])


@pytest.mark.parametrize("nrows, ncols, spans", [
    (2**32, 2**32, None),   # 2^64 axes: the count itself would wrap around
    (2**40, 1, [(0, 0, 1, 1)]),  # one axes, but a terabyte of row tracks
])
def test_absurd_grids_raise_memory_error(nrows, ncols, spans):
    with pytest.raises(MemoryError, match=r"^solve_layout would allocate a \d+ x \d+ grid \(.* GB, limit 4 GB\)"):
        core.solve_layout(400, 300, nrows, ncols, [], spans=spans)


def test_registration_order_and_signatures():
    published = {
        "nice_ticks": "(vmin, vmax, max_ticks=7)",
        "cube_screen_bbox": "(elev, azim)",
        "project3d": "(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, scale)",
        "solve_layout": "(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0, "
                        "suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, height_ratios=None)",
    }
    names = list(vars(core))
    assert [n for n in names if n in published] == list(published)
    # the classes come first, the functions in their published order after them
    assert names.index("Layout") < names.index("nice_ticks")
    for name, sig in published.items():
        assert getattr(core, name).__text_signature__ == sig
    assert names.index("Rect") < names.index("AxesLayout") < names.index("Layout")
