"""A fuzz campaign over every target: the inputs shared out by weight, a few engine processes at
a time, a table of the figures at the end. Fails when any target found a fault; the input that
shows it is in fuzz/crashes/, named after the target, and `make fuzz-replay INPUT=<file>` runs
it again.

Run through tools/with-asan.sh (`make fuzz` does): the engine processes inherit the sanitizer
runtime, with the coverage glue of coverage_shim.c preloaded before it.
"""
import argparse
import os
import pathlib
import random
import re
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))


def engine_library():
    import atheris
    lib = next(pathlib.Path(atheris.__file__).parent.glob("core_with_libfuzzer*.so"), None)
    if lib is None:
        sys.exit("atheris has no core_with_libfuzzer library")
    return str(lib)


def share(total, weights):
    """`total` inputs split by weight, at least one each."""
    whole = sum(weights.values())
    return {name: max(1, total * w // whole) for name, w in weights.items()}


def write_seeds(target, corpus):
    import targets
    corpus.mkdir(parents=True, exist_ok=True)
    for i, data in enumerate(targets.seeds(target)):
        (corpus / f"seed-{i:03d}").write_bytes(data)


STATS = re.compile(r"stat::(\w+):\s+(\d+)")
STATUS = re.compile(r"cov: (\d+) ft: (\d+) corp: (\d+)/")


def figures(log):
    text = log.read_text(errors="replace")
    stats = {k: int(v) for k, v in STATS.findall(text)}
    status = STATUS.findall(text)
    cov, ft, corp = status[-1] if status else ("-", "-", "-")
    return stats.get("number_of_executed_units", 0), stats.get("peak_rss_mb", 0), cov, ft, corp


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=40000, help="inputs in all, shared by weight")
    ap.add_argument("--jobs", type=int, default=3, help="engine processes at a time")
    ap.add_argument("--targets", default="", help="comma-separated subset of the targets")
    ap.add_argument("--seed", type=int, default=None, help="engine seed (random by default)")
    ap.add_argument("--max-time", type=int, default=0, help="seconds per target (0: no bound)")
    ap.add_argument("--shim", required=True, help="the built coverage glue library")
    ap.add_argument("--work", default=str(ROOT / "build" / "fuzz"), help="corpus and logs")
    ap.add_argument("--crashes", default=str(ROOT / "fuzz" / "crashes"))
    args = ap.parse_args()

    import targets
    chosen = [t for t in args.targets.split(",") if t] or list(targets.TARGETS)
    unknown = [t for t in chosen if t not in targets.TARGETS]
    if unknown:
        sys.exit(f"no such target: {', '.join(unknown)}")
    runs = share(args.runs, {t: getattr(targets.TARGETS[t], "weight", 1) for t in chosen})
    seed = args.seed if args.seed is not None else random.randrange(1, 2**31)
    work, crashes = pathlib.Path(args.work), pathlib.Path(args.crashes)
    crashes.mkdir(parents=True, exist_ok=True)
    (work / "logs").mkdir(parents=True, exist_ok=True)

    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(p for p in (os.path.abspath(args.shim), env.get("LD_PRELOAD")) if p)
    env["VORN_FUZZER_LIB"] = engine_library()
    # the glue comes before the sanitizer runtime; a smaller quarantine keeps three processes small
    env["ASAN_OPTIONS"] = ":".join(p for p in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0",
                                               "quarantine_size_mb=64") if p)
    print(f"fuzzing {len(chosen)} targets, {sum(runs.values())} inputs, {args.jobs} at a time, "
          f"seed {seed}", flush=True)

    pending = list(chosen)
    running = {}
    results = {}
    started = time.time()
    while pending or running:
        while pending and len(running) < args.jobs:
            t = pending.pop(0)
            corpus = work / "corpus" / t
            write_seeds(t, corpus)
            log = work / "logs" / f"{t}.log"
            before = set(crashes.glob(f"{t}-*"))
            cmd = [sys.executable, "-P", str(HERE / "run.py"), t, str(corpus),
                   f"-runs={runs[t]}", f"-seed={seed}", f"-artifact_prefix={crashes}/{t}-",
                   "-max_len=1024", "-timeout=60", "-rss_limit_mb=4096", "-malloc_limit_mb=1024",
                   "-print_final_stats=1"]
            if args.max_time:
                cmd.append(f"-max_total_time={args.max_time}")
            proc = subprocess.Popen(cmd, env=env, stdout=log.open("w"), stderr=subprocess.STDOUT,
                                    cwd=ROOT)
            running[t] = (proc, log, before, time.time())
        time.sleep(0.2)
        for t, (proc, log, before, t0) in list(running.items()):
            if proc.poll() is None:
                continue
            del running[t]
            found = sorted(set(crashes.glob(f"{t}-*")) - before)
            results[t] = (proc.returncode, time.time() - t0, figures(log), found, log)
            units = results[t][2][0]
            print(f"  {t}: {'ok' if proc.returncode == 0 else 'FAILED'}, {units} inputs in "
                  f"{results[t][1]:.0f} s", flush=True)

    print(f"\n{'target':28} {'inputs':>9} {'inputs/s':>9} {'cov':>5} {'ft':>6} {'corpus':>7} "
          f"{'rss MB':>7}  result")
    total = 0
    failed = []
    for t in chosen:
        rc, secs, (units, rss, cov, ft, corp), found, log = results[t]
        total += units
        rate = units / secs if secs else 0
        print(f"{t:28} {units:9d} {rate:9.0f} {cov:>5} {ft:>6} {corp:>7} {rss:7d}  "
              f"{'ok' if rc == 0 else 'FAILED'}")
        if rc != 0:
            failed.append((t, rc, found, log))
    print(f"{'all':28} {total:9d} in {time.time() - started:.0f} s")
    for t, rc, found, log in failed:
        print(f"\n{t}: exit status {rc}; log {log}")
        print("\n".join(log.read_text(errors="replace").splitlines()[-40:]))
        for f in found:
            print(f"reproducer: {f}\n  replay: make fuzz-replay INPUT={f.relative_to(ROOT) if f.is_relative_to(ROOT) else f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
