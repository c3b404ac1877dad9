"""What every fuzz target shares: the three ways an input is run, the choices an input makes,
the record of outcomes and the rules an outcome must meet.

An input is run three times: through the native modules over exact streams
(`KaitaiStream(BytesIO(...))`), through the native modules over streams of trivial subclasses,
and through the pure-Python baseline of bench/baseline/ over exact streams. Each run writes a
trace: the outcome of every call (result or error type and message) and the state of the object
tree after each step. The three traces must be equal, and every error in them must be one that
the operation may raise.
"""
import copy
import enum
import importlib
import os
import pathlib
import re
import struct
import sys
from datetime import datetime

import kaitaistruct
from kaitaistruct import BytesIO, KaitaiStream, KaitaiStruct

ROOT = pathlib.Path(__file__).resolve().parents[1]
if str(ROOT / "bench") not in sys.path:
    sys.path.insert(0, str(ROOT / "bench"))
if str(ROOT) not in sys.path:
    sys.path.append(str(ROOT))  # the in-place build, unless another one comes first

import vorn_frame_protocol  # noqa: E402

# A run against another build of the package (the sanitizer build) names its folder here.
if os.environ.get("VORN_PACKAGE_ROOT"):
    assert vorn_frame_protocol.__file__.startswith(os.environ["VORN_PACKAGE_ROOT"]), \
        f"fuzzing {vorn_frame_protocol.__file__}, not the build in {os.environ['VORN_PACKAGE_ROOT']}"

# ---------------------------------------------------------------- the implementations

# Logical module name -> (native module, baseline module).
MODULES = {
    "frame": ("generated.vorn_frame", "vorn_frame"),
    "data": ("generated.vorn_data", "vorn_data"),
    "default": ("generated.vorn_default_request_response", "vorn_default_request_response"),
    "message": ("generated.vorn_message", "vorn_message"),
    "event_request": ("generated.vorn_event_log_request", "vorn_event_log_request"),
    "event_response": ("generated.vorn_event_log_response", "vorn_event_log_response"),
    "pl_request": ("generated.vorn_profile_log_request", "vorn_profile_log_request"),
    "pl_response": ("generated.vorn_profile_log_response", "vorn_profile_log_response"),
    "pl_status": ("generated.vorn_profile_log_record_status", "vorn_profile_log_record_status"),
    "pl_record_1": ("generated.vorn_profile_log_1_record", "vorn_profile_log_1_record"),
    "pl_record_2": ("generated.vorn_profile_log_2_record", "vorn_profile_log_2_record"),
    "pl_response_1": ("generated.vorn_profile_log_1_response", "vorn_profile_log_1_response"),
    "pl_response_2": ("generated.vorn_profile_log_2_response", "vorn_profile_log_2_response"),
    "pl_record_1_text": ("vorn_profile_log_1_record", "toplevel.vorn_profile_log_1_record"),
    "pl_record_2_text": ("vorn_profile_log_2_record", "toplevel.vorn_profile_log_2_record"),
    "pl_decode_1": ("vorn_profile_log_1_response", "toplevel.vorn_profile_log_1_response"),
    "pl_decode_2": ("vorn_profile_log_2_response", "toplevel.vorn_profile_log_2_response"),
    "tp_request": ("generated.vorn_profile_three_phase_intervals_request",
                   "vorn_profile_three_phase_intervals_request"),
    "tp_block": ("generated.vorn_profile_three_phase_intervals_response_block",
                 "vorn_profile_three_phase_intervals_response_block"),
    "tp_header": ("generated.vorn_profile_three_phase_intervals_block_header",
                  "vorn_profile_three_phase_intervals_block_header"),
    "tp_record": ("generated.vorn_profile_three_phase_interval_record",
                  "vorn_profile_three_phase_interval_record"),
    "tp_status": ("generated.vorn_profile_three_phase_interval_record_status",
                  "vorn_profile_three_phase_interval_record_status"),
    "tp_frame": ("generated.vorn_profile_three_phase_intervals_response_frame",
                 "vorn_profile_three_phase_intervals_response_frame"),
    "tp_header_text": ("vorn_profile_three_phase_intervals_block_header",
                       "toplevel.vorn_profile_three_phase_intervals_block_header"),
    "tp_record_text": ("vorn_profile_three_phase_interval_record",
                       "toplevel.vorn_profile_three_phase_interval_record"),
    "tp_status_text": ("vorn_profile_three_phase_interval_record_status",
                       "toplevel.vorn_profile_three_phase_interval_record_status"),
    "tp_frame_text": ("vorn_profile_three_phase_intervals_response_frame",
                      "toplevel.vorn_profile_three_phase_intervals_response_frame"),
    "util": ("util", "toplevel.util"),
}


