"""Every workload against its peer in one process, then one table of medians and ratios.

    .venv/bin/python bench/run_all.py [--build build/py] [section ...]

Sections (all by default, in this order): w1 lines, w2 scatter, w3 heatmap, conv (arrays of other
number types, paths from (N, 2) arrays), w4 labels, w5 math, w6 kernels, w7 animation, w8 png, vector
(SVG and PDF export), colour. The workloads themselves live in the bench_*.py scripts; this runs them
in turn, ours and the peer alternating inside each one, and prints their usual lines as it goes.
Where the design's own rules cap a speed-up (a list result, a private copy, one read of the array),
a row marked "floor" compares ours with that cap instead of a peer; its target is a fraction below
one (within 1.2 times of one read is 0.83x). The closing table is Markdown, headed by the versions of the
peers and the vector extensions of this CPU, with the instruction set the module dispatches to.

--build names the build folder whose helper programs to use (simd_target to name the dispatch
target, png_encode_bench to time the PNG writer); by default the one scripts/setup.sh builds, which
also installs the module that this interpreter imports.
INKWEAVE_SIMD caps the dispatch as usual and is reported in the header.
"""
import argparse
import datetime
import os
import platform
import subprocess
import sys
import time
import traceback
from importlib import metadata

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import common  # noqa: E402

# The build folder of scripts/setup.sh (pyproject.toml's build-dir): it holds the helper programs too.
DEFAULT_BUILD = os.path.join(ROOT, "build", "py")

PEERS = ["matplotlib", "numpy", "scipy", "contourpy", "Pillow", "colorspacious"]
# Flags of /proc/cpuinfo that matter to the vector loops, in rising order.
VECTOR_FLAGS = ["sse2", "ssse3", "sse4_1", "sse4_2", "avx", "avx2", "fma", "f16c", "bmi2", "avx512f", "avx512bw",
                "avx512dq", "avx512vl", "avx512cd", "avx512vbmi", "avx512vnni", "avx512_vnni", "avx512_bf16",
                "avx512_fp16", "neon", "asimd", "sve", "sve2"]


def w1_lines(build):
    import bench_fastpath
    import bench_render

    bench_fastpath.bench_line(1_000_000, 7)
    bench_fastpath.bench_line(100_000, 11)
    bench_render.bench_line_png()


def w2_scatter(build):
    import bench_fastpath

    bench_fastpath.bench_scatter(7)


def w3_heatmap(build):
    import bench_fastpath

    bench_fastpath.bench_image(11)
    bench_fastpath.bench_map_colors(7)


def conversion(build):
    import bench_fastpath

    bench_fastpath.bench_conversions(11)
    bench_fastpath.bench_points(11)


def w4_labels(build):
    import bench_text

    bench_text.bench_labels_png()
    bench_text.bench_measure_text()


def w5_math(build):
    import bench_math

    bench_math.bench_layout()
    bench_math.bench_labels_png()


def w6_kernels(build):
    import bench_kernels

    for fn in bench_kernels.BENCHES.values():
        fn()


def w7_animation(build):
    import bench_animation

    bench_animation.main()


def w8_png(build):
    import bench_png

    driver = os.path.join(build, "png_encode_bench")
    if not os.path.exists(driver):
        raise RuntimeError(missing_helper(driver))
    bench_png.main(driver=driver)


def vector(build):
    import bench_vector

    for fmt in ("svg", "pdf"):
        bench_vector.run(fmt)


def colour(build):
    import bench_color

    bench_color.main()


SECTIONS = {
    "w1": ("W1 lines", w1_lines),
    "w2": ("W2 scatter", w2_scatter),
    "w3": ("W3 heatmap", w3_heatmap),
    "conv": ("array conversion", conversion),
    "w4": ("W4 labels", w4_labels),
    "w5": ("W5 math", w5_math),
    "w6": ("W6 kernels", w6_kernels),
    "w7": ("W7 animation", w7_animation),
    "w8": ("W8 PNG encoding", w8_png),
    "vector": ("SVG/PDF export", vector),
    "colour": ("colour science", colour),
}


