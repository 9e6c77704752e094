import math
import sys
import threading
import time

import _inkweave_core as core
import numpy as np
import pytest

NAN, INF = math.nan, math.inf


@pytest.mark.parametrize("args, kwargs, edges, counts", [
    (([1, 2, 2, 3], 2), {}, [1, 2, 3], [1, 3]),                         # the upper bound joins the last bin
    (([1, 2, 2, 3], 2), {"density": True}, [1, 2, 3], [0.25, 0.75]),
    (([1, 2, 2, 3], 0), {}, [1, 3], [4]),                               # 0 bins act as 1
    (([5, 5, 5], 2), {}, [5, 5.5, 6], [3, 0]),                          # an empty range widens by 1
    (([NAN, INF], 2), {}, [0, 0.5, 1], [0, 0]),                         # nothing finite: (0, 1)
    (([-1, 0, 0.5, 1, 2, NAN], 2), {"range": (0, 1)}, [0, 0.5, 1], [1, 2]),
    (([0.5, 0.25], 2), {"range": (1, 0)}, [1, 0.5, 0], [0, 0]),          # reversed range is used as given
    (([0.5], 1), {"range": (NAN, 1)}, [0, 1], [1]),                      # a non-finite bound gives (0, 1)
    (([], 2), {"density": True}, [0, 0.5, 1], [0, 0]),                   # no division by zero
])
def test_histogram(args, kwargs, edges, counts):
    assert core.histogram(*args, **kwargs) == (edges, counts)


@pytest.mark.parametrize("values", [
    np.array([3, -7, 12, 0, 5, 5], np.int32),
    np.array([0.5, np.nan, -2.25, np.inf, 7.0], np.float32),
    np.array([4.0, -1.0, 2.5, 9.0, 0.0, 1.0], ">f8")[::2],
], ids=["int32", "float32", "big-endian strided"])
@pytest.mark.parametrize("range_", [None, (-1.0, 6.0)])
def test_histogram_of_other_number_types_counts_their_values(values, range_):
    want = core.histogram([float(v) for v in values], 4, range=range_)
    assert core.histogram(values, 4, range=range_) == want


def test_histogram_last_edge_is_computed_not_copied():
    # edges[i] = i * width + lo, so the last edge may miss hi by rounding.
    edges, _ = core.histogram([0.0, 1.0], 3, range=(0.1, 0.7))
    width = (0.7 - 0.1) / 3
    assert edges == [i * width + 0.1 for i in range(4)]


@pytest.mark.parametrize("seed, bins, rng_", [(0, 10, None), (1, 100, (-1.0, 2.5)), (2, 7, (-10.0, 10.0))])
def test_histogram_counts_match_numpy(seed, bins, rng_):
    v = np.random.default_rng(seed).normal(size=20_000)
    lo, hi = rng_ or (v.min(), v.max())
    want_counts, want_edges = np.histogram(v, bins, range=(lo, hi))
    edges, counts = core.histogram(v, bins, range=rng_)
    assert counts == want_counts.tolist()
    np.testing.assert_allclose(edges, want_edges, rtol=1e-12)
    _, dens = core.histogram(v, bins, range=rng_, density=True)
    np.testing.assert_allclose(dens, np.histogram(v, bins, range=(lo, hi), density=True)[0], rtol=1e-12)


@pytest.mark.parametrize("seed, nx, ny, box", [(0, 5, 3, (-1, 1, -2, 2)), (1, 40, 40, (-3, 3, -3, 3))])
def test_hist2d_matches_numpy(seed, nx, ny, box):
    rng = np.random.default_rng(seed)
    x, y = rng.normal(size=5000), rng.normal(size=5000)
    x[::97] = NAN
    xlo, xhi, ylo, yhi = box
    h, _, _ = np.histogram2d(x, y, bins=(nx, ny), range=[[xlo, xhi], [ylo, yhi]])
    got = np.array(core.hist2d(x, y, nx, ny, xlo, xhi, ylo, yhi)).reshape(ny, nx).T
    np.testing.assert_array_equal(got, h)


def test_hist2d_bounds_are_inclusive_and_prefix_is_common():
    # (1, 1) sits on xhi and yhi: last bins. The third x has no partner.
    assert core.hist2d([0.0, 1.0, 0.5], [0.0, 1.0], 2, 2, 0.0, 1.0, 0.0, 1.0) == [1.0, 0.0, 0.0, 1.0]
    # An empty x range keeps the points on it in bin 0.
    assert core.hist2d([3.0, 3.0], [0.2, 0.9], 2, 2, 3.0, 3.0, 0.0, 1.0) == [1.0, 0.0, 1.0, 0.0]


