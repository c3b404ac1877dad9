"""Benchmarks: operations per second of the native modules beside the pure-Python baseline.

Each bench/bench_*.py module defines `cases()`, returning (label, native, baseline) triples:
two callables doing the same work, one through vorn_frame_protocol, one through the
pure-Python codecs of bench/baseline. A module may also define `floors()`, returning
{label: callable}: for a case of that label, the least work that leaves the same objects
(bench/floor/), timed beside the other two; "over floor" is the package's time over it.
Run: make bench [BENCH_ARGS="--seconds 0.5 --filter frame"].
"""
import argparse
import importlib
import os
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
# the build under test (make bench: the release build), in front of the source tree
PACKAGE_ROOT = os.environ.get("VORN_PACKAGE_ROOT")
if PACKAGE_ROOT:
    sys.path.insert(0, PACKAGE_ROOT)


def calibrate(fn, seconds):
    """Calls of fn that take about a fifth of `seconds`."""
    n = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        if time.perf_counter() - t0 >= seconds / 5:
            return n
        n *= 2


def rates(native, baseline, seconds, rounds=5, floor=None):
    """Best calls per second of each (and of the floor, when given), timed in turns so that a
    change in the machine's speed falls on all alike."""
    fns = [native, baseline] + ([floor] if floor else [])
    runs = [(fn, calibrate(fn, seconds)) for fn in fns]
    best = [0.0] * len(runs)
    for _ in range(rounds):
        for i, (fn, n) in enumerate(runs):
            t0 = time.perf_counter()
            for _ in range(n):
                fn()
            best[i] = max(best[i], n / (time.perf_counter() - t0))
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=0.3)
    ap.add_argument("--filter", default="")
    args = ap.parse_args()
    import vorn_frame_protocol
    if PACKAGE_ROOT:
        assert vorn_frame_protocol.__file__.startswith(PACKAGE_ROOT), vorn_frame_protocol.__file__
    rows = []
    floored = False
    for path in sorted(HERE.glob("bench_*.py")):
        mod = importlib.import_module(path.stem)
        floors = mod.floors() if hasattr(mod, "floors") else {}
        floored = floored or bool(floors)
        for label, native, baseline in mod.cases():
            if args.filter and args.filter not in label:
                continue
            r = rates(native, baseline, args.seconds, floor=floors.get(label))
            rows.append((label, r[0], r[1], r[2] if len(r) > 2 else None))
    rows.sort(key=lambda r: not r[0].startswith("MIX"))  # the figures the package is judged by first
    width = max([len(r[0]) for r in rows] + [10])
    print(f"{'operation':<{width}}  {'native ops/s':>14}  {'python ops/s':>14}  {'ratio':>7}"
          f"  {'floor ops/s':>14}  {'over floor':>10}")
    for label, nat, base, flo in rows:
        line = f"{label:<{width}}  {nat:>14,.0f}  {base:>14,.0f}  {nat / base:>6.2f}x"
        if flo is not None:
            line += f"  {flo:>14,.0f}  {flo / nat:>9.2f}x"
        print(line)
    if not floored:
        print("(no floors: the floor module is built by `make build`)")


if __name__ == "__main__":
    main()