def peer_versions():
    out = []
    for name in PEERS:
        try:
            out.append("%s %s" % (name, metadata.version(name)))
        except metadata.PackageNotFoundError:
            out.append("%s (not installed)" % name)
    return out


def cpu_description():
    model, flags = platform.processor() or platform.machine(), set()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                key, _, value = line.partition(":")
                key = key.strip()
                if key in ("model name", "Model") and model in ("", platform.machine(), platform.processor()):
                    model = value.strip()
                elif key in ("flags", "Features") and not flags:
                    flags = set(value.split())
    except OSError:
        pass
    present = [f for f in VECTOR_FLAGS if f in flags]
    return model, os.cpu_count(), present


def missing_helper(path):
    return "no %s: bash scripts/setup.sh builds it with the C++ tests, or name another build with --build" % path


def simd_target(build):
    driver = os.path.join(build, "simd_target")
    if not os.path.exists(driver):
        return "unknown (%s)" % missing_helper(driver)
    try:
        return subprocess.run([driver], check=True, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError) as e:
        return "unknown (%s)" % e


def git_commit():
    try:
        return subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], check=True,
                              capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "unknown"


def fmt_ms(seconds):
    ms = seconds * 1e3
    if ms >= 100:
        return "%.0f" % ms
    if ms >= 1:
        return "%.2f" % ms
    return "%.3g" % ms  # microsecond workloads keep three digits


def print_table(build, failures, elapsed):
    import _inkweave_core

    model, cores, flags = cpu_description()
    cap = os.environ.get("INKWEAVE_SIMD")
    print()
    print("## Benchmarks: ours against the peers")
    print()
    print("- run: %s, %s, %.0f s" % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), git_commit(), elapsed))
    print("- module: %s" % os.path.basename(_inkweave_core.__file__))
    print("- Python %s; %s" % (platform.python_version(), ", ".join(peer_versions())))
    print("- CPU: %s, %s logical cores; vector extensions: %s" % (model, cores, " ".join(flags) or "none listed"))
    print("- dispatch target: %s%s" % (simd_target(build), "" if cap is None else " (INKWEAVE_SIMD=%s)" % cap))
    print("- medians of alternating runs; speed-up = peer time / our time")
    print()
    print("| section | workload | ours (ms) | peer (ms) | speed-up | target |")
    print("|---|---|---:|---:|---:|---|")
    for r in common.RESULTS:
        ratio = r["peer"] / r["ours"] if r["ours"] > 0 else float("inf")
        target = ""
        if r["target"] is not None:
            target = "%gx %s" % (r["target"], "met" if ratio >= r["target"] else "**missed**")
        print("| %s | %s | %s | %s | %.2fx | %s |" % (r["section"], r["name"].replace("|", "/"), fmt_ms(r["ours"]),
                                                      fmt_ms(r["peer"]), ratio, target))
    for title, message in failures:
        print("| %s | failed: %s | | | | |" % (title, message.replace("|", "/")))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=DEFAULT_BUILD,
                        help="build folder holding simd_target and png_encode_bench (default build/py, "
                             "the one scripts/setup.sh makes)")
    parser.add_argument("sections", nargs="*", metavar="section", help="any of: " + ", ".join(SECTIONS))
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    chosen = [s.lower() for s in args.sections] or list(SECTIONS)
    unknown = [s for s in chosen if s not in SECTIONS]
    if unknown:
        parser.error("unknown section(s) %s; choose from %s" % (", ".join(unknown), ", ".join(SECTIONS)))

    failures = []
    t0 = time.perf_counter()
    for key in chosen:
        title, fn = SECTIONS[key]
        common.section = title
        print("== %s" % title, flush=True)
        try:
            fn(build)
        except Exception as e:  # one broken peer should not cost the rest of a long run
            traceback.print_exc()
            failures.append((title, "%s: %s" % (type(e).__name__, e)))
        sys.stdout.flush()
    print_table(build, failures, time.perf_counter() - t0)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
