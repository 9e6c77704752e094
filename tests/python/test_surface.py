"""The module's calling conventions: registration, signatures, argument matching and conversion."""
import array
import gc
import inspect
import math
import subprocess
import sys
import textwrap
import threading

import _inkweave_core as iw
import numpy as np
import pytest


def test_module_layout():
    assert iw.__doc__ == ""
    names = [n for n in vars(iw) if not n.startswith("__")]
    assert names[:4] == ["Scene", "Rect", "AxesLayout", "Layout"]
    for cls in (iw.Rect, iw.AxesLayout, iw.Layout):
        with pytest.raises(TypeError):
            cls()


def test_scene_methods_have_text_signatures():
    sig = inspect.signature(iw.Scene.add_path)
    assert list(sig.parameters)[:3] == ["self", "points", "stroke_color"]
    assert sig.parameters["cap"].default == "butt"
    assert str(inspect.signature(iw.Scene.to_png)) == "(self, /, dpi=200.0, transparent=False)"
    assert str(inspect.signature(iw.Scene.end_group)) == "(self, /)"
    assert str(inspect.signature(iw.Scene)) == "(width, height)"


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.add_path(), TypeError,
     "Scene.add_path() missing 1 required positional argument: 'points'"),
    (lambda s: s.add_image(b""), TypeError,
     "Scene.add_image() missing 6 required positional arguments: 'width', 'height', 'x', 'y', 'w' and 'h'"),
    (lambda s: s.add_path([], None, 1.0, None, False, None, "butt", "round", "nonzero", 1), TypeError,
     "Scene.add_path() takes from 1 to 9 positional arguments but 10 were given"),
    (lambda s: s.end_group(1), TypeError, None),
    (lambda s: s.add_path([], colour=(0, 0, 0, 255)), TypeError,
     "Scene.add_path() got an unexpected keyword argument 'colour'"),
    (lambda s: s.add_path([], points=[]), TypeError,
     "Scene.add_path() got multiple values for argument 'points'"),
    (lambda s: s.add_path("abc"), TypeError, "argument 'points': "),
    (lambda s: s.add_path(5), TypeError, "argument 'points': 'int' object is not an instance of 'Sequence'"),
    (lambda s: s.add_path([(1, 2, 3)]), TypeError,
     "argument 'points': expected tuple of length 2, but got tuple of length 3"),
    (lambda s: s.add_path([], fill_color=(1, 2, 3)), TypeError,
     "argument 'fill_color': expected tuple of length 4, but got tuple of length 3"),
    (lambda s: s.add_path([], fill_color=[1, 2, 3, 4]), TypeError, "argument 'fill_color': "),
    (lambda s: s.add_path([], fill_color=(0, 0, 0, 256)), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda s: s.add_path([], fill_color=(0, 0, -1, 0)), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda s: s.add_path([], close=1), TypeError, "argument 'close': "),
    (lambda s: s.add_path([], cap=1), TypeError, "argument 'cap': "),
    (lambda s: s.add_path([], stroke_width="1"), TypeError, "argument 'stroke_width': "),
    (lambda s: s.add_image(b"", 1.0, 1, 0, 0, 1, 1), TypeError, "argument 'width': "),
    (lambda s: s.add_image(b"", 2**32, 1, 0, 0, 1, 1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda s: s.add_image([0, 0, 0, 300], 1, 1, 0, 0, 1, 1), OverflowError, None),
    (lambda s: s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 1)), TypeError,
     "argument 'clip': expected tuple of length 4, but got tuple of length 3"),
])
def test_argument_errors(call, exc, message):
    s = iw.Scene(10, 10)
    with pytest.raises(exc) as info:
        call(s)
    if message is not None:
        assert str(info.value).startswith(message)


class ChainedWidth:
    def __float__(self):
        raise TypeError("no width here") from KeyError("root")


@pytest.mark.parametrize("width, cause", [("wide", None), (ChainedWidth(), KeyError)])
def test_wrapped_type_error_carries_the_original_cause(width, cause):
    with pytest.raises(TypeError) as info:
        iw.Scene(10, 10).add_path([], stroke_width=width)
    assert str(info.value).startswith("argument 'stroke_width': ")
    if cause is None:
        assert info.value.__cause__ is None
    else:
        assert str(info.value) == "argument 'stroke_width': no width here"
        assert type(info.value.__cause__) is cause and info.value.__cause__.args == ("root",)


class Meters:
    def __float__(self):
        return 3.0


class Count:
    def __index__(self):
        return 2


