"""Vector export against matplotlib's SVG and PDF back-ends: W1 (a 1e6-point line) and W4 (500 labels).

    python3 bench/bench_vector.py

Both sides write every vertex (matplotlib's path simplification is off, as our add_path keeps every
point), on a 6.4 x 4.8 in figure; rasters play no part. File sizes are printed beside the times.
"""
import io
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from common import compare  # noqa: E402

W, H = 6.4 * 72, 4.8 * 72


def line_points(n, seed=3):
    rng = np.random.default_rng(seed)
    x = np.linspace(30, W - 30, n)
    y = H / 2 + np.cumsum(rng.normal(0, 1, n)) * (120 / np.sqrt(n))
    return x, y


def labels(n=500, seed=1):
    rng = np.random.default_rng(seed)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-"
    out = []
    for _ in range(n):
        k = int(rng.integers(10, 21))
        text = "".join(letters[i] for i in rng.integers(0, len(letters), k))
        out.append((float(rng.uniform(5, W - 80)), float(rng.uniform(10, H - 5)), text))
    return out


def peer_figure():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    matplotlib.rcParams["path.simplify"] = False
    matplotlib.rcParams["svg.fonttype"] = "path"  # its default; "none" would not embed the font
    matplotlib.rcParams["pdf.fonttype"] = 42  # TrueType subsets with a Unicode map, as ours
    return plt, plt.figure(figsize=(6.4, 4.8), dpi=200)


def run(fmt):
    ext = {"svg": "to_svg", "pdf": "to_pdf"}[fmt]

    x, y = line_points(1_000_000)
    pts = list(zip(x.tolist(), y.tolist()))
    s = iw.Scene(W, H)
    s.add_path(pts, stroke_color=(31, 119, 180, 255), stroke_width=1.5, join="round")
    plt, fig = peer_figure()
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_axis_off()
    ax.set_xlim(0, W)
    ax.set_ylim(H, 0)
    ax.plot(x, y, lw=1.5, color="#1f77b4", solid_joinstyle="round")

    def peer_line():
        buf = io.BytesIO()
        fig.savefig(buf, format=fmt)
        return buf.getvalue()

    ours_out, peer_out = getattr(s, ext)(), peer_line()
    compare("W1: 1e6-point line to %s vs matplotlib" % fmt.upper(), lambda: getattr(s, ext)(), peer_line,
            repeat=5, target=2.0)
    print("    file size: ours %.1f MB, matplotlib %.1f MB" % (len(ours_out) / 1e6, len(peer_out) / 1e6))
    plt.close(fig)

    items = labels()

    def ours_labels():
        t = iw.Scene(W, H)
        for lx, ly, text in items:
            t.add_text(lx, ly, text, 8)
        return getattr(t, ext)()

    def peer_labels():
        plt, fig = peer_figure()
        for lx, ly, text in items:
            fig.text(lx / W, 1 - ly / H, text, fontsize=8)
        buf = io.BytesIO()
        fig.savefig(buf, format=fmt)
        plt.close(fig)
        return buf.getvalue()

    ours_out, peer_out = ours_labels(), peer_labels()
    compare("W4: 500 labels, 8 pt, to %s vs fig.text" % fmt.upper(), ours_labels, peer_labels, repeat=9, target=5.0)
    print("    file size: ours %.1f kB, matplotlib %.1f kB" % (len(ours_out) / 1e3, len(peer_out) / 1e3))


if __name__ == "__main__":
    run("svg")
    run("pdf")
