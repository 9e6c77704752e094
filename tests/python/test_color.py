"""Colour science: colour spaces, the colormap registry, tables from stops, RGBA
lookup tables and colour-vision diagnostics."""
import math

import _inkweave_core as iw
import numpy as np
import pytest

TO_BYTES = {  # float triple -> bytes, with the forward conversion that feeds it
    "linear_to_srgb": iw.srgb_to_linear,
    "xyz_to_srgb": iw.srgb_to_xyz,
    "lab_to_srgb": iw.srgb_to_lab,
    "oklab_to_srgb": iw.srgb_to_oklab,
    "oklch_to_srgb": iw.srgb_to_oklch,
    "cam16ucs_to_srgb": iw.srgb_to_cam16ucs,
}
KINDS = ["protanopia", "deuteranopia", "tritanopia"]


@pytest.fixture(scope="module")
def colours():
    rng = np.random.default_rng(7)
    picks = [tuple(int(v) for v in c) for c in rng.integers(0, 256, size=(150, 3))]
    return picks + [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 10, 10)]


PUBLISHED = [  # registration order, after the data kernels
    ("colormap_table", "(name)"), ("colormap_table_from_stops", "(stops, space)"),
    ("categorical_palette", "(name)"), ("list_colormaps", "(category=None)"), ("list_palettes", "()"),
    ("colormap_rgba_lut", "(table, alpha)"), ("srgb_to_oklab", "(rgb)"), ("oklab_to_srgb", "(lab)"),
    ("srgb_to_oklch", "(rgb)"), ("oklch_to_srgb", "(lch)"), ("srgb_to_lab", "(rgb)"), ("lab_to_srgb", "(lab)"),
    ("srgb_to_xyz", "(rgb)"), ("xyz_to_srgb", "(xyz)"), ("srgb_to_linear", "(rgb)"), ("linear_to_srgb", "(rgb)"),
    ("srgb_to_cam16ucs", "(rgb)"), ("cam16ucs_to_srgb", "(ucs)"), ("cam16ucs_distance", "(a, b)"),
    ("simulate_cvd", "(rgb, kind)"), ("cvd_safety_ratio", "(table, kind)"), ("perceptual_uniformity", "(table)"),
]


def test_registered_in_order_with_signatures():
    names = list(vars(iw))
    ours = [n for n in names if n in dict(PUBLISHED)]
    assert ours == [n for n, _ in PUBLISHED]
    assert names.index("hexbin") < names.index("colormap_table")
    for name, sig in PUBLISHED:
        assert getattr(iw, name).__text_signature__ == sig, name
    with pytest.raises(TypeError):
        iw.list_palettes(None)  # takes no argument at all


# ---- colour spaces ----

@pytest.mark.parametrize("inverse", sorted(TO_BYTES))
def test_every_space_round_trips_bytes(inverse, colours):
    forward, back = TO_BYTES[inverse], getattr(iw, inverse)
    for c in colours:
        mid = forward(c)
        assert all(type(v) is float for v in mid)
        out = back(mid)
        assert out == c and all(type(v) is int for v in out), (c, mid, out)


_WHITE_EXCESS = 1.0000001 ** (1 / 3) - 1


