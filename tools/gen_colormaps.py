#!/usr/bin/env python3
"""Regenerates src/color/colormap_data.cpp, the built-in colormap and palette tables.

The tables are sampled from the packages that publish them (matplotlib, colorcet,
cmocean, seaborn) and committed, so that building the module needs none of them.
Run it from the repository root after changing the lists below:

    python3 tools/gen_colormaps.py            # rewrites the file
    python3 tools/gen_colormaps.py --check    # exits 1 if the committed file differs

Each colormap becomes 256 RGB byte triples: the colormap is evaluated at
i / 255 for i = 0..255 (matplotlib's nearest-entry lookup for listed colormaps
longer than 256), and every channel is rounded half away from zero from x * 255.
Names whose tables are byte-identical share one table in the blob: besides the
aliases (grey, Grays, ...), gray and gist_gray, and binary and gist_yarg, are
the same ramps defined twice in matplotlib, so they share too.
"""
from __future__ import annotations

import argparse
import pathlib
import sys

import numpy as np

OUT = pathlib.Path(__file__).resolve().parent.parent / "src" / "color" / "colormap_data.cpp"

# Category codes index the category names kept in src/color/registry.cpp.
CATEGORIES = {
    0: "cividis inferno magma plasma viridis",
    1: "Blues BuGn BuPu GnBu Grays Greens Greys OrRd Oranges PuBu PuBuGn PuRd Purples RdPu Reds Wistia "
       "YlGn YlGnBu YlOrBr YlOrRd afmhot autumn binary bone cet_bgy cet_bgyw cet_blues cet_bmw cet_bmy "
       "cet_dimgray cet_fire cet_gouldian cet_gray cet_kb cet_kbc cet_kbgyw cet_kg cet_kgy cet_kr "
       "cmo_algae cmo_amp cmo_deep cmo_dense cmo_gray cmo_haline cmo_ice cmo_matter cmo_oxy cmo_rain "
       "cmo_solar cmo_speed cmo_tempo cmo_thermal cmo_turbid cool copper gist_gray gist_grey gist_heat "
       "gist_yarg gist_yerg gray grays grey hot pink spring summer winter",
    2: "BrBG PRGn PiYG PuOr RdBu RdGy RdYlBu RdYlGn Spectral berlin bwr cet_bjy cet_bkr cet_bky cet_bwy "
       "cet_coolwarm cet_cwr cet_gwv cmo_balance cmo_curl cmo_delta cmo_diff cmo_tarn coolwarm managua "
       "seismic vanimo",
    3: "cet_colorwheel cet_isolum cmo_phase hsv twilight twilight_shifted",
    4: "CMRmap brg cet_rainbow cet_rainbow4 cmo_topo cubehelix flag gist_earth gist_ncar gist_rainbow "
       "gist_stern gnuplot gnuplot2 jet nipy_spectral ocean prism rainbow terrain turbo",
}

# Names the source packages do not register under our name.
ALIASES = {"grays": "Greys"}

# Published order of the Okabe-Ito colour-universal-design palette.
OKABE_ITO = [(0, 0, 0), (230, 159, 0), (86, 180, 233), (0, 158, 115),
             (240, 228, 66), (0, 114, 178), (213, 94, 0), (204, 121, 167)]

PALETTES = ["Accent", "Dark2", "Paired", "Pastel1", "Pastel2", "Set1", "Set2", "Set3",
            "cet_glasbey", "cet_glasbey_cool", "cet_glasbey_dark", "cet_glasbey_hv",
            "cet_glasbey_light", "cet_glasbey_warm", "okabe_ito", "sns_bright", "sns_colorblind",
            "sns_dark", "sns_deep", "sns_muted", "sns_pastel", "tab10", "tab20", "tab20b", "tab20c"]


def to_bytes(rgb) -> np.ndarray:
    """Float RGB in [0, 1] to bytes, rounding halves away from zero."""
    a = np.clip(np.asarray(rgb, dtype=np.float64)[..., :3], 0.0, 1.0)
    return np.floor(a * 255.0 + 0.5).astype(np.uint8)


