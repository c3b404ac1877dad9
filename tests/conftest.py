"""Helpers shared by the tests."""
import io
import os
import subprocess
import sys

from kaitaistruct import BytesIO, KaitaiStream
import pytest

import vorn_frame_protocol

# A run against another build of the package (the sanitizer build, the installed package) names
# its folder here.
if os.environ.get("VORN_PACKAGE_ROOT"):
    assert vorn_frame_protocol.__file__.startswith(os.environ["VORN_PACKAGE_ROOT"]), \
        f"testing {vorn_frame_protocol.__file__}, not the build in {os.environ['VORN_PACKAGE_ROOT']}"

# The run against the package as `pip install .` installs it (make test-installed). The test
# builds' own modules (the counter module, the benchmark's floors) are not part of it.
INSTALLED = os.environ.get("VORN_INSTALLED") == "1"
NOT_INSTALLED = "a module of the test builds (make build, make asan-build); pip installs none"


def _check_installed():
    """The package under test is the distribution pip installed into this interpreter's
    site-packages, from a wheel (not an editable install)."""
    import importlib.metadata
    import json
    import sysconfig
    here = os.path.realpath(vorn_frame_protocol.__file__)
    site = {os.path.realpath(sysconfig.get_path(k)) for k in ("purelib", "platlib")}
    assert os.path.dirname(os.path.dirname(here)) in site, \
        f"testing {here}, not the package installed in {sorted(site)}"
    dist = importlib.metadata.distribution("vorn_frame_protocol")
    assert os.path.realpath(dist.locate_file("vorn_frame_protocol/__init__.py")) == here, \
        f"testing {here}, not the files of the installed distribution"
    direct_url = json.loads(dist.read_text("direct_url.json") or "{}")
    assert not direct_url.get("dir_info", {}).get("editable"), "the package is an editable install"


if INSTALLED:
    _check_installed()


def package_root() -> str:
    """The folder that holds the package this run imports (the in-place or the sanitizer build,
    or the site-packages of the installed one)."""
    return os.path.dirname(os.path.dirname(os.path.realpath(vorn_frame_protocol.__file__)))


# Put in front of the code a child interpreter runs: the package it finds must be the one of
# the parent, both before the code runs (found, not yet imported) and after it.
_CHILD_CHECK = """\
import importlib.util as _u, os as _os, sys as _s
def _vorn_check(origin, root={root!r}):
    origin = _os.path.realpath(origin)
    assert _os.path.dirname(_os.path.dirname(origin)) == root, \\
        f"child imports {{origin}}, not the package under {{root}}"
_vorn_check(_u.find_spec("vorn_frame_protocol").origin)
"""
_CHILD_CHECK_AFTER = """
if "vorn_frame_protocol" in _s.modules:
    _vorn_check(_s.modules["vorn_frame_protocol"].__file__)
"""


def run_child(code: str, paths=(), env=None, timeout=None) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter that imports the same build of the package as this
    run. The child gets the parent's environment (the sanitizer's included) updated by `env`,
    the package's folder and then `paths` first on its path and no script folder (-P)."""
    root = package_root()
    child_env = dict(os.environ, **(env or {}))
    rest = [p for p in child_env.get("PYTHONPATH", "").split(os.pathsep) if p]
    child_env["PYTHONPATH"] = os.pathsep.join([root, *paths] + rest)
    script = _CHILD_CHECK.format(root=root) + code + "\n" + _CHILD_CHECK_AFTER
    return subprocess.run([sys.executable, "-P", "-c", script], cwd=root, env=child_env,
                          capture_output=True, text=True, timeout=timeout)


def run_python(code: str) -> str:
    """run_child, a non-zero exit failing the test with the child's error output; the child's
    stripped standard output."""
    r = run_child(code)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def stream(data: bytes) -> KaitaiStream:
    """A read stream over `data`."""
    return KaitaiStream(BytesIO(bytes(data)))


def out_stream(size: int) -> KaitaiStream:
    """A write stream over `size` zero bytes."""
    return KaitaiStream(BytesIO(bytearray(size)))


def unchecked(*objs):
    """Lets objects be written without running their checks (the runtime refuses dirty objects)."""
    for obj in objs:
        obj._dirty = False
    return objs[0] if len(objs) == 1 else objs


def write(obj, size: int) -> bytes:
    """Writes an object (already checked, or passed through `unchecked`) into `size` zero bytes."""
    out = out_stream(size)
    obj._write__seq(out)
    out.write_back_child_streams()
    return out.to_byte_array()


