"""Throughput of examples/batch_dask.py on a cluster started with the `dask` commands on this machine:
a scheduler and one, then two single-threaded workers (INKWEAVE_NUM_THREADS=1) on 127.0.0.1, each
running the batch in every format, against the same figures rendered one after another in this process
without Dask. Prints a Markdown table of figures per second, in all and per worker.

    .venv/bin/python bench/bench_batch.py [--count 300] [--workers 1 2]
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DASK_SCRIPT = Path(sys.executable).with_name("dask")
DASK = [str(DASK_SCRIPT)] if DASK_SCRIPT.exists() else [sys.executable, "-m", "dask"]
LOOPBACK = ["--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0"]
SUMMARY = re.compile(r"rendered (\d+) figures on (\d+) workers? in [\d.]+ s into .*: (\d+) bytes")


def start(args, home, env):
    log = open(home / f"{args[0]}-{time.monotonic_ns()}.log", "wb")
    return subprocess.Popen([*DASK, *args, *LOOPBACK], cwd=home, env=env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait(timeout=30)


def cpu_seconds(procs):
    """Processor time of these processes and their children so far, user and system."""
    import psutil  # comes with Dask

    total = 0.0
    for proc in procs:
        try:
            tree = psutil.Process(proc.pid)
            for p in [tree, *tree.children(recursive=True)]:
                t = p.cpu_times()
                total += t.user + t.system
        except psutil.NoSuchProcess:
            pass
    return total


def cluster_rows(home, workers, count):
    env = dict(os.environ, INKWEAVE_NUM_THREADS="1")
    procs = [start(["scheduler", "--port", "0", "--scheduler-file", "scheduler.json"], home, env)]
    try:
        deadline = time.monotonic() + 120
        address = None
        while address is None:
            if procs[0].poll() is not None or time.monotonic() > deadline:
                sys.exit("the scheduler did not start; see its log in " + str(home))
            time.sleep(0.2)
            try:
                address = json.loads((home / "scheduler.json").read_text())["address"]
            except (OSError, ValueError, KeyError):
                pass
        for i in range(workers):
            procs.append(start(["worker", address, "--nthreads", "1", "--local-directory", f"w{i}"], home, env))
        subprocess.run([sys.executable, "-c", "import sys; from distributed import Client\n"
                        "with Client(sys.argv[1], timeout=60) as c: c.wait_for_workers(int(sys.argv[2]), timeout=120)",
                        address, str(workers)], check=True, timeout=240)
        rows = []
        for fmt in ("png", "svg", "pdf"):
            out = home / f"out-{workers}-{fmt}"
            t0, cpu0 = time.perf_counter(), cpu_seconds(procs[1:])
            run = subprocess.run([sys.executable, str(ROOT / "examples" / "batch_dask.py"), str(out), "--scheduler",
                                  address, "--count", str(count), "--format", fmt],
                                 capture_output=True, text=True, timeout=3600)
            wall, cpu = time.perf_counter() - t0, cpu_seconds(procs[1:]) - cpu0
            summary = SUMMARY.search(run.stdout)
            if run.returncode != 0 or not summary:
                sys.exit(run.stdout + run.stderr)
            print(run.stdout.strip(), flush=True)
            seconds = float(re.search(r" in ([\d.]+) s ", run.stdout)[1])
            rows.append((fmt, workers, int(summary[1]), seconds, wall, cpu, int(summary[3])))
        return rows
    finally:
        for proc in procs:
            stop(proc)


def serial_rows(count):
    """The same figures, built and encoded in a loop in this process, one render thread."""
    os.environ["INKWEAVE_NUM_THREADS"] = "1"  # read when the module starts its pool, after this
    sys.path.insert(0, str(ROOT / "examples"))
    import batch_dask

    rows = []
    for fmt in ("png", "svg", "pdf"):
        t0, cpu0 = time.perf_counter(), time.process_time()
        nbytes = sum(len(batch_dask.render("gallery", i, fmt)) for i in range(count))
        seconds, cpu = time.perf_counter() - t0, time.process_time() - cpu0
        rows.append((fmt, "no Dask", count, seconds, seconds, cpu, nbytes))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2])
    args = parser.parse_args()
    load = os.getloadavg()[0]
    rows = serial_rows(args.count)
    with tempfile.TemporaryDirectory(prefix="iw-batch-") as tmp:
        for workers in args.workers:
            home = Path(tmp) / f"cluster-{workers}"
            home.mkdir()
            rows += cluster_rows(home, workers, args.count)
    print(f"\n{os.cpu_count()} logical cores, load average {load:.1f} before and {os.getloadavg()[0]:.1f} after; "
          "batch seconds from the first task to the last file, command seconds with client start and figure "
          "upload, processor seconds of the workers (their nannies included) or of the loop\n")
    print("| format | workers | figures | batch s | command s | CPU s | figures/s | per worker | MB |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for fmt, workers, figures, seconds, wall, cpu, nbytes in rows:
        per_worker = figures / seconds / (workers if isinstance(workers, int) else 1)
        print(f"| {fmt} | {workers} | {figures} | {seconds:.1f} | {wall:.1f} | {cpu:.1f} | {figures / seconds:.1f} | "
              f"{per_worker:.1f} | {nbytes / 1e6:.1f} |")


if __name__ == "__main__":
    main()
