"""The batch-rendering example on a real two-worker Dask cluster of processes."""
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]


def test_batch_on_a_two_worker_local_cluster(tmp_path):
    pytest.importorskip("distributed")
    count = 24
    run = subprocess.run([sys.executable, str(ROOT / "examples" / "batch_dask.py"), str(tmp_path),
                          "--count", str(count), "--workers", "2"], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    assert f"rendered {count} figures on 2 workers" in run.stdout
    files = sorted((tmp_path / "batch").iterdir())
    # Every figure arrives once, under its own index, and decodes.
    assert [int(f.name[:4]) for f in files] == list(range(count))
    for f in files:
        with Image.open(f) as im:
            im.verify()
