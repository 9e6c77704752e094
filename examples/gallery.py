"""The gallery: real figures drawn with the module alone, each written as PNG, SVG and tagged PDF (the
animation as GIF and animated PNG), plus an index.html that shows the three formats side by side.

    python3 examples/gallery.py [output-folder]

A figure here is what a plotting layer would build: it measures its decorations (titles, tick labels,
axis labels, colorbars), asks `solve_layout` where every axes goes, labels the axes with `nice_ticks`,
and draws the data through the array fast paths. The small `Axes` class below is that layer in miniature.
"""
from __future__ import annotations

import html
import math
import os
import sys
from collections.abc import Callable, Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Final

import _inkweave_core as iw
import numpy as np
import numpy.typing as npt

FloatArray = npt.NDArray[np.float64]
RGBA = tuple[int, int, int, int]

FIG_W, FIG_H = 460.8, 345.6  # 6.4 x 4.8 in
PNG_DPI = 150.0
TICK_SIZE, LABEL_SIZE, TITLE_SIZE = 8.5, 10.0, 11.5
TICK_LEN, PAD = 3.5, 3.0
INK: RGBA = (34, 34, 34, 255)
GRID: RGBA = (0, 0, 0, 28)
WHITE: RGBA = (255, 255, 255, 255)
RTL_FAMILY = "DejaVu Sans"  # a host family with Hebrew and Arabic; the body face may lack them
TAB = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40), (148, 103, 189)]


def rgba(rgb: tuple[int, int, int], alpha: int = 255) -> RGBA:
    return (rgb[0], rgb[1], rgb[2], alpha)


def rect_path(x: float, y: float, w: float, h: float) -> list[tuple[float, float]]:
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def typeset(label: str) -> str:
    """A tick label with a true minus sign, as typeset numbers have, instead of a hyphen."""
    return "\u2212" + label[1:] if label.startswith("-") else label


def check_math(scene: iw.Scene, text: str, size: float) -> None:
    # A command the math engine does not know is drawn as its literal name: catch that here, not by eye.
    unknown = scene.math_unknown_commands(text, size)
    if unknown:
        raise ValueError(f"unknown math commands {unknown} in {text!r}")


@dataclass
class Decor:
    """What one axes carries around its plot, measured before the layout is solved."""

    title: str = ""
    xlabel: str = ""
    ylabel: str = ""
    xlim: tuple[float, float] = (0.0, 1.0)
    ylim: tuple[float, float] = (0.0, 1.0)
    ticks: bool = True
    colorbar: bool = False

    def bands(self, scene: iw.Scene) -> tuple[float, float, float, float, float, float, float, float, float]:
        asc, desc, _ = scene.font_vmetrics(TICK_SIZE)
        tick_text_h = asc + desc
        y_tick_w = 0.0
        x_tick_h = 0.0
        if self.ticks:
            widths = [scene.measure_text(label, TICK_SIZE) for _, label in iw.nice_ticks(*self.ylim)]
            y_tick_w = max(widths, default=0.0) + TICK_LEN + 2 * PAD
            x_tick_h = tick_text_h + TICK_LEN + 2 * PAD
        title_h = 0.0
        if self.title:
            _, a, d = scene.measure_math(self.title, TITLE_SIZE)
            title_h = a + d + 2 * PAD + 2
        label_h = LABEL_SIZE * 1.2 + PAD
        xlabel_h = label_h if self.xlabel else 0.0
        ylabel_w = label_h if self.ylabel else 0.0
        cbar_w = 62.0 if self.colorbar else 0.0
        right_w = 10.0
        return (title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w, cbar_w, 0.0, 0.0, right_w)