class Impl:
    """One implementation's modules by logical name, each imported on first use."""

    def __init__(self, name, package):
        self.name = name
        self.package = package
        self.mods = {}

    def __getitem__(self, key):
        mod = self.mods.get(key)
        if mod is None:
            mod = importlib.import_module(f"{self.package}.{MODULES[key][self.name != 'native']}")
            self.mods[key] = mod
        return mod


class SubStream(KaitaiStream):
    """A stream of a subclass: the engine must take its general path for it."""


class SubBytesIO(BytesIO):
    pass


class Env:
    """An implementation and the kind of stream it is fed."""

    def __init__(self, impl, exact):
        self.impl = impl
        self.exact = exact
        self.label = f"{impl.name}/{'exact' if exact else 'subclass'}"

    def __getitem__(self, key):
        return self.impl[key]

    def stream(self, data):
        return KaitaiStream(BytesIO(data)) if self.exact else SubStream(SubBytesIO(data))

    def out(self, size):
        buf = bytearray(size)
        return KaitaiStream(BytesIO(buf)) if self.exact else SubStream(SubBytesIO(buf))


_impls = None


def envs():
    """(native over exact streams, native over subclass streams, baseline over exact streams)."""
    global _impls
    if _impls is None:
        _impls = (Impl("native", "vorn_frame_protocol"), Impl("baseline", "baseline"))
    native, baseline = _impls
    return (Env(native, True), Env(native, False), Env(baseline, True))


# ---------------------------------------------------------------- choices

class Controls:
    """The choices of one run, taken from the control bytes at the head of the input: each
    choice takes the next byte (zero once they run out), so an input of zeros takes the plain
    path everywhere."""

    SIZE = 24

    def __init__(self, head):
        self.head = head
        self.i = 0

    def byte(self):
        b = self.head[self.i] if self.i < len(self.head) else 0
        self.i += 1
        return b

    def choose(self, options):
        """One of `options`; a list, bytearray or dict comes as a copy of its own, so that the
        runs of one input never share what a mutation may change in place."""
        v = options[self.byte() % len(options)]
        return copy.copy(v) if type(v) in (list, bytearray, dict) else v

    def index(self, n):
        """A number below `n` from two bytes."""
        return (self.byte() * 256 + self.byte()) % n

    def chance(self, in_256):
        """True for `in_256` of the 256 byte values; a zero byte gives False."""
        return self.byte() >= 256 - in_256


def split(data, size=Controls.SIZE):
    return Controls(data[:size]), data[size:]


# ---------------------------------------------------------------- odd values

class Boom(Exception):
    """Raised by the hostile objects; must come out of the operation unchanged."""


class Hostile:
    def __init__(self, what):
        self.what = what

    def __repr__(self):
        return f"Hostile({self.what})"

    def _boom(self, *a):
        raise Boom(self.what)

    def __eq__(self, other):
        if self.what == "eq":
            self._boom()
        return self is other

    def __ne__(self, other):
        if self.what == "eq":
            self._boom()
        return self is not other

    __hash__ = object.__hash__

    def __bool__(self):
        if self.what == "bool":
            self._boom()
        return True

    def __len__(self):
        if self.what == "len":
            self._boom()
        return 3

    def __index__(self):
        if self.what == "index":
            self._boom()
        return 3

    def __int__(self):
        if self.what in ("index", "int"):
            self._boom()
        return 1


class Other(enum.Enum):
    """A member of an enumeration the codecs do not know."""
    zero = 0
    one = 1
    wide = 300


