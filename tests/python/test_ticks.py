import math
import os
import subprocess
import sys
import textwrap

import _inkweave_core as core
import pytest


@pytest.mark.parametrize("vmin, vmax, values, labels", [
    (0, 1, [0, 0.2, 0.4, 0.6, 0.8, 1.0], ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    (1, 0, [0, 0.2, 0.4, 0.6, 0.8, 1.0], ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    (0, 15, [0, 2.5, 5, 7.5, 10, 12.5, 15], ["0.0", "2.5", "5.0", "7.5", "10.0", "12.5", "15.0"]),
    # cleaned to 12 significant digits: exactly 0.15 and 0.3, not 0.30000000000000004
    (0, 0.3, [0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3], ["0.00", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30"]),
    (-1, 1, [-1, -0.5, 0, 0.5, 1], ["-1.0", "-0.5", "0.0", "0.5", "1.0"]),
    (0, 1000000, [0, 200000, 400000, 600000, 800000, 1000000],
     ["0", "200000", "400000", "600000", "800000", "1000000"]),
    (0, 1e-18, [0, 2e-19, 4e-19, 6e-19, 8e-19, 1e-18], ["0.00000000000000000"] * 6),
])
def test_worked_examples(vmin, vmax, values, labels):
    ticks = core.nice_ticks(vmin, vmax)
    assert [v for v, _ in ticks] == values
    assert [s for _, s in ticks] == labels
    assert all(type(v) is float and type(s) is str for v, s in ticks)


@pytest.mark.parametrize("vmin, vmax", [(-1, 1), (-0.3, 0.2), (-7e-12, 1e-12)])
def test_zero_tick_is_positive_zero(vmin, vmax):
    (zero,) = [(v, s) for v, s in core.nice_ticks(vmin, vmax) if v == 0]
    assert math.copysign(1, zero[0]) == 1 and not zero[1].startswith("-")


@pytest.mark.parametrize("vmin, vmax, max_ticks, want", [
    (5, 5, 7, [(5.0, "5")]),
    (2.5, 2.5, 7, [(2.5, "2")]),            # no decimals; ties go to even
    (3.5, 3.5, 7, [(3.5, "4")]),
    (-0.3, -0.3, 7, [(-0.3, "0")]),          # "-0" loses its sign
    (0, math.inf, 7, [(0.0, "0")]),
    (-math.inf, 0, 7, [(-math.inf, "-inf")]),
    (math.nan, 1, 7, [(1.0, "1")]),          # unordered: lo is vmax
    # no multiple of the step (1) between the bounds: the two bounds themselves
    (0.1, 0.9, 2, [(0.1, "0"), (0.9, "1")]),
    (-0.9, -0.1, 2, [(-0.9, "-1"), (-0.1, "0")]),
])
def test_degenerate_ranges(vmin, vmax, max_ticks, want):
    assert core.nice_ticks(vmin, vmax, max_ticks) == want


def test_nan_upper_bound_gives_a_nan_tick():
    ((v, s),) = core.nice_ticks(0, math.nan)
    assert math.isnan(v) and s == "NaN"


def test_max_ticks_below_two_means_two():
    want = core.nice_ticks(0, 10, 2)
    assert want == [(0.0, "0"), (10.0, "10")]
    assert core.nice_ticks(0, 10, 0) == core.nice_ticks(0, 10, 1) == want
    assert core.nice_ticks(0, 10, max_ticks=3) == [(0.0, "0"), (5.0, "5"), (10.0, "10")]


RANGES = [(0, 1), (-3.7, 12.1), (1e-9, 3e-9), (123456, 123789), (-1e12, 7e11), (0.001, 0.00125),
          (99.5, 100.5), (-2.5e-5, -2.4e-5), (1, 1.0 + 1e-9), (3e200, 7e200)]


@pytest.mark.parametrize("vmin, vmax", RANGES)
@pytest.mark.parametrize("max_ticks", [2, 5, 7, 12])
def test_ticks_are_nice_multiples_labelled_alike(vmin, vmax, max_ticks):
    ticks = core.nice_ticks(vmin, vmax, max_ticks)
    values = [v for v, _ in ticks]
    labels = [s for _, s in ticks]
    assert 1 <= len(ticks) <= max_ticks
    assert values == sorted(values)
    span = vmax - vmin
    assert vmin - 1e-9 * span <= values[0] and values[-1] <= vmax + 1e-9 * span
    decimals = {len(s.partition(".")[2]) for s in labels}
    assert len(decimals) == 1
    (d,) = decimals
    assert labels == [f"{v:.{d}f}" for v in values]
    if len(values) < 2:
        return
    step = values[1] - values[0]
    mantissa = step / 10 ** math.floor(math.log10(step))
    assert min(abs(mantissa - m) for m in (1, 2, 2.5, 5, 10)) < 1e-6
    # the fewest decimals that write the step
    assert round(step, d) == pytest.approx(step) and (d == 0 or round(step, d - 1) != pytest.approx(step))


PATHOLOGICAL = textwrap.dedent("""
    import math, _inkweave_core as core
    for args in [(1e16, 1e16 + 2), (-1e308, 1e308), (-math.inf + 0, 1e308), (0, 1, 2**64 - 1),
                 (0, 1, 10**6), (1e300, 1e300 * (1 + 4e-16)), (0, 5e-324), (-1.7e308, 1.7e308, 2**40)]:
        ticks = core.nice_ticks(*args)
        print(len(ticks), ticks[0][1][:20], ticks[-1][1][:20])
""")


def test_unbounded_ranges_return():
    # Each case counts beyond 2^53 or past the tick cap with a naive counter;
    # the timeout only catches a hang, it is no speed target.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", PATHOLOGICAL], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    counts = [int(line.split()[0]) for line in done.stdout.splitlines()]
    assert len(counts) == 8
    assert counts[0] == 5                  # [1e16, 1e16 + 2]: k near 2e16, five multiples of 0.5
    assert counts[1] == 2                  # the span overflows: the two bounds
    assert counts[3] == 2                  # absurd max_ticks: more than the cap, the two bounds
    assert all(c <= 100000 for c in counts)


def test_argument_errors():
    with pytest.raises(TypeError, match="^argument 'vmin': "):
        core.nice_ticks("0", 1)
    with pytest.raises(TypeError, match="^argument 'max_ticks': "):
        core.nice_ticks(0, 1, 7.0)
    with pytest.raises(OverflowError):
        core.nice_ticks(0, 1, -1)
    with pytest.raises(TypeError, match=r"^nice_ticks\(\) missing 1 required positional argument: 'vmax'"):
        core.nice_ticks(0)