class Axes:
    """One set of axes on a scene: linear data-to-device maps, frame, ticks, labels and colorbar."""

    def __init__(self, scene: iw.Scene, box: iw.AxesLayout, decor: Decor) -> None:
        self.scene, self.box, self.decor = scene, box, decor
        self.plot = box.plot
        (x0, x1), (y0, y1) = decor.xlim, decor.ylim
        self.ax = self.plot.w / (x1 - x0)
        self.bx = self.plot.x - self.ax * x0
        self.ay = -self.plot.h / (y1 - y0)
        self.by = self.plot.y1 - self.ay * y0

    @property
    def xform(self) -> tuple[float, float, float, float]:
        return self.ax, self.bx, self.ay, self.by

    def dev(self, x: float, y: float) -> tuple[float, float]:
        return self.ax * x + self.bx, self.ay * y + self.by

    @contextmanager
    def clipped(self) -> Iterator[None]:
        p = self.plot
        self.scene.begin_group(1, 0, 0, 1, 0, 0, clip=(p.x, p.y, p.w, p.h))
        try:
            yield
        finally:
            self.scene.end_group()

    def background(self, grid: bool = True) -> None:
        p, s = self.plot, self.scene
        s.add_path(rect_path(p.x, p.y, p.w, p.h), fill_color=WHITE, close=True)
        if grid and self.decor.ticks:
            for v, _ in self.ticks_in(self.decor.xlim):
                x, _ = self.dev(v, 0)
                s.add_path([(x, p.y), (x, p.y1)], stroke_color=GRID, stroke_width=0.6)
            for v, _ in self.ticks_in(self.decor.ylim):
                _, y = self.dev(0, v)
                s.add_path([(p.x, y), (p.x1, y)], stroke_color=GRID, stroke_width=0.6)

    @staticmethod
    def ticks_in(lim: tuple[float, float]) -> list[tuple[float, str]]:
        lo, hi = min(lim), max(lim)
        eps = 1e-9 * (hi - lo)
        return [(v, typeset(label)) for v, label in iw.nice_ticks(*lim) if lo - eps <= v <= hi + eps]

    def finish(self, frame: bool = True) -> None:
        """Frame, ticks and labels: drawn last so that data never covers them."""
        p, s, d = self.plot, self.scene, self.decor
        if frame:
            s.add_path(rect_path(p.x, p.y, p.w, p.h), stroke_color=INK, stroke_width=0.8, close=True,
                       join="miter")
        asc, _, _ = s.font_vmetrics(TICK_SIZE)
        if d.ticks:
            for v, label in self.ticks_in(d.xlim):
                x, _ = self.dev(v, 0)
                s.add_path([(x, p.y1), (x, p.y1 + TICK_LEN)], stroke_color=INK, stroke_width=0.8)
                w = s.measure_text(label, TICK_SIZE)
                s.add_text(x - w / 2, p.y1 + TICK_LEN + PAD + asc, label, TICK_SIZE, INK)
            for v, label in self.ticks_in(d.ylim):
                _, y = self.dev(0, v)
                s.add_path([(p.x - TICK_LEN, y), (p.x, y)], stroke_color=INK, stroke_width=0.8)
                w = s.measure_text(label, TICK_SIZE)
                s.add_text(p.x - TICK_LEN - PAD - w, y + asc * 0.36, label, TICK_SIZE, INK)
        if d.title:
            check_math(s, d.title, TITLE_SIZE)
            w, a, _ = s.measure_math(d.title, TITLE_SIZE)
            t = self.box.title
            s.add_math(p.x + (p.w - w) / 2, t.y + PAD + a, d.title, TITLE_SIZE, INK)
        if d.xlabel:
            check_math(s, d.xlabel, LABEL_SIZE)
            w, a, _ = s.measure_math(d.xlabel, LABEL_SIZE)
            s.add_math(p.x + (p.w - w) / 2, self.box.xlabel.y + a, d.xlabel, LABEL_SIZE, INK)
        if d.ylabel:
            check_math(s, d.ylabel, LABEL_SIZE)
            w, a, _ = s.measure_math(d.ylabel, LABEL_SIZE)
            yl = self.box.ylabel
            # Rotated a quarter turn counter-clockwise about the label band's centre line.
            s.begin_group(0, -1, 1, 0, yl.x + a, p.y + p.h / 2)
            s.add_math(-w / 2, 0, d.ylabel, LABEL_SIZE, INK)
            s.end_group()

    def colorbar(self, lut: bytes, vmin: float, vmax: float, label: str, norm: str = "linear") -> None:
        s, p, cb = self.scene, self.plot, self.box.cbar
        x, w = cb.x + 6, 11.0
        ramp = np.linspace(vmin, vmax, 256)
        if norm == "log":
            ramp = np.geomspace(vmin, vmax, 256)
        s.add_colormapped_image(ramp, 1, 256, vmin, vmax, lut, False, x, p.y, w, p.h, norm=norm)
        s.add_path(rect_path(x, p.y, w, p.h), stroke_color=INK, stroke_width=0.6, close=True, join="miter")
        asc, _, _ = s.font_vmetrics(TICK_SIZE)
        lo, hi = min(vmin, vmax), max(vmin, vmax)
        label_w = 0.0
        if norm == "log":
            # Decades, labelled as powers of ten, at their logarithmic place on the bar.
            span = math.log10(vmax / vmin)
            for k in range(math.ceil(math.log10(lo) - 1e-9), math.floor(math.log10(hi) + 1e-9) + 1):
                y = p.y1 - (k - math.log10(vmin)) / span * p.h
                s.add_path([(x + w, y), (x + w + TICK_LEN, y)], stroke_color=INK, stroke_width=0.6)
                text = f"$10^{{{k}}}$"
                s.add_math(x + w + TICK_LEN + PAD, y + asc * 0.36, text, TICK_SIZE, INK)
                label_w = max(label_w, s.measure_math(text, TICK_SIZE)[0])
        else:
            for v, text in iw.nice_ticks(vmin, vmax, 6):
                if not lo <= v <= hi:
                    continue
                text = typeset(text)
                y = p.y1 - (v - vmin) / (vmax - vmin) * p.h
                s.add_path([(x + w, y), (x + w + TICK_LEN, y)], stroke_color=INK, stroke_width=0.6)
                s.add_text(x + w + TICK_LEN + PAD, y + asc * 0.36, text, TICK_SIZE, INK)
                label_w = max(label_w, s.measure_text(text, TICK_SIZE))
        check_math(s, label, LABEL_SIZE)
        lw, a, _ = s.measure_math(label, LABEL_SIZE)
        s.begin_group(0, -1, 1, 0, x + w + TICK_LEN + 2 * PAD + label_w + a, p.y + p.h / 2)
        s.add_math(-lw / 2, 0, label, LABEL_SIZE, INK)
        s.end_group()


