"""Colour science against the peers a user would reach for: matplotlib for colormap
tables, lookup tables and tables from stops; colorspacious (CAM02-UCS, the closest
published uniform space) for the per-colour conversions and the colour-vision scores.

Ours and the peer run alternately in one process; medians and peer/ours are printed.

    PYTHONPATH=build/<dir>/src python3 bench/bench_color.py
"""
import itertools
import os
import statistics
import sys
import time

import _inkweave_core as iw
import colorspacious as cs
import matplotlib
import matplotlib.colors as mcolors
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import record  # noqa: E402


def compare(name, ours, peer, repeat=15, inner=1):
    ours(), peer()  # warm up both (imports, caches)
    t_ours, t_peer = [], []
    for _ in range(repeat):
        for fn, out in ((ours, t_ours), (peer, t_peer)):
            t0 = time.perf_counter()
            for _ in range(inner):
                fn()
            out.append((time.perf_counter() - t0) / inner)
    mo, mp = statistics.median(t_ours), statistics.median(t_peer)
    print("%-44s ours %9.1f us   peer %9.1f us   speed-up %6.1fx" % (name, mo * 1e6, mp * 1e6, mp / mo))
    record(name, mo, mp)


def mpl_table(name):
    rgba = matplotlib.colormaps[name](np.linspace(0.0, 1.0, 256))
    return [tuple(c) for c in np.floor(rgba[:, :3] * 255 + 0.5).astype(int).tolist()]


def cam02_cv(table):
    ucs = cs.cspace_convert(np.asarray(table, float), "sRGB255", "CAM02-UCS")
    steps = np.linalg.norm(np.diff(ucs, axis=0), axis=1)
    return steps.std() / steps.mean()


def cam02_safety(table, kind):
    t = np.asarray(table, float)
    idx = (len(t) - 1) * np.arange(16) // 15 if len(t) > 16 else np.arange(len(t))
    s = t[idx]
    sim = np.clip(cs.cspace_convert(s, {"name": "sRGB1+CVD", "cvd_type": kind, "severity": 100}, "sRGB1"), 0, 1)
    def min_sep(rgb255):
        u = cs.cspace_convert(rgb255, "sRGB255", "CAM02-UCS")
        return min(np.linalg.norm(u[i] - u[j]) for i, j in itertools.combinations(range(len(u)), 2))
    return min(1.0, min_sep(np.round(sim * 255)) / min_sep(s))


def main():
    viridis = iw.colormap_table("viridis")
    stops = [(0.0, (0, 0, 0)), (0.3, (200, 30, 30)), (0.7, (240, 220, 40)), (1.0, (255, 255, 255))]
    mpl_stops = [(p, tuple(v / 255 for v in c)) for p, c in stops]
    print("colour science: 256-entry tables unless said otherwise")
    compare("colormap_table('viridis')", lambda: iw.colormap_table("viridis"), lambda: mpl_table("viridis"),
            inner=50)
    compare("colormap_rgba_lut(table, 0.5)", lambda: iw.colormap_rgba_lut(viridis, 0.5),
            lambda: matplotlib.colormaps["viridis"](np.arange(256), alpha=0.5, bytes=True).tobytes(), inner=50)
    compare("colormap_table_from_stops(4 stops, 'srgb')", lambda: iw.colormap_table_from_stops(stops, "srgb"),
            lambda: mcolors.LinearSegmentedColormap.from_list("s", mpl_stops)(np.linspace(0, 1, 256), bytes=True),
            inner=20)
    compare("srgb_to_cam16ucs (one colour)", lambda: iw.srgb_to_cam16ucs((200, 30, 30)),
            lambda: cs.cspace_convert((200, 30, 30), "sRGB255", "CAM02-UCS"), inner=200)
    compare("perceptual_uniformity(viridis)", lambda: iw.perceptual_uniformity(viridis),
            lambda: cam02_cv(viridis), inner=5)
    compare("cvd_safety_ratio(viridis, deuteranopia)", lambda: iw.cvd_safety_ratio(viridis, "deuteranopia"),
            lambda: cam02_safety(viridis, "deuteranomaly"), inner=3)


if __name__ == "__main__":
    main()
