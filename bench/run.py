"""Benchmarks: operations per second of the native modules beside the pure-Python baseline.

Each bench/bench_*.py module defines `cases()`, returning (label, native, baseline) triples:
two callables doing the same work, one through vorn_frame_protocol, one through the
pure-Python codecs of bench/baseline.
Run: make bench [BENCH_ARGS="--seconds 0.5 --filter frame"].
"""
import argparse
import importlib
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))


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


def rates(native, baseline, seconds, rounds=5):
    """Best calls per second of each, the two timed in turns so that a change in the machine's
    speed falls on both alike."""
    runs = [(native, calibrate(native, seconds)), (baseline, calibrate(baseline, seconds))]
    best = [0.0, 0.0]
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
    rows = []
    for path in sorted(HERE.glob("bench_*.py")):
        mod = importlib.import_module(path.stem)
        for label, native, baseline in mod.cases():
            if args.filter and args.filter not in label:
                continue
            rows.append((label, *rates(native, baseline, args.seconds)))
    rows.sort(key=lambda r: not r[0].startswith("MIX"))  # the figures the package is judged by first
    width = max([len(r[0]) for r in rows] + [10])
    print(f"{'operation':<{width}}  {'native ops/s':>14}  {'python ops/s':>14}  {'ratio':>7}")
    for label, nat, base in rows:
        print(f"{label:<{width}}  {nat:>14,.0f}  {base:>14,.0f}  {nat / base:>6.2f}x")


if __name__ == "__main__":
    main()