def single_axes(decor: Decor, width: float = FIG_W, height: float = FIG_H) -> Axes:
    scene = iw.Scene(width, height)
    scene.add_path(rect_path(0, 0, width, height), fill_color=WHITE, close=True)
    layout = iw.solve_layout(width, height, 1, 1, [decor.bands(scene)], outer_margin=8.0)
    return Axes(scene, layout.axes[0], decor)


def lut_of(name: str) -> bytes:
    return iw.colormap_rgba_lut(iw.colormap_table(name), 1.0)


def legend(axes: Axes, entries: Sequence[tuple[str, RGBA, str]]) -> None:
    """A framed legend in the plot's upper right corner; kind is "line" or "patch"."""
    s, p = axes.scene, axes.plot
    asc, desc, _ = s.font_vmetrics(TICK_SIZE)
    row = asc + desc + 4
    text_w = max(s.measure_text(text, TICK_SIZE) for text, _, _ in entries)
    w, h = 18 + 2 * PAD + 4 + text_w + 2 * PAD, row * len(entries) + 2 * PAD
    x0, y0 = p.x1 - w - 8, p.y + 8
    s.add_path(rect_path(x0, y0, w, h), fill_color=(255, 255, 255, 220), stroke_color=(0, 0, 0, 60),
               stroke_width=0.6, close=True)
    for i, (text, colour, kind) in enumerate(entries):
        cy = y0 + PAD + row * (i + 0.5)
        if kind == "line":
            s.add_path([(x0 + PAD, cy), (x0 + PAD + 18, cy)], stroke_color=colour, stroke_width=1.8)
        else:
            s.add_path(rect_path(x0 + PAD, cy - 4, 18, 8), fill_color=colour, close=True)
        s.add_text(x0 + 2 * PAD + 22, cy + asc * 0.36, text, TICK_SIZE, INK)


# ---------------------------------------------------------------------------------------------- figures


@dataclass
class Figure:
    name: str
    title: str
    alt: str
    scene: iw.Scene


