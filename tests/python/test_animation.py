"""Animation export: GIF and APNG streams byte by byte, palettes, size checks, borrows, read-back."""
import ctypes
import inspect
import io
import math
import os
import struct
import subprocess
import sys
import textwrap
import threading
import zlib

import _inkweave_core as iw
import numpy as np
import pytest
from conftest import decode_png, png_chunks
from neuquant_reference import neuquant
from PIL import Image

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 160, 0, 255), (0, 0, 255, 255)
EXPORTS = {
    "gif": lambda scenes, **kw: iw.scenes_to_gif(scenes, 1.0, 5, **kw),
    "apng": lambda scenes, **kw: iw.scenes_to_apng(scenes, 72.0, 1, 20, **kw),
}


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def blocks_scene(k, w=40, h=30):
    """Crisp axis-aligned rectangles at integer positions: a handful of exact colours."""
    s = iw.Scene(w, h)
    s.add_path(rect(2 + k, 3, 10, 8), fill_color=RED, close=True)
    s.add_path(rect(20, 5 + k, 6, 12), fill_color=BLUE, close=True)
    return s


def wave_scene(k, w=120, h=80, lines=4):
    """Anti-aliased coloured curves: far more than 256 colours."""
    s = iw.Scene(w, h)
    colours = [(31, 119, 180, 255), (255, 127, 14, 255), (44, 160, 44, 255), (214, 39, 40, 255)]
    for j in range(lines):
        pts = [(x * w / 199, h / 2 + h / 3 * math.sin(x / 25 + 0.4 * k + j)) for x in range(200)]
        s.add_path(pts, stroke_color=colours[j % 4], stroke_width=2)
    return s


def image_scene(rgba, w, h):
    """A scene that is exactly one opaque image, pixel for pixel at scale 1."""
    s = iw.Scene(w, h)
    s.add_image(bytes(rgba), w, h, 0, 0, w, h)
    return s


def lzw_decode(data, mcs):
    clear, end = 1 << mcs, (1 << mcs) + 1
    bits = int.from_bytes(data, "little")
    pos, width, out, prev = 0, mcs + 1, [], None
    table = None
    while True:
        code = (bits >> pos) & ((1 << width) - 1)
        pos += width
        if code == clear:
            table = [[i] for i in range(clear)] + [None, None]
            width, prev = mcs + 1, None
            continue
        if code == end:
            return out
        entry = table[code] if code < len(table) else prev + [prev[0]]
        if prev is not None and len(table) < 4096:
            table.append(prev + [entry[0]])
            if len(table) == 1 << width and width < 12:
                width += 1
        out.extend(entry)
        prev = entry


def parse_gif(data):
    """The pieces of a GIF stream, checking its framing on the way."""
    assert data[:6] == b"GIF89a"
    w, h, packed, bg, aspect = struct.unpack("<HHBBB", data[6:13])
    g = {"size": (w, h), "screen": data[6:13], "global": data[13:13 + 6], "loop": None, "frames": []}
    assert packed == 0x80 and bg == 0 and aspect == 0
    pos = 19
    while data[pos] != 0x3B:
        if data[pos:pos + 3] == b"\x21\xff\x0b":
            g["loop"] = data[pos:pos + 19]
            pos += 19
            continue
        gce = data[pos:pos + 8]
        assert gce[:4] == b"\x21\xf9\x04\x04" and gce[6:] == b"\x00\x00"
        desc = data[pos + 8:pos + 18]
        assert desc[0] == 0x2C
        left, top, fw, fh, fpacked = struct.unpack("<HHHHB", desc[1:])
        entries = 2 ** ((fpacked & 7) + 1)
        pos += 18
        table = data[pos:pos + 3 * entries]
        pos += 3 * entries
        mcs = data[pos]
        pos += 1
        lzw = b""
        while data[pos]:
            lzw += data[pos + 1:pos + 1 + data[pos]]
            pos += 1 + data[pos]
        pos += 1
        g["frames"].append({
            "delay": struct.unpack("<H", gce[4:6])[0], "pos": (left, top), "size": (fw, fh), "packed": fpacked,
            "table": [tuple(table[i:i + 3]) for i in range(0, len(table), 3)], "mcs": mcs,
            "indices": np.array(lzw_decode(lzw, mcs), dtype=np.uint8),
        })
    assert pos == len(data) - 1
    return g