# Expected values are published coordinates or come from an independent colour
# library under the same white point and viewing conditions.
@pytest.mark.parametrize("fn, arg, want, tol", [
    ("srgb_to_linear", (255, 255, 255), (1.0, 1.0, 1.0), 0),
    ("srgb_to_linear", (0, 0, 0), (0.0, 0.0, 0.0), 0),
    # byte 10 sits below the 0.04045 knee: the linear segment
    ("srgb_to_linear", (10, 128, 200), (10 / 255 / 12.92, 0.21586050011389915, 0.5775804404296506), 1e-15),
    ("linear_to_srgb", (0.5, 2.0, -1.0), (188, 255, 0), 0),
    ("srgb_to_xyz", (255, 255, 255), (0.95047, 1.0, 1.08883), 0),  # clamped to the white point
    ("srgb_to_xyz", (255, 0, 0), (0.4124564, 0.2126729, 0.0193339), 1e-15),
    ("xyz_to_srgb", (0.2, 0.3, 0.4), (0, 167, 164), 0),
    # white's Y row sums to 1.0000001: L* clamps to 100, a* and b* keep the excess
    ("srgb_to_lab", (255, 255, 255), (100.0, -500 * _WHITE_EXCESS, 200 * _WHITE_EXCESS), 1e-12),
    ("srgb_to_lab", (255, 0, 0), (53.2408, 80.0925, 67.2032), 1e-3),
    ("lab_to_srgb", (60.0, 40.0, -30.0), (189, 119, 198), 0),
    ("srgb_to_oklab", (255, 0, 0), (0.627955, 0.224863, 0.125846), 1e-5),
    ("oklab_to_srgb", (0.7, 0.1, -0.1), (191, 129, 218), 0),
    ("srgb_to_oklch", (255, 0, 0), (0.627955, 0.257683, 29.2339), 1e-4),
    ("oklch_to_srgb", (0.7, -0.1, 30.0), iw.oklch_to_srgb((0.7, 0.0, 30.0)), 0),  # negative chroma reads as 0
    ("srgb_to_cam16ucs", (0, 0, 0), (0.0, 0.0, 0.0), 0),
    ("srgb_to_cam16ucs", (255, 255, 255), (100.0, 1.8556146441, 209.5224012652), 1e-9),
    ("srgb_to_cam16ucs", (255, 0, 0), (59.3864804206, 51.8124711060, 27.4125181157), 1e-9),
    ("cam16ucs_to_srgb", (60.0, 30.0, 150.0), (75, 158, 90), 0),
])
def test_reference_values(fn, arg, want, tol):
    assert getattr(iw, fn)(arg) == pytest.approx(want, abs=tol)


def test_greys_have_no_hue_to_speak_of():
    for v in (0, 1, 77, 128, 254, 255):
        L, C, h = iw.srgb_to_oklch((v, v, v))
        assert C < 1e-6 and 0.0 <= h < 360.0


def test_out_of_gamut_oklab_clips_channels_independently():
    r, g, b = iw.oklab_to_srgb((1.0, 0.4, 0.0))
    assert r == 255 and 0 < g < b < 255


@pytest.mark.parametrize("fn", sorted(TO_BYTES))
def test_nan_input_gives_zero_channel(fn):
    assert getattr(iw, fn)((math.nan, math.nan, math.nan)) == (0, 0, 0)


def test_nan_only_zeroes_the_affected_channel():
    assert iw.linear_to_srgb((math.nan, 1.0, 0.25)) == (0, 255, 137)


def test_cam16ucs_distance(colours):
    for c in colours[:20]:
        assert iw.cam16ucs_distance(c, c) == 0.0
    a, b = (200, 30, 30), (30, 30, 200)
    d = iw.cam16ucs_distance(a, b)
    assert d == iw.cam16ucs_distance(b, a) > 10
    # the Euclidean distance of the (J', M' cos h, M' sin h) coordinates
    (j1, m1, h1), (j2, m2, h2) = iw.srgb_to_cam16ucs(a), iw.srgb_to_cam16ucs(b)
    h1, h2 = math.radians(h1), math.radians(h2)
    want = math.dist((j1, m1 * math.cos(h1), m1 * math.sin(h1)), (j2, m2 * math.cos(h2), m2 * math.sin(h2)))
    assert d == pytest.approx(want, rel=1e-12)


