"""Shared helpers: alternate ours and the peer in one process, report medians."""
import statistics
import time

# Every comparison lands here too, so that run_all.py can print one table of a whole run.
RESULTS = []
section = ""


def record(name, ours_s, peer_s, target=None):
    """Keeps one comparison (median seconds of each side) for the summary table."""
    RESULTS.append({"section": section, "name": name, "ours": ours_s, "peer": peer_s, "target": target})


def measure(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return times


def compare(name, ours, peer, repeat=7, target=None):
    """Runs ours and peer alternately; prints medians and peer/ours."""
    ours(), peer()  # warm up both
    t_ours, t_peer = [], []
    for _ in range(repeat):
        t_ours += measure(ours, 1)
        t_peer += measure(peer, 1)
    mo, mp = statistics.median(t_ours), statistics.median(t_peer)
    ratio = mp / mo
    verdict = "" if target is None else ("  (target >= %.1fx: %s)" % (target, "met" if ratio >= target else "MISSED"))
    print("%-52s ours %8.2f ms   peer %8.2f ms   speed-up %5.2fx%s" % (name, mo * 1e3, mp * 1e3, ratio, verdict))
    record(name, mo, mp, target)
    return mo, mp, ratio