def error_args(excinfo):
    """The positional arguments a runtime error was built with: (name, actual, expected) for
    ConsistencyError, (expected, actual, io, path) for ValidationNotEqualError."""
    e = excinfo.value
    if hasattr(e, "id"):
        return (e.id, e.expected, e.actual)
    return (e.expected, e.actual, e.io, e.src_path)


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _probe_module():
    """The test builds' counter module, from the build whose package is under test."""
    if INSTALLED:
        pytest.skip(f"needs the counter module, {NOT_INSTALLED}")
    import importlib.util
    import glob
    pkg_root = os.path.dirname(os.path.dirname(os.path.abspath(vorn_frame_protocol.__file__)))
    # build/asan/pkg -> build/asan/probe; the source tree -> build/dev/probe
    build = (os.path.dirname(pkg_root) if os.path.basename(pkg_root) == "pkg"
             else os.path.join(ROOT, os.environ.get("BUILD", "build/dev")))
    found = glob.glob(os.path.join(build, "probe", "vorn_probe.*.so"))
    assert found, f"no counter module in {build}/probe: build with make build or make asan-build"
    spec = importlib.util.spec_from_file_location("vorn_probe", found[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Paths:
    """Which fast paths the engine took since the last `reset()`: `taken(name)` and
    `refused(name)` count the operations of path `name` done natively or left to the runtime."""

    def __init__(self, module):
        self.module = module

    def reset(self):
        self.module.reset()

    def counts(self):
        return self.module.counts()

    def taken(self, name):
        return self.module.counts()[name][0]

    def refused(self, name):
        return self.module.counts()[name][1]

    def fail_allocation_after(self, n):
        self.module.fail_allocation_after(n)


@pytest.fixture(scope="session")
def _probe():
    return _probe_module()


@pytest.fixture
def paths(_probe):
    """The engine's path counters, zeroed for the test."""
    p = Paths(_probe)
    p.reset()
    yield p
    p.fail_allocation_after(0)


@pytest.fixture
def h():
    """The helpers as one namespace: h.stream, h.out_stream, h.unchecked, h.write."""
    import types
    return types.SimpleNamespace(stream=stream, out_stream=out_stream, unchecked=unchecked,
                                 write=write, error_args=error_args)


def tree_objects(obj):
    """Every codec object of a tree, each once, in the order a walk over attributes and lists
    meets them."""
    from kaitaistruct import KaitaiStruct
    seen = []

    def walk(o):
        if isinstance(o, KaitaiStruct) and not any(o is s for s in seen):
            seen.append(o)
            for v in list(vars(o).values()):
                walk(v)
        elif isinstance(o, list):
            for v in o:
                walk(v)
    walk(obj)
    return seen


def stream_state(s):
    """What a caller sees of a stream: its buffer and position, bit state, size and children."""
    if not isinstance(s, KaitaiStream):
        return f"<{type(s).__name__}>"
    d = vars(s)
    bio = d.get("_io")
    if not isinstance(bio, io.BytesIO):
        buf = f"<{type(bio).__name__}>"
    else:
        buf = "<closed>" if bio.closed else (bio.tell(), bio.getvalue())
    return (buf, d.get("bits_left"), d.get("bits"), d.get("bits_le"), d.get("bits_write_mode"),
            d.get("_size"), len(d.get("child_streams") or ()))


def tree_state(obj, depth=0):
    """A tree as names and plain values, so that two implementations' trees compare: every
    attribute, streams by their state, links by whether they point at the object itself."""
    import enum
    from kaitaistruct import KaitaiStruct
    if depth > 8:
        return "..."
    if isinstance(obj, KaitaiStruct):
        out = {}
        for k, v in list(vars(obj).items()):
            k = k if type(k) is str else f"<key {str(k)}>"
            if k == "_io":
                out[k] = stream_state(v)
            elif k in ("_parent", "_root"):
                out[k] = "self" if v is obj else type(v).__qualname__
            else:
                out[k] = tree_state(v, depth + 1)
        return type(obj).__qualname__, out
    if isinstance(obj, KaitaiStream):
        return stream_state(obj)
    if isinstance(obj, list):
        return [tree_state(v, depth + 1) for v in obj]
    if isinstance(obj, enum.Enum):
        return type(obj).__qualname__, obj.name
    if obj is None or type(obj) in (int, bool, bytes, bytearray, str, float):
        return obj
    return f"<{type(obj).__name__}>"


def snapshot(obj, depth=0):
    """The observable state of a decoded tree: public fields and raw bytes, children recursed,
    enumeration members by class name and member name (so trees of two implementations compare)."""
    import enum
    from kaitaistruct import KaitaiStruct
    if isinstance(obj, KaitaiStruct) and depth < 8:
        return (type(obj).__name__, {k: snapshot(v, depth + 1) for k, v in vars(obj).items()
                                     if not k.startswith("_") or k.startswith("_raw_")})
    if isinstance(obj, list):
        return [snapshot(v, depth + 1) for v in obj]
    if isinstance(obj, enum.Enum):
        return (type(obj).__qualname__, obj.name, obj.value)
    return obj


def outcome(fn, *args):
    """('ok', result) or ('error', type name, message) for a call."""
    try:
        return ("ok", fn(*args))
    except Exception as e:  # noqa: BLE001 - the outcome itself is under test
        return ("error", type(e).__name__, str(e))


def pytest_collection_modifyitems(config, items):
    """VORN_BEHAVIOUR_ONLY=1 leaves out the tests that read the engine's path counters (the
    `paths` and `_probe` fixtures): what is left shows only what a caller can observe."""
    if os.environ.get("VORN_BEHAVIOUR_ONLY") != "1":
        return
    kept = [i for i in items if not {"paths", "_probe"} & set(getattr(i, "fixturenames", ()))]
    config.hook.pytest_deselected(items=[i for i in items if i not in kept])
    items[:] = kept