# The estimates count the Python result too: a float in a list takes 40 bytes beside its 8 native ones, a
# hexbin cell tuple 168. The second hist2d case needs 3.2 GB natively, under the limit, but 19.2 GB with its
# list of floats: refused before anything is allocated rather than killed by the system half-way.
@pytest.mark.parametrize("call, exc, message", [
    (lambda: core.hist2d([], [], 0, 3, 0, 1, 0, 1), ValueError,
     "hist2d needs at least one bin on each axis; got nx=0 or ny=0"),
    (lambda: core.hist2d([], [], 100000, 10000, 0, 1, 0, 1), MemoryError,
     "hist2d would allocate 100000 x 10000 bins (48.0 GB, limit 4 GB); reduce the resolution or the bin count"),
    (lambda: core.hist2d([], [], 20000, 20000, 0, 1, 0, 1), MemoryError,
     "hist2d would allocate 20000 x 20000 bins (19.2 GB, limit 4 GB); reduce the resolution or the bin count"),
    (lambda: core.histogram([1.0], 10**12), MemoryError,
     "histogram would allocate 1000000000000 bins (104000.0 GB, limit 4 GB); reduce the resolution or the bin count"),
    (lambda: core.histogram([1.0], 2 * 10**8), MemoryError,
     "histogram would allocate 200000000 bins (20.8 GB, limit 4 GB); reduce the resolution or the bin count"),
    (lambda: core.hexbin([], [], 100000, 0, 1, 0, 1), MemoryError,
     "hexbin would allocate a 100000 x 57735 hexagon grid (2309.4 GB, limit 4 GB); "
     "reduce the resolution or the bin count"),
    (lambda: core.hexbin([], [], 6000, 0, 1, 0, 1), MemoryError,
     "hexbin would allocate a 6000 x 3464 hexagon grid (8.3 GB, limit 4 GB); "
     "reduce the resolution or the bin count"),
])
def test_size_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


def test_hexbin_layout_and_order():
    cells = core.hexbin([], [], 10, 0.0, 10.0, 0.0, 5.0)
    nx, ny = 10, 5
    assert len(cells) == (nx + 1) * (ny + 1) + nx * ny == 116
    pad = 10.0 * 1e-9
    xmin, sx, sy = -pad, (10.0 + pad + pad) / nx, 5.0 / ny
    # Corner lattice first, row by row, then the inner lattice, row by row.
    assert cells[0] == (xmin, 0.0, 0.0)
    assert cells[1] == (xmin + sx, 0.0, 0.0)
    assert cells[nx + 1] == (xmin, sy, 0.0)
    first_inner = (nx + 1) * (ny + 1)
    assert cells[first_inner] == (xmin + 0.5 * sx, 0.5 * sy, 0.0)
    assert cells[first_inner + nx] == (xmin + 0.5 * sx, 1.5 * sy, 0.0)


@pytest.mark.parametrize("lo, hi, want", [(0.0, 0.0, (-0.1, 0.1)), (2.0, 2.0, (1.8, 2.2)), (-5.0, -5.0, (-5.5, -4.5))])
def test_hexbin_widens_empty_ranges(lo, hi, want):
    cells = core.hexbin([], [], 1, lo, hi, lo, hi)  # nx = ny = 1
    ys = sorted({c[1] for c in cells[:4]})
    assert ys == pytest.approx(list(want), abs=1e-15)          # y is not padded
    xs = sorted({c[0] for c in cells[:4]})
    span = want[1] - want[0]
    assert xs == pytest.approx([want[0] - span * 1e-9, want[1] + span * 1e-9], abs=1e-15)