@pytest.mark.parametrize("value", [3, 3.0, np.float32(3.0), np.int64(3), Meters()])
def test_float_parameters_accept_numbers(value):
    png = iw.Scene(value, value).to_png(dpi=72)
    assert png[16:24] == (3).to_bytes(4, "big") * 2  # IHDR width and height


@pytest.mark.parametrize("flag", [True, np.bool_(True)])
def test_bool_parameters_accept_bool_and_numpy_bool(flag):
    iw.Scene(1, 1).add_path([], close=flag)


def test_integer_parameters_accept_index_objects():
    s = iw.Scene(2, 2)
    s.add_image(bytes(16), Count(), np.uint8(2), 0, 0, 2, 2)


@pytest.mark.parametrize("rgba", [bytes([1, 2, 3, 4]), bytearray([1, 2, 3, 4]), [1, 2, 3, 4], (1, 2, 3, 4),
                                  np.array([1, 2, 3, 4], dtype=np.int64)])
def test_byte_arrays_from_bytes_and_sequences(rgba):
    iw.Scene(1, 1).add_image(rgba, 1, 1, 0, 0, 1, 1)


def test_exclusive_borrow_refused_while_export_runs():
    """A drawing call during an export of the same scene fails instead of changing it."""
    s = iw.Scene(2000, 2000)
    for k in range(10):
        s.add_path([(0, k * 50), (2000, 2000 - k * 50)] * 200, stroke_color=(0, 0, 0, 255), stroke_width=3)
    errors = []
    t = threading.Thread(target=s.to_png, kwargs={"dpi": 144})
    t.start()
    while t.is_alive():
        try:
            s.add_path([(0, 0), (1, 1)])
        except RuntimeError as e:
            errors.append(str(e))
            break
    t.join()
    assert errors == ["Already borrowed"]


def _f64_inputs():
    values = [1.5, -2.0, 3.0]
    base = np.array(values)
    return [
        ("ndarray float64", base),
        ("list of floats and ints", [1.5, -2, 3]),
        ("array('d')", array.array("d", values)),
        ("memoryview", memoryview(array.array("d", values))),
        ("float32 array", base.astype(np.float32)),
        ("negative stride", np.array(values[::-1])[::-1]),
        ("non-contiguous", np.array([1.5, 9, -2.0, 9, 3.0, 9])[::2]),
        ("tuple", (1.5, -2.0, 3.0)),
        ("big-endian doubles", base.astype(">f8")),
    ]


@pytest.mark.parametrize("label, values", _f64_inputs(), ids=[c[0] for c in _f64_inputs()])
def test_numeric_arrays_convert_alike(label, values):
    assert iw.data_range(values) == (-2.0, 3.0)


@pytest.mark.parametrize("values, message", [
    ("123", "argument 'values': "),
    (np.zeros((2, 2)), "argument 'values': "),
    ([1.0, "x"], "argument 'values': must be real number, not str"),
    (None, "argument 'values': 'NoneType' object is not an instance of 'Sequence'"),
])
def test_numeric_array_errors_name_the_parameter(values, message):
    with pytest.raises(TypeError) as info:
        iw.data_range(values)
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("values, shape", [
    (np.zeros((2, 3)), "(2, 3)"),
    (memoryview(np.zeros((2, 3))), "(2, 3)"),
    (memoryview(bytes(6)).cast("B", (3, 2)), "(3, 2)"),
    (np.zeros((0, 2), np.float32), "(0, 2)"),
    (np.zeros((1, 1, 1)), "(1, 1, 1)"),
])
def test_multidimensional_arrays_are_refused_alike(values, shape):
    with pytest.raises(TypeError) as info:
        iw.data_range(values)
    assert str(info.value) == "argument 'values': expected a one-dimensional array, got one of shape " + shape


NAN, INF = float("nan"), float("inf")
# Per type, the values that conversions get wrong: both zeros, NaN, infinities, extremes,
# subnormals and integers past 2^53 that must round to nearest, ties to even.
_NUMBERS = {
    "f8": [1.5, -0.0, 0.0, NAN, INF, -INF, 1e308, 5e-324, -2.5, 2.0**53 + 2],
    "f4": [1.5, -0.0, NAN, INF, -INF, 3e38, 1e-45, 0.1],
    "f2": [1.5, -0.0, NAN, INF, -INF, 65504, 6e-8, 0.1],
    "i8": [0, -1, 2**53 + 1, 2**53 + 3, 2**63 - 1, -(2**63), -(2**53 + 1), 7],
    "u8": [0, 2**64 - 1, 2**63 + 1025, 2**63 + 1024, 2**53 + 1, 5],
    "i4": [0, -1, 2**31 - 1, -(2**31), 12345],
    "u4": [0, 2**32 - 1, 7],
    "i2": [0, -1, 2**15 - 1, -(2**15)],
    "u2": [0, 2**16 - 1, 3],
    "i1": [0, -1, 127, -128],
    "u1": [0, 255, 128, 1],
    "?": [True, False, True],
}
_LAYOUTS = {
    "contiguous": lambda a: a,
    "reversed": lambda a: a[::-1],
    "strided": lambda a: np.repeat(a, 3)[1::3],
    "other byte order": lambda a: a.astype(a.dtype.newbyteorder()),
    "memoryview": memoryview,
    "empty": lambda a: a[:0],
}


