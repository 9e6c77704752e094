"""Raster export against matplotlib's Agg (the PNG writer alone: bench_png.py).

    python3 bench/bench_render.py
"""
import io
import os
import sys
import time

# Neither side uses BLAS here; idle BLAS threads spinning would only steal the
# cores that the renders are measured on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from common import compare  # noqa: E402


def line_points(n, seed=0):
    rng = np.random.default_rng(seed)
    x = np.linspace(40, 600, n)
    y = 240 + np.cumsum(rng.normal(0, 1, n)) * (150 / np.sqrt(n))
    return x, y


def bench_line_png(n=100_000):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D

    x, y = line_points(n)
    pts = list(zip(x.tolist(), y.tolist()))

    s = iw.Scene(640, 480)
    s.add_path(pts, stroke_color=(31, 119, 180, 255), stroke_width=1.5, join="round")

    def ours():
        return s.to_png(dpi=200)

    fig = plt.figure(figsize=(640 / 72, 480 / 72), dpi=200)
    # A line in points: same page coordinates as ours (y down).
    line = Line2D(x * 200 / 72, (480 - y) * 200 / 72, transform=None, linewidth=1.5, color="#1f77b4",
                  solid_joinstyle="round")
    line.set_transform(matplotlib.transforms.IdentityTransform())
    fig.add_artist(line)
    matplotlib.rcParams["path.simplify"] = False

    def peer():
        buf = io.BytesIO()
        fig.savefig(buf, format="png", dpi=200)
        return buf.getvalue()

    compare("to_png 1e5-point line, 200 dpi vs Agg savefig", ours, peer, repeat=21, target=2.0)
    plt.close(fig)


def bench_million_vertices():
    x, y = line_points(1_000_000, seed=3)
    pts = list(zip(x.tolist(), y.tolist()))
    s = iw.Scene(640, 480)
    s.add_path(pts, stroke_color=(0, 0, 0, 255), stroke_width=1.0)
    t0 = time.perf_counter()
    s.to_png(dpi=200)
    print("to_png of a 1e6-vertex stroke at 200 dpi: %.1f ms" % ((time.perf_counter() - t0) * 1e3))


if __name__ == "__main__":
    bench_line_png()
    bench_million_vertices()
