"""Math typesetting through the Scene: segments, measuring, drawing, unknown commands, hostile input."""
import inspect
import subprocess
import sys
import textwrap

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png


def test_methods_published_in_order():
    methods = [m for m in vars(iw.Scene) if not m.startswith("__")]
    order = ["add_text", "add_math", "measure_math", "missing_glyphs", "math_unknown_commands", "add_image"]
    assert [m for m in methods if m in order] == order
    assert methods.index("add_text") + 1 == methods.index("add_math")
    assert methods.index("missing_glyphs") + 1 == methods.index("math_unknown_commands")
    assert str(inspect.signature(iw.Scene.add_math)) == "(self, /, x, y, text, size, color=Ellipsis, font='body')"
    assert str(inspect.signature(iw.Scene.measure_math)) == "(self, /, text, size, font='body')"
    assert str(inspect.signature(iw.Scene.math_unknown_commands)) == "(self, /, text, size, font='body')"


def test_segments_join_on_one_baseline():
    s = iw.Scene(10, 10)
    w, asc, dsc = s.measure_math("a $x$ b", 12)
    parts = [s.measure_math(t, 12) for t in ("a ", "$x$", " b")]
    assert w == pytest.approx(sum(p[0] for p in parts), rel=1e-6)
    assert asc == max(p[1] for p in parts) and dsc == max(p[2] for p in parts)
    # No dollar: plain text, backslashes kept; an escaped dollar shows without its backslash.
    assert s.measure_math(r"\alpha", 12)[0] == pytest.approx(s.measure_text(r"\alpha", 12))
    assert s.measure_math(r"cost \$5", 12)[0] == pytest.approx(s.measure_text("cost $5", 12))
    # The empty string is one empty plain run; "$$" has no segment at all.
    w, asc, dsc = s.measure_math("", 12)
    assert w == 0 and str(w) == "-0.0" and asc > 0 and dsc > 0
    assert s.measure_math("$$", 12) == (0.0, 0.0, 0.0)
    # An unclosed dollar makes the rest math.
    assert s.measure_math("$x", 12) == s.measure_math("$x$", 12)


def test_unknown_commands_in_order_with_repeats():
    s = iw.Scene(10, 10)
    assert s.math_unknown_commands(r"\foo $\foo \sfrac{1}{2}$ and $\foo\alpha\{$", 12) == ["foo", "sfrac", "foo", "{"]
    assert s.math_unknown_commands(r"\foo no math", 12) == []


def ink_columns(png, threshold=250):
    px = decode_png(png)
    dark = (px[..., :3] < threshold).any(axis=2) & (px[..., 3] > 0)
    cols = np.nonzero(dark.any(axis=0))[0]
    rows = np.nonzero(dark.any(axis=1))[0]
    return cols, rows, px


@pytest.mark.parametrize("fontset", ["sans", "stix"])
def test_add_math_agrees_with_measure(fontset):
    code = textwrap.dedent(f"""
        import json, sys
        sys.path.insert(0, {str(__import__('os').path.dirname(__file__))!r})
        import _inkweave_core as iw
        from test_math import ink_columns
        iw.set_mathtext_fontset({fontset!r})
        text = r"$\\left(\\frac{{a^2}}{{b_1}}\\right) = \\sqrt{{x}}$ m"
        s = iw.Scene(200, 60)
        w, asc, dsc = s.measure_math(text, 20)
        s.add_math(10, 40, text, 20)
        cols, rows, _ = ink_columns(s.to_png(dpi=72))
        print(json.dumps([w, asc, dsc, int(cols[0]), int(cols[-1]), int(rows[0]), int(rows[-1])]))
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    w, asc, dsc, x0, x1, y0, y1 = __import__("json").loads(out)
    assert 9 <= x0 <= 12 and x1 <= 10 + w + 1
    assert y0 >= 40 - asc - 1 and y1 <= 40 + dsc + 1


def test_colour_commands_and_default_colour():
    s = iw.Scene(120, 40)
    s.add_math(5, 30, r"$\textcolor{f00}{M}\textcolor{red}{M}$", 24, color=(0, 0, 255, 255))
    _, _, px = ink_columns(s.to_png(dpi=72))
    rgb = px[..., :3].astype(int)
    red = (rgb[..., 0] > 200) & (rgb[..., 1] < 60) & (rgb[..., 2] < 60)
    blue = (rgb[..., 2] > 200) & (rgb[..., 0] < 60) & (rgb[..., 1] < 60)
    assert red.any() and blue.any()
    # Red ink on the left, the uncoloured (call colour) M on the right.
    assert np.nonzero(red.any(axis=0))[0].max() < np.nonzero(blue.any(axis=0))[0].min()


def test_font_selector_picks_the_body_style_for_text():
    s = iw.Scene(10, 10)
    regular = s.measure_math(r"$\text{Word}$", 12)[0]
    bold = s.measure_math(r"$\text{Word}$", 12, font="body-bold")[0]
    assert bold != regular
    assert s.measure_math(r"$\text{Word}$", 12, font="math")[0] == regular


@pytest.mark.parametrize("text", [
    "$" + "{" * 100000 + "$",
    "$" + r"\sqrt{" * 30000 + "$",
    "$" + r"\left(" * 30000 + "$",
    "$" + r"\frac{" * 30000 + "$",
    "$" + "x^{" * 30000 + "$",
    "$x" + "^a" * 100000 + "$",
    "$x" + "_a^b" * 50000 + "$",
])
def test_hostile_nesting_and_chains_return(text):
    s = iw.Scene(10, 10)
    w, asc, dsc = s.measure_math(text, 10)
    assert all(np.isfinite([w, asc, dsc]))
    assert isinstance(s.math_unknown_commands(text, 10), list)


def test_deep_nesting_add_math_to_png():
    s = iw.Scene(100, 40)
    s.add_math(2, 30, "$" + "{" * 20000 + "x$", 10)
    assert s.to_png(dpi=36)[:4] == b"\x89PNG"


@pytest.mark.parametrize("text", [
    r"$\sqrt[3$", r"$\begin{pmatrix} a & b", r"$a \end{x} b$", r"$\begin{matrix} a & b \\ c \end{matrix}$",
    "$x\\", "$\\", r"$\left($", r"$\frac$", "$x^$", r"$\textcolor{$", "$\x00\uffff\U0001F600$", r"$\text{é}$",
    "$}}}}$", r"$\left\right$", r"$\begin{cases}$", "$&&\\\\&$",
])
def test_malformed_math_measures_and_draws(text):
    s = iw.Scene(50, 20)
    w, asc, dsc = s.measure_math(text, 10)
    assert all(np.isfinite([w, asc, dsc]))
    s.add_math(1, 10, text, 10)
    assert s.to_png(dpi=36)[:4] == b"\x89PNG"


def test_argument_errors():
    s = iw.Scene(10, 10)
    with pytest.raises(TypeError, match="^argument 'text': "):
        s.measure_math(5, 10)
    with pytest.raises(TypeError, match="expected tuple of length 4"):
        s.add_math(0, 0, "$x$", 10, color=(1, 2, 3))
    with pytest.raises(TypeError):
        s.math_unknown_commands("$x$")
