"""Batch rendering on a Dask cluster: a few hundred figures rendered in parallel across processes.

    python3 examples/batch_dask.py [output-folder] [--count 300] [--workers N] [--scheduler ADDRESS]
                                   [--format png|svg|pdf]

Without --scheduler a LocalCluster of --workers single-threaded processes is started (one per core by
default); with it, the figures go to the running cluster at that address (for example
tcp://10.0.0.5:8786), whose workers need this module and numpy installed. Each task builds one figure
of the gallery from its own random seed and returns the encoded file; the client writes the files, so
the workers need no shared file system.

Processes rather than threads: the exports release the interpreter lock and band over all cores by
themselves, but figure building is Python code, and processes run that in parallel too. Each worker
process renders with one thread of its own (INKWEAVE_NUM_THREADS=1), so that many workers on one machine
do not each start a pool as wide as the machine.
"""
from __future__ import annotations

import argparse
import os
import sys
import time
from collections.abc import Callable

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gallery  # noqa: E402  (the figures, shared with the gallery)

Render = Callable[[int], tuple[str, bytes]]


def render(index: int, fmt: str = "png") -> tuple[str, bytes]:
    """Builds figure number index (the gallery's figures in turn, each from seed index) and encodes it."""
    make = gallery.FIGURES[index % len(gallery.FIGURES)]
    fig = make(np.random.default_rng(index))
    name = f"{index:04d}_{fig.name}.{fmt}"
    if fmt == "svg":
        return name, fig.scene.to_svg().encode("utf-8")
    if fmt == "pdf":
        return name, fig.scene.to_pdf(tagged=True, title=fig.title, alt=fig.alt)
    return name, fig.scene.to_png(dpi=100)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", default="out", help="output folder (files go to OUT/batch)")
    parser.add_argument("--count", type=int, default=300, help="how many figures (default 300)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler instead of a local cluster")
    parser.add_argument("--format", choices=("png", "svg", "pdf"), default="png")
    args = parser.parse_args(argv)
    if args.count < 0 or args.workers < 1:
        parser.error("--count must be at least 0 and --workers at least 1")

    # Imported here so that the gallery and the rest of the examples run without Dask installed.
    from dask.distributed import Client, LocalCluster, as_completed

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
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        futures = client.map(render, range(args.count), fmt=args.format, pure=False)
        written = 0
        for future in as_completed(futures):
            name, data = future.result()
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            written += 1
            future.release()
        elapsed = time.perf_counter() - start
        print(f"rendered {written} figures on {workers} workers in {elapsed:.1f} s into {out}")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
