"""Data-array drawing calls against matplotlib, end to end (build the figure, export PNG).

    python3 bench/bench_fastpath.py            # all workloads
    python3 bench/bench_fastpath.py w1 map     # some of them: w1, w2, w3, map, conv, points

W1 lines, W2 scatter markers, W3 a colour-mapped field, map_colors against
Normalize + Colormap.__call__, arrays of other number types against float64, and
paths from (N, 2) arrays. Each side builds its figure inside the timed call,
as a plotting layer would for a fresh plot.
"""
import io
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
import matplotlib  # noqa: E402
from common import compare  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FIG_IN = (6.4, 4.8)
W, H = FIG_IN[0] * 72, FIG_IN[1] * 72
DPI = 200
# The data rectangle of a default axes (matplotlib's subplot parameters), in points, y down.
X0, X1 = 0.125 * W, 0.9 * W
Y0, Y1 = (1 - 0.88) * H, (1 - 0.11) * H
VIRIDIS = bytes(iw.colormap_rgba_lut(iw.colormap_table("viridis"), 1.0))


def affine(lo, hi, d0, d1):
    a = (d1 - d0) / (hi - lo)
    return a, d0 - a * lo


def savefig(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=DPI)
    return buf.getvalue()


def bench_line(n, repeat):
    rng = np.random.default_rng(0)
    x = np.linspace(0, 100, n)
    y = np.sin(x) + 0.1 * rng.normal(size=n)
    ax, bx = affine(0, 100, X0, X1)
    ay, by = affine(-1.5, 1.5, Y1, Y0)

    def ours():
        s = iw.Scene(W, H)
        s.add_line_xform(x, y, ax, bx, ay, by, (31, 119, 180, 255), 1.5)
        return s.to_png(dpi=DPI)

    def peer():
        fig, a = plt.subplots(figsize=FIG_IN, dpi=DPI)
        a.set_axis_off()
        a.plot(x, y, color="#1f77b4", linewidth=1.5)
        a.set_xlim(0, 100)
        a.set_ylim(-1.5, 1.5)
        out = savefig(fig)
        plt.close(fig)
        return out

    compare("W1 line of %.0e points, 200 dpi" % n, ours, peer, repeat=repeat, target=6.0)
    # How many points thinning keeps: build/dev/fastpath_bench prints it.


def bench_scatter(repeat):
    n = 100_000
    rng = np.random.default_rng(1)
    x, y, c = rng.normal(size=n), rng.normal(size=n), rng.uniform(size=n)
    ax, bx = affine(-4, 4, X0, X1)
    ay, by = affine(-4, 4, Y1, Y0)
    size_pt = 6.0

    def ours_one():
        s = iw.Scene(W, H)
        s.add_markers_xform(x, y, ax, bx, ay, by, "o", size_pt, (31, 119, 180, 255))
        return s.to_png(dpi=DPI)

    def ours_mapped():
        s = iw.Scene(W, H)
        colors = iw.map_colors(c, VIRIDIS, 0.0, 1.0, "linear")
        s.add_markers_xform_colored(x, y, ax, bx, ay, by, "o", size_pt, colors)
        return s.to_png(dpi=DPI)

    def peer(mapped):
        def run():
            fig, a = plt.subplots(figsize=FIG_IN, dpi=DPI)
            a.set_axis_off()
            # scatter sizes are areas in pt^2: a 6 pt diameter is s = 36.
            if mapped:
                a.scatter(x, y, s=size_pt ** 2, c=c, cmap="viridis", vmin=0, vmax=1, linewidths=0)
            else:
                a.scatter(x, y, s=size_pt ** 2, color="#1f77b4", linewidths=0)
            a.set_xlim(-4, 4)
            a.set_ylim(-4, 4)
            out = savefig(fig)
            plt.close(fig)
            return out
        return run

    compare("W2 scatter 1e5 circles, one colour", ours_one, peer(False), repeat=repeat, target=4.0)
    compare("W2 scatter 1e5 circles, viridis", ours_mapped, peer(True), repeat=repeat, target=15.0)


