"""A sheet of formulas in both math font sets, written to PNG at 300 dpi.

    python3 examples/math_sheet.py [out_dir]
"""
import os
import sys

import _inkweave_core as iw

FORMULAS = [
    r"$x^2 + y_i^2 = z_{ij}^{n+1}$   $e^{-x^2/2}$   $a_1, a_2, \ldots, a_n$",
    r"$\sum_{i=0}^{n} i^2$   $\displaystyle\sum_{i=0}^{n} i^2$   $\int_0^\infty e^{-t}\,dt$   $\int\limits_a^b f$",
    r"$\lim_{x\to 0} \frac{\sin x}{x} = 1$   $\displaystyle\lim_{n\to\infty} \left(1+\frac{1}{n}\right)^n$",
    r"$\frac{1}{1+\frac{1}{1+\frac{1}{x}}}$   $\binom{n}{k}$   $\frac{\partial^2 u}{\partial t^2}$",
    r"$\sqrt{2}$   $\sqrt[3]{x+1}$   $\sqrt{\frac{a}{b}}$   $\sqrt[n]{x^n+y^n}$",
    r"$\left[\frac{x^2}{2}\right]_0^1$   $\left\{ a \mid a > 0 \right\}$   $\left\langle \psi \right|$   $\left\| v \right\|$",
    r"$\begin{pmatrix} a & b \\ c & d \end{pmatrix}$   $\begin{bmatrix} 1 & 0 & 0 \\ 0 & 1 & 0 \\ 0 & 0 & 1 \end{bmatrix}$"
    r"   $|x| = \begin{cases} x & x \geq 0 \\ -x & x < 0 \end{cases}$",
    r"$\hat{x}\ \bar{y}\ \vec{v}\ \dot{a}\ \ddot{b}\ \tilde{n}\ \check{c}\ \breve{u}\ \acute{e}\ \grave{e}\ \widehat{xyz}\ \overline{AB}$",
    r"$\textcolor{d62728}{F} = \textcolor{1f77b4}{m}\textcolor{2ca02c}{a}$   $\colorbox{ffe08a}{E = mc^2}$"
    r"   $\mathbb{R}^n\ \mathcal{L}\ \mathfrak{g}\ \mathbf{v}\ \mathsf{A}\ \mathtt{x}$",
    r"Temperature $T$ (K) at $\alpha = 0.5$, $\sigma^2 = \Gamma(\nu)$, $\mu \pm 2\sigma$, $10^{-3}\,\mathrm{m\,s^{-1}}$",
]


def sheet(fontset, path, size=14.0):
    iw.set_mathtext_fontset(fontset)
    w, line = 620.0, 3.6 * size
    s = iw.Scene(w, line * (len(FORMULAS) + 1))
    s.add_path([(0, 0), (w, 0), (w, s_h := line * (len(FORMULAS) + 1)), (0, s_h)], fill_color=(255, 255, 255, 255),
               close=True)
    s.add_text(10, 0.8 * line, f'math font set "{fontset}"', 10, color=(110, 110, 110, 255))
    for k, f in enumerate(FORMULAS):
        s.add_math(20, line * (k + 1.6), f, size)
    with open(path, "wb") as fh:
        fh.write(s.to_png(dpi=300))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for fs in ("sans", "stix"):
        sheet(fs, os.path.join(out, f"math_sheet_{fs}.png"))
