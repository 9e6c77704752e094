"""The examples of the user guide run as written."""
import re
from pathlib import Path

import pytest

GUIDE = Path(__file__).resolve().parents[2] / "docs" / "guide.md"
BLOCKS = re.findall(r"```python\n(.*?)```", GUIDE.read_text(encoding="utf-8"), re.S)


@pytest.mark.parametrize("code", BLOCKS, ids=[f"block{i}" for i in range(len(BLOCKS))])
def test_guide_example_runs(code):
    import _inkweave_core as iw
    before = (iw.get_sans_serif(), iw.get_mathtext_fontset())
    try:
        exec(compile(code, str(GUIDE), "exec"), {"__name__": "guide"})
    finally:
        iw.set_sans_serif(before[0])
        iw.set_mathtext_fontset(before[1])
