"""Batch rendering on a Dask cluster: a few hundred figures rendered in parallel across processes.

    python3 examples/batch_dask.py [output-folder] [--count 300] [--workers N] [--scheduler ADDRESS]
                                   [--format png|svg|pdf] [--figures FILE.py]

Without --scheduler a LocalCluster of --workers single-threaded processes is started (one per core by
default). With it, the figures go to the running cluster at that address (for example
tcp://10.0.0.5:8786), started with `dask scheduler` and `dask worker`: its workers need this module and
numpy installed, and nothing of this folder; its scheduler needs none of these.

The figures come from --figures, a Python file (the gallery beside this script by default) that is sent to
every worker, present and future, when the batch starts. It holds FIGURES, a dict from a figure's name to
a function that takes a numpy random generator and returns an object with the figure's `scene` (and its
`title` and `alt` text, which tagged PDF files carry). Figure number i is the file's figures in turn, drawn
from seed i, written as NNNN_name.format. Each task builds one figure on a worker and returns the encoded
file; the client writes the files as they arrive, so the workers need no shared file system.

Processes rather than threads: the exports release the interpreter lock and band over all cores by
themselves, but figure building is Python code, and processes run that in parallel too. Each worker
process should render with one thread of its own (INKWEAVE_NUM_THREADS=1, as the local cluster does), so
that many workers on one machine do not each start a pool as wide as the machine.
"""
from __future__ import annotations

import argparse
import os
import sys
import time
from typing import TextIO

HERE = os.path.dirname(os.path.abspath(__file__))
# How long a batch on a running cluster waits for its first worker, and for it to list the figures.
WORKER_WAIT_S = 300


# The two functions below run on the workers. They import what they need themselves, and this file
# imports neither the figures nor numpy at the top: the scheduler unpickles every task, and a task that
# named such a module would fail there, where neither the figures nor the module they draw with exist.


def figure_names(module: str) -> list[str]:
    import importlib

    return list(importlib.import_module(module).FIGURES)


def render(module: str, index: int, fmt: str) -> bytes:
    """Builds figure number index of the figures module and encodes it."""
    import importlib

    import numpy as np

    figures = importlib.import_module(module).FIGURES
    make = list(figures.values())[index % len(figures)]
    fig = make(np.random.default_rng(index))
    if fmt == "svg":
        data: bytes = fig.scene.to_svg().encode("utf-8")
    elif fmt == "pdf":
        data = fig.scene.to_pdf(tagged=True, title=fig.title, alt=fig.alt)
    else:
        data = fig.scene.to_png(dpi=100)
    return data


class Progress:
    """Figures done of total, rate and time left, on one line redrawn in place on a terminal, or a line
    every ten seconds into a log."""

    def __init__(self, total: int, stream: TextIO = sys.stderr) -> None:
        self.total, self.stream = total, stream
        self.live = stream.isatty()
        self.start = self.shown = time.perf_counter()

    def update(self, done: int) -> None:
        now = time.perf_counter()
        if done < self.total and now - self.shown < (0.2 if self.live else 10.0):
            return
        self.shown = now
        rate = done / max(now - self.start, 1e-9)
        left = f"{(self.total - done) / rate:.0f} s left" if rate > 0 else "time left unknown"
        line = f"{done}/{self.total} figures, {rate:.1f}/s, {left}"
        if self.live:
            self.stream.write(f"\r{line}\033[K" + ("\n" if done == self.total else ""))
        else:
            self.stream.write(line + "\n")
        self.stream.flush()

    def note(self, line: str) -> None:
        """A line of its own, kept above the progress line."""
        self.stream.write(("\r\033[K" if self.live else "") + line + "\n")
        self.stream.flush()


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("out", nargs="?", default="out", help="output folder (files go to OUT/batch)")
    parser.add_argument("--count", type=int, default=300, help="how many figures (default 300)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler instead of a local cluster")
    parser.add_argument("--format", choices=("png", "svg", "pdf"), default="png")
    parser.add_argument("--figures", default=os.path.join(HERE, "gallery.py"),
                        help="Python file whose FIGURES are rendered (default: the gallery)")
    args = parser.parse_args(argv)
    if args.count < 0 or args.workers < 1:
        parser.error("--count must be at least 0 and --workers at least 1")
    module, ext = os.path.splitext(os.path.basename(args.figures))
    if ext != ".py" or not module.isidentifier() or not os.path.isfile(args.figures):
        parser.error(f"--figures must name a Python file, not {args.figures!r}")

    # Imported here so that the gallery and the rest of the examples run without Dask installed.
    from dask.distributed import Client, LocalCluster, as_completed
    from distributed.diagnostics.plugin import UploadFile

    out = os.path.join(args.out, "batch")
    os.makedirs(out, exist_ok=True)
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None, env={"INKWEAVE_NUM_THREADS": "1"})
        client = Client(cluster)
    try:
        # A worker plugin, not Client.upload_file: that one also imports the file on the scheduler. The
        # plugin puts the file on each worker's import path and imports it there, so a worker without
        # the module fails here, once, and workers that join later get the file too. One name per file,
        # so a later batch with a changed file replaces it.
        try:
            client.register_plugin(UploadFile(args.figures), name=f"figures-{module}")
            if not client.nthreads():
                print(f"waiting for a worker at {args.scheduler}", file=sys.stderr)
                client.wait_for_workers(1, timeout=WORKER_WAIT_S)
            kinds = client.submit(figure_names, module, pure=False).result(timeout=WORKER_WAIT_S)
            if not kinds:
                raise ValueError("FIGURES is empty")
        except Exception as exc:
            print(f"the workers cannot render the figures of {args.figures}: {type(exc).__name__}: {exc} "
                  "(each worker needs this module and numpy installed)", file=sys.stderr)
            return 2
        names = [f"{i:04d}_{kinds[i % len(kinds)]}.{args.format}" for i in range(args.count)]

        start = time.perf_counter()
        futures = client.map(render, [module] * args.count, range(args.count), [args.format] * args.count,
                             pure=False)
        name_of = {future.key: name for future, name in zip(futures, names)}
        progress = Progress(args.count)
        written = nbytes = 0
        failed: list[str] = []
        for future in as_completed(futures):
            name = name_of[future.key]
            try:
                data = future.result()
            except Exception as exc:  # one figure's failure, reported while the others go on
                failed.append(name)
                progress.note(f"{name} failed: {type(exc).__name__}: {exc}")
            else:
                with open(os.path.join(out, name), "wb") as f:
                    f.write(data)
                written += 1
                nbytes += len(data)
            future.release()
            progress.update(written + len(failed))
        elapsed = time.perf_counter() - start
        workers = len(client.nthreads())
        per_worker = written / max(elapsed, 1e-9) / max(workers, 1)
        plural = "" if workers == 1 else "s"
        print(f"rendered {written} figures on {workers} worker{plural} in {elapsed:.1f} s into {out}: "
              f"{nbytes} bytes, {per_worker:.2f} figures per second per worker")
        if failed:
            print(f"{len(failed)} figures failed: {', '.join(failed)}")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