def rgb_of(png):
    return decode_png(png)[..., :3]


# Registration, signatures and argument rules.

def test_registered_at_their_positions_with_text_signatures():
    names = [n for n in vars(iw) if not n.startswith("__")]
    i = names.index("histogram")
    assert names[i:i + 4] == ["histogram", "map_colors", "scenes_to_gif", "scenes_to_apng"]
    assert names.index("scenes_to_apng") < names.index("contour_lines")
    assert str(inspect.signature(iw.scenes_to_gif)) == "(scenes, scale, delay_cs, infinite=True)"
    assert str(inspect.signature(iw.scenes_to_apng)) == "(scenes, dpi, delay_num, delay_den, infinite=True)"


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: iw.scenes_to_gif([s], 1.0), TypeError,
     "scenes_to_gif() missing 1 required positional argument: 'delay_cs'"),
    (lambda s: iw.scenes_to_apng([s], 72, 1), TypeError,
     "scenes_to_apng() missing 1 required positional argument: 'delay_den'"),
    (lambda s: iw.scenes_to_gif("abc", 1.0, 5), TypeError, "argument 'scenes': "),
    (lambda s: iw.scenes_to_gif(s, 1.0, 5), TypeError,
     "argument 'scenes': 'Scene' object is not an instance of 'Sequence'"),
    (lambda s: iw.scenes_to_gif([s, 3], 1.0, 5), TypeError,
     "argument 'scenes': 'int' object is not an instance of 'Scene'"),
    (lambda s: iw.scenes_to_gif([s], 1.0, 65536), OverflowError, "out of range integral type conversion attempted"),
    (lambda s: iw.scenes_to_gif([s], 1.0, -1), OverflowError, "out of range integral type conversion attempted"),
    (lambda s: iw.scenes_to_gif([s], 1.0, 5.0), TypeError, "argument 'delay_cs': "),
    (lambda s: iw.scenes_to_apng([s], 72, 1, 70000), OverflowError, None),
    (lambda s: iw.scenes_to_gif([s], 1.0, 5, infinite=1), TypeError, "argument 'infinite': "),
    (lambda s: iw.scenes_to_apng([s], "72", 1, 1), TypeError, "argument 'dpi': "),
    (lambda s: iw.scenes_to_gif([], 1.0, 5), ValueError, "animation needs at least one frame"),
    (lambda s: iw.scenes_to_apng((), 72, 1, 1), ValueError, "animation needs at least one frame"),
])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call(iw.Scene(10, 10))
    if message is not None:
        assert str(info.value).startswith(message)
    if exc is ValueError:
        assert str(info.value) == message


# The GIF stream.

@pytest.mark.parametrize("infinite", [True, False])
def test_one_white_frame_gif_byte_for_byte(infinite):
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" if infinite else b""
    want = (b"GIF89a" + b"\x03\x00\x02\x00\x80\x00\x00" + bytes(6) + loop
            + b"\x21\xf9\x04\x04\x07\x00\x00\x00"               # leave in place, 7 cs, no transparency
            + b"\x2c\x00\x00\x00\x00\x03\x00\x02\x00\x80"       # 3 x 2 at (0, 0), 2-entry local table
            + b"\xff\xff\xff\x00\x00\x00"
            + b"\x02\x02\x84\x5f\x00"                           # codes 4 0 6 7 | 5 (the end code is 4 bits wide)
            + b"\x3b")
    assert iw.scenes_to_gif([iw.Scene(3, 2)], 1.0, 7, infinite=infinite) == want