def bench_image(repeat):
    n = 1000
    yy, xx = np.mgrid[0:n, 0:n] / n
    z = np.sin(6 * xx) * np.cos(4 * yy) + 0.1 * np.random.default_rng(2).normal(size=(n, n))
    flat = z.ravel()

    def ours():
        s = iw.Scene(W, H)
        s.add_colormapped_image(flat, n, n, -1.2, 1.2, VIRIDIS, True, X0, Y0, X1 - X0, Y1 - Y0)
        return s.to_png(dpi=DPI)

    def peer():
        fig, a = plt.subplots(figsize=FIG_IN, dpi=DPI)
        a.set_axis_off()
        a.imshow(z, cmap="viridis", vmin=-1.2, vmax=1.2, aspect="auto", interpolation="antialiased")
        out = savefig(fig)
        plt.close(fig)
        return out

    compare("W3 1000 x 1000 colour-mapped field", ours, peer, repeat=repeat, target=2.0)


def bench_map_colors(repeat):
    """map_colors returns a list of colour tuples, so building and freeing a bare list of that length is a
    floor no list result gets under; the last row shows how close to it we are."""
    norm = matplotlib.colors.Normalize(vmin=-3, vmax=3)
    cmap = matplotlib.colormaps["viridis"]
    values = {n: np.random.default_rng(3).normal(size=n) for n in (10_000_000, 1_000_000)}
    for n, target in ((10_000_000, 1.8), (1_000_000, 3.0)):
        v = values[n]
        compare("map_colors %.0e values vs Normalize + Colormap" % n,
                lambda: iw.map_colors(v, VIRIDIS, -3.0, 3.0, "linear"), lambda: cmap(norm(v)),  # noqa: B023 - timed at once
                repeat=repeat, target=target)
    colour = (68, 1, 84, 255)
    compare("map_colors 1e7 values vs a bare list of 1e7 tuples (floor)",
            lambda: iw.map_colors(values[10_000_000], VIRIDIS, -3.0, 3.0, "linear"),
            lambda: [colour] * 10_000_000, repeat=repeat)


def bench_conversions(repeat):
    """Arrays of other number types against float64 through paired_range, whose time is mostly the
    conversion (a private copy of each argument) and one scan: within 1.5x of float64 is the target."""
    base = np.random.default_rng(5).normal(size=1_000_000) * 100
    f8 = base.copy()
    for dtype in (np.int64, np.int32, np.float32, np.uint8):
        a = (base % 256 if dtype == np.uint8 else base).astype(dtype)
        compare("paired_range 1e6 %s vs the same as float64" % np.dtype(dtype).name,
                lambda: iw.paired_range(a, a), lambda: iw.paired_range(f8, f8), repeat=repeat,  # noqa: B023
                target=round(1 / 1.5, 2))


def bench_points(repeat):
    """A path from a (N, 2) array: read directly, against the list of tuples a caller had to make from it
    (the fastest way, through tolist()), and against a ready-made list, where the path node itself (one
    56-byte command per point) is most of both times."""
    pts = np.random.default_rng(6).normal(size=(100_000, 2)) * 100
    ready = list(map(tuple, pts.tolist()))

    def add(points):
        s = iw.Scene(640, 480)
        s.add_path(points, stroke_color=(0, 0, 0, 255))

    compare("add_path (1e5, 2) array vs tuples made from it", lambda: add(pts),
            lambda: add(list(map(tuple, pts.tolist()))), repeat=repeat, target=20.0)
    compare("add_path (1e5, 2) array vs a ready list of tuples", lambda: add(pts), lambda: add(ready), repeat=repeat)


if __name__ == "__main__":
    which = set(a.lower() for a in sys.argv[1:]) or {"w1", "w2", "w3", "map", "conv", "points"}
    if "w1" in which:
        bench_line(1_000_000, 7)
        bench_line(100_000, 11)
    if "w2" in which:
        bench_scatter(7)
    if "w3" in which:
        bench_image(11)
    if "map" in which:
        bench_map_colors(7)
    if "conv" in which:
        bench_conversions(11)
    if "points" in which:
        bench_points(11)