def line_figure(rng: np.random.Generator) -> Figure:
    x = np.linspace(0, 10, 5_000)
    truth = np.sin(x) * np.exp(-x / 12)
    noisy = truth + rng.normal(0, 0.25, x.size)
    # A running mean and spread over a window of 400 samples give the smooth line and its band.
    k = 400
    kernel = np.ones(k) / k
    mean = np.convolve(noisy, kernel, mode="same")
    spread = np.sqrt(np.maximum(np.convolve((noisy - mean) ** 2, kernel, mode="same"), 0))
    edge = slice(k // 2, -k // 2)
    decor = Decor(title=r"Noisy signal $y = \sin(x)\,e^{-x/12} + \varepsilon$",
                  xlabel="time $t$ (s)", ylabel="amplitude", xlim=(0, 10), ylim=(-1.75, 1.75))
    axes = single_axes(decor)
    axes.background()
    s = axes.scene
    with axes.clipped():
        s.add_line_xform(x, noisy, *axes.xform, stroke_color=(160, 160, 160, 150), stroke_width=0.5)
        xs = x[edge]
        s.add_band_xform(xs, (mean - 2 * spread)[edge], (mean + 2 * spread)[edge], *axes.xform,
                         fill_color=rgba(TAB[0], 70))
        s.add_line_xform(xs, mean[edge], *axes.xform, stroke_color=rgba(TAB[0]), stroke_width=1.8)
        s.add_line_xform(x, truth, *axes.xform, stroke_color=rgba(TAB[3]), stroke_width=1.2, dash=[5, 3])
    legend(axes, [("5 000 samples", (160, 160, 160, 255), "line"), ("running mean", rgba(TAB[0]), "line"),
                  ("mean ± 2σ", rgba(TAB[0], 70), "patch"), ("true signal", rgba(TAB[3]), "line")])
    axes.finish()
    return Figure("line", "Line plot with a band",
                  "Line plot of 5,000 noisy samples of a damped sine wave over time 0 to 10 seconds, "
                  "with their running mean in blue, a shaded band of plus or minus two standard deviations, "
                  "and the true signal dashed in red.", s)


def scatter_figure(rng: np.random.Generator) -> Figure:
    n = 4000
    x = rng.normal(0, 1, n)
    y = 0.6 * x + rng.normal(0, 0.8, n)
    c = np.hypot(x, y)
    vmin, vmax = 0.0, 4.0
    decor = Decor(title=r"Scatter coloured by $r = \sqrt{x^2 + y^2}$", xlabel="$x$", ylabel="$y$",
                  xlim=(-4, 4), ylim=(-4, 4), colorbar=True)
    axes = single_axes(decor)
    axes.background()
    s = axes.scene
    lut = lut_of("viridis")
    colours = iw.map_colors(c, lut, vmin, vmax, "linear")
    order = np.argsort(-c)  # the far points first, so the dense centre stays on top
    with axes.clipped():
        s.add_markers_xform_colored(x[order], y[order], *axes.xform, "o", 5.0,
                                    [colours[i] for i in order.tolist()], edge_color=(255, 255, 255, 160),
                                    edge_width=0.4)
    axes.finish()
    axes.colorbar(lut, vmin, vmax, "distance $r$")
    return Figure("scatter", "Colour-mapped scatter",
                  "Scatter plot of 4,000 correlated points around the origin, x and y from -4 to 4, each "
                  "coloured by its distance from the origin on the viridis colormap from 0 (dark purple) "
                  "to 4 (yellow), with a colorbar.", s)


def peaks(nx: int, ny: int) -> tuple[FloatArray, FloatArray, FloatArray]:
    x = np.linspace(-3, 3, nx)
    y = np.linspace(-2.25, 2.25, ny)
    gx, gy = np.meshgrid(x, y)
    z = (3 * (1 - gx) ** 2 * np.exp(-gx**2 - (gy + 1) ** 2)
         - 10 * (gx / 5 - gx**3 - gy**5) * np.exp(-gx**2 - gy**2)
         - np.exp(-(gx + 1) ** 2 - gy**2) / 3)
    return x, y, z


def heatmap_figure() -> Figure:
    x, y, z = peaks(160, 120)
    vmin, vmax = -7.0, 8.0
    decor = Decor(title=r"Heatmap of $f(x, y)$ on a $160 \times 120$ grid", xlabel="$x$", ylabel="$y$",
                  xlim=(-3, 3), ylim=(-2.25, 2.25), colorbar=True)
    axes = single_axes(decor)
    s, p = axes.scene, axes.plot
    lut = lut_of("magma")
    # Row 0 of the field is the lowest y, so it goes to the bottom pixel row.
    s.add_colormapped_image(z.ravel(), z.shape[1], z.shape[0], vmin, vmax, lut, False, p.x, p.y, p.w, p.h)
    axes.finish()
    axes.colorbar(lut, vmin, vmax, "$f(x, y)$")
    return Figure("heatmap", "Heatmap",
                  "Heatmap of a surface with two peaks and a pit, sampled on a 160 by 120 grid over x from "
                  "-3 to 3 and y from -2.25 to 2.25, coloured with the magma colormap from -7 (black) to 8 "
                  "(pale yellow), with a colorbar.", s)


def contour_figure() -> Figure:
    x, y, z = peaks(121, 91)
    h, w = z.shape
    edges = np.linspace(-7, 9, 17)
    upsample = 4
    table = iw.colormap_table("RdBu")
    bands = len(edges) - 1
    band_lut = b"".join(bytes((*table[round(255 * (bands - 1 - k) / (bands - 1))], 255)) for k in range(bands))
    rgba_px, iw_w, iw_h = iw.contourf_image(z.ravel(), w, h, edges, band_lut, upsample)
    decor = Decor(title=r"Filled contours, $\Delta f = 1$", xlabel="$x$", ylabel="$y$",
                  xlim=(-3, 3), ylim=(-2.25, 2.25))
    axes = single_axes(decor)
    s, p = axes.scene, axes.plot
    gx = axes.ax * (x[-1] - x[0]) / (w - 1)
    gy = axes.ay * (y[-1] - y[0]) / (h - 1)
    with axes.clipped():
        # Pixel centres sit on the grid points: the image reaches half a pixel past the outer ones.
        hx, hy = gx / upsample / 2, -gy / upsample / 2
        s.add_image(rgba_px, iw_w, iw_h, p.x - hx, p.y - hy, p.w + 2 * hx, p.h + 2 * hy)
        for level, closed, pts in iw.contour_lines(z.ravel(), w, h, edges):
            dev = [(axes.plot.x + gx * i, axes.plot.y1 + gy * j) for i, j in pts]
            colour = (30, 30, 30, 255) if edges[level] != 0 else (0, 0, 0, 255)
            width = 1.4 if edges[level] == 0 else 0.6
            s.add_path(dev, stroke_color=colour, stroke_width=width, close=closed)
    axes.finish()
    return Figure("contour", "Filled contours with contour lines",
                  "Filled contour plot of the same two-peaked surface with 16 bands from -7 to 9, red for "
                  "high and blue for low values, outlined by thin black contour lines and a thicker line at "
                  "zero.", s)


def histogram_figure(rng: np.random.Generator) -> Figure:
    samples = np.concatenate([rng.normal(-1.5, 0.6, 6000), rng.normal(1.2, 1.0, 9000)])
    edges, counts = iw.histogram(samples, 50, (-4.5, 5.0), density=True)
    grid = np.linspace(-4.5, 5.0, 400)
    # Silverman's rule of thumb: robust against the two modes widening the standard deviation.
    q75, q25 = np.percentile(samples, [75, 25])
    bw = 0.9 * min(float(samples.std()), float(q75 - q25) / 1.34) * samples.size ** -0.2
    density = iw.gaussian_kde(samples.tolist(), grid.tolist(), bw)
    decor = Decor(title=r"Histogram and KDE, $h = 0.9\,\min(\hat\sigma, \mathrm{IQR}/1.34)\,n^{-1/5}$",
                  xlabel="value", ylabel="density", xlim=(-4.5, 5.0), ylim=(0, 0.45))
    axes = single_axes(decor)
    axes.background()
    s = axes.scene
    with axes.clipped():
        for i, c in enumerate(counts):
            x0, y0 = axes.dev(edges[i], 0)
            x1, y1 = axes.dev(edges[i + 1], c)
            s.add_path(rect_path(x0, y1, x1 - x0, y0 - y1), fill_color=rgba(TAB[0], 150),
                       stroke_color=WHITE, stroke_width=0.5, close=True, join="miter")
        s.add_line_xform(grid, density, *axes.xform, stroke_color=rgba(TAB[1]), stroke_width=2.0)
    legend(axes, [("histogram, 50 bins", rgba(TAB[0], 150), "patch"),
                  (f"Gaussian KDE, h = {bw:.3f}", rgba(TAB[1]), "line")])
    axes.finish()
    return Figure("histogram", "Histogram with a KDE curve",
                  "Density histogram of 15,000 samples from a mixture of two normal distributions centred "
                  "near -1.5 and 1.2, in 50 bins from -4.5 to 5, with a Gaussian kernel density estimate "
                  "drawn as an orange curve over it.", s)


def hexbin_figure(rng: np.random.Generator) -> Figure:
    n = 60_000
    x = rng.standard_normal(n)
    y = x * 0.5 + rng.standard_normal(n) * 0.7
    xlo, xhi, ylo, yhi = -3.5, 3.5, -3.0, 3.0
    gridsize = 32
    cells = iw.hexbin(x, y, gridsize, xlo, xhi, ylo, yhi)
    ny = max(int(gridsize / math.sqrt(3)), 1)
    sx, sy = (xhi - xlo) / gridsize, (yhi - ylo) / ny
    counts = np.array([c for _, _, c in cells])
    vmax = float(counts.max())
    lut = lut_of("inferno")
    decor = Decor(title=r"Hexagonal binning of $6 \times 10^4$ points", xlabel="$x$", ylabel="$y$",
                  xlim=(xlo, xhi), ylim=(ylo, yhi), colorbar=True)
    axes = single_axes(decor)
    s = axes.scene
    colours = iw.map_colors(counts, lut, 1, vmax, "log")
    hexagon = [(0.5, -0.5), (0.5, 0.5), (0.0, 1.0), (-0.5, 0.5), (-0.5, -0.5), (0.0, -1.0)]
    s.add_path(rect_path(axes.plot.x, axes.plot.y, axes.plot.w, axes.plot.h), fill_color=(0, 0, 4, 255),
               close=True)
    with axes.clipped():
        for (cx, cy, count), colour in zip(cells, colours):
            if count <= 0:
                continue
            pts = [axes.dev(cx + dx * sx, cy + dy * sy / 3) for dx, dy in hexagon]
            s.add_path(pts, fill_color=colour, stroke_color=colour, stroke_width=0.3, close=True)
    axes.finish()
    axes.colorbar(lut, 1, vmax, "count per hexagon", norm="log")
    return Figure("hexbin", "Hexbin",
                  "Hexagonal binning of 60,000 correlated normal points, x from -3.5 to 3.5 and y from -3 to "
                  "3, each hexagon coloured by its count on a logarithmic inferno scale: a bright elongated "
                  "core along a rising diagonal fading to dark edges.", s)


def wireframe_figure() -> Figure:
    n = 41
    u = np.linspace(-6, 6, n)
    gx, gy = np.meshgrid(u, u)
    r = np.hypot(gx, gy)
    gz = np.where(r > 0, np.sin(r) / np.where(r > 0, r, 1), 1.0)
    elev, azim = 28.0, -58.0
    decor = Decor(title=r"Surface $z = \sin(r)/r$, $r = \sqrt{x^2 + y^2}$", ticks=False)
    axes = single_axes(decor)
    s, p = axes.scene, axes.plot
    bx0, bx1, by0, by1 = iw.cube_screen_bbox(elev, azim)
    scale = 0.95 * min(p.w / (bx1 - bx0), p.h / (by1 - by0))
    cam = (elev, azim, -6.0, 12.0, -6.0, 12.0, -0.3, 1.4, p.x + p.w / 2, p.y + p.h / 2,
           (bx0 + bx1) / 2, (by0 + by1) / 2, scale)

    def project(xs: FloatArray, ys: FloatArray, zs: FloatArray) -> tuple[list[float], list[float], list[float]]:
        return iw.project3d(xs, ys, zs, *cam)

    # The three back edges of the box first, then the surface quads from the farthest to the nearest.
    corners = np.array([[-6, -6, -0.3], [6, -6, -0.3], [6, 6, -0.3], [-6, 6, -0.3],
                        [-6, -6, 1.1], [6, -6, 1.1], [6, 6, 1.1], [-6, 6, 1.1]], dtype=float)
    cx, cy, cdepth = project(corners[:, 0], corners[:, 1], corners[:, 2])
    back = int(np.argmin(cdepth[:4]))
    for a, b in ((back, (back + 1) % 4), (back, (back + 3) % 4), (back, back + 4)):
        s.add_path([(cx[a], cy[a]), (cx[b], cy[b])], stroke_color=(0, 0, 0, 90), stroke_width=0.7)
    for k in range(4):
        a, b = k, (k + 1) % 4
        s.add_path([(cx[a], cy[a]), (cx[b], cy[b])], stroke_color=(0, 0, 0, 90), stroke_width=0.7)
    sx, sy, depth = (np.array(v).reshape(n, n) for v in project(gx.ravel(), gy.ravel(), gz.ravel()))
    quads = [(i, j) for i in range(n - 1) for j in range(n - 1)]
    mean_depth = [depth[i:i + 2, j:j + 2].mean() for i, j in quads]
    zc = [float(gz[i:i + 2, j:j + 2].mean()) for i, j in quads]
    colours = iw.map_colors(zc, lut_of("viridis"), -0.25, 1.0, "linear")
    for q in np.argsort(mean_depth):
        i, j = quads[q]
        pts = [(sx[i, j], sy[i, j]), (sx[i, j + 1], sy[i, j + 1]), (sx[i + 1, j + 1], sy[i + 1, j + 1]),
               (sx[i + 1, j], sy[i + 1, j])]
        s.add_path([(float(a), float(b)) for a, b in pts], fill_color=colours[q], stroke_color=(20, 20, 20, 200),
                   stroke_width=0.35, close=True)
    axes.finish(frame=False)
    return Figure("wireframe", "3D surface through project3d",
                  "Three-dimensional surface plot of z equals sine of r over r on a 41 by 41 grid from -6 to "
                  "6, seen from 28 degrees elevation: a central peak of height 1 surrounded by rings of "
                  "ripples, drawn as viridis-coloured quads with dark grid lines.", s)


def colormap_sheet() -> Figure:
    names = ["viridis", "plasma", "inferno", "magma", "cividis", "turbo", "jet", "RdBu", "coolwarm", "gray"]
    names = [name for name in names if name in iw.list_colormaps()]
    kind: Final = "deuteranopia"
    row_h, width = 26.0, 560.0
    height = 56 + row_h * len(names) + 12
    s = iw.Scene(width, height)
    s.add_path(rect_path(0, 0, width, height), fill_color=WHITE, close=True)
    title = r"Colormaps and their $\mathit{deuteranopia}$ simulation"
    check_math(s, title, TITLE_SIZE)
    tw, ta, _ = s.measure_math(title, TITLE_SIZE)
    s.add_math((width - tw) / 2, 10 + ta, title, TITLE_SIZE, INK)
    x_name, x_strip, strip_w, x_cvd, x_score = 12.0, 80.0, 150.0, 240.0, 400.0
    asc, _, _ = s.font_vmetrics(TICK_SIZE)
    y = 44.0
    for text, x in (("colormap", x_name), ("as seen", x_strip), ("simulated", x_cvd),
                    ("CVD safety · uniformity", x_score)):
        s.add_text(x, y, text, TICK_SIZE, (90, 90, 90, 255), "body-bold")
    y += 8
    for name in names:
        table = iw.colormap_table(name)
        cvd = [iw.simulate_cvd(c, kind) for c in table]
        for x, colours in ((x_strip, table), (x_cvd, cvd)):
            px = b"".join(bytes((*c, 255)) for c in colours)
            s.add_image(px, 256, 1, x, y + 3, strip_w, row_h - 8)
        mid = y + 3 + (row_h - 8) / 2 + asc * 0.36
        s.add_text(x_name, mid, name, TICK_SIZE, INK)
        safety = iw.cvd_safety_ratio(table, kind)
        uniform = iw.perceptual_uniformity(table)
        s.add_text(x_score, mid, f"{safety:.2f}  ·  {uniform:.2f}", TICK_SIZE, INK)
        y += row_h
    return Figure("colormaps", "Colormap sheet with CVD simulation",
                  f"Sheet of {len(names)} colormaps, each shown as a horizontal colour strip beside the same "
                  "strip as a person with deuteranopia would see it, with the colormap's colour-vision safety "
                  "ratio and perceptual uniformity score.", s)


def text_sheet() -> Figure:
    width, height = 460.0, 330.0
    s = iw.Scene(width, height)
    s.add_path(rect_path(0, 0, width, height), fill_color=WHITE, close=True)
    x, y = 16.0, 12.0

    def line(text: str, size: float = 11.0, font: str = "body", colour: RGBA = INK, gap: float = 6.0,
             indent: float = 0.0) -> tuple[float, float]:
        """Sets one line below the previous one; returns its baseline and width."""
        nonlocal y
        asc, desc, _ = s.font_vmetrics(size, font)
        baseline = y + asc
        s.add_text(x + indent, baseline, text, size, colour, font)
        y = baseline + desc + gap
        return baseline, s.measure_text(text, size, font)

    line("Text set with the module", 15, "body-bold")
    for font in ("body", "body-bold", "body-italic", "body-bolditalic"):
        line(f"{iw.resolved_font_name()} ({font}): Sphinx of black quartz, judge my vow.", 10.5, font, gap=3)
    y += 4
    line("Kerning: AVAWAY  To.  Wa.  Ty,  LT  P.", 13)
    line("Fallback glyphs: ∀x ∈ ℝ: x² ≥ 0 ⇒ √x² = |x|;  ∑ ∫ ∂ ∇ ⊕ ⊗ → ↦ ∞ ≈ ≠", 11)
    # Each right-to-left string is shaped on its own (a line does not reorder mixed directions), in a
    # body family that has the script: measure_text measures with the body face alone, without fallback.
    label = "Right to left:"
    base, label_w = line(label, 12, gap=0)
    rtl_x = x + label_w + 10
    before = iw.get_sans_serif()
    iw.set_sans_serif([RTL_FAMILY, *before])
    try:
        for text in ("שלום עולם", "مرحبا بالعالم"):
            s.add_text(rtl_x, base, text, 12, INK)
            rtl_x += s.measure_text(text, 12) + 14
    finally:
        iw.set_sans_serif(before)
    y += 8
    missing = s.missing_glyphs("漢字")
    line(f"missing_glyphs finds {len(missing)} of the 2 CJK characters asked about: no face here draws them.",
         9.5, colour=(120, 120, 120, 255))
    base, w = line("Underlined and struck-out text", 12, gap=8)
    under, thick, strike, sthick = s.text_decorations(12)
    s.add_path([(x, base + under), (x + w, base + under)], stroke_color=INK, stroke_width=thick)
    s.add_path([(x, base + strike), (x + w, base + strike)], stroke_color=rgba(TAB[3]), stroke_width=sthick)
    y += 2
    for size in (6, 8, 10, 12, 16, 20, 26):
        line(f"{size} pt Hamburgefonstiv", size, gap=2)
    return Figure("text", "Text sheet",
                  "Sheet of text samples: the four styles of the body face, kerned letter pairs, mathematical "
                  "symbols drawn from fallback faces, a right-to-left line in Hebrew and Arabic, underlined and "
                  "struck-out text, and a size ramp from 6 to 26 points.", s)


FORMULAS = [
    r"$x = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a}$",
    r"$\int_{-\infty}^{\infty} e^{-x^2}\,dx = \sqrt{\pi}$",
    r"$\sum_{n=1}^{\infty} \frac{1}{n^2} = \frac{\pi^2}{6}$",
    r"$\hat{f}(\xi) = \int f(x)\, e^{-2\pi i x \xi}\, dx$",
    r"$\left(\frac{\partial^2}{\partial x^2} + \frac{\partial^2}{\partial y^2}\right) u = 0$",
    r"$\prod_{p\ \mathrm{prime}} \frac{1}{1 - p^{-s}} = \zeta(s)$",
    r"$\alpha, \beta, \gamma \in \mathbb{R},\ |\vec{v} \cdot \vec{w}| \leq "
    r"\left\|\vec{v}\right\|\,\left\|\vec{w}\right\|$",
    r"$\sqrt[3]{x^3 + y^3} \neq x + y \quad \lim_{h \to 0} \frac{f(x+h) - f(x)}{h}$",
]


def math_page() -> Figure:
    width = 560.0
    size = 13.0
    s = iw.Scene(width, 10)  # a probe for measuring, the real page is sized below
    before = iw.get_mathtext_fontset()
    try:
        rows = []
        for formula in FORMULAS:
            heights = []
            for fontset in ("sans", "stix"):
                iw.set_mathtext_fontset(fontset)
                check_math(s, formula, size)
                heights.append(s.measure_math(formula, size))
            rows.append((formula, max(a for _, a, _ in heights), max(d for _, _, d in heights)))
        height = 52 + sum(a + d + 14 for _, a, d in rows)
        s = iw.Scene(width, height)
        s.add_path(rect_path(0, 0, width, height), fill_color=WHITE, close=True)
        asc, _, _ = s.font_vmetrics(TICK_SIZE)
        for col, fontset in enumerate(("sans", "stix")):
            iw.set_mathtext_fontset(fontset)
            x = 16 + col * width / 2
            s.add_text(x, 18 + asc, f"math font set \u201c{fontset}\u201d", TICK_SIZE + 1, (90, 90, 90, 255),
                       "body-bold")
            y = 44.0
            for formula, a, d in rows:
                s.add_math(x, y + a, formula, size, INK)
                y += a + d + 14
        s.add_path([(width / 2, 16), (width / 2, height - 10)], stroke_color=(0, 0, 0, 40), stroke_width=0.6)
    finally:
        iw.set_mathtext_fontset(before)
    return Figure("math", "Formulas in both math font sets",
                  f"Page of {len(FORMULAS)} mathematical formulas, set twice side by side, on the left with "
                  "the sans math font set and on the right with the STIX set: the quadratic formula, the "
                  "Gaussian integral, the Basel sum, the Fourier transform, Laplace's equation, the Euler "
                  "product, the Cauchy-Schwarz inequality and a derivative as a limit.", s)


# Named before they are built, so that a batch names its files, and any figure that fails, up front.
FIGURES: dict[str, Callable[[np.random.Generator], Figure]] = {
    "line": line_figure, "scatter": scatter_figure, "heatmap": lambda _: heatmap_figure(),
    "contour": lambda _: contour_figure(), "histogram": histogram_figure, "hexbin": hexbin_figure,
    "wireframe": lambda _: wireframe_figure(), "colormaps": lambda _: colormap_sheet(),
    "text": lambda _: text_sheet(), "math": lambda _: math_page(),
}


def animation_frames(count: int = 40) -> list[iw.Scene]:
    x = np.linspace(0, 4 * np.pi, 1000)
    frames = []
    decor = Decor(title=r"Travelling waves $y_k = e^{-x/10} \sin(x - \omega t + k\pi/3)$", xlabel="$x$",
                  ylabel="$y$", xlim=(0, 4 * math.pi), ylim=(-1.2, 1.2))
    for f in range(count):
        phase = 2 * math.pi * f / count
        axes = single_axes(decor, 320.0, 220.0)
        axes.background()
        with axes.clipped():
            for k in range(3):
                y = np.exp(-x / 10) * np.sin(x - phase + k * math.pi / 3)
                axes.scene.add_line_xform(x, y, *axes.xform, stroke_color=rgba(TAB[k]), stroke_width=1.6)
        axes.finish()
        frames.append(axes.scene)
    return frames


# ------------------------------------------------------------------------------------------------ output


def write(path: str, data: bytes) -> None:
    with open(path, "wb") as f:
        f.write(data)


def png_size(png: bytes) -> tuple[int, int]:
    return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")


def write_figure(out: str, fig: Figure) -> tuple[list[str], tuple[int, int]]:
    files = [f"{fig.name}.png", f"{fig.name}.svg", f"{fig.name}.pdf"]
    png = fig.scene.to_png(dpi=PNG_DPI)
    write(os.path.join(out, files[0]), png)
    write(os.path.join(out, files[1]), fig.scene.to_svg().encode("utf-8"))
    write(os.path.join(out, files[2]), fig.scene.to_pdf(tagged=True, title=fig.title, alt=fig.alt))
    return files, png_size(png)


Entry = tuple[str, str, list[str], tuple[int, int]]  # title, description, files, pixel size


def index_html(entries: Sequence[Entry]) -> str:
    rows = []
    for title, alt, files, (w, h) in entries:
        cells = []
        for f in files:
            src = html.escape(f, quote=True)
            # Every view keeps the figure's shape, whatever the browser makes of the format.
            shape = f'style="aspect-ratio:{w}/{h}"'
            if f.endswith(".pdf"):
                view = (f'<object data="{src}#view=Fit&amp;toolbar=0" type="application/pdf" {shape}>'
                        f'<a href="{src}">{src}</a></object>')
            else:
                view = f'<img src="{src}" alt="{html.escape(alt, quote=True)}" {shape}>'
            cells.append(f'<figure>{view}<figcaption><a href="{src}">{src}</a></figcaption></figure>')
        rows.append(f"<section><h2>{html.escape(title)}</h2><p>{html.escape(alt)}</p>"
                    f'<div class="row">{"".join(cells)}</div></section>')
    style = ("body{font-family:sans-serif;margin:1.5em;background:#f4f4f4}"
             "section{background:#fff;padding:0.5em 1em;margin-bottom:1.5em}"
             ".row{display:flex;gap:1em;align-items:flex-start}figure{margin:0;flex:1}"
             "img,object{width:100%;height:auto;border:1px solid #ccc}figcaption{font-size:80%}")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>inkweave-core gallery"
            f"</title><style>{style}</style></head><body><h1>inkweave-core gallery</h1>"
            "<p>Each figure as PNG, SVG and tagged PDF, side by side; the animation as GIF and animated PNG.</p>"
            + "\n".join(rows) + "</body></html>\n")


def build(out: str) -> list[str]:
    """Writes every file of the gallery into out and returns their names, index.html last."""
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261213)
    entries: list[Entry] = []
    for make in FIGURES.values():
        fig = make(rng)
        files, size = write_figure(out, fig)
        entries.append((fig.title, fig.alt, files, size))
    frames = animation_frames()
    apng = iw.scenes_to_apng(frames, 108.0, 1, 20)
    write(os.path.join(out, "animation.gif"), iw.scenes_to_gif(frames, 1.5, 5))
    write(os.path.join(out, "animation.apng.png"), apng)
    entries.append(("Animation", "Three damped waves travelling to the right, 40 frames at 20 frames per "
                    "second, as an animated GIF and an animated PNG.", ["animation.gif", "animation.apng.png"],
                    png_size(apng)))
    write(os.path.join(out, "index.html"), index_html(entries).encode("utf-8"))
    return [f for _, _, files, _ in entries for f in files] + ["index.html"]


def main() -> None:
    out = os.path.join(sys.argv[1] if len(sys.argv) > 1 else "out", "gallery")
    files = build(out)
    print(f"wrote {len(files)} files to {out}; open {os.path.join(out, 'index.html')}")


if __name__ == "__main__":
    main()