def test_exact_palette_is_sorted_and_frames_match_to_png():
    scenes = [blocks_scene(k) for k in range(3)]
    g = parse_gif(iw.scenes_to_gif(scenes, 1.0, 4))
    assert g["size"] == (40, 30) and len(g["frames"]) == 3
    for s, f in zip(scenes, g["frames"]):
        png = rgb_of(s.to_png(dpi=72))
        colours = sorted(set(map(tuple, png.reshape(-1, 3))))
        assert f["table"][:len(colours)] == colours
        assert f["packed"] == 0x80 | (max(1, (len(colours) - 1).bit_length()) - 1)
        assert f["mcs"] == max(2, int(f["indices"].max()).bit_length())
        assert f["delay"] == 4 and f["pos"] == (0, 0) and f["size"] == (40, 30)
        table = np.array(f["table"], dtype=np.uint8)
        assert (table[f["indices"]].reshape(30, 40, 3) == png).all()


def distinct_colours(n, seed=1):
    rng = np.random.default_rng(seed)
    codes = rng.choice(1 << 24, size=n, replace=False)
    rgba = np.zeros((n, 4), dtype=np.uint8)
    rgba[:, 0], rgba[:, 1], rgba[:, 2], rgba[:, 3] = codes >> 16, (codes >> 8) & 255, codes & 255, 255
    return rgba


def test_256_colours_stay_exact_and_257_go_through_neuquant():
    exact = distinct_colours(256)
    f = parse_gif(iw.scenes_to_gif([image_scene(exact.tobytes(), 16, 16)], 1.0, 0))["frames"][0]
    assert f["packed"] == 0x87 and f["mcs"] == 8
    assert f["table"] == sorted(map(tuple, exact[:, :3].tolist()))
    assert (np.array(f["table"], dtype=np.uint8)[f["indices"]] == exact[:, :3]).all()

    more = distinct_colours(257)
    f = parse_gif(iw.scenes_to_gif([image_scene(more.tobytes(), 257, 1)], 1.0, 0))["frames"][0]
    palette, search = neuquant(more[:, :3].tobytes(), 10)
    assert f["packed"] == 0x87 and f["table"] == palette
    assert f["indices"].tolist() == [search(*map(int, p)) for p in more[:, :3]]