@pytest.mark.parametrize("call, exc, match", [
    (lambda: iw.srgb_to_lab([1, 2, 3]), TypeError, r"^argument 'rgb': 'list' object is not an instance of 'tuple'"),
    (lambda: iw.srgb_to_lab((1, 2)), TypeError,
     r"^argument 'rgb': expected tuple of length 3, but got tuple of length 2"),
    (lambda: iw.srgb_to_lab((1, 2, 256)), OverflowError, "out of range integral type conversion attempted"),
    (lambda: iw.srgb_to_lab((1, 2, 3.0)), TypeError, r"^argument 'rgb': "),
    (lambda: iw.oklab_to_srgb((0.5, "a", 0.0)), TypeError, r"^argument 'lab': "),
    (lambda: iw.cam16ucs_distance((1, 2, 3)), TypeError, r"missing 1 required positional argument: 'b'"),
    (lambda: iw.srgb_to_linear(rgb=(1, 2, 3), x=1), TypeError, "unexpected keyword argument 'x'"),
])
def test_conversion_argument_errors(call, exc, match):
    with pytest.raises(exc, match=match):
        call()


# ---- registry ----

def test_colormap_lookup():
    viridis = iw.colormap_table("viridis")
    assert len(viridis) == 256 and viridis[0] == (68, 1, 84) and viridis[-1] == (253, 231, 37)
    assert all(type(c) is tuple and len(c) == 3 for c in viridis)
    assert iw.colormap_table("viridis_r") == viridis[::-1]
    assert iw.colormap_table(name="grey") == iw.colormap_table("gray")


@pytest.mark.parametrize("name", ["Viridis", "viridis_r_r", "_r", "", "nope"])
def test_unknown_colormap_is_none(name):
    assert iw.colormap_table(name) is None


def test_list_colormaps():
    names = iw.list_colormaps()
    assert len(names) == 127 == len(set(names))
    assert names == sorted(names, key=str.encode) == iw.list_colormaps(None)
    assert iw.list_colormaps("cyclic") == ["cet_colorwheel", "cet_isolum", "cmo_phase", "hsv", "twilight",
                                           "twilight_shifted"]
    per_category = {c: iw.list_colormaps(c) for c in
                    ["perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"]}
    assert [len(v) for v in per_category.values()] == [5, 69, 27, 6, 20]
    assert sorted(sum(per_category.values(), [])) == sorted(names)
    assert iw.list_colormaps("Sequential") == []
    assert all(iw.colormap_table(n) is not None for n in names)


def test_palettes():
    names = iw.list_palettes()
    assert len(names) == 25 and names[:3] == ["Accent", "Dark2", "Paired"] and names[-1] == "tab20c"
    tab10 = iw.categorical_palette("tab10")
    assert len(tab10) == 10 and tab10[0] == (31, 119, 180)
    assert len(iw.categorical_palette("cet_glasbey")) == 256
    assert iw.categorical_palette("tab10_r") is None
    assert iw.categorical_palette("Tab10") is None


# ---- tables from stops ----

BLACK, WHITE, RED, BLUE = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)


def test_stops_grey_ramp_by_space():
    stops = [(0.0, BLACK), (1.0, WHITE)]
    srgb = iw.colormap_table_from_stops(stops, "srgb")
    assert srgb == [(i, i, i) for i in range(256)]
    linear = iw.colormap_table_from_stops(stops, "linear")
    assert all(linear[i][0] > srgb[i][0] for i in range(20, 240))
    for space in ("lab", "oklab", "something else"):
        t = iw.colormap_table_from_stops(stops, space)
        assert t[0] == BLACK and t[-1] == WHITE
    assert iw.colormap_table_from_stops(stops, "HSV") == iw.colormap_table_from_stops(stops, "oklab")


def test_stops_extend_sort_and_step():
    inner = iw.colormap_table_from_stops([(0.75, BLUE), (0.25, RED)], "srgb")
    assert inner[:64] == [RED] * 64 and inner[192:] == [BLUE] * 64
    p = 100 / 255
    step = iw.colormap_table_from_stops([(0.0, RED), (p, RED), (p, BLUE), (1.0, BLUE)], "lab")
    assert step[100] == RED and step[101] == BLUE
    assert iw.colormap_table_from_stops([(0.3, RED)], "oklab") == [RED] * 256


