"""Settings read from the environment, each case in a fresh interpreter (they are read once per process):
an accepted value is used silently, anything else is used clamped or not at all, with one RuntimeWarning
at import naming the variable, the value and what is used instead. Whatever the value, a parallel export
gives the same bytes and the other setting keeps its default."""
import json
import os
import platform
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

HELPER = Path(__file__).resolve().parents[2] / "build" / "py" / "simd_target"
X86 = platform.machine().lower() in ("x86_64", "amd64")

SCRIPT = textwrap.dedent("""
    import hashlib, json, math, os, sys, warnings
    warnings.simplefilter("always")
    with warnings.catch_warnings(record=True) as caught:
        import _inkweave_core as iw
    tasks_after_import = len(os.listdir("/proc/self/task"))
    s = iw.Scene(640, 480)
    pts = [(20 + i * 0.06, 240 + 200 * math.sin(i * 0.013) * math.cos(i * 0.0007)) for i in range(10000)]
    s.add_path(pts, stroke_color=(20, 60, 200, 255), stroke_width=1.5)
    s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(320, 240, 200), opacity=0.7)
    s.add_path([(0, 0), (640, 480), (640, 0), (0, 480)], fill_color=(200, 0, 0, 200), close=True)
    s.end_group()
    with warnings.catch_warnings(record=True) as later:
        digest = hashlib.sha256(s.to_png(dpi=200)).hexdigest()
        tasks_after_export = len(os.listdir("/proc/self/task"))
        del sys.modules["_inkweave_core"]
        import _inkweave_core
    json.dump({"warnings": [(w.category.__name__, str(w.message), w.filename) for w in caught],
               "later": [str(w.message) for w in later], "digest": digest,
               "tasks": [tasks_after_import, tasks_after_export]}, sys.stdout)
""")


def clean_env(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("INKWEAVE_")}
    env.update(settings)
    return env


def run(env):
    out = subprocess.run([sys.executable, "-c", SCRIPT], env=env, check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def helper_target(env):
    if not HELPER.exists():
        pytest.skip("the simd_target helper is built with the C++ tests")
    return subprocess.run([str(HELPER)], env=env, check=True, capture_output=True, text=True).stdout.strip()


@pytest.fixture(scope="module")
def reference():
    env = clean_env()
    got = run(env)
    assert got["warnings"] == [] and got["later"] == []
    return {"digest": got["digest"], "target": helper_target(env)}


NOT_A_COUNT = r"is not a whole number from 1 to (\d+); using the default of \d+ threads? \(one per hardware thread\)"
CLAMPED = r"is above the ceiling of (\d+) threads \(4 per hardware thread\); using \1 threads"
UNKNOWN = r"is not a target this build knows \(avx3, avx512, avx2, sse4, ssse3, .*\); using the best target, (\w+)"


# (settings, expected warnings as patterns, in order, target the helper must print or None for the best).
CASES = [
    ({"INKWEAVE_NUM_THREADS": "1"}, [], None),
    ({"INKWEAVE_NUM_THREADS": "2"}, [], None),
    ({"INKWEAVE_NUM_THREADS": "007"}, [], None),
    ({"INKWEAVE_NUM_THREADS": "99999999999"}, ["INKWEAVE_NUM_THREADS='99999999999' " + CLAMPED], None),
    ({"INKWEAVE_NUM_THREADS": "18446744073709551615"},
     ["INKWEAVE_NUM_THREADS='18446744073709551615' " + CLAMPED], None),
    # A value shows quoted, escaped and cut, so that spaces, quotes and bytes outside ASCII stay visible.
    *[({"INKWEAVE_NUM_THREADS": value}, [f"INKWEAVE_NUM_THREADS={re.escape(shown)} " + NOT_A_COUNT], None)
      for value, shown in [("", "''"), ("0", "'0'"), ("-1", "'-1'"), ("+2", "'+2'"), (" 2", "' 2'"),
                           ("2 ", "'2 '"), ("2.0", "'2.0'"), ("1e9", "'1e9'"), ("abc", "'abc'"),
                           ("0x10", "'0x10'"), ("2abc", "'2abc'"), ("\u0663", r"'\xd9\xa3'"),
                           ("18446744073709551616", "'18446744073709551616'"),
                           ("9" * 60, "'" + "9" * 40 + "'...")]],
    ({"INKWEAVE_SIMD": "avx2"}, [], "AVX2"),
    ({"INKWEAVE_SIMD": "Sse4"}, [], "SSE4"),
    ({"INKWEAVE_SIMD": "SCALAR"}, [], "SCALAR|EMU128"),
    *[({"INKWEAVE_SIMD": value}, [f"INKWEAVE_SIMD={re.escape(shown)} " + UNKNOWN], None)
      for value, shown in [("neon", "'neon'"), ("garbage", "'garbage'"), ("", "''"), (" avx2", "' avx2'"),
                           ("avx2'\n", r"'avx2\'\x0a'")]],
    ({"INKWEAVE_NUM_THREADS": "-1", "INKWEAVE_SIMD": "neon"},
     ["INKWEAVE_NUM_THREADS='-1' " + NOT_A_COUNT, "INKWEAVE_SIMD='neon' " + UNKNOWN], None),
]


@pytest.mark.skipif(not X86 or not sys.platform.startswith("linux"), reason="x86-64 target names, /proc")
@pytest.mark.parametrize("settings, warnings, target", CASES, ids=[repr(c[0]) for c in CASES])
def test_setting_is_used_or_reported(reference, settings, warnings, target):
    env = clean_env(**settings)
    got = run(env)
    assert len(got["warnings"]) == len(warnings), got["warnings"]
    for (category, message, filename), pattern in zip(got["warnings"], warnings):
        assert category == "RuntimeWarning"
        match = re.fullmatch(pattern, message)
        assert match, message
        if "INKWEAVE_NUM_THREADS" in pattern:
            assert int(match[1]) == 4 * len(os.sched_getaffinity(0))
        assert filename == "<string>"  # the importing line, not the import machinery
        if "using the best target" in message:
            assert message.endswith(reference["target"])
    # Once per process: neither the first export nor a second import repeats them.
    assert got["later"] == []
    assert got["digest"] == reference["digest"]
    # Reading the settings starts no thread; a pool of one never starts any.
    assert got["tasks"][0] == 1
    if settings.get("INKWEAVE_NUM_THREADS") == "1":
        assert got["tasks"][1] == 1
    printed = helper_target(env)
    assert re.fullmatch(target or reference["target"], printed), printed
