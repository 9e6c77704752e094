"""Threads share the module: exports of one scene, font preference changes, animations and kernels at once.

Each call releases the interpreter lock and may spread over the work pool, so these run for real in
parallel. Every result must equal the one computed alone. scripts/tsan.sh runs this file under
ThreadSanitizer, which also sees the accesses that happen not to collide here.
"""
import threading

import _inkweave_core as iw
import numpy as np
import pytest

THREADS = 4


def in_threads(jobs):
    """Runs every job at once (after a common start) and returns their results in order."""
    start = threading.Barrier(len(jobs))
    results, errors = [None] * len(jobs), []

    def run(i, job):
        try:
            start.wait()
            results[i] = job()
        except BaseException as e:  # noqa: BLE001 - reported below, with the job
            errors.append((i, e))

    threads = [threading.Thread(target=run, args=(i, job)) for i, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not errors, errors
    assert not any(t.is_alive() for t in threads)
    return results


def busy_scene():
    """Large and busy enough to be painted in bands on the pool, with text, markers, images and groups."""
    s = iw.Scene(400, 300)
    x = np.linspace(0, 10, 4000)
    s.add_line_xform(x, np.sin(x), 38, 20, -100, 150, (31, 119, 180, 255), 1.2)
    s.add_markers_xform(x[::40], np.cos(x[::40]), 38, 20, -60, 220, "o", 6, (200, 60, 40, 200))
    s.begin_group(0.9, 0.1, -0.1, 0.9, 30, 20, clip=(0, 0, 300, 200), opacity=0.7)
    s.add_path([(0, 0), (200, 20), (120, 160)], fill_color=(40, 160, 80, 255), close=True)
    s.add_text(20, 40, "Threads ∑ שלום 42", 18)
    s.add_math(20, 90, r"$\int_0^1 x^2\,dx$", 16)
    s.end_group()
    s.add_image(bytes(range(256)) * 64, 64, 64, 300, 200, 90, 90)
    return s


EXPORTS = {
    "png": lambda s: s.to_png(dpi=150),
    "svg": lambda s: s.to_svg(),
    "pdf": lambda s: s.to_pdf(tagged=True, title="t"),
}


def test_threads_export_one_scene_in_every_format():
    s = busy_scene()
    alone = {name: export(s) for name, export in EXPORTS.items()}
    jobs = [(name, export) for name, export in EXPORTS.items()] * THREADS
    got = in_threads([lambda e=export: e(s) for _, export in jobs])
    for (name, _), result in zip(jobs, got):
        assert result == alone[name], name


def test_exports_race_font_preference_changes():
    s = busy_scene()
    alone = s.to_png(dpi=100), s.to_pdf()
    stop = threading.Event()
    before = iw.get_sans_serif(), iw.get_mathtext_fontset()

    def toggle():
        families = [["DejaVu Sans", "Liberation Sans"], ["Liberation Sans"], ["No Such Family"]]
        n = 0
        while not stop.is_set():
            iw.set_sans_serif(families[n % len(families)])
            iw.set_mathtext_fontset(["stix", "sans"][n % 2])
            n += 1
        return n

    def draw_and_export():
        out = []
        for _ in range(3):
            t = iw.Scene(200, 100)
            t.add_text(10, 50, "Fallback ★ αβγ", 16)
            t.add_math(10, 80, r"$\sqrt{x}$", 14)
            out.append((t.to_png(dpi=72)[:8], s.to_png(dpi=100), s.to_pdf()))
        return out

    toggler = threading.Thread(target=toggle)
    toggler.start()
    try:
        results = in_threads([draw_and_export] * THREADS)
    finally:
        stop.set()
        toggler.join(timeout=60)
        iw.set_sans_serif(before[0])
        iw.set_mathtext_fontset(before[1])
    for rounds in results:
        for signature, png, pdf in rounds:
            assert signature == b"\x89PNG\r\n\x1a\n"
            # A finished scene keeps its shaped fonts, whatever the preferences are now.
            assert (png, pdf) == alone


def test_animation_exports_in_parallel():
    frames = []
    for k in range(6):
        f = iw.Scene(120, 80)
        f.add_path([(10 + 10 * k, 10), (60, 70), (110, 20)], stroke_color=(200, 0, 0, 255), stroke_width=3)
        f.add_text(10, 70, f"frame {k}", 12)
        frames.append(f)
    def both():
        return iw.scenes_to_gif(frames, 1.0, 10), iw.scenes_to_apng(frames, 72.0, 1, 10)

    alone = both()
    got = in_threads([both] * THREADS)
    assert all(g == alone for g in got)


@pytest.mark.parametrize("name, call", [
    ("histogram", lambda d: iw.histogram(d["x"], 64)),
    ("hist2d", lambda d: iw.hist2d(d["x"], d["y"], 32, 32, -3, 3, -3, 3)),
    ("gaussian_kde", lambda d: iw.gaussian_kde(d["x"][:2000], np.linspace(-3, 3, 200), 0.3)),
    ("contour_lines", lambda d: iw.contour_lines(d["z"], 60, 60, [0.0, 0.5])),
    ("map_colors", lambda d: iw.map_colors(d["x"], iw.colormap_rgba_lut(iw.colormap_table("viridis"), 1.0), -3.0, 3.0,
                                           "linear")),
], ids=lambda v: v if isinstance(v, str) else "")
def test_kernels_in_parallel(name, call):
    rng = np.random.default_rng(7)
    gx, gy = np.meshgrid(np.linspace(-2, 2, 60), np.linspace(-2, 2, 60))
    data = {"x": rng.normal(size=200_000), "y": rng.normal(size=200_000), "z": np.sin(gx * gy).ravel()}
    alone = call(data)
    assert all(np.array_equal(np.asarray(g, dtype=object), np.asarray(alone, dtype=object))
               for g in in_threads([lambda: call(data)] * THREADS)), name
