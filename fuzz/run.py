"""One fuzz target under the coverage-guided engine, or the replay of saved inputs.

    run.py TARGET [engine options] [CORPUS_DIR]   fuzz TARGET (atheris; libFuzzer options)
    run.py --replay FILE... [--target TARGET]     run saved inputs once and show what broke
    run.py --list                                 the targets and their weights

Run it through tools/with-asan.sh so that the sanitizer build is the one under test; `make fuzz`
and `make fuzz-replay` do that. A replay takes the target from the file name
(<target>-crash-<hash>) unless --target names it.
"""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def replay(files, target=None):
    import harness
    import targets
    failed = 0
    for name in files:
        path = pathlib.Path(name)
        t = target or path.name.split("-", 1)[0]
        if t not in targets.TARGETS:
            sys.exit(f"{path}: no target {t!r} (name it with --target)")
        data = path.read_bytes()
        try:
            traces = harness.run_input(targets.TARGETS[t], data)
        except harness.FuzzFailure as e:
            failed += 1
            print(f"FAIL {path} ({t}):\n{e}\n")
            continue
        print(f"ok   {path} ({t}): {len(traces[0].items)} outcomes agree")
        if "-v" in sys.argv:
            print(harness.render(traces[0].items))
    return 1 if failed else 0


def fuzz(target, engine_args):
    import atheris
    from atheris.import_hook import HookManager
    # Branch coverage only: the comparison tracing rewrites `a > b` and so changes the errors
    # that the baseline and the runtime raise for values that cannot be compared.
    instrumented = HookManager({"harness", "targets", "caller", "baseline",
                                "kaitaistruct"}, set(),
                               enable_loader_override=True, trace_dataflow=False)
    with instrumented:
        import harness
        import targets
        if target not in targets.TARGETS:
            sys.exit(f"no target {target!r}; try --list")
        scenario = targets.TARGETS[target]
        # the seeds import the modules the target uses, inside the instrumented block (the
        # engine runs them again and judges them)
        for data in targets.seeds(target):
            try:
                harness.run_input(scenario, data)
            except harness.FuzzFailure:
                pass

    def one_input(data):
        harness.run_input(scenario, data)

    atheris.Setup([sys.argv[0]] + engine_args, one_input)
    atheris.Fuzz()


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__)
        return 0
    if argv[0] == "--list":
        import targets
        for name, t in targets.TARGETS.items():
            print(name, getattr(t, "weight", 1))
        return 0
    if argv[0] == "--replay":
        files = [a for a in argv[1:] if not a.startswith("-")]
        target = None
        if "--target" in argv:
            target = argv[argv.index("--target") + 1]
            files.remove(target)
        return replay(files, target)
    fuzz(argv[0], argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
