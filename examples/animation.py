"""A travelling wave as an animation: three coloured curves and a dot riding the first one,
written as an animated GIF (quantised to 256 colours per frame) and as an animated PNG (full colour).

    python3 examples/animation.py [output-folder]
"""
import math
import os
import sys

import _inkweave_core as iw

W, H, FRAMES = 320, 200, 36
COLOURS = [(31, 119, 180, 255), (255, 127, 14, 255), (44, 160, 44, 255)]
LEFT, RIGHT, TOP, BOTTOM = 30, 300, 15, 185


def wave(phase, j, n=300):
    amp = (BOTTOM - TOP) / 2 * (0.9 - 0.2 * j)
    mid = (TOP + BOTTOM) / 2
    return [(LEFT + (RIGHT - LEFT) * i / (n - 1),
             mid - amp * math.sin(4 * math.pi * i / (n - 1) - phase - 2.1 * j)) for i in range(n)]


def circle(cx, cy, r, n=32):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def frame(k):
    phase = 2 * math.pi * k / FRAMES
    s = iw.Scene(W, H)
    s.add_path([(LEFT, TOP), (RIGHT, TOP), (RIGHT, BOTTOM), (LEFT, BOTTOM)], stroke_color=(40, 40, 40, 255),
               stroke_width=1.0, close=True, join="miter")
    for j, colour in enumerate(COLOURS):
        s.add_path(wave(phase, j), stroke_color=colour, stroke_width=2.0, join="round", cap="round")
    x, y = wave(phase, 0)[int(299 * k / FRAMES)]
    s.add_path(circle(x, y, 5), fill_color=(214, 39, 40, 255), stroke_color=(255, 255, 255, 255),
               stroke_width=1.5, close=True)
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "out"
    os.makedirs(out, exist_ok=True)
    scenes = [frame(k) for k in range(FRAMES)]
    for name, data in (("animation.gif", iw.scenes_to_gif(scenes, 1.5, 4)),
                       ("animation.png", iw.scenes_to_apng(scenes, 108, 1, 25))):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", path)


if __name__ == "__main__":
    main()
