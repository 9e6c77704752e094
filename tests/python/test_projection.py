import math

import _inkweave_core as core
import numpy as np
import pytest


@pytest.mark.parametrize("elev, azim, want", [
    (0, 0, (-0.5, 0.5, -0.5, 0.5)),
    (90, 0, (-0.5, 0.5, -0.5, 0.5)),     # straight down: right is +x, up is +y
    (-90, 37, (-0.5, 0.5, -0.5, 0.5)),
    (30, -60, (-0.6830127, 0.6830127, -0.7745191, 0.7745191)),
    (0, 45, (-math.sqrt(0.5), math.sqrt(0.5), -0.5, 0.5)),
])
def test_cube_screen_bbox(elev, azim, want):
    got = core.cube_screen_bbox(elev, azim)
    assert type(got) is tuple and len(got) == 4
    assert got == pytest.approx(want, abs=1e-7)


def camera(elev, azim):
    e, a = math.radians(elev), math.radians(azim)
    v = np.array([math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e)])
    u = np.cross([0, 0, 1], v)
    u = np.array([1.0, 0, 0]) if u @ u < 1e-12 else u / np.linalg.norm(u)
    return v, u, np.cross(v, u)


CUBE = dict(xmin=-2.0, xspan=4.0, ymin=10.0, yspan=5.0, zmin=0.0, zspan=0.5)


@pytest.mark.parametrize("elev, azim", [(0, 0), (30, -60), (90, 0), (-45, 200)])
def test_project3d_matches_the_camera(elev, azim):
    rng = np.random.default_rng(7)
    xs, ys, zs = rng.uniform(-3, 3, 20), rng.uniform(9, 16, 20), rng.uniform(-1, 1, 20)
    ccx, ccy, scx, scy, scale = 320.0, 240.0, 0.05, -0.1, 150.0
    dx, dy, depth = core.project3d(xs, ys, zs, elev, azim, CUBE["xmin"], CUBE["xspan"], CUBE["ymin"],
                                   CUBE["yspan"], CUBE["zmin"], CUBE["zspan"], ccx, ccy, scx, scy, scale)
    p = np.stack([(xs - CUBE["xmin"]) / CUBE["xspan"] - 0.5, (ys - CUBE["ymin"]) / CUBE["yspan"] - 0.5,
                  (zs - CUBE["zmin"]) / CUBE["zspan"] - 0.5], axis=1)
    v, u, w = camera(elev, azim)
    np.testing.assert_allclose(dx, (p @ u - scx) * scale + ccx, atol=1e-9)
    np.testing.assert_allclose(dy, ccy - (p @ w - scy) * scale, atol=1e-9)
    np.testing.assert_allclose(depth, p @ v, atol=1e-12)


def test_data_minimum_at_the_front_view():
    dx, dy, depth = core.project3d([1.0], [2.0], [3.0], 0, 0, 1, 10, 2, 10, 3, 10, 100, 50, 0.25, -0.25, 8)
    assert dx == [(-0.5 - 0.25) * 8 + 100]
    assert dy == [50 - (-0.5 + 0.25) * 8]
    assert depth == [-0.5]


@pytest.mark.parametrize("xs, ys, zs, n", [
    ([1, 2, 3], [1, 2, 3, 4, 5], [1, 2, 3, 4], 3),
    ([], [], [], 0),
    (np.arange(4.0), np.arange(6.0)[::-1], np.arange(4, dtype=np.float32), 4),
])
def test_output_length_is_the_shortest_input(xs, ys, zs, n):
    out = core.project3d(xs, ys, zs, 30, 30, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    assert type(out) is tuple and [len(part) for part in out] == [n, n, n]
    assert all(type(part) is list for part in out)


def test_zero_span_passes_through_as_non_finite():
    dx, dy, depth = core.project3d([0.0, 1.0], [0.0, 0.0], [0.0, 0.0], 30, 30, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    assert not math.isfinite(dx[0]) and not math.isfinite(dx[1])


def test_argument_errors():
    with pytest.raises(TypeError, match="^argument 'ys': "):
        core.project3d([0.0], "abc", [0.0], 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1)
    with pytest.raises(TypeError, match=r"^project3d\(\) missing 1 required positional argument: 'scale'"):
        core.project3d([0.0], [0.0], [0.0], 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0)
    with pytest.raises(TypeError, match="^argument 'azim': "):
        core.cube_screen_bbox(0, None)
