"""The PNG writer against Pillow's PNG encoder (compress_level=6) on the same pixels.

Our writer is timed by a small driver built with the tests (build/py/png_encode_bench),
one repetition per call, alternating with Pillow in this process. --driver PATH times
another build's driver (an older commit's, say) on the same inputs.

    .venv/bin/python bench/bench_png.py [--driver build/py/png_encode_bench]

The wide-row case (one row longer than many 256 KiB slices) shows that each row is
filtered once: its time per byte must match that of the ordinary rasters.
"""
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import _inkweave_core as iw  # noqa: E402
from bench_render import line_points  # noqa: E402
from common import record  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRIVER = os.path.join(ROOT, "build", "py", "png_encode_bench")


def inputs():
    x, y = line_points(100_000)
    s = iw.Scene(640, 480)
    s.add_path(list(zip(x.tolist(), y.tolist())), stroke_color=(31, 119, 180, 255), stroke_width=1.5)
    plot = np.asarray(Image.open(io.BytesIO(s.to_png(dpi=200))).convert("RGBA"))
    rng = np.random.default_rng(1)
    # A heatmap of noise: each cell a random colour from a smooth colormap.
    table = np.array(iw.colormap_table("viridis"), dtype=np.uint8)
    heat = np.empty((1000, 1000, 4), np.uint8)
    heat[..., :3] = table[rng.integers(0, 256, (1000, 1000))]
    heat[..., 3] = 255
    # An empty 4,000,000 x 2 px export: two rows of 16 MB each.
    wide = np.full((2, 4_000_000, 4), 255, np.uint8)
    return [("plot raster 1778x1333 (1e5-point line)", plot), ("noise heatmap 1000x1000", heat),
            ("blank wide rows 4000000x2", wide)]


def main(repeat=9, driver=DRIVER):
    if not os.path.exists(driver):
        sys.exit("build the driver first: bash scripts/setup.sh (it builds the tests and benchmarks)")
    with tempfile.TemporaryDirectory() as tmp:
        for name, arr in inputs():
            h, w = arr.shape[:2]
            raw = os.path.join(tmp, "px.raw")
            arr.tofile(raw)
            out = os.path.join(tmp, "ours.png")
            im = Image.fromarray(arr, "RGBA")
            ours, peer = [], []
            for _ in range(repeat):
                run = subprocess.run([driver, raw, str(w), str(h), "2", out], check=True, capture_output=True,
                                     text=True)
                ours.append(float(run.stdout.split()[-1]))  # the second, warm repetition
                buf = io.BytesIO()
                t0 = time.perf_counter()
                im.save(buf, format="PNG", compress_level=6)
                peer.append((time.perf_counter() - t0) * 1e3)
            mo, mp = statistics.median(ours), statistics.median(peer)
            size_ours, size_peer = os.path.getsize(out), len(buf.getvalue())
            assert (np.asarray(Image.open(out)) == arr).all()
            print("%-42s ours %7.2f ms  Pillow %7.2f ms  speed-up %4.2fx (target 3x)  size %+.1f%%" % (
                name, mo, mp, mp / mo, 100.0 * size_ours / size_peer - 100))
            record(name + " vs Pillow", mo / 1e3, mp / 1e3, 3.0)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--driver":
        main(driver=os.path.abspath(sys.argv[2]))
    else:
        main()
