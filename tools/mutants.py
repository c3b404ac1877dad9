"""Removes the engine's conditions one at a time and reports which test fails for each.

A mutant list is a Python file defining MUTANTS, a list of (name, file, old, new): `old` must
occur exactly once in `file` (a path from the repository's root), and `new` is what stands in
its place while the mutant is built and tested (the condition removed: the shortcut taken where
the condition would have refused it). Each mutant is built in place (make build) and the test
suite is run without the tests that read the engine's path counters (VORN_BEHAVIOUR_ONLY=1),
stopping at the first failure; the file is put back afterwards, and the build rebuilt once all
are done. One line of JSON per mutant goes to the output file:
{"name", "file", "outcome": "killed" | "survived" | "build failed" | "timeout", "by": test}.

Run: .venv/bin/python tools/mutants.py LIST [--out FILE] [--only NAME] [--timeout SECONDS]
"""
import argparse
import json
import os
import pathlib
import runpy
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
# the files most likely to catch a removed condition run first
FIRST = ["tests/test_caller_code.py", "tests/test_fast_paths.py", "tests/test_robustness.py"]


def run(cmd, timeout=None, env=None):
    return subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})))


def build():
    r = run(["make", "build"])
    return r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]


def first_failure(output):
    for line in output.splitlines():
        if line.startswith(("FAILED ", "ERROR ")):
            return line.split(" ", 1)[1].split(" - ")[0]
    return output.strip().splitlines()[-1] if output.strip() else "?"


def test(timeout):
    rest = sorted(str(p.relative_to(ROOT)) for p in (ROOT / "tests").glob("test_*.py"))
    files = FIRST + [f for f in rest if f not in FIRST]
    cmd = [sys.executable, "-m", "pytest", "-x", "-q", "-p", "no:cacheprovider", *files]
    try:
        r = run(cmd, timeout=timeout, env={"VORN_BEHAVIOUR_ONLY": "1"})
    except subprocess.TimeoutExpired:
        return "timeout", None
    if r.returncode == 0:
        return "survived", None
    return "killed", first_failure(r.stdout + r.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mutants")
    ap.add_argument("--out", default="build/mutants.jsonl")
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()
    mutants = runpy.run_path(args.mutants)["MUTANTS"]
    out = ROOT / args.out
    out.parent.mkdir(parents=True, exist_ok=True)
    try:
        for name, file, old, new in mutants:
            if args.only and name not in args.only:
                continue
            path = ROOT / file
            text = path.read_text()
            if text.count(old) != 1:
                result = {"name": name, "file": file, "outcome": "not found",
                          "by": f"{text.count(old)} occurrences"}
            else:
                path.write_text(text.replace(old, new))
                try:
                    ok, log = build()
                    if ok:
                        outcome, by = test(args.timeout)
                    else:
                        outcome, by = "build failed", log[-500:]
                finally:
                    path.write_text(text)
                result = {"name": name, "file": file, "outcome": outcome, "by": by}
            print(json.dumps(result), flush=True)
            with out.open("a") as f:
                f.write(json.dumps(result) + "\n")
    finally:
        build()


if __name__ == "__main__":
    main()
