"""Plot data kernels against the peers a user would pick: numpy, scipy, contourpy, matplotlib.

    .venv/bin/python bench/bench_kernels.py [name ...]

Each workload runs ours and the peer alternately in one process and prints the
medians and the speed-up (peer time / our time). Our time includes converting
the arguments (a private copy of every array) and building the Python result.
"""
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _inkweave_core as iw  # noqa: E402
from common import record  # noqa: E402


def compare(name, ours, peer, target, repeat=9):
    ours(), peer()  # warm up both
    t_ours, t_peer = [], []
    for _ in range(repeat):
        for fn, acc in ((ours, t_ours), (peer, t_peer)):
            t0 = time.perf_counter()
            fn()
            acc.append(time.perf_counter() - t0)
    mo, mp = statistics.median(t_ours), statistics.median(t_peer)
    ratio = mp / mo
    verdict = "met" if ratio >= target else "MISSED"
    print("%-44s ours %8.2f ms  peer %8.2f ms  speed-up %5.2fx  (target >= %gx: %s)"
          % (name, mo * 1e3, mp * 1e3, ratio, target, verdict), flush=True)
    record(name, mo, mp, target)


def bench_histogram():
    """histogram counts a private copy made while the interpreter lock is held, so the copy plus one
    counting pass is its floor: the copy timed as numpy copying into a ready buffer, the counting pass
    as our histogram of a 256 KiB slice in cache scaled to the whole array (which counts the slice's
    own copy and the call too, so the floor is a little high)."""
    v = np.random.default_rng(1).normal(size=10_000_000)
    compare("histogram 1e7 normal, 100 bins / numpy",
            lambda: iw.histogram(v, 100), lambda: np.histogram(v, 100), 2.0, repeat=7)
    dst = np.empty_like(v)
    part = v[:1 << 15].copy()
    lo, hi = float(v.min()), float(v.max())
    reps = v.size // part.size

    def count():
        # As many slices as the whole array holds, each but the first found in cache; timed as one
        # stretch as long as ours, so that a busy machine interrupts both alike.
        for _ in range(reps):
            iw.histogram(part, 100, range=(lo, hi))

    t = {"ours": [], "copy": [], "count": []}
    for _ in range(7):
        for key, fn in (("ours", lambda: iw.histogram(v, 100)), ("copy", lambda: np.copyto(dst, v)),
                        ("count", count)):
            t0 = time.perf_counter()
            fn()
            t[key].append(time.perf_counter() - t0)
    ours, copy = statistics.median(t["ours"]), statistics.median(t["copy"])
    count = statistics.median(t["count"]) * (v.size / (reps * part.size))
    target = round(1 / 1.3, 2)
    ratio = (copy + count) / ours
    print("%-44s ours %8.2f ms  copy %6.2f + count %6.2f ms  ratio %5.2fx  (target >= %gx: %s)"
          % ("histogram 1e7 / copy + counting pass (floor)", ours * 1e3, copy * 1e3, count * 1e3, ratio, target,
             "met" if ratio >= target else "MISSED"), flush=True)
    record("histogram 1e7 / copy %.1f ms + counting pass in cache %.1f ms (floor)" % (copy * 1e3, count * 1e3),
           ours, copy + count, target)


def bench_hist2d():
    rng = np.random.default_rng(2)
    x, y = rng.normal(size=1_000_000), rng.normal(size=1_000_000)
    lo, hi = -4.0, 4.0
    compare("hist2d 1e6 pairs, 200 x 200 / numpy",
            lambda: iw.hist2d(x, y, 200, 200, lo, hi, lo, hi),
            lambda: np.histogram2d(x, y, bins=200, range=[[lo, hi], [lo, hi]]), 4.0)


def bench_kde():
    from scipy import stats

    samples = np.random.default_rng(3).normal(size=10_000)
    grid = np.linspace(-4, 4, 1000)
    bw = 0.3
    # scipy takes the bandwidth as a factor of the sample standard deviation.
    kde = stats.gaussian_kde(samples, bw_method=bw / samples.std(ddof=1))
    compare("gaussian_kde 1e4 samples x 1e3 grid / scipy",
            lambda: iw.gaussian_kde(samples, grid, bw), lambda: kde(grid), 1.0, repeat=5)


def bench_contour():
    import contourpy

    n = 1000
    t = np.linspace(-3, 3, n)
    xx, yy = np.meshgrid(t, t)
    z = np.sin(xx) * np.cos(yy) + 0.1 * xx * yy
    levels = np.linspace(z.min(), z.max(), 12)[1:-1]
    flat = z.ravel()

    def peer():
        gen = contourpy.contour_generator(z=z, name="serial")
        return [gen.lines(lv) for lv in levels]

    compare("contour_lines 1000 x 1000, 10 levels / contourpy",
            lambda: iw.contour_lines(flat, n, n, levels), peer, 1.0)


def bench_hexbin():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(4)
    x, y = rng.normal(size=1_000_000), rng.normal(size=1_000_000)
    xlo, xhi, ylo, yhi = x.min(), x.max(), y.min(), y.max()
    fig, ax = plt.subplots()

    def peer():
        coll = ax.hexbin(x, y, gridsize=100, extent=(xlo, xhi, ylo, yhi), mincnt=None)
        counts = coll.get_array()
        coll.remove()
        return counts

    compare("hexbin 1e6 points, gridsize 100 / matplotlib",
            lambda: iw.hexbin(x, y, 100, xlo, xhi, ylo, yhi), peer, 3.0)
    plt.close(fig)


def bench_range():
    """The finite range scan reads the caller's array once, so one streaming read of it (numpy's plain
    max, which has no NaN to skip) is its floor."""
    rng = np.random.default_rng(5)
    v = rng.normal(size=10_000_000)
    v[rng.random(v.size) < 0.01] = np.nan
    compare("finite range 1e7, 1% NaN / numpy nanmin+nanmax",
            lambda: iw.data_range(v), lambda: (np.nanmin(v), np.nanmax(v)), 1.3)
    compare("finite range 1e7, 1% NaN / one read: numpy max (floor)",
            lambda: iw.data_range(v), lambda: v.max(), round(1 / 1.2, 2))


BENCHES = {"histogram": bench_histogram, "hist2d": bench_hist2d, "kde": bench_kde,
           "contour": bench_contour, "hexbin": bench_hexbin, "range": bench_range}

if __name__ == "__main__":
    for name in sys.argv[1:] or BENCHES:
        BENCHES[name]()
