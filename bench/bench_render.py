"""Raster export and PNG encoding against matplotlib's Agg and Pillow.

    python3 bench/bench_render.py
"""
import io
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import compare  # noqa: E402

import _inkweave_core as iw  # noqa: E402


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

    def ours():
        s = iw.Scene(640, 480)
        s.add_path(pts, stroke_color=(31, 119, 180, 255), stroke_width=1.5, join="round")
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

    compare("to_png 1e5-point line, 200 dpi vs Agg savefig", ours, peer, repeat=7, target=2.0)
    plt.close(fig)


def bench_png_encode():
    from PIL import Image

    # A plot raster: the 1e5-point line scene rendered once, and a noise heatmap.
    x, y = line_points(100_000)
    s = iw.Scene(640, 480)
    s.add_path(list(zip(x.tolist(), y.tolist())), stroke_color=(31, 119, 180, 255), stroke_width=1.5)
    plot = np.asarray(Image.open(io.BytesIO(s.to_png(dpi=200))).convert("RGBA"))
    rng = np.random.default_rng(1)
    heat = rng.integers(0, 256, (1000, 1000, 4), dtype=np.uint8)
    heat[..., 3] = 255
    for name, arr in (("plot 1778x1333", plot), ("noise heatmap 1000x1000", heat)):
        h, w = arr.shape[:2]
        im = Image.fromarray(arr, "RGBA")
        raw = arr.tobytes()

        def ours_img():
            # The image node draws 1:1 with no resampling; the encode dominates.
            sc = iw.Scene(w, h)
            sc.add_image(raw, w, h, 0, 0, w, h)
            return sc.to_png(dpi=72)

        def peer():
            buf = io.BytesIO()
            im.save(buf, format="PNG", compress_level=6)
            return buf.getvalue()

        compare("PNG of %s (via to_png) vs Pillow level 6" % name, ours_img, peer, repeat=7, target=2.0)
        print("    size ours %d bytes, Pillow %d bytes (%.1f%%)" % (
            len(ours_img()), len(peer()), 100.0 * len(ours_img()) / len(peer()) - 100))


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
    bench_png_encode()
    bench_million_vertices()
