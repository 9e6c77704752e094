"""W7: a 50-frame animation of a 4 x 3 in line plot at 100 dpi, as GIF and as APNG.

GIF against matplotlib's PillowWriter saving the same animation; APNG against Pillow's APNG writer
(save_all=True) on frames rendered by matplotlib's Agg. Both sides start from the line data: ours builds
one scene per frame and exports the list, the peer updates its lines and draws each frame. Three lines of
1000 points, phase-shifted per frame, in different colours, so that GIF frames carry more than 256
colours and go through the quantiser. Also reports file sizes and, with --memory, the peak memory of a
500-frame export in a fresh process.

    python3 bench/bench_animation.py [--memory]
"""
import io
import os
import subprocess
import sys
import tempfile
import textwrap

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from common import compare  # noqa: E402

W_IN, H_IN, DPI, FRAMES, POINTS = 4, 3, 100, 50, 1000
COLOURS = [(31, 119, 180), (255, 127, 14), (44, 160, 44)]
# The axes box in points, y down (matplotlib's default subplot margins).
LEFT, RIGHT, TOP, BOTTOM = 0.125 * W_IN * 72, 0.9 * W_IN * 72, 0.12 * H_IN * 72, 0.89 * H_IN * 72
X = np.linspace(0, 4 * np.pi, POINTS)


def series(frame, j):
    return np.sin(X + 0.25 * frame + 2.1 * j) * (1 - 0.2 * j)


def our_scenes(frames):
    out = []
    sx = (RIGHT - LEFT) / (X[-1] - X[0])
    sy = (BOTTOM - TOP) / 2.2
    for k in range(frames):
        s = iw.Scene(W_IN * 72, H_IN * 72)
        for j, c in enumerate(COLOURS):
            px = LEFT + (X - X[0]) * sx
            py = (TOP + BOTTOM) / 2 - series(k, j) * sy
            s.add_path(list(zip(px.tolist(), py.tolist())), stroke_color=c + (255,), stroke_width=1.5,
                       join="round", cap="square")
        s.add_path([(LEFT, TOP), (RIGHT, TOP), (RIGHT, BOTTOM), (LEFT, BOTTOM)], stroke_color=(0, 0, 0, 255),
                   stroke_width=0.8, close=True)
        out.append(s)
    return out


def mpl_figure():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(W_IN, H_IN), dpi=DPI)
    lines = [ax.plot(X, series(0, j), color=np.array(c) / 255, lw=1.5)[0] for j, c in enumerate(COLOURS)]
    ax.set_xlim(X[0], X[-1])
    ax.set_ylim(-1.1, 1.1)
    ax.set_xticks([])
    ax.set_yticks([])
    return fig, lines


def main(memory=False):
    import matplotlib.animation as animation
    from PIL import Image

    def ours_gif():
        return iw.scenes_to_gif(our_scenes(FRAMES), DPI / 72, 10)

    def ours_apng():
        return iw.scenes_to_apng(our_scenes(FRAMES), DPI, 1, 10)

    fig, lines = mpl_figure()

    def update(k):
        for j, line in enumerate(lines):
            line.set_ydata(series(k, j))
        return lines

    anim = animation.FuncAnimation(fig, update, frames=FRAMES, blit=False)
    tmp = tempfile.mkdtemp()
    gif_path = os.path.join(tmp, "peer.gif")

    def peer_gif():
        anim.save(gif_path, writer=animation.PillowWriter(fps=10), dpi=DPI)

    def peer_apng():
        frames = []
        for k in range(FRAMES):
            update(k)
            fig.canvas.draw()
            frames.append(Image.fromarray(np.asarray(fig.canvas.buffer_rgba()).copy()))
        buf = io.BytesIO()
        frames[0].save(buf, format="PNG", save_all=True, append_images=frames[1:], duration=100, loop=0)
        return buf.getvalue()

    print("W7: %d frames, %d x %d in at %d dpi (%d x %d px), 3 lines of %d points" % (
        FRAMES, W_IN, H_IN, DPI, W_IN * DPI, H_IN * DPI, POINTS))
    compare("GIF  scenes_to_gif vs PillowWriter", ours_gif, peer_gif, repeat=5, target=3.0)
    peer_gif()
    print("     size: ours %d bytes, peer %d bytes" % (len(ours_gif()), os.path.getsize(gif_path)))
    compare("APNG scenes_to_apng vs Agg + Pillow save_all", ours_apng, peer_apng, repeat=5, target=3.0)
    print("     size: ours %d bytes, peer %d bytes" % (len(ours_apng()), len(peer_apng())))
    gif = Image.open(io.BytesIO(ours_gif()))
    assert gif.n_frames == FRAMES and gif.size == (W_IN * DPI, H_IN * DPI)
    if memory:
        report_memory()


MEMORY_SCRIPT = """
import resource, sys
sys.path.insert(0, {bench!r})
from bench_animation import our_scenes, DPI
import _inkweave_core as iw
scenes = our_scenes(500)
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
out = iw.scenes_to_{kind}(scenes, {args})
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(base // 1024, peak // 1024, len(out))
"""


def report_memory():
    bench = os.path.dirname(os.path.abspath(__file__))
    for kind, args in (("gif", "DPI / 72, 10"), ("apng", "DPI, 1, 10")):
        script = textwrap.dedent(MEMORY_SCRIPT).format(bench=bench, kind=kind, args=args)
        out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
        base, peak, size = map(int, out.stdout.split())
        raw = 500 * W_IN * DPI * H_IN * DPI * 4 / 2**20
        print("%-5s 500 frames: peak RSS %d MB (%d MB before the export, output %.1f MB; all frames' pixels "
              "would be %.0f MB)" % (kind.upper(), peak, base, size / 2**20, raw))


if __name__ == "__main__":
    main(memory="--memory" in sys.argv)
