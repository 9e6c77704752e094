import math

import _inkweave_core as core
import numpy as np
import pytest

NAN, INF = math.nan, math.inf


def signs(pair):
    return tuple(math.copysign(1.0, v) for v in pair)


@pytest.mark.parametrize("fn, args, want", [
    (core.data_range, ([],), None),
    (core.data_range, ([NAN, INF, -INF],), None),
    (core.data_range, ([NAN, 2.0, -1.0, INF],), (-1.0, 2.0)),
    (core.data_range, ([7.5],), (7.5, 7.5)),
    (core.positive_range, ([0.0, -3.0, 1e-320, 5.0],), (1e-320, 5.0)),
    (core.positive_range, ([0.0, -0.0, -1.0, INF],), None),
    (core.paired_range, ([100.0, 1.0, 2.0], [NAN, 3.0, 4.0]), ((1.0, 2.0), (3.0, 4.0))),
    (core.paired_range, ([1.0, 5.0, 9.0], [2.0, INF]), ((1.0, 1.0), (2.0, 2.0))),  # common prefix
    (core.paired_range, ([NAN], [1.0]), None),
    (core.offset_range, ([1.0], [2.0]), (-1.0, 3.0)),
    (core.offset_range, ([1.0], [2.0], False), (3.0, 3.0)),
    (core.offset_range, ([INF], [1.0]), None),
    (core.offset_range, ([1.0, 10.0], [NAN, 1.0]), (9.0, 11.0)),  # a NaN offset removes both bounds
    (core.offset_range, ([1.0, 10.0, -50.0], [0.5, 1.0]), (0.5, 11.0)),
])
def test_range_scans(fn, args, want):
    assert fn(*args) == want


@pytest.mark.parametrize("values, want_signs", [
    ([0.0, -0.0], (1.0, 1.0)),
    ([-0.0, 0.0], (-1.0, -1.0)),
    ([3.0, 1.0, 2.0, 4.0, 5.0, -0.0, 0.0], (-1.0, 1.0)),  # the minimum is the first zero met
    ([-3.0, 0.0, -1.0, -2.0, -0.0], (-1.0, 1.0)),  # the maximum is the first zero met
])
def test_data_range_keeps_first_of_equal_zeros(values, want_signs):
    # Run both as a list and as a long array, where the scan works in lanes.
    assert signs(core.data_range(values)) == want_signs
    arr = np.concatenate([np.full(1000, NAN), values, np.full(37, NAN)])
    assert signs(core.data_range(arr)) == want_signs


def test_data_range_matches_numpy_on_large_arrays():
    rng = np.random.default_rng(3)
    v = rng.normal(size=100_003)
    v[rng.random(v.size) < 0.05] = NAN
    v[rng.random(v.size) < 0.01] = INF
    v[rng.random(v.size) < 0.01] = -INF
    finite = v[np.isfinite(v)]
    assert core.data_range(v) == (finite.min(), finite.max())
    assert core.positive_range(v) == (finite[finite > 0].min(), finite.max())
    ys = rng.normal(size=v.size)
    ys[::7] = NAN
    both = np.isfinite(v) & np.isfinite(ys)
    assert core.paired_range(v, ys) == ((v[both].min(), v[both].max()), (ys[both].min(), ys[both].max()))


def test_two_sided_must_be_bool():
    with pytest.raises(TypeError, match="^argument 'two_sided': "):
        core.offset_range([1.0], [1.0], 1)


PUBLISHED = [
    "nice_ticks", "cube_screen_bbox", "project3d", "solve_layout", "data_range", "positive_range", "paired_range",
    "offset_range", "histogram", "map_colors", "scenes_to_gif", "scenes_to_apng", "set_sans_serif", "get_sans_serif",
    "set_mathtext_fontset", "get_mathtext_fontset", "resolved_font_name", "resolved_font_variants",
    "body_font_bytes", "contour_lines", "contourf_image", "hist2d", "gaussian_kde", "hexbin", "colormap_table",
]

KERNEL_SIGNATURES = {
    "data_range": "(values)",
    "positive_range": "(values)",
    "paired_range": "(xs, ys)",
    "offset_range": "(values, offsets, two_sided=True)",
    "histogram": "(values, bins, range=None, density=False)",
    "contour_lines": "(values, w, h, levels)",
    "contourf_image": "(values, w, h, edges, band_lut, upsample)",
    "hist2d": "(xs, ys, nx, ny, xlo, xhi, ylo, yhi)",
    "gaussian_kde": "(samples, grid, bandwidth)",
    "hexbin": "(xs, ys, gridsize, xlo, xhi, ylo, yhi)",
}


def test_kernels_are_registered_in_published_order_with_their_signatures():
    registered = [n for n in vars(core) if n in PUBLISHED]
    assert registered == [n for n in PUBLISHED if n in registered]
    for name, sig in KERNEL_SIGNATURES.items():
        assert getattr(core, name).__text_signature__ == sig, name


def test_two_array_scans_snapshot_the_first_array():
    """Converting the second array runs Python code; the first must already be a snapshot."""
    import numpy as np
    xs = np.array([1.0, 2.0, 3.0])

    class Sneaky:
        def __float__(self):
            xs[:] = 100.0
            return 5.0

    assert core.paired_range(xs, [0.0, Sneaky(), 1.0]) == ((1.0, 3.0), (0.0, 5.0))
    xs[:] = [1.0, 2.0, 3.0]
    assert core.offset_range(xs, [0.0, Sneaky(), 0.0], False) == (1.0, 7.0)
