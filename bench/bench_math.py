"""Math against matplotlib's mathtext: W5 per-formula layout and 50 math labels to PNG.

    python3 bench/bench_math.py
"""
import io
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from common import compare  # noqa: E402

# Ten realistic axis labels and titles.
FORMULAS = [
    r"$x^2 + y^2$",
    r"$\alpha_{\mathrm{eff}} = \frac{\beta}{\gamma}$",
    r"Time $t$ ($\mu s$)",
    r"$\sigma^2_{x} = \frac{1}{N}\sum_{i=1}^{N} (x_i - \bar{x})^2$",
    r"$\sqrt{x^2 + y^2}$",
    r"$\int_0^\infty e^{-\lambda t}\,dt$",
    r"$\left(\frac{a}{b}\right)^{n}$",
    r"Energy $E$ [$\mathrm{J\,m^{-2}}$]",
    r"$\Delta T = T_{\mathrm{max}} - T_{\mathrm{min}}$",
    r"$f(x) = \frac{1}{\sqrt{2\pi}\,\sigma} e^{-x^2/2\sigma^2}$",
]
W, H, DPI = 6.4 * 72, 4.8 * 72, 200


def bench_layout():
    from matplotlib.mathtext import MathTextParser

    parser = MathTextParser("path")
    s = iw.Scene(10, 10)
    n = 20

    def ours():
        for _ in range(n):
            for f in FORMULAS:
                s.measure_math(f, 10)

    def peer():
        for _ in range(n):
            parser._parse_cached.cache_clear()
            for f in FORMULAS:
                parser.parse(f, dpi=72)

    mo, mp, _ = compare("W5: layout of 10 formulas (x%d) vs mathtext parse" % n, ours, peer, repeat=9, target=10.0)
    print("    ours %.1f us/formula, peer %.1f us/formula" % (mo / (10 * n) * 1e6, mp / (10 * n) * 1e6))


def bench_labels_png():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    items = [(20 + 90 * (k % 5), 30 + 30 * (k // 5), FORMULAS[k % 10]) for k in range(50)]

    def ours():
        s = iw.Scene(W, H)
        for x, y, t in items:
            s.add_math(x, y, t, 9)
        return s.to_png(dpi=DPI)

    def peer():
        fig = plt.figure(figsize=(6.4, 4.8), dpi=DPI)
        for x, y, t in items:
            fig.text(x / W, 1 - y / H, t, fontsize=9)
        buf = io.BytesIO()
        fig.savefig(buf, format="png", dpi=DPI)
        plt.close(fig)
        return buf.getvalue()

    compare("W5: 50 math labels, 9 pt, 200 dpi to PNG vs fig.text", ours, peer, repeat=9, target=5.0)


if __name__ == "__main__":
    bench_layout()
    bench_labels_png()
