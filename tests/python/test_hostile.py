"""Every public function, class and Scene method driven with hostile arguments.

The targets are found by introspection (text signatures), so a new function is covered without editing
this file. Each call gets generated values for its parameters: wrong types, edge integers and floats, odd
buffers, sequences that lie about their length or fail half-way, and objects whose conversion raises or
mutates other arguments (including emptying the very dict or list that holds the arguments, which frees
every value the callee does not hold itself). Whatever happens, only the documented exception types may
come out: a crash, a sanitizer report or the internal-failure type fails the test.

The run is bounded and repeatable: a fixed example count per target (IW_HOSTILE_EXAMPLES, default 60) and
derandomized generation, no deadline (sanitizer builds are slow), no example database.
"""
import array
import gc
import inspect
import os

import _inkweave_core as iw
import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

EXAMPLES = int(os.environ.get("IW_HOSTILE_EXAMPLES", "60"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, derandomize=True, database=None,
                    suppress_health_check=list(HealthCheck))

# Documented failures of any call: argument types and counts, out-of-range integers, refused values,
# refused sizes, borrow conflicts. Hostile objects raise HostileError themselves, which must pass through.
DOCUMENTED = (TypeError, ValueError, OverflowError, MemoryError, RuntimeError)
# Extra types some functions document; keyed by the target's name.
EXTRA_EXPECTED = {}


class HostileError(Exception):
    pass


# ---------------------------------------------------------------------------------------------------------
# Values are built fresh for every call from recipes, so that the argument containers hold the only
# references to them and a callee that keeps borrowed pointers sees them freed.

class Victims:
    """Mutable objects that may be passed as arguments and that mutators change during conversion."""

    def __init__(self):
        self.list = [(1.0, 2.0), (3.0, 4.0), 0.5, 3]
        self.bytes = bytearray(b"\x10\x20\x30\x40" * 4)
        self.array = np.linspace(0.0, 1.0, 16)


class Recipe:
    def __init__(self, name, make):
        self.name, self.make = name, make

    def __repr__(self):
        return self.name


def recipe(name):
    return lambda make: Recipe(name, make)


class UseAfterFree(BaseException):
    pass


FREED = set()


class Witness:
    """A number that notices being converted after it was freed. Under the sanitizers the read itself is
    reported; in a plain build the finalizer leaves a mark that the conversion checks."""

    def __init__(self, value):
        self.value = value
        FREED.discard(id(self))  # ids of freed objects are reused

    def __del__(self):
        FREED.add(id(self))

    def _check(self):
        if id(self) in FREED:
            raise UseAfterFree("an argument was read after the call's containers dropped it")

    def __float__(self):
        self._check()
        return float(self.value)

    def __index__(self):
        self._check()
        return int(self.value)


class Clearer:
    """Converts fine, but first empties every dict and list that refers to it: the call's own keyword
    dict and argument list included, so later arguments lose their last references."""

    def __init__(self, value):
        self.value = value
        self.struck = False

    def _strike(self):
        if self.struck:
            return
        self.struck = True
        for ref in gc.get_referrers(self):
            if isinstance(ref, dict) and ref is not self.__dict__:
                ref.clear()
            elif isinstance(ref, list):
                del ref[:]
        gc.collect()

    def __float__(self):
        self._strike()
        return float(self.value)

    def __index__(self):
        self._strike()
        return int(self.value)

    def __len__(self):
        self._strike()
        return 2

    def __getitem__(self, i):
        self._strike()
        if i >= 2:
            raise IndexError(i)
        return float(self.value)


class Mutator:
    """Converts fine after changing the shared victims, which may be other arguments of the same call."""

    def __init__(self, victims, value):
        self.victims, self.value = victims, value

    def _strike(self):
        v = self.victims
        v.list.clear()
        v.list.extend([object(), "x", None])
        try:
            v.bytes.clear()  # refused while a buffer is exported; then shrink what we may
        except BufferError:
            v.bytes[:1] = b"\xff"
        v.array[:] = np.nan

    def __float__(self):
        self._strike()
        return float(self.value)

    def __index__(self):
        self._strike()
        return int(self.value)


class Raiser:
    def __float__(self):
        raise HostileError("float")

    def __index__(self):
        raise HostileError("index")

    def __len__(self):
        raise HostileError("len")

    def __iter__(self):
        raise HostileError("iter")

    def __getitem__(self, i):
        raise HostileError("getitem")


class LyingSequence:
    """A sequence whose reported length has nothing to do with what it yields."""

    def __init__(self, claimed, items, fail_at=None):
        self.claimed, self.items, self.fail_at = claimed, items, fail_at

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        if self.fail_at is not None and i >= self.fail_at:
            raise HostileError("getitem")
        if i >= len(self.items):
            raise IndexError(i)
        return self.items[i]


def _unaligned_doubles():
    raw = bytearray(8 * 4 + 1)
    return memoryview(raw)[1:].cast("d")  # a double view whose data pointer is odd


EDGE_INTS = [0, 1, 2, 3, 4, 7, 255, 256, 65536, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**53 + 1, 2**63 - 1, 2**63,
             2**64 - 1, 2**64, 10**30, -1, -(2**31), -(2**63), -(2**64)]
EDGE_FLOATS = [0.0, -0.0, 0.5, 1.0, 2.0, 72.0, -1.0, 1e-320, 1e-300, 1e15, 1e300, 1.7976931348623157e308,
               -1e300, float("inf"), float("-inf"), float("nan")]
STRINGS = ["", "linear", "log", "symlog", "logit", "round", "square", "miter", "bevel", "evenodd", "nonzero",
           "viridis", "body", "deuteranopia", "oklab", "srgb", "x" * 1000, "\x00", "\ud800", "é∫"]


def scalar_recipes():
    out = [Recipe(repr(v), (lambda v: lambda victims: v)(v)) for v in EDGE_INTS + EDGE_FLOATS + STRINGS]  # noqa: B023
    out += [
        Recipe("None", lambda victims: None), Recipe("True", lambda victims: True),
        Recipe("False", lambda victims: False), Recipe("np.True_", lambda victims: np.True_),
        Recipe("np.float32(nan)", lambda victims: np.float32("nan")), Recipe("np.int64(-1)", lambda v: np.int64(-1)),
        Recipe("object()", lambda victims: object()), Recipe("Raiser()", lambda victims: Raiser()),
        Recipe("Clearer(1)", lambda victims: Clearer(1)), Recipe("Witness(3)", lambda victims: Witness(3)),
        Recipe("Mutator(2)", lambda victims: Mutator(victims, 2)),
        Recipe("complex", lambda victims: 1j),
        Recipe("Scene(4, 4)", lambda victims: iw.Scene(4, 4)),
    ]
    return out


def buffer_recipes():
    def arr(name, make):
        return Recipe(name, lambda victims: make())

    return [
        arr("b''", lambda: b""), arr("b'\\x00'", lambda: b"\x00"), arr("b'3'", lambda: b"\x01\x02\x03"),
        arr("bytes(16)", lambda: bytes(range(16))), arr("bytes(1024)", lambda: bytes(1024)),
        arr("bytearray(4)", lambda: bytearray(b"\xff\x00\xff\x80")),
        arr("memoryview(bytes(64))", lambda: memoryview(bytes(64))),
        arr("unaligned doubles", _unaligned_doubles),
        arr("array('d')", lambda: array.array("d", [0.0, 1.0, float("nan"), 2.0])),
        arr("array('f')", lambda: array.array("f", [0.5, 1.5])),
        arr("array('q')", lambda: array.array("q", [1, 2, 3])),
        arr("f64[16]", lambda: np.linspace(-1.0, 2.0, 16)), arr("f64[0]", lambda: np.zeros(0)),
        arr("f64[1]", lambda: np.ones(1)), arr("f64 nan/inf", lambda: np.array([np.nan, np.inf, -np.inf, 0.0])),
        arr("f64[1000]", lambda: np.sin(np.arange(1000.0))),
        arr("f32[9]", lambda: np.arange(9, dtype=np.float32)), arr(">f8[4]", lambda: np.arange(4, dtype=">f8")),
        arr("f64[::2]", lambda: np.arange(16.0)[::2]), arr("f64[::-1]", lambda: np.arange(8.0)[::-1]),
        arr("f64[3,3]", lambda: np.arange(9.0).reshape(3, 3)), arr("u8[256,4]", lambda: np.zeros((256, 4), np.uint8)),
        arr("i64[5]", lambda: np.arange(5)), arr("object array", lambda: np.array([1.0, None, "a"], dtype=object)),
        arr("u8 lut", lambda: np.arange(1024, dtype=np.uint8) % 251),
        Recipe("victim list", lambda victims: victims.list),
        Recipe("victim bytes", lambda victims: victims.bytes),
        Recipe("victim array", lambda victims: victims.array),
    ]


def sequence_recipes(elements):
    seqs = [
        Recipe("[]", lambda victims: []), Recipe("()", lambda victims: ()),
        Recipe("range(5)", lambda victims: range(5)), Recipe("range(10**12)", lambda victims: range(10**12)),
        Recipe("range(2**62, 2**62 + 3)", lambda victims: range(2**62, 2**62 + 3)),
        Recipe("lying len 2**40", lambda victims: LyingSequence(2**40, [1.0, 2.0])),
        Recipe("lying len 2**62", lambda victims: LyingSequence(2**62, [(0.0, 1.0)])),
        Recipe("lying len 0", lambda victims: LyingSequence(0, [1.0, 2.0, 3.0])),
        Recipe("fails at 2", lambda victims: LyingSequence(5, [1.0, 2.0, 3.0], fail_at=2)),
        Recipe("Raiser() as sequence", lambda victims: Raiser()),
        Recipe("dict", lambda victims: {"a": 1}), Recipe("set", lambda victims: {1.0}),
    ]

    @st.composite
    def built_list(draw):
        kind = draw(st.sampled_from(["list", "tuple"]))
        items = draw(st.lists(elements, max_size=6))
        return Recipe(f"{kind}{items!r}", lambda victims: (list if kind == "list" else tuple)(
            r.make(victims) for r in items))

    return st.one_of(st.sampled_from(seqs), built_list())


def hostile_values(depth=2):
    scalars = st.sampled_from(scalar_recipes())
    buffers = st.sampled_from(buffer_recipes())
    if depth == 0:
        return st.one_of(scalars, buffers)
    inner = hostile_values(depth - 1)
    return st.one_of(scalars, scalars, buffers, sequence_recipes(inner))


VALUES = hostile_values()


# ---------------------------------------------------------------------------------------------------------
# Targets

def _signature(obj):
    try:
        return inspect.signature(obj)
    except (ValueError, TypeError):
        return None


def module_targets():
    out = []
    for name, obj in sorted(vars(iw).items()):
        if name.startswith("_") or not callable(obj) or isinstance(obj, type) and issubclass(obj, BaseException):
            continue
        out.append(pytest.param(name, obj, id=name))
    return out


def scene_method_targets():
    return [pytest.param(name, id=f"Scene.{name}") for name, obj in sorted(vars(iw.Scene).items())
            if not name.startswith("_") and callable(obj)]


def params_of(obj, skip_self):
    sig = _signature(obj)
    if sig is None:
        return None
    ps = list(sig.parameters.values())
    if skip_self and ps and ps[0].name == "self":
        ps = ps[1:]
    return ps


@st.composite
def call_plans(draw, params):
    """(positional recipes, keyword recipes) for one call; mostly well-formed in shape, sometimes not."""
    if params is None:
        n = draw(st.integers(0, 4))
        return [draw(VALUES) for _ in range(n)], {}
    pos, kw = [], {}
    as_keywords = draw(st.booleans())
    for p in params:
        optional = p.default is not inspect.Parameter.empty
        if optional and draw(st.integers(0, 2)) == 0:
            continue
        value = draw(VALUES)
        if p.kind == p.POSITIONAL_ONLY or (not as_keywords and not kw and draw(st.integers(0, 3)) > 0):
            pos.append(value)
        else:
            kw[p.name] = value
    if draw(st.integers(0, 3)) == 0:
        # Ambush: one argument empties the call's containers while it converts; the others are fresh
        # objects that only those containers hold.
        slots = [("pos", i) for i in range(len(pos))] + [("kw", k) for k in kw]
        if slots:
            where = draw(st.sampled_from(slots))
            value = draw(st.sampled_from([1, 2, 3]))
            pos = [Recipe(f"Witness({value})", (lambda v: lambda victims: Witness(v))(value)) for _ in pos]
            kw = {k: Recipe(f"Witness({value})", (lambda v: lambda victims: Witness(v))(value)) for k in kw}
            clearer = Recipe(f"Clearer({value})", (lambda v: lambda victims: Clearer(v))(value))
            if where[0] == "pos":
                pos[where[1]] = clearer
            else:
                kw[where[1]] = clearer
            return pos, kw
    shape = draw(st.integers(0, 19))
    if shape == 0:
        pos.append(draw(VALUES))  # one too many
    elif shape == 1:
        kw["no_such_argument"] = draw(VALUES)
    elif shape == 2 and pos:
        pos.pop(0)  # one too few (or shifted)
    return pos, kw


def call_with(fn, plan, victims):
    pos_recipes, kw_recipes = plan
    # Built in place so that the containers hold the only references.
    pos = [r.make(victims) for r in pos_recipes]
    kw = {k: r.make(victims) for k, r in kw_recipes.items()}
    return fn(*pos, **kw)


def check_outcome(name, fn, plan, victims):
    expected = DOCUMENTED + (HostileError,) + EXTRA_EXPECTED.get(name, ())
    try:
        call_with(fn, plan, victims)
    except expected:
        pass
    except BaseException as e:  # the internal-failure type derives from BaseException
        pytest.fail(f"{name}: {type(e).__name__}: {e} for {plan!r}")


@pytest.mark.parametrize("name, obj", module_targets())
def test_module_callables_survive_hostile_arguments(name, obj):
    params = params_of(obj, skip_self=False)

    @SETTINGS
    @given(call_plans(params))
    def run(plan):
        check_outcome(name, obj, plan, Victims())

    run()


def _busy_scene():
    s = iw.Scene(32, 24)
    s.add_path([(1.0, 1.0), (30.0, 20.0), (5.0, 20.0)], stroke_color=(0, 0, 0, 255), fill_color=(200, 0, 0, 128))
    s.add_image(bytes(range(64)), 4, 4, 2.0, 2.0, 8.0, 8.0)
    return s


@pytest.mark.parametrize("method", scene_method_targets())
def test_scene_methods_survive_hostile_arguments(method):
    params = params_of(getattr(iw.Scene, method), skip_self=True)

    @SETTINGS
    @given(call_plans(params))
    def run(plan):
        scene = _busy_scene()
        check_outcome(f"Scene.{method}", getattr(scene, method), plan, Victims())
        # Whatever the call stored must still export.
        check_outcome("Scene.to_png", scene.to_png, ([Recipe("4.0", lambda v: 4.0)], {}), Victims())

    run()