def _as_seen(values):
    """What a numeric-array argument makes of each value: finite values exactly (one-element
    ranges), and the whole array through project3d, which keeps NaN and both infinities apart."""
    one = [iw.data_range(values[i:i + 1]) for i in range(len(values))]
    columns = iw.project3d(values, values, values, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    return [r and tuple(map(float.hex, r)) for r in one], [list(map(float.hex, c)) for c in columns]


@pytest.mark.parametrize("layout", list(_LAYOUTS))
@pytest.mark.parametrize("dtype", list(_NUMBERS))
def test_numeric_buffers_convert_as_their_elements(dtype, layout):
    values = _LAYOUTS[layout](np.array(_NUMBERS[dtype], dtype=dtype))
    assert _as_seen(values) == _as_seen(list(np.asarray(values)))  # the elements one by one


@pytest.mark.parametrize("values", [
    array.array("q", [2**63 - 1, -(2**53 + 1), 3]),
    array.array("Q", [2**64 - 1, 2**63 + 1025]),
    array.array("f", [0.1, -0.0, NAN, INF]),
    array.array("b", [-128, 127]),
    memoryview(np.array([3, -7, 2**40], np.int64).tobytes()).cast("q")[::-2],
], ids=["array q", "array Q", "array f", "array b", "memoryview q reversed"])
def test_standard_library_buffers_convert_as_their_elements(values):
    assert _as_seen(values) == _as_seen(list(values))


_POINTS = np.array([[10.5, 20.25], [300, 40], [150.125, 280], [20, 250], [5e-324, -0.0]])


@pytest.mark.parametrize("points", [
    _POINTS,
    _POINTS.astype(np.float32),
    _POINTS.astype(">f8"),
    (_POINTS * 7).astype(np.int64),
    np.asfortranarray(_POINTS),
    np.repeat(_POINTS, 2, axis=0)[::2],
    _POINTS[:, ::-1],
    memoryview(_POINTS),
    _POINTS[:1],
    _POINTS[:0],
], ids=["f8", "f4", ">f8", "i8", "fortran order", "every other row", "columns swapped", "memoryview", "one row",
        "no rows"])
def test_point_arrays_draw_as_the_list_of_their_rows(points):
    def draw(pts):
        s = iw.Scene(320, 300)
        s.add_path(pts, stroke_color=(200, 30, 30, 255), fill_color=(0, 0, 255, 100), close=True, stroke_width=3)
        return s.to_svg(dpi=72), s.to_png(dpi=72)

    assert draw(points) == draw([tuple(row) for row in np.asarray(points)])


@pytest.mark.parametrize("points", [np.zeros((3, 3)), np.zeros(4), np.zeros((2, 2), dtype="U1")])
def test_other_arrays_are_read_as_lists_of_points(points):
    with pytest.raises(TypeError, match="^argument 'points': "):
        iw.Scene(1, 1).add_path(points)


class Broken:
    def __float__(self):
        raise ValueError("no number here")


def test_non_type_errors_pass_through_unwrapped():
    with pytest.raises(ValueError, match="^no number here$"):
        iw.Scene(Broken(), 1)


def test_failed_call_leaves_the_scene_unchanged():
    s = iw.Scene(20, 20)
    empty = s.to_png(dpi=72)
    with pytest.raises(OverflowError):
        s.add_path([(0, 0), (20, 20)], stroke_color=(0, 0, 0, 255), fill_color=(0, 0, 0, 999))
    with pytest.raises(TypeError):
        s.begin_group(1, 0, 0, 1, 0, 0, opacity="half")
    s.end_group()  # nothing was opened by the failed call
    assert s.to_png(dpi=72) == empty


def test_export_releases_the_interpreter_lock():
    s = iw.Scene(640, 480)
    s.add_path([(i * 0.0064, 240 + 200 * math.sin(i * 0.001)) for i in range(100_000)],
               stroke_color=(0, 0, 0, 255), stroke_width=1.5)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        before = len(ticks)
        s.to_png(dpi=200)
        during = len(ticks) - before
    finally:
        done.set()
        t.join()
    assert during > 1000


class ClaimsMore:
    """Reports a length far beyond what it yields."""

    def __init__(self, claimed, items):
        self.claimed, self.items = claimed, items

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        return self.items[i]


def test_sequence_length_only_presizes():
    # 2**28 points could be held, so the claim is believed only as far as presizing goes.
    iw.Scene(1, 1).add_path(ClaimsMore(2**28, [(0.0, 0.0), (1.0, 1.0)]))
    assert iw.data_range(ClaimsMore(2**28, [2.0, -1.0])) == (-1.0, 2.0)


@pytest.mark.parametrize("call", [
    lambda: iw.data_range(range(10**12)),
    lambda: iw.Scene(1, 1).add_path(range(2**40)),
    lambda: iw.Scene(1, 1).add_image(range(10**13), 1, 1, 0, 0, 1, 1),
    lambda: iw.gaussian_kde(ClaimsMore(2**62, [1.0]), [0.0], 1.0),
], ids=["floats", "points", "bytes", "lying"])
def test_sequence_claiming_more_than_memory_holds_is_refused_up_front(call):
    with pytest.raises(MemoryError, match=r"^a sequence of \d+ items would take [\d.]+ GB, more than the [\d.]+ GB "
                                          r"this process can use$"):
        call()


def test_long_sequence_reads_answer_ctrl_c():
    # The interrupt arrives while a ten-million-element range is read element by element.
    script = textwrap.dedent("""
        import os, signal, threading, time
        import _inkweave_core as iw
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            while time.monotonic() - start < 20:
                iw.data_range(range(10**7))
        except KeyboardInterrupt:
            print("interrupted after", round(time.monotonic() - start, 1))
        """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("interrupted after")
    assert float(out.stdout.split()[-1]) < 5


class Clearer:
    """Converts to 1 after emptying every dict and list that refers to it: the call's own keyword dict."""

    def __float__(self):
        for ref in gc.get_referrers(self):
            if isinstance(ref, dict):
                ref.clear()
            elif isinstance(ref, list):
                del ref[:]
        gc.collect()
        return 1.0

    def __index__(self):
        return int(self.__float__())


class Fresh:
    freed = set()

    def __init__(self):
        Fresh.freed.discard(id(self))  # ids of freed objects are reused

    def __del__(self):
        Fresh.freed.add(id(self))

    def __float__(self):
        assert id(self) not in Fresh.freed, "read after free"
        return 2.0


@pytest.mark.parametrize("call", [
    lambda: iw.Scene(**{"width": Clearer(), "height": Fresh()}),
    lambda: iw.Scene(*[Clearer(), Fresh()]),
    lambda: iw.nice_ticks(**{"vmin": Clearer(), "vmax": Fresh()}),
    lambda: iw.Scene(4, 4).begin_group(**{"a": Clearer(), "b": Fresh(), "c": Fresh(), "d": Fresh(),
                                          "e": Fresh(), "f": Fresh()}),
], ids=["tuple-dict keywords", "tuple-dict positional", "vectorcall", "method"])
def test_arguments_stay_alive_while_others_convert(call):
    # The first conversion empties the containers that hold the other arguments; the call must hold its
    # own references. (Without them this reads freed memory: a crash, or an AddressSanitizer report.)
    call()


def test_daemon_thread_inside_an_export_lets_the_interpreter_exit():
    # At exit, a daemon thread that retakes the interpreter lock is ended by a forced unwind; that must pass
    # through cleanly instead of aborting the process.
    script = textwrap.dedent("""
        import threading, time
        import _inkweave_core as iw
        s = iw.Scene(800, 600)
        for i in range(200):
            s.add_path([(i, 0), (800 - i, 600), (i * 3 % 800, 300)], stroke_color=(0, 0, 0, 255), stroke_width=3.0)
        def export():
            while True:
                s.to_png(dpi=150)
        def kernel():
            while True:
                iw.hist2d(list(range(1000)), list(range(1000)), 300, 300, 0, 1000, 0, 1000)
        for target in (export, export, kernel):
            threading.Thread(target=target, daemon=True).start()
        time.sleep(0.3)
        """)
    for _ in range(4):
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        assert out.returncode == 0 and "terminate" not in out.stderr, out.stderr