@pytest.mark.parametrize("w, h", [
    (20, 20),   # 400 px: under 503, every pixel is a learning sample
    (30, 20),   # 600 px: fewer than 100 samples at factor 10, where the learning step was 0
    (50, 40),   # 2000 px: the ordinary sampled case
])
def test_neuquant_matches_the_published_algorithm(w, h):
    rng = np.random.default_rng(w * h)
    rgba = rng.integers(0, 256, size=(w * h, 4), dtype=np.uint8)
    rgba[:, 3] = 255
    rgba[: w * h // 4, :3] = 255  # a white quarter, as in plots; still over 256 colours
    f = parse_gif(iw.scenes_to_gif([image_scene(rgba.tobytes(), w, h)], 1.0, 0))["frames"][0]
    palette, search = neuquant(rgba[:, :3].tobytes(), 10)
    assert f["table"] == palette
    memo = {}
    want = [memo.setdefault(c, search(*c)) for c in map(tuple, rgba[:, :3].tolist())]
    assert f["indices"].tolist() == want


def test_lzw_stream_survives_table_resets():
    # Noise of 256 colours fills the 4096-entry table many times over.
    rng = np.random.default_rng(3)
    palette = distinct_colours(256, seed=4)
    rgba = palette[rng.integers(0, 256, size=120 * 90)]
    scene = image_scene(rgba.tobytes(), 120, 90)
    g = parse_gif(iw.scenes_to_gif([scene], 1.0, 0))
    table = np.array(g["frames"][0]["table"], dtype=np.uint8)
    assert (table[g["frames"][0]["indices"]] == rgba[:, :3]).all()
    pil = np.asarray(Image.open(io.BytesIO(iw.scenes_to_gif([scene], 1.0, 0))).convert("RGB"))
    assert (pil.reshape(-1, 3) == rgba[:, :3]).all()


# Size checks and their precedence.

@pytest.mark.parametrize("sizes, dpi, gif_message, apng_message", [
    ([(100, 100), (100, 50)], 72,
     "every animation frame must be 100 x 100 px, got 100 x 50",
     "every animation frame must be 100 x 100 px, got 100 x 50 at frame 1"),
    ([(10, 10), (10, 10), (11, 10), (12, 10)], 72,
     "every animation frame must be 10 x 10 px, got 11 x 10",
     "every animation frame must be 10 x 10 px, got 11 x 10 at frame 2"),
    # A raster too large for any render outranks the GIF limit and a size mismatch.
    ([(7000, 1), (10, 10), (100000, 100000)], 720,
     "raster would be 1000000 x 1000000 px (4000.0 GB, limit 4 GB); reduce the figure size or the dpi",
     "raster would be 1000000 x 1000000 px (4000.0 GB, limit 4 GB); reduce the figure size or the dpi"),
    # The GIF limit outranks a mismatch.
    ([(7000, 1), (10, 10)], 720,
     "a GIF frame can be at most 65535 x 65535 px; this animation is 70000 x 10. Reduce the figure size or "
     "the dpi, or save an APNG (`.png`), which has no such limit.",
     "every animation frame must be 70000 x 10 px, got 100 x 100 at frame 1"),
])
def test_size_checks(sizes, dpi, gif_message, apng_message):
    scenes = [iw.Scene(w, h) for w, h in sizes]
    with pytest.raises(ValueError) as info:
        iw.scenes_to_gif(scenes, dpi / 72, 1)
    assert str(info.value) == gif_message
    with pytest.raises(ValueError) as info:
        iw.scenes_to_apng(scenes, dpi, 1, 1)
    assert str(info.value) == apng_message


def test_wide_animation_fits_apng_but_not_gif():
    with pytest.raises(ValueError, match=r"this animation is 70000 x 10\."):
        iw.scenes_to_gif([iw.Scene(7000, 1)], 10.0, 1)
    png = iw.scenes_to_apng([iw.Scene(7000, 1)], 720, 1, 1)
    assert Image.open(io.BytesIO(png)).size == (70000, 10)


def test_render_failures_name_the_first_failing_frame():
    def deep(opacity_levels):
        s = iw.Scene(1000, 1000)
        for _ in range(opacity_levels):
            s.begin_group(1, 0, 0, 1, 0, 0, opacity=0.99)
        for _ in range(opacity_levels):
            s.end_group()
        return s

    scenes = [iw.Scene(1000, 1000), deep(5000), iw.Scene(1000, 1000), deep(4000)]
    messages = []
    for s in scenes[1::2]:
        with pytest.raises(ValueError, match="^groups nest too deeply") as info:
            s.to_png(dpi=72)
        messages.append(str(info.value))
    assert messages[0] != messages[1]
    for export in (lambda: iw.scenes_to_gif(scenes, 1.0, 1), lambda: iw.scenes_to_apng(scenes, 72, 1, 1)):
        with pytest.raises(ValueError) as info:
            export()
        assert str(info.value) == messages[0]


# The APNG stream.

def apng_parts(data):
    chunks = png_chunks(data)
    kinds = [k for k, _ in chunks]
    return chunks, kinds


@pytest.mark.parametrize("frames, infinite", [(1, True), (3, False)])
def test_apng_chunk_sequence(frames, infinite):
    scenes = [blocks_scene(k) for k in range(frames)]
    chunks, kinds = apng_parts(iw.scenes_to_apng(scenes, 0, 3, 0, infinite=infinite))
    assert kinds == ["IHDR", "pHYs", "acTL", "fcTL", "IDAT"] + ["fcTL", "fdAT"] * (frames - 1) + ["IEND"]
    assert chunks[0][1] == struct.pack(">IIBBBBB", 40, 30, 8, 6, 0, 0, 0)
    assert chunks[1][1] == struct.pack(">IIB", 2835, 2835, 1)  # dpi 0 counts as 72
    assert chunks[2][1] == struct.pack(">II", frames, 0 if infinite else 1)
    sequence = []
    streams = [chunks[4][1]]
    for kind, data in chunks:
        if kind == "fcTL":
            seq, w, h, x, y, num, den, dispose, blend = struct.unpack(">IIIIIHHBB", data)
            assert (w, h, x, y, num, den, dispose, blend) == (40, 30, 0, 0, 3, 0, 0, 0)
            sequence.append(seq)
        elif kind == "fdAT":
            sequence.append(struct.unpack(">I", data[:4])[0])
            streams.append(data[4:])
    assert sequence == list(range(2 * frames - 1))
    for s, z in zip(scenes, streams):
        # Each frame is its own complete zlib stream of the filtered rows.
        assert len(zlib.decompress(z)) == 30 * (1 + 40 * 4)
        assert zlib.decompress(z) == zlib.decompress(
            b"".join(d for k, d in png_chunks(s.to_png(dpi=72)) if k == "IDAT"))


def test_apng_physical_size_follows_dpi():
    chunks, _ = apng_parts(iw.scenes_to_apng([iw.Scene(10, 10)], 200, 1, 1))
    assert chunks[1][1] == struct.pack(">IIB", 7874, 7874, 1)


# Read-back with Pillow.

def test_pillow_reads_back_both_exports():
    scenes = [wave_scene(k) for k in range(4)] + [blocks_scene(0, 120, 80)]
    refs = [decode_png(s.to_png(dpi=108)) for s in scenes]

    apng = Image.open(io.BytesIO(iw.scenes_to_apng(scenes, 108, 3, 40)))
    assert apng.format == "PNG" and apng.n_frames == 5 and apng.size == (180, 120)
    assert apng.info["loop"] == 0
    for i, ref in enumerate(refs):
        apng.seek(i)
        assert apng.info["duration"] == 75.0
        assert (np.asarray(apng.convert("RGBA")) == ref).all()

    for infinite in (True, False):
        data = iw.scenes_to_gif(scenes, 1.5, 12, infinite=infinite)
        tables = [np.array(f["table"]) for f in parse_gif(data)["frames"]]
        gif = Image.open(io.BytesIO(data))
        assert gif.format == "GIF" and gif.n_frames == 5 and gif.size == (180, 120)
        assert gif.info.get("loop") == (0 if infinite else None)
        for i, ref in enumerate(refs):
            gif.seek(i)
            assert gif.info["duration"] == 120
            got = np.asarray(gif.convert("RGB")).astype(int)
            err = np.abs(got - ref[..., :3]).sum(axis=2)
            if i == 4:
                assert err.max() == 0  # exact palette
                continue
            # NeuQuant: every pixel shows the palette colour nearest its own.
            colours, where = np.unique(ref[..., :3].reshape(-1, 3), axis=0, return_inverse=True)
            nearest = np.abs(colours[:, None].astype(int) - tables[i][None]).sum(axis=2).min(axis=1)
            assert (err.reshape(-1) == nearest[where.reshape(-1)]).all()
            assert (err[(ref[..., :3] == 255).all(axis=2)] == 0).all()  # the background stays exact
            assert err.mean() < 8


def thread_script():
    return textwrap.dedent("""
        import hashlib, math, sys
        import _inkweave_core as iw
        scenes = []
        for k in range(7):
            s = iw.Scene(600, 420)
            pts = [(i * 0.06, 210 + 180 * math.sin(i * 0.013 + k) * math.cos(i * 0.0007)) for i in range(10000)]
            s.add_path(pts, stroke_color=(20, 60, 200, 255), stroke_width=1.5)
            s.add_path([(0, 0), (600, 420), (600, 0)], fill_color=(200, 0, 0, 120), close=True)
            s.add_text(20, 40, "frame %d" % k, 24)
            scenes.append(s)
        scenes.append(scenes[2])
        small = [iw.Scene(40, 30)] * 5
        for data in (iw.scenes_to_gif(scenes, 1.0, 3), iw.scenes_to_apng(scenes, 72, 1, 3),
                     iw.scenes_to_gif(small, 1.0, 3)):
            sys.stdout.write(hashlib.sha256(data).hexdigest() + " ")
    """)


def test_output_does_not_depend_on_thread_count():
    # 600 x 420 px busy frames are painted in bands, with text painted by
    # several frames at once; with 1 or 2 threads the number of frames in
    # flight differs too.
    outputs = set()
    for threads in ("1", "2"):
        env = dict(os.environ, INKWEAVE_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", thread_script()], env=env, check=True, capture_output=True,
                             text=True)
        outputs.add(out.stdout)
    assert len(outputs) == 1


def test_long_lists_do_not_hold_every_frame():
    # Holding every frame at once would take 390 MB (GIF) and 200 MB (APNG) of pixels.
    script = textwrap.dedent("""
        import resource, sys
        import _inkweave_core as iw
        s = iw.Scene(400, 400)
        s.add_path([(10, 10), (390, 390)], stroke_color=(200, 0, 0, 255), stroke_width=3)
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        gif = iw.scenes_to_gif([s] * 600, 1.0, 2)
        apng = iw.scenes_to_apng([s] * 300, 72, 1, 50)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print((peak - base) // 1024, len(gif), len(apng))
    """)
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
    grown_mb, gif_len, apng_len = map(int, out.stdout.split())
    assert gif_len > 600 * 100 and apng_len > 300 * 100
    assert grown_mb < 100


# Borrows and the interpreter lock.

def borrow_flag(scene):
    """The scene's borrow count (-1 when exclusively borrowed), read and written in place."""
    return ctypes.c_int64.from_address(id(scene) + type(scene).__basicsize__ - 8)


def busy_scene():
    s = iw.Scene(800, 600)
    for k in range(4):
        s.add_path([(0, k * 50), (800, 600 - k * 50)] * 40, stroke_color=(0, 0, 0, 255), stroke_width=3)
    return s


@pytest.mark.parametrize("export", sorted(EXPORTS))
def test_every_listed_scene_is_borrowed_for_the_whole_call(export):
    a, b = busy_scene(), iw.Scene(800, 600)
    scenes = [a, b, a] * 4
    seen, errors = [], []
    t = threading.Thread(target=EXPORTS[export], args=(scenes,))
    t.start()
    while t.is_alive():
        if borrow_flag(a).value:
            seen.append((borrow_flag(a).value, borrow_flag(b).value))
            try:
                b.add_path([(0, 0), (1, 1)])
            except RuntimeError as e:
                errors.append(str(e))
            break
    t.join()
    assert seen == [(8, 4)] and errors == ["Already borrowed"]
    assert (borrow_flag(a).value, borrow_flag(b).value) == (0, 0)
    b.add_path([(0, 0), (1, 1)])  # free again


@pytest.mark.parametrize("export", sorted(EXPORTS))
def test_an_exclusively_borrowed_scene_fails_the_call_and_releases_the_rest(export):
    # Under the interpreter lock no drawing call lets another thread run while
    # it holds its exclusive borrow, so the flag is set by hand here.
    a, b, c = iw.Scene(10, 10), iw.Scene(10, 10), iw.Scene(10, 10)
    flag = borrow_flag(c)
    flag.value = -1
    try:
        with pytest.raises(BaseException) as info:
            EXPORTS[export]([a, b, a, c, b])
    finally:
        flag.value = 0
    assert not isinstance(info.value, Exception)
    assert str(info.value).startswith("Already mutably borrowed")
    assert (borrow_flag(a).value, borrow_flag(b).value) == (0, 0)


@pytest.mark.parametrize("export", sorted(EXPORTS))
def test_failed_exports_release_every_borrow(export):
    a, b = iw.Scene(10, 10), iw.Scene(10, 20)
    with pytest.raises(ValueError, match="every animation frame must be"):
        EXPORTS[export]([a, a, b])
    assert (borrow_flag(a).value, borrow_flag(b).value) == (0, 0)


def test_list_changed_during_conversion_keeps_its_scenes_alive():
    class Shrinking(list):
        def __iter__(self):
            scenes = list(super().__iter__())
            self.clear()  # drops the list's references as soon as iteration starts
            return iter(scenes)

    plain = [blocks_scene(k) for k in range(3)]
    refs = [decode_png(s.to_png(dpi=72)) for s in plain]
    scenes = Shrinking(plain)
    del plain
    gif = Image.open(io.BytesIO(iw.scenes_to_gif(scenes, 1.0, 1)))
    for i, ref in enumerate(refs):
        gif.seek(i)
        assert (np.asarray(gif.convert("RGBA")) == ref).all()


@pytest.mark.parametrize("export", sorted(EXPORTS))
def test_exports_release_the_interpreter_lock(export):
    scenes = [busy_scene() for _ in range(3)]
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        before = len(ticks)
        EXPORTS[export](scenes)
        during = len(ticks) - before
    finally:
        done.set()
        t.join()
    assert during > 1000