HOSTILE = [Hostile("eq"), Hostile("bool"), Hostile("len"), Hostile("index"), Hostile("int")]
# Plain values a caller may set where a codec expects something else.
ODD_VALUES = [None, 0, 1, -1, 7, 255, 256, 2**16, 2**32 - 1, 2**32, -2**31 - 1, 2**64, True,
              False, 5.0, "", "abc", "\u00e9t\u00e9", b"", b"\x00", b"~", b"abc", b"\xff" * 20,
              bytearray(b"ab"), (), [], [1, 2], Other.zero, Other.one, Other.wide, 2**63, -2**63]


# ---------------------------------------------------------------- outcomes

class FuzzFailure(AssertionError):
    """An outcome that breaks the rules; the input that led to it is the reproducer."""


# Errors each kind of call may raise. Boom is the error of the caller's own hostile objects,
# which must pass through unchanged; RecursionError that of a tree changed to contain itself.
_EOS = kaitaistruct.EndOfStreamError
_INVALID = kaitaistruct.InvalidArgumentError
_VALIDATION = kaitaistruct.ValidationNotEqualError
_CONSISTENCY = kaitaistruct.ConsistencyError
_NOT_CHECKED = kaitaistruct.ConsistencyNotCheckedError
ALLOWED = {
    "ctor": (TypeError, Boom),
    "read": (_EOS, _INVALID, _VALIDATION, UnicodeDecodeError, AttributeError, TypeError, Boom),
    "prop": (AttributeError, TypeError, Boom),
    "fetch": (AttributeError, TypeError, IndexError, RecursionError, Boom),
    "check": (_CONSISTENCY, _VALIDATION, AttributeError, TypeError, UnicodeEncodeError,
              IndexError, Boom),
    "write": (_CONSISTENCY, _NOT_CHECKED, _EOS, _INVALID, struct.error, AttributeError, TypeError,
              ValueError, OverflowError, IndexError, RecursionError, Boom),
    "writeback": (_CONSISTENCY, _EOS, _INVALID, AttributeError, TypeError, ValueError,
                  OverflowError, RecursionError, Boom),
    "print": (AttributeError, TypeError, ValueError, OverflowError, RecursionError, Boom),
    "decode": (TypeError, _EOS, Boom),
    "bind": (TypeError,),
}

_ADDRESS = re.compile(r"<(?:[\w.]+\.)?(\w+) object at 0x[0-9a-fA-F]+>")


def normalise(text):
    """An error text with object addresses and module paths taken out."""
    return _ADDRESS.sub(r"<\1>", text)


FAILED = object()


class Trace:
    """The outcomes and states of one run."""

    def __init__(self, env):
        self.env = env
        self.items = []
        self.bad = []
        self.root = None
        # errors a target allows besides those of the operation (caller code of its own)
        self.allowed_extra = ()

    def call(self, kind, fn, *args, **kwargs):
        try:
            result = fn(*args, **kwargs)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException as e:  # noqa: BLE001 - every outcome is recorded and judged
            # where a recursion stops depends on how deep each implementation's calls go
            text = "" if isinstance(e, RecursionError) else normalise(str(e))
            self.items.append((kind, "error", type(e).__name__, text))
            if not isinstance(e, ALLOWED[kind] + self.allowed_extra):
                self.bad.append((kind, e))
            return FAILED
        shown = normalise(result) if isinstance(result, str) else result
        paths = tree_paths(self.root) if isinstance(result, (KaitaiStruct, list, tuple)) else {}
        self.items.append((kind, "ok", describe(shown, paths)))
        return result

    def note(self, *what):
        self.items.append(what)

    def state(self, label):
        if self.root is not None:
            self.items.append(("state", label, snapshot(self.root)))


# ---------------------------------------------------------------- object trees

def _is_codec(v):
    return isinstance(v, KaitaiStruct)


