# Type stub for the native module. Parameter names, kinds and defaults mirror the module's own text
# signatures (tests/python/test_stub.py holds them to that); tools/gen_stub.py writes the untyped
# skeleton this file grew from.
#
# Parameters are positional-or-keyword everywhere, as the bindings accept both. A default of `...`
# stands for a value the text signature cannot spell (the default colour, the default export dpi).

from collections.abc import Sequence
from typing import Any, Literal, Protocol, Self, TypeAlias, final

from typing_extensions import Buffer

class _NumPyArray(Protocol):
    # NumPy arrays are read through their buffer, but NumPy's own stubs declare `__buffer__` only for
    # Python 3.12 and later; this lets checkers on 3.11 accept them too.
    def __array__(self, *args: Any, **kwargs: Any) -> Any: ...

# Numeric arrays: a one-dimensional buffer of numbers (a NumPy array of any integer, float or bool type,
# array.array, memoryview) is read in one piece; anything else element by element as a sequence of numbers.
_Floats: TypeAlias = Buffer | _NumPyArray | Sequence[float]
# Byte tables (RGBA pixels, lookup tables): bytes and bytearray directly, other sequences of 0..255.
_Bytes: TypeAlias = bytes | bytearray | Sequence[int]
_RGBA: TypeAlias = tuple[int, int, int, int]
_RGB: TypeAlias = tuple[int, int, int]
_Float3: TypeAlias = tuple[float, float, float]
_Point: TypeAlias = tuple[float, float]
_Range: TypeAlias = tuple[float, float]
_CvdKind: TypeAlias = Literal["protanopia", "deuteranopia", "tritanopia"]
# Font selector: "body", "body-bold", "body-italic", "body-bolditalic" or "math"; any other string is a body
# selector (bold and italic by substring). Families are chosen with set_sans_serif.
_Font: TypeAlias = str

