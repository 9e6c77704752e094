"""Results never depend on the instruction set: the same kernels and exports in
fresh processes, with dispatch capped by INKWEAVE_SIMD at each x86-64 target
(a cap above what the processor has runs its best target; on other
processors the names fall back to the default choice)."""
import os
import subprocess
import sys
import textwrap

SCRIPT = textwrap.dedent("""
    import hashlib, math, sys
    import numpy as np
    import _inkweave_core as iw
    rng = np.random.default_rng(7)
    v = rng.normal(0, 2, 50_003)
    w = rng.normal(0, 2, 50_003)
    # NaN, both infinities, both zeros, subnormals and values on the bounds.
    for arr in (v, w):
        idx = rng.integers(0, arr.size, 3000)
        arr[idx] = rng.choice([np.nan, np.inf, -np.inf, 0.0, -0.0, 5e-324, -1e-310, -2.0, 2.0, 1e300], idx.size)
    h = hashlib.sha256()
    out = [iw.data_range(v), iw.positive_range(v), iw.paired_range(v, w), iw.offset_range(v, w),
           iw.histogram(v, 100), iw.histogram(v, 7, range=(-2.0, 2.0), density=True),
           iw.hist2d(v, w, 60, 40, -2.0, 2.0, -3.0, 3.0), iw.hexbin(v, w, 30, -4.0, 4.0, -4.0, 4.0),
           iw.map_colors(v, bytes(range(256)) * 4, -3.0, 3.0, "linear")]
    h.update(repr(out).encode())
    s = iw.Scene(320, 240)
    s.add_path([(10 + i * 0.3, 120 + 80 * math.sin(i * 0.02)) for i in range(1000)],
               stroke_color=(20, 60, 200, 255), stroke_width=1.5)
    s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(160, 120, 90), opacity=0.6)
    s.add_path([(0, 0), (320, 240), (320, 0)], fill_color=(200, 0, 0, 170), close=True)
    s.add_image(bytes(range(256)) * 64, 64, 64, 50, 50, 150, 100)
    s.end_group()
    for transparent in (False, True):
        h.update(s.to_png(dpi=150, transparent=transparent))
    sys.stdout.write(h.hexdigest())
""")


def test_kernels_and_exports_match_across_instruction_sets():
    digests = {}
    for cap in ("", "avx512", "avx2", "sse4", "ssse3", "scalar"):
        env = {k: v for k, v in os.environ.items() if k != "INKWEAVE_SIMD"}
        if cap:
            env["INKWEAVE_SIMD"] = cap
        run = subprocess.run([sys.executable, "-c", SCRIPT], env=env, check=True, capture_output=True, text=True)
        digests[cap or "default"] = run.stdout
    assert len(set(digests.values())) == 1, digests