@pytest.mark.parametrize("stops, space, exc, match", [
    ([], "oklab", ValueError, "table_from_stops needs at least one stop"),
    ("abc", "oklab", TypeError, r"^argument 'stops': .*'str'"),
    ([(0.0, BLACK, 1)], "oklab", TypeError,
     r"^argument 'stops': expected tuple of length 2, but got tuple of length 3"),
    ([(0.0, (0, 0))], "oklab", TypeError, r"^argument 'stops': expected tuple of length 3, but got tuple of length 2"),
    ([(0.0, BLACK)], None, TypeError, r"^argument 'space': "),
])
def test_stops_errors(stops, space, exc, match):
    with pytest.raises(exc, match=match):
        iw.colormap_table_from_stops(stops, space)


# ---- RGBA lookup tables ----

@pytest.mark.parametrize("alpha, a", [(0.5, 128), (2.0, 255), (-3.0, 0), (math.nan, 0), (1, 255)])
def test_rgba_lut(alpha, a):
    table = iw.colormap_table("magma")
    lut = iw.colormap_rgba_lut(table, alpha)
    assert type(lut) is bytes and len(lut) == 1024
    assert np.array_equal(np.frombuffer(lut, np.uint8).reshape(256, 4),
                          np.column_stack([np.array(table, np.uint8), np.full(256, a, np.uint8)]))


@pytest.mark.parametrize("n", [0, 255, 257])
def test_rgba_lut_needs_256_entries(n):
    with pytest.raises(ValueError, match="^colormap_rgba_lut needs exactly 256 entries$"):
        iw.colormap_rgba_lut([(1, 2, 3)] * n, 1.0)


# ---- colour-vision diagnostics ----

@pytest.mark.parametrize("kind, want", [("protanopia", (109, 95, 0)), ("deuteranopia", (163, 144, 0)),
                                        ("tritanopia", (255, 0, 15))])
def test_simulate_cvd(kind, want):
    assert iw.simulate_cvd((255, 0, 0), kind) == want
    assert iw.simulate_cvd((0, 0, 0), kind) == (0, 0, 0)
    assert iw.simulate_cvd((255, 255, 255), kind) == (255, 255, 255)


@pytest.mark.parametrize("kind, shown", [
    ("Protanopia", '"Protanopia"'),
    ("", '""'),
    ('a"b\\c\td\re\nf\0g', r'"a\"b\\c\td\re\nf\0g"'),
    ("\x01\x7f\u200b", r'"\u{1}\u{7f}\u{200b}"'),
    # spaces other than U+0020, private use and rarer format characters
    ("\xa0\u3000\ue000\U0001d173\U00100000", r'"\u{a0}\u{3000}\u{e000}\u{1d173}\u{100000}"'),
    ("café", '"café"'),
])
def test_unknown_kind_message(kind, shown):
    for call in (lambda: iw.simulate_cvd((1, 2, 3), kind), lambda: iw.cvd_safety_ratio([], kind)):
        with pytest.raises(ValueError) as err:
            call()
        assert str(err.value) == "unknown CVD kind " + shown


def test_colour_argument_is_reported_before_kind():
    with pytest.raises(OverflowError):
        iw.simulate_cvd((1, 2, 300), "bogus")
    with pytest.raises(TypeError, match="^argument 'table': "):
        iw.cvd_safety_ratio([(1, 2)], "bogus")


def test_safety_ratio_degenerate_tables():
    assert math.isnan(iw.cvd_safety_ratio([], "protanopia"))
    assert math.isnan(iw.cvd_safety_ratio([(1, 2, 3)], "protanopia"))
    assert iw.cvd_safety_ratio([(9, 80, 200)] * 30, "tritanopia") == 1.0


