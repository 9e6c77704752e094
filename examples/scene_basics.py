"""A small figure drawn straight onto a scene: a filled area under a curve, a
dashed reference line, a colour-mapped image drawn from raw pixels, and an inset
clipped to a circle inside a clipped, semi-transparent panel.

    python3 examples/scene_basics.py [output-folder]
"""
import math
import os
import sys

import _inkweave_core as iw

W, H = 480, 320


def curve(n=400):
    return [(40 + 400 * i / (n - 1), 200 - 90 * math.sin(i / (n - 1) * 3 * math.pi) * math.exp(-i / n))
            for i in range(n)]


def gradient_pixels(w, h):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            t = (x / (w - 1) + y / (h - 1)) / 2
            out += bytes((int(255 * t), int(80 + 100 * (1 - t)), int(255 * (1 - t)), 255))
    return bytes(out)


def build():
    s = iw.Scene(W, H)
    # Axes frame.
    s.add_path([(40, 20), (440, 20), (440, 290), (40, 290)], stroke_color=(40, 40, 40, 255),
               stroke_width=1.0, close=True, join="miter")
    # Area under the curve, then the curve over it.
    pts = curve()
    s.add_path(pts + [(440, 290), (40, 290)], fill_color=(31, 119, 180, 70), close=True)
    s.add_path(pts, stroke_color=(31, 119, 180, 255), stroke_width=2.0, join="round", cap="round")
    # A dashed reference line.
    s.add_path([(40, 200), (440, 200)], stroke_color=(214, 39, 40, 255), stroke_width=1.2, dash=[6, 3])
    # A small image in the corner, enlarged with sharp pixels.
    s.add_image(gradient_pixels(8, 6), 8, 6, 330, 30, 96, 72)
    # An inset panel: clipped to its box, half transparent, with a circular window.
    s.begin_group(1, 0, 0, 1, 60, 30, clip=(0, 0, 150, 100), opacity=0.6)
    s.add_path([(0, 0), (150, 0), (150, 100), (0, 100)], fill_color=(255, 221, 87, 255), close=True)
    s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(110, 50, 45))
    for k in range(12):
        s.add_path([(60, k * 10), (160, k * 10 + 30)], stroke_color=(44, 160, 44, 255), stroke_width=4)
    s.end_group()
    s.end_group()
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "out"
    os.makedirs(out, exist_ok=True)
    scene = build()
    for name, kwargs in (("scene_basics.png", {"dpi": 200}),
                         ("scene_basics_transparent.png", {"dpi": 100, "transparent": True})):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(scene.to_png(**kwargs))
        print("wrote", path)
    for name, data in (("scene_basics.svg", scene.to_svg().encode("utf-8")),
                       ("scene_basics.pdf", scene.to_pdf(tagged=True, title="Scene basics",
                                                         alt="Paths, text, an image and a clipped inset"))):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", path)


if __name__ == "__main__":
    main()