def walk(root):
    """The codec objects of a tree, root first, children in the order of their attributes."""
    seen, order = set(), []

    def visit(obj, path):
        if id(obj) in seen:
            return
        seen.add(id(obj))
        order.append((path, obj))
        for k, v in list(vars(obj).items()):
            if k in ("_io", "_parent", "_root"):
                continue
            if _is_codec(v):
                visit(v, f"{path}.{k}")
            elif isinstance(v, list):
                for i, item in enumerate(v):
                    if _is_codec(item):
                        visit(item, f"{path}.{k}[{i}]")

    if _is_codec(root):
        visit(root, "")
    return order


def tree_paths(root, order=None):
    return {id(obj): path for path, obj in (walk(root) if order is None else order)}


def describe(v, paths, depth=0):
    """A value in a form that compares across implementations."""
    if v is None or isinstance(v, (bool, int, str, bytes, bytearray)):
        return (type(v).__name__, v)
    if isinstance(v, float):
        return ("float", repr(v))
    if isinstance(v, enum.Enum):
        return ("enum", type(v).__qualname__, v.name, describe(v.value, paths))
    if _is_codec(v):
        if id(v) in paths:
            return ("obj", paths[id(v)])
        return ("codec", type(v).__qualname__)
    if isinstance(v, (list, tuple)) and depth < 3:
        return (type(v).__name__, [describe(x, paths, depth + 1) for x in v])
    if isinstance(v, KaitaiStream):
        return ("stream",)
    if isinstance(v, datetime):
        return ("datetime", str(v))
    return ("other", type(v).__name__)


def snapshot(root):
    """Every codec of the tree with its attributes, in order; streams left out."""
    order = walk(root)
    paths = tree_paths(root, order)
    out = []
    for path, obj in order:
        # a key of the caller's that is not a string shows as its type
        attrs = [(k if type(k) is str else f"<{type(k).__name__} key>", describe(v, paths))
                 for k, v in vars(obj).items() if type(k) is not str or k != "_io"]
        out.append((path, type(obj).__qualname__, attrs))
    return out


# ---------------------------------------------------------------- comparing runs

def compare(traces):
    """Fails unless the runs agree and raised only allowed errors."""
    first = traces[0]
    for t in traces:
        if t.bad:
            kind, e = t.bad[0]
            raise FuzzFailure(f"{t.env.label}: {kind} raised {type(e).__name__}: {e}\n"
                              + render(t.items))
    for t in traces[1:]:
        if t.items != first.items:
            raise FuzzFailure(f"{first.env.label} and {t.env.label} differ:\n"
                              + diff(first.items, t.items))


def render(items):
    return "\n".join(f"  {i!r}" for i in items)


def diff(a, b):
    import difflib
    return "\n".join(difflib.unified_diff([repr(x) for x in a], [repr(x) for x in b],
                                          "first", "second", lineterm="", n=2))


def run_input(scenario, data):
    """Runs one input through the three environments and judges the outcome."""
    traces = []
    for env in envs():
        ctl, payload = split(data, getattr(scenario, "controls", Controls.SIZE))
        t = Trace(env)
        scenario(env, ctl, payload, t)
        traces.append(t)
    try:
        compare(traces)
    except FuzzFailure:
        if not (keyed(traces) and agrees_in_a_new_interpreter(scenario, data)):
            raise
    return traces


def keyed(traces):
    """A run met an instance-dict key whose `__eq__` the caller's code planted."""
    return any(i[0] == "call" and str(i[1]).startswith("key ") for t in traces for i in t.items)


def agrees_in_a_new_interpreter(scenario, data):
    """The input run again, alone, in a new interpreter: whether the runs agree there.

    How often a planted key's `__eq__` is called depends on the interpreter's own state: once
    the baseline's code has been specialised on other objects, an attribute read can go straight
    to the entry it found there, past the key. A disagreement that a new interpreter does not
    show is that, not the package's."""
    import subprocess
    import tempfile
    import targets
    name = next(n for n, t in targets.TARGETS.items() if t is scenario)
    with tempfile.NamedTemporaryFile(suffix=f"-{name}") as f:
        f.write(data)
        f.flush()
        r = subprocess.run([sys.executable, "-P", str(ROOT / "fuzz" / "run.py"), "--replay", f.name,
                            "--target", name], capture_output=True, text=True)
    return r.returncode == 0