# Red and this green look the same to a protanope: a table holding both scores 0,
# unless two of its sampled entries already coincide (then 1).
PROTAN_TWIN = (56, 104, 0)


def probe_table(n, copy=None):
    greys = [(v, v, v) for v in np.linspace(40, 220, n - 2).astype(int)]
    t = [RED] + greys + [PROTAN_TWIN]
    if copy:
        dst, src = copy
        t[dst] = t[src]
    return t


@pytest.mark.parametrize("n, copy, want", [
    (3, None, 0.0),
    (17, None, 0.0),
    (17, (15, 14), 0.0),   # entry 15 is not among the samples of a 17-entry table
    (17, (14, 13), 1.0),   # entries 13 and 14 are
    (256, (18, 17), 0.0),  # 256 entries: samples are 0, 17, 34, ..., 255
    (256, (34, 17), 1.0),
])
def test_safety_ratio_sampling(n, copy, want):
    assert iw.cvd_safety_ratio(probe_table(n, copy), "protanopia") == want


def test_safety_ratio_of_real_colormaps():
    greys = iw.colormap_table("gray")
    for kind in KINDS:
        assert iw.cvd_safety_ratio(greys, kind) == pytest.approx(1.0, abs=1e-3)
    # cividis was built for colour-blind readers; the red-yellow-green diverging map was not
    assert iw.cvd_safety_ratio(iw.colormap_table("cividis"), "deuteranopia") > 0.8
    assert iw.cvd_safety_ratio(iw.colormap_table("RdYlGn"), "deuteranopia") < 0.2


def test_perceptual_uniformity():
    assert iw.perceptual_uniformity([]) == 0.0
    assert iw.perceptual_uniformity([BLACK, WHITE]) == 0.0
    assert iw.perceptual_uniformity([RED] * 50) == 0.0
    # three entries: the coefficient of variation of two steps is |d1 - d2| / (d1 + d2)
    a, b, c = (0, 0, 0), (40, 40, 40), (250, 250, 250)
    d1, d2 = iw.cam16ucs_distance(a, b), iw.cam16ucs_distance(b, c)
    assert iw.perceptual_uniformity([a, b, c]) == pytest.approx(abs(d1 - d2) / (d1 + d2), rel=1e-12)
    assert iw.perceptual_uniformity([a, b, a, b]) == pytest.approx(0.0, abs=1e-12)
    viridis, jet = iw.colormap_table("viridis"), iw.colormap_table("jet")
    assert iw.perceptual_uniformity(viridis) < iw.perceptual_uniformity(jet)


def _source_table(name):
    """256 bytes triples sampled from the package that publishes the map."""
    if name.startswith("cet_"):
        cc = pytest.importorskip("colorcet")
        cmap = cc.cm[name[4:]]
    elif name.startswith("cmo_"):
        cmo = pytest.importorskip("cmocean")
        cmap = cmo.cm.cmap_d[name[4:]]
    else:
        mpl = pytest.importorskip("matplotlib")
        cmap = mpl.colormaps[name]
    rgba = np.asarray(cmap(np.arange(256) / 255.0))[:, :3]
    return [tuple(int(v) for v in row) for row in np.floor(rgba * 255.0 + 0.5)]


@pytest.mark.parametrize("name", ["viridis", "RdBu", "twilight", "berlin", "cet_fire", "cmo_thermal"])
def test_tables_match_their_published_source(name):
    # The committed tables are an 8-bit rendering of the published maps. Listed
    # maps longer than 256 entries (twilight has 510) are read at the exact entry,
    # where the float lookup here may land on its neighbour: allow that step.
    ours = np.array(iw.colormap_table(name), dtype=int)
    theirs = np.array(_source_table(name), dtype=int)
    assert np.abs(ours - theirs).max() <= 2
    assert np.mean(ours == theirs) > 0.9
