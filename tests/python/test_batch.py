"""The batch-rendering example on Dask clusters of processes: a local one, and one started with the `dask`
commands in a folder of its own, as on a real cluster, whose scheduler can import neither the figures,
nor the module, nor numpy."""
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "batch_dask.py"
# The scheduler and the tools are not ours: under the sanitizer build they must not inherit its preloaded
# runtime.
TOOL_ENV = {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
START_TIMEOUT_S = 120
# The `dask` command of this interpreter's environment.
DASK_SCRIPT = Path(sys.executable).with_name("dask")
DASK = [str(DASK_SCRIPT)] if DASK_SCRIPT.exists() else [sys.executable, "-m", "dask"]
SUMMARY = re.compile(r"rendered (\d+) figures on (\d+) workers in [\d.]+ s into .*: (\d+) bytes, "
                     r"([\d.]+) figures per second per worker")


def gallery_names(count, fmt):
    spec = importlib.util.spec_from_file_location("gallery", ROOT / "examples" / "gallery.py")
    gallery = importlib.util.module_from_spec(spec)
    sys.modules["gallery"] = gallery  # dataclasses look their module up while the body runs
    spec.loader.exec_module(gallery)
    kinds = list(gallery.FIGURES)
    return [f"{i:04d}_{kinds[i % len(kinds)]}.{fmt}" for i in range(count)]


def run_example(out, *args):
    return subprocess.run([sys.executable, str(EXAMPLE), str(out), *map(str, args)], capture_output=True,
                          text=True, timeout=600)


def check_batch(run, out, names, workers):
    """The run wrote exactly these files, each once, and its summary counts them and their bytes."""
    files = sorted((out / "batch").iterdir())
    assert [f.name for f in files] == sorted(names), run.stdout + run.stderr
    summary = SUMMARY.search(run.stdout)
    assert summary, run.stdout + run.stderr
    assert (int(summary[1]), int(summary[2])) == (len(names), workers)
    assert int(summary[3]) == sum(f.stat().st_size for f in files)
    assert float(summary[4]) > 0
    return files


def assert_opens(path):
    if path.suffix == ".png":
        with Image.open(path) as im:
            im.verify()
    elif path.suffix == ".svg":
        assert ET.parse(path).getroot().tag == "{http://www.w3.org/2000/svg}svg", path.name
    else:
        qpdf = shutil.which("qpdf")
        if qpdf:
            check = subprocess.run([qpdf, "--check", str(path)], capture_output=True, env=TOOL_ENV, timeout=120)
            assert b"No syntax or stream encoding errors found" in check.stdout, (path.name, check.stdout)
        else:
            assert path.read_bytes().startswith(b"%PDF-"), path.name


def test_batch_on_a_two_worker_local_cluster(tmp_path):
    pytest.importorskip("distributed")
    count = 24
    run = run_example(tmp_path, "--count", count, "--workers", 2)
    assert run.returncode == 0, run.stdout + run.stderr
    for f in check_batch(run, tmp_path, gallery_names(count, "png"), workers=2):
        assert_opens(f)


def stop(proc):
    """Stops a process and everything it started (a worker's nanny starts the worker)."""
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


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """The address of a scheduler with two single-threaded workers, each started with the `dask` command."""
    pytest.importorskip("distributed")
    home = tmp_path_factory.mktemp("cluster")
    # Stand-ins that refuse to load come first on the scheduler's path: the batch must not need there what
    # only the workers have.
    refuse = home / "refuse"
    refuse.mkdir()
    for name in ("gallery", "_inkweave_core", "numpy"):
        (refuse / f"{name}.py").write_text(f"raise ImportError('the scheduler imported {name}')\n")
    loopback = ["--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0"]
    procs, logs = [], []

    def start(args, env):
        log = home / f"{args[0]}-{len(procs)}.log"
        logs.append(log)
        with open(log, "wb") as f:
            procs.append(subprocess.Popen([*DASK, *args, *loopback], cwd=home, env=env,
                                          stdout=f, stderr=subprocess.STDOUT, start_new_session=True))

    def tails():
        return "\n".join(f"== {log.name}\n" + log.read_text(errors="replace")[-3000:] for log in logs)

    try:
        start(["scheduler", "--port", "0", "--scheduler-file", "scheduler.json"],
              dict(TOOL_ENV, PYTHONPATH=str(refuse)))
        deadline = time.monotonic() + START_TIMEOUT_S
        address = None
        while address is None:
            assert procs[0].poll() is None and time.monotonic() < deadline, tails()
            time.sleep(0.2)
            try:
                address = json.loads((home / "scheduler.json").read_text())["address"]
            except (OSError, ValueError, KeyError):  # not there yet, or half written
                pass
        for i in range(2):
            start(["worker", address, "--nthreads", "1", "--name", f"w{i}", "--local-directory", f"w{i}"],
                  dict(os.environ, INKWEAVE_NUM_THREADS="1"))
        wait = subprocess.run(
            [sys.executable, "-c", "import sys; from distributed import Client\n"
             "with Client(sys.argv[1], timeout=60) as c: c.wait_for_workers(2, timeout=float(sys.argv[2]))",
             address, str(START_TIMEOUT_S)], cwd=home, env=TOOL_ENV, capture_output=True, text=True,
            timeout=START_TIMEOUT_S + 60)
        assert wait.returncode == 0, wait.stderr + tails()
        yield address, tails
    finally:
        for proc in procs:
            stop(proc)


@pytest.mark.parametrize("fmt", ["png", "svg", "pdf"])
def test_batch_on_a_cluster_started_with_the_dask_commands(cluster, tmp_path, fmt):
    address, tails = cluster
    count = 30
    run = run_example(tmp_path, "--scheduler", address, "--count", count, "--format", fmt)
    assert run.returncode == 0, run.stdout + run.stderr + tails()
    assert f"{count}/{count} figures" in run.stderr  # the progress line's last word
    for f in check_batch(run, tmp_path, gallery_names(count, fmt), workers=2):
        assert_opens(f)


OWN_FIGURES = """
import _inkweave_core as iw


class Figure:
    def __init__(self, scene):
        self.scene, self.title, self.alt = scene, "Square", "A grey square."


def square(rng):
    s = iw.Scene(72, 72)
    s.add_path([(8, 8), (64, 8), (64, 64), (8, 64)], fill_color=(128, 128, 128, 255), close=True)
    return Figure(s)


def empty(rng):
    raise ValueError("no data for this figure")


FIGURES = {"square": square, "empty": empty}
"""


@pytest.mark.parametrize("source, returncode, message, written", [
    # A figure that fails is named with its error; the others are written.
    (OWN_FIGURES, 1, "0003_empty.png failed: ValueError: no data for this figure", [0, 2, 4]),
    # A file the workers cannot import stops the batch before it starts, with the workers' error.
    ("import not_installed_anywhere\n", 2, "No module named 'not_installed_anywhere'", []),
], ids=["a figure fails", "the file does not import"])
def test_own_figures_on_the_cluster(cluster, tmp_path, source, returncode, message, written):
    address, tails = cluster
    figures = tmp_path / "own_figures.py"
    figures.write_text(source)
    run = run_example(tmp_path, "--scheduler", address, "--count", 5, "--figures", figures)
    assert run.returncode == returncode, run.stdout + run.stderr + tails()
    assert message in run.stderr
    assert sorted(f.name for f in (tmp_path / "batch").iterdir()) == [f"{i:04d}_square.png" for i in written]
    for i in written:
        assert_opens(tmp_path / "batch" / f"{i:04d}_square.png")
