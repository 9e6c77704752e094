"""The SIMD-bound workloads once per instruction-set cap: as dispatched, then
limited to AVX2 and to SSE4 (INKWEAVE_SIMD), each in a fresh process.

    .venv/bin/python bench/bench_simd.py [--build build/py]

Each section names the target that actually ran (the simd_target driver, built
with the tests, asks the same dispatcher under the same cap) and prints the
kernel benchmarks (bench_kernels.py) and the PNG encoder against Pillow
(bench_png.py).
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def main():
    build = os.path.join(ROOT, "build", "py")  # scripts/setup.sh builds the helpers there
    if len(sys.argv) == 3 and sys.argv[1] == "--build":
        build = os.path.abspath(sys.argv[2])
    for cap in (None, "avx2", "sse4"):
        env = dict(os.environ)
        env.pop("INKWEAVE_SIMD", None)
        if cap:
            env["INKWEAVE_SIMD"] = cap
        target = subprocess.run([os.path.join(build, "simd_target")], env=env, check=True, capture_output=True,
                                text=True).stdout.strip()
        print("== INKWEAVE_SIMD=%s: target %s" % (cap or "(unset)", target), flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "bench_kernels.py"), "range", "histogram", "hist2d",
                        "hexbin", "contour"], env=env, check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "bench_png.py"), "--driver",
                        os.path.join(build, "png_encode_bench")], env=env, check=True)


if __name__ == "__main__":
    main()
