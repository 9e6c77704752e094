"""Exercises an installed wheel of the module with nothing but the standard library beside it.

    python wheel_smoke.py OUT_DIR             # draw, export, call a kernel; files land in OUT_DIR
    python wheel_smoke.py --family NAME       # the body family the registry resolves NAME to

The first form draws a figure with text that needs fallback faces and a right-to-left run, math,
markers and a colour-mapped image, writes it as PNG, SVG, PDF and GIF into OUT_DIR, calls a few
numeric kernels, and checks that the module maps no library from outside its wheel but the C and C++
runtimes. The caller opens the
files with the outside readers (tools/debian_wheel_check.sh does, on the host). Each form prints how
long the first font resolution took: the host font database is built then.
"""

import math
import re
import subprocess
import sys
import time
from pathlib import Path

import _inkweave_core as iw

RUNTIMES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
            "libgcc_s.so.1", "libstdc++.so.6"}


def first_resolution(families):
    start = time.perf_counter()
    iw.set_sans_serif(families)
    name = iw.resolved_font_name()
    print(f"wheel_smoke: body family {name!r}, first resolution {1e3 * (time.perf_counter() - start):.1f} ms")
    return name


def check_libraries():
    libs = Path(iw.__file__).parent / "inkweave_core.libs"
    out = subprocess.run(["ldd", iw.__file__], check=True, capture_output=True, text=True).stdout
    loaded = dict(re.findall(r"^\s*(\S+) => (.+?) \(", out, re.M))
    outside = {n: p for n, p in loaded.items() if n not in RUNTIMES and Path(p).parent != libs}
    if "not found" in out or outside:
        sys.exit(f"wheel_smoke: libraries from outside the wheel:\n{out}")
    print(f"wheel_smoke: {len(loaded)} libraries, {len(loaded) - len(RUNTIMES & set(loaded))} from the wheel")


def dispatch_target():
    # A name no build knows makes the module say which target it picked instead.
    env = {"INKWEAVE_SIMD": "?", "PATH": "/usr/bin:/bin"}
    run = subprocess.run([sys.executable, "-c", "import _inkweave_core"], env=env, capture_output=True, text=True)
    found = re.search(r"using the best target, (\w+)", run.stderr)
    print("wheel_smoke: vector code dispatches to", found[1] if found else repr(run.stderr))


def figure():
    s = iw.Scene(360, 240)
    # Arrows, Greek and operators are not in the body face: they come from the fallback faces.
    # The Hebrew word is reordered before shaping.
    text = "Fallback: αβγ → ∑∞ ≤ ≥ ■ (שלום)"
    missing = s.missing_glyphs(text)
    assert not missing, missing
    s.add_text(12, 24, text, 13)
    s.add_math(12, 64, r"$\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2}$", 14)
    xs = [i / 40 for i in range(200)]
    ys = [math.sin(3 * x) for x in xs]
    s.add_line_xform(xs, ys, 60, 20, -40, 160, (30, 80, 200, 255), 1.5)
    s.add_markers_xform(xs[::10], ys[::10], 60, 20, -40, 160, "o", 6, (200, 60, 20, 255),
                        edge_color=(0, 0, 0, 255))
    field = [math.sin(i / 7) * math.cos(j / 5) for j in range(40) for i in range(60)]
    lut = iw.colormap_rgba_lut(iw.colormap_table("viridis"), 1.0)
    s.add_colormapped_image(field, 60, 40, -1, 1, lut, True, 250, 140, 90, 60)
    return s


def main():
    if sys.argv[1:2] == ["--family"]:
        first_resolution(sys.argv[2:])
        return
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    check_libraries()
    dispatch_target()
    first_resolution(iw.get_sans_serif())
    s = figure()
    (out / "smoke.png").write_bytes(s.to_png(dpi=150))
    (out / "smoke.svg").write_text(s.to_svg(), encoding="utf-8")
    (out / "smoke.pdf").write_bytes(s.to_pdf(tagged=True, title="smoke", alt="a wheel smoke test"))
    (out / "smoke.gif").write_bytes(iw.scenes_to_gif([s, figure()], 1.0, 10))
    edges, counts = iw.histogram([math.sin(i) for i in range(10_000)], 20)
    assert sum(counts) == 10_000 and len(edges) == 21
    lines = iw.contour_lines([x * x + y * y for y in range(30) for x in range(30)], 30, 30, [100, 400])
    assert len(lines) == 2, lines
    ticks = [label for _, label in iw.nice_ticks(0, 1)]
    print(f"wheel_smoke: wrote {sorted(p.name for p in out.iterdir())}; ticks {ticks}; {len(lines)} contour lines")


if __name__ == "__main__":
    main()