def colormap_bytes(name: str) -> bytes:
    import cmocean  # noqa: F401  registers the cmo. names with matplotlib
    import colorcet  # noqa: F401  registers the cet_ names with matplotlib
    import matplotlib

    key = ALIASES.get(name, name)
    if key.startswith("cmo_"):
        key = "cmo." + key[4:]
    cmap = matplotlib.colormaps[key]
    rgb = to_bytes(cmap(np.linspace(0.0, 1.0, 256)))
    assert rgb.shape == (256, 3), name
    return rgb.tobytes()


def palette_colors(name: str) -> list[tuple[int, int, int]]:
    import matplotlib
    import matplotlib.colors as mcolors

    if name == "okabe_ito":
        return list(OKABE_ITO)
    if name.startswith("cet_"):
        import colorcet
        raw = [mcolors.to_rgb(c) for c in getattr(colorcet, name[4:])]
    elif name.startswith("sns_"):
        import seaborn
        raw = list(seaborn.color_palette(name[4:]))
    else:
        raw = list(matplotlib.colormaps[name].colors)
    return [tuple(int(v) for v in row) for row in to_bytes(raw)]


def c_bytes(data: bytes, per_line: int = 24) -> str:
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ",".join(str(b) for b in data[i:i + per_line]) + ",")
    return "\n".join(lines)


def generate() -> str:
    category_of = {n: code for code, names in CATEGORIES.items() for n in names.split()}
    names = sorted(category_of, key=lambda s: s.encode())
    blob = bytearray()
    offset_of_table: dict[bytes, int] = {}
    entries = []
    for n in names:
        table = colormap_bytes(n)
        if table not in offset_of_table:
            offset_of_table[table] = len(blob)
            blob += table
        entries.append((n, offset_of_table[table], category_of[n]))

    pal_bytes = bytearray()
    pal_entries = []
    for p in PALETTES:
        colors = palette_colors(p)
        pal_entries.append((p, len(pal_bytes) // 3, len(colors)))
        for c in colors:
            pal_bytes += bytes(c)

    out = [
        "// Generated by tools/gen_colormaps.py from matplotlib, colorcet, cmocean and seaborn.",
        "// Do not edit by hand; rerun the generator instead.",
        "// clang-format off",
        '#include "color/registry_data.h"',
        "",
        "namespace inkweave::color::detail {",
        "",
        f"// {len(offset_of_table)} distinct tables of 768 bytes (r, g, b per entry, entry 0 first).",
        f"const std::uint8_t kColormapBlob[{len(blob)}] = {{",
        c_bytes(bytes(blob)),
        "};",
        f"const std::size_t kColormapBlobSize = {len(blob)};",
        "",
        "// Sorted by the byte order of the names: the order in which listings give them.",
        f"const ColormapEntry kColormaps[{len(entries)}] = {{",
    ]
    out += [f'    {{"{n}", {off}, {cat}}},' for n, off, cat in entries]
    out += [
        "};",
        f"const std::size_t kColormapCount = {len(entries)};",
        "",
        f"const std::uint8_t kPaletteBytes[{len(pal_bytes)}] = {{",
        c_bytes(bytes(pal_bytes)),
        "};",
        "",
        f"const PaletteEntry kPalettes[{len(pal_entries)}] = {{",
    ]
    out += [f'    {{"{n}", {first}, {count}}},' for n, first, count in pal_entries]
    out += [
        "};",
        f"const std::size_t kPaletteCount = {len(pal_entries)};",
        "",
        "}  // namespace inkweave::color::detail",
        "",
    ]
    return "\n".join(out)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the committed file instead of writing")
    args = ap.parse_args()
    text = generate()
    if args.check:
        same = OUT.exists() and OUT.read_text() == text
        print("up to date" if same else f"{OUT} differs from the generator's output")
        return 0 if same else 1
    OUT.write_text(text)
    print(f"wrote {OUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