def test_hexbin_assigns_each_point_to_the_nearest_centre():
    # Independent check: brute force over all centres in lattice units, where
    # the hexagon metric is dx^2 + 3 dy^2.
    rng = np.random.default_rng(5)
    x, y = rng.uniform(-1, 3, 400), rng.uniform(10, 11, 400)
    x[:3] = [NAN, 50.0, -50.0]  # non-finite and outside: dropped
    xlo, xhi, ylo, yhi = -1.0, 3.0, 10.0, 11.0
    cells = np.array(core.hexbin(x, y, 8, xlo, xhi, ylo, yhi))
    nx, ny = 8, 4
    pad = (xhi - xlo) * 1e-9
    xmin = xlo - pad
    sx, sy = (xhi + pad - xmin) / nx, (yhi - ylo) / ny
    cx, cy = (cells[:, 0] - xmin) / sx, (cells[:, 1] - ylo) / sy
    inside = np.isfinite(x) & (x >= xlo) & (x <= xhi)
    X, Y = (x[inside] - xmin) / sx, (y[inside] - ylo) / sy
    d = (X[:, None] - cx[None, :]) ** 2 + 3 * (Y[:, None] - cy[None, :]) ** 2
    want = np.bincount(d.argmin(axis=1), minlength=len(cells))
    np.testing.assert_array_equal(cells[:, 2], want)
    assert cells[:, 2].sum() == inside.sum()


def kde_reference(samples, grid, h):
    s, g = np.asarray(samples), np.asarray(grid)
    return np.exp(-0.5 * ((g[:, None] - s[None, :]) / h) ** 2).sum(axis=1) / (len(s) * h * math.sqrt(2 * math.pi))


@pytest.mark.parametrize("samples, bandwidth, h", [
    ([0.0], 0.0, 1.0),                       # one sample: zero spread, so h = 1
    ([2.0, 2.0, 2.0], -1.0, 1.0),
    ([1.0, 2.0, 4.0, 8.0], 0.5, 0.5),
    ([1.0, 2.0, 4.0, 8.0], NAN, np.std([1.0, 2.0, 4.0, 8.0]) * 4 ** -0.2),  # rule of thumb
    ([1.0, INF], 0.0, 1.0),                  # infinite spread: h = 1, the infinite sample adds nothing
])
def test_gaussian_kde(samples, bandwidth, h):
    grid = [-1.0, 0.0, 1.5, 3.0, 9.0]
    got = core.gaussian_kde(samples, grid, bandwidth)
    np.testing.assert_allclose(got, kde_reference(samples, grid, h), rtol=1e-12)


def test_gaussian_kde_edge_inputs():
    assert core.gaussian_kde([], [1.0, 2.0, 3.0], 0.0) == [0.0, 0.0, 0.0]
    assert all(math.isnan(d) for d in core.gaussian_kde([0.0, NAN], [0.0, 1.0], 1.0))
    grid = np.linspace(-3, 3, 7)
    assert core.gaussian_kde([0.0], grid, 1.0) == core.gaussian_kde([0.0], list(grid), 1.0)


@pytest.fixture
def helper_thread():
    """A thread that counts while it can get the interpreter lock. With a huge
    switch interval it only runs when the main thread releases the lock."""
    state = {"count": 0, "stop": False}

    def run():
        while not state["stop"]:
            state["count"] += 1
            time.sleep(0)  # lets the main thread take the lock back

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    t = threading.Thread(target=run)
    t.start()
    try:
        yield state
    finally:
        state["stop"] = True
        sys.setswitchinterval(old)
        t.join()


def _long_calls():
    # Every argument is built here, before the count is read: numpy releases
    # the lock for some of its own work (a strided copy among it), which would
    # let the helper run even if the kernel kept the lock.
    rng = np.random.default_rng(0)
    big = rng.normal(size=3_000_000)
    other = big[::-1].copy()
    field = np.sin(np.linspace(0, 60, 1_000_000)).tolist()
    return {
        "histogram": lambda: core.histogram(big, 50),
        "hist2d": lambda: core.hist2d(big, other, 50, 50, -3, 3, -3, 3),
        "hexbin": lambda: core.hexbin(big, other, 50, -3, 3, -3, 3),
        "gaussian_kde": lambda: core.gaussian_kde(big[:3000].tolist(), big[:1000].tolist(), 0.3),
        "contour_lines": lambda: core.contour_lines(field, 1000, 1000, [-0.5, 0.0, 0.5] * 3),
        "contourf_image": lambda: core.contourf_image(field[:10000], 100, 100, [-1, 0, 1], b"\1" * 8, 30),
    }


@pytest.mark.parametrize("name", ["histogram", "hist2d", "hexbin", "gaussian_kde", "contour_lines", "contourf_image"])
def test_heavy_kernels_release_the_interpreter_lock(name, helper_thread):
    call = _long_calls()[name]
    before = helper_thread["count"]
    call()
    assert helper_thread["count"] > before
