"""Text against matplotlib: W4 (500 labels to PNG) and measuring one string.

    python3 bench/bench_text.py
"""
import io
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from common import compare  # noqa: E402

W, H, DPI = 6.4 * 72, 4.8 * 72, 200


def labels(n=500, seed=1):
    rng = np.random.default_rng(seed)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-"
    out = []
    for _ in range(n):
        k = int(rng.integers(10, 21))
        text = "".join(letters[i] for i in rng.integers(0, len(letters), k))
        out.append((float(rng.uniform(5, W - 80)), float(rng.uniform(10, H - 5)), text))
    return out


def bench_labels_png():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    items = labels()

    def ours():
        s = iw.Scene(W, H)
        for x, y, t in items:
            s.add_text(x, y, t, 8)
        return s.to_png(dpi=DPI)

    def peer():
        fig = plt.figure(figsize=(6.4, 4.8), dpi=DPI)
        for x, y, t in items:
            fig.text(x / W, 1 - y / H, t, fontsize=8)
        buf = io.BytesIO()
        fig.savefig(buf, format="png", dpi=DPI)
        plt.close(fig)
        return buf.getvalue()

    compare("W4: 500 labels, 8 pt, 200 dpi to PNG vs fig.text", ours, peer, repeat=15, target=5.0)


def bench_measure_text():
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.backends.backend_agg import RendererAgg
    from matplotlib.font_manager import FontProperties

    text = "Temperature (kelvin)"  # 20 characters
    s = iw.Scene(10, 10)
    renderer = RendererAgg(100, 100, 72)
    prop = FontProperties(size=10)
    n = 2000

    def ours():
        for _ in range(n):
            s.measure_text(text, 10)

    def peer():
        for _ in range(n):
            renderer.get_text_width_height_descent(text, prop, ismath=False)

    mo, mp, _ = compare("measure_text, 20 characters (x%d) vs RendererAgg" % n, ours, peer, repeat=9)
    print("    ours %.0f calls/s, peer %.0f calls/s" % (n / mo, n / mp))


if __name__ == "__main__":
    bench_labels_png()
    bench_measure_text()
