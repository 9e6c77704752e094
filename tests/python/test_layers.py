"""Each folder of src/ includes only the layers below it, and no renderer includes another's headers.

The layers, lowest first (a line holds siblings, which may not include one another): the order the
architecture notes give and src/CMakeLists.txt builds in.
"""
import re
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "src"
TIERS = [
    ["base"],
    ["scene", "color", "kernels", "layout", "codec"],
    ["text"],
    ["math", "fastpath"],
    ["raster", "svg", "pdf"],
    ["python"],
]
TIER = {layer: i for i, tier in enumerate(TIERS) for layer in tier}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def test_every_folder_is_a_known_layer():
    folders = {p.name for p in SRC.iterdir() if p.is_dir()}
    assert folders == set(TIER), folders ^ set(TIER)


def test_includes_only_run_downwards():
    wrong = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or path.parent.name not in TIER:
            continue
        layer = path.parent.name
        for used in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if used != layer and (used not in TIER or TIER[used] >= TIER[layer]):
                wrong.append(f"{path.relative_to(SRC)} includes {used}/")
    assert not wrong, "\n".join(wrong)


def test_the_build_lists_the_layers_in_order():
    text = (SRC / "CMakeLists.txt").read_text(encoding="utf-8")
    built = re.search(r"set\(IW_LAYERS ([a-z ]+)\)", text).group(1).split()
    assert [TIER[layer] for layer in built] == sorted(TIER[layer] for layer in built)
    assert set(built) == set(TIER) - {"python"}