@final
class Scene:
    def __new__(cls, width: float, height: float) -> Self: ...
    def add_path(
        self,
        points: Sequence[_Point] | Buffer | _NumPyArray,  # or a numeric array of shape (N, 2)
        stroke_color: _RGBA | None = None,
        stroke_width: float = 1.0,
        fill_color: _RGBA | None = None,
        close: bool = False,
        dash: Sequence[float] | None = None,
        cap: str = "butt",
        join: str = "round",
        fill_rule: str = "nonzero",
    ) -> None: ...
    def add_band_xform(
        self,
        seq: _Floats,
        lo: _Floats,
        hi: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        fill_color: _RGBA,
        swap_axes: bool = False,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None: ...
    def add_line_xform(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        stroke_color: _RGBA,
        stroke_width: float = 1.0,
        dash: Sequence[float] | None = None,
        cap: str = "round",
        join: str = "round",
        simplify: bool = True,
        simplify_threshold: float = 0.1,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None: ...
    def add_markers_xform(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        marker: str,
        diameter: float,
        fill_color: _RGBA,
        edge_color: _RGBA | None = None,
        edge_width: float = 1.0,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None: ...
    def add_markers_xform_colored(
        self,
        xs: _Floats,
        ys: _Floats,
        ax: float,
        bx: float,
        ay: float,
        by: float,
        marker: str,
        diameter: float,
        colors: Sequence[_RGBA],
        edge_color: _RGBA | None = None,
        edge_width: float = 1.0,
        x_scale: str = "linear",
        y_scale: str = "linear",
    ) -> None: ...
    def add_colormapped_image(
        self,
        values: _Floats,
        width: int,
        height: int,
        vmin: float,
        vmax: float,
        lut: _Bytes,
        origin_upper: bool,
        x: float,
        y: float,
        w: float,
        h: float,
        norm: str = "linear",
        flip_x: bool = False,
    ) -> None: ...
    def add_text(
        self, x: float, y: float, text: str, size: float, color: _RGBA = ..., font: _Font = "body"
    ) -> None: ...
    def add_math(
        self, x: float, y: float, text: str, size: float, color: _RGBA = ..., font: _Font = "body"
    ) -> None: ...
    def measure_math(self, text: str, size: float, font: _Font = "body") -> tuple[float, float, float]:
        """(width, ascent, depth) in points."""
    def missing_glyphs(self, text: str, font: _Font = "body") -> list[str]: ...
    def math_unknown_commands(self, text: str, size: float, font: _Font = "body") -> list[str]: ...
    def add_image(
        self,
        rgba: _Bytes,
        width: int,
        height: int,
        x: float,
        y: float,
        w: float,
        h: float,
        flip_x: bool = False,
        flip_y: bool = False,
    ) -> None: ...
    def begin_group(
        self,
        a: float,
        b: float,
        c: float,
        d: float,
        e: float,
        f: float,
        clip: tuple[float, float, float, float] | None = None,
        opacity: float = 1.0,
        clip_circle: _Float3 | None = None,
    ) -> None: ...
    def end_group(self) -> None: ...
    def measure_text(self, text: str, size: float, font: _Font = "body") -> float:
        """Advance in points of the text as add_text draws it, fallback faces and right-to-left runs included."""
    def font_vmetrics(self, size: float, font: _Font = "body") -> tuple[float, float, float]:
        """(ascent, descent, line gap) in points, of the selected face alone."""
    def text_decorations(self, size: float, font: _Font = "body") -> tuple[float, float, float, float]:
        """(underline offset, underline thickness, strikeout offset, strikeout thickness) in points, of the
        selected face alone; offsets are from the baseline, y down."""
    def to_pdf(
        self, tagged: bool = False, title: str | None = None, alt: str | None = None, dpi: float = ...
    ) -> bytes: ...
    def to_svg(self, dpi: float = ...) -> str: ...
    def to_png(self, dpi: float = 200.0, transparent: bool = False) -> bytes: ...

@final
class Rect:
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    @property
    def w(self) -> float: ...
    @property
    def h(self) -> float: ...
    @property
    def x1(self) -> float: ...
    @property
    def y1(self) -> float: ...

@final
class AxesLayout:
    @property
    def cell(self) -> Rect: ...
    @property
    def plot(self) -> Rect: ...
    @property
    def title(self) -> Rect: ...
    @property
    def xlabel(self) -> Rect: ...
    @property
    def ylabel(self) -> Rect: ...
    @property
    def x_tick(self) -> Rect: ...
    @property
    def y_tick(self) -> Rect: ...
    @property
    def cbar(self) -> Rect: ...

@final
class Layout:
    @property
    def axes(self) -> list[AxesLayout]: ...
    @property
    def suptitle(self) -> Rect: ...
    @property
    def legend(self) -> Rect: ...

# Axes and layout
def nice_ticks(vmin: float, vmax: float, max_ticks: int = 7) -> list[tuple[float, str]]: ...
def cube_screen_bbox(elev: float, azim: float) -> tuple[float, float, float, float]: ...
def project3d(
    xs: _Floats,
    ys: _Floats,
    zs: _Floats,
    elev: float,
    azim: float,
    xmin: float,
    xspan: float,
    ymin: float,
    yspan: float,
    zmin: float,
    zspan: float,
    ccx: float,
    ccy: float,
    scx: float,
    scy: float,
    scale: float,
) -> tuple[list[float], list[float], list[float]]:
    """(screen x, screen y, depth) per point."""
def solve_layout(
    width: float,
    height: float,
    nrows: int,
    ncols: int,
    cells: Sequence[tuple[float, float, float, float, float, float, float, float, float]],
    outer_margin: float = 5.0,
    hspace: float = 0.0,
    wspace: float = 0.0,
    suptitle_h: float = 0.0,
    legend_w: float = 0.0,
    spans: Sequence[tuple[int, int, int, int]] | None = None,
    width_ratios: Sequence[float] | None = None,
    height_ratios: Sequence[float] | None = None,
) -> Layout: ...

# Range scans: None when no value qualifies
def data_range(values: _Floats) -> _Range | None: ...
def positive_range(values: _Floats) -> _Range | None: ...
def paired_range(xs: _Floats, ys: _Floats) -> tuple[_Range, _Range] | None: ...
def offset_range(values: _Floats, offsets: _Floats, two_sided: bool = True) -> _Range | None: ...

# Binning, density and contours
def histogram(
    values: _Floats, bins: int, range: _Range | None = None, density: bool = False
) -> tuple[list[float], list[float]]:
    """(edges, counts)."""
def hist2d(
    xs: _Floats, ys: _Floats, nx: int, ny: int, xlo: float, xhi: float, ylo: float, yhi: float
) -> list[float]: ...
def hexbin(
    xs: _Floats, ys: _Floats, gridsize: int, xlo: float, xhi: float, ylo: float, yhi: float
) -> list[tuple[float, float, float]]:
    """(x, y, count) per hexagon centre."""
def gaussian_kde(samples: Sequence[float], grid: Sequence[float], bandwidth: float) -> list[float]: ...
def contour_lines(
    values: _Floats, w: int, h: int, levels: _Floats
) -> list[tuple[int, bool, list[_Point]]]:
    """(level index, closed, points) per polyline."""
def contourf_image(
    values: _Floats, w: int, h: int, edges: _Floats, band_lut: _Bytes, upsample: int
) -> tuple[bytes, int, int]:
    """(rgba, width, height)."""

# Colour mapping
def map_colors(values: _Floats, lut: _Bytes, vmin: float, vmax: float, norm: str) -> list[_RGBA]: ...
def colormap_table(name: str) -> list[_RGB]: ...
def colormap_table_from_stops(stops: Sequence[tuple[float, _RGB]], space: str) -> list[_RGB]: ...
def categorical_palette(name: str) -> list[_RGB]: ...
def list_colormaps(category: str | None = None) -> list[str]: ...
def list_palettes() -> list[str]: ...
def colormap_rgba_lut(table: Sequence[_RGB], alpha: float) -> bytes: ...

# Animation
def scenes_to_gif(scenes: Sequence[Scene], scale: float, delay_cs: int, infinite: bool = True) -> bytes: ...
def scenes_to_apng(
    scenes: Sequence[Scene], dpi: float, delay_num: int, delay_den: int, infinite: bool = True
) -> bytes: ...

# Fonts
def set_sans_serif(families: Sequence[str]) -> None: ...
def get_sans_serif() -> list[str]: ...
def set_mathtext_fontset(name: str) -> None: ...
def get_mathtext_fontset() -> str: ...
def resolved_font_name() -> str: ...
def resolved_font_variants() -> list[tuple[str, str]]:
    """(selector, family) for each body face."""
def body_font_bytes() -> bytes: ...

# Colour spaces: sRGB as bytes 0..255 in, floats out, and back
def srgb_to_oklab(rgb: _RGB) -> _Float3: ...
def oklab_to_srgb(lab: _Float3) -> _RGB: ...
def srgb_to_oklch(rgb: _RGB) -> _Float3: ...
def oklch_to_srgb(lch: _Float3) -> _RGB: ...
def srgb_to_lab(rgb: _RGB) -> _Float3: ...
def lab_to_srgb(lab: _Float3) -> _RGB: ...
def srgb_to_xyz(rgb: _RGB) -> _Float3: ...
def xyz_to_srgb(xyz: _Float3) -> _RGB: ...
def srgb_to_linear(rgb: _RGB) -> _Float3: ...
def linear_to_srgb(rgb: _Float3) -> _RGB: ...
def srgb_to_cam16ucs(rgb: _RGB) -> _Float3: ...
def cam16ucs_to_srgb(ucs: _Float3) -> _RGB: ...
def cam16ucs_distance(a: _RGB, b: _RGB) -> float: ...

# Colour-vision and uniformity diagnostics
def simulate_cvd(rgb: _RGB, kind: _CvdKind) -> _RGB: ...
def cvd_safety_ratio(table: Sequence[_RGB], kind: _CvdKind) -> float: ...
def perceptual_uniformity(table: Sequence[_RGB]) -> float: ...
