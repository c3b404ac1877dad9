"""Sweep: every public operation of every class and function of the package, timed beside its
pure-Python twin of bench/baseline in a process that has already done some work.

The operations are found by walking the package: every module of vorn_frame_protocol and
vorn_frame_protocol.generated, every record class in it (nested ones too), and on each class
`_read` (construction included), `_check`, `_write__seq` (after `_check` of the whole tree),
`_fetch_instances`, every cached value on a hit and on a miss (after its `_invalidate_<name>()`),
`__str__` and any other public method that takes no arguments; and every public function of a
module. The twin is the same name in bench/baseline (generated modules) or bench/baseline/toplevel
(the package root's modules). Only the inputs are a table (SAMPLES, FUNCTION_ARGS); a class
without one gets a zero-filled input of the size its read takes, if it has no parameter other
than a length. Whatever cannot be swept is listed at the end, so a new operation is never
silently left out.

Each operation runs once on both sides first and must give the same result. Then it is timed in
a loop compiled for it alone (the operation inlined, its inputs local), the two sides in turns,
best of several rounds; the time of the same loop with nothing in it is subtracted. The ratio is
the baseline's time over the package's: above 1.0 the package is faster. The import row imports
every module in a fresh interpreter, the baseline's with its bytecode cached, median of several.

Run: make bench-sweep [SWEEP_ARGS="--filter vorn_frame --seconds 0.005"]; make bench runs it
after its rows. --cold skips the warm-up, --importtime shows where an import's time goes.
"""
import argparse
import dataclasses
import enum
import importlib
import inspect
import itertools
import os
import pathlib
import pkgutil
import statistics
import struct
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import PACKAGE_ROOT  # noqa: E402 (its import puts the build under test in front)
IMPORT_FLOOR = os.environ.get("VORN_IMPORT_FLOOR")

from kaitaistruct import BytesIO, KaitaiStream, KaitaiStruct  # noqa: E402

PACKAGE = "vorn_frame_protocol"
SAMPLE_FILES = HERE.parent / "examples" / "samples"


# ---------------------------------------------------------------- inputs

@dataclasses.dataclass
class Member:
    """A parameter that is a member of one of the class's enumerations, taken from each side's
    own class."""
    enum: str
    name: str

    def resolve(self, cls):
        return getattr(getattr(root_class(cls), self.enum), self.name)


@dataclasses.dataclass
class Sample:
    label: str
    data: bytes
    params: dict = dataclasses.field(default_factory=dict)


def frame_bytes(body, control=0x01):
    return bytes([0x7E, 12 + len(body), 0x01, 0x11, 0x22, 0x33, 0x02, 0x44, 0x55, 0x66, control]) \
        + body + b"\xab\xcd"


def three_phase_header(channels):
    return struct.pack(">IBB", 1709251200, 30, channels) + b"".join(
        bytes([k % 256, 8, 0]) for k in range(1, channels + 1))


def three_phase_record(channels, k=0):
    return b"".join(struct.pack("<I", 1500 + 7 * c + k) for c in range(channels)) \
        + bytes([0x80 | (k & 1), 0])


def three_phase_block(channels, records):
    return three_phase_header(channels) + b"".join(
        three_phase_record(channels, k) for k in range(records))


TIME = bytes([24, 12, 31, 23, 59, 59, 6])
DEFAULT_BODY = b"\x80\x08\x00\x01" + TIME
LONG_BODY = b"\x60\x01\x00\x01" + bytes(range(234))          # the longest a frame holds
EVENT_LOG = b"\xff\xff\x49\x00" + b"".join(
    struct.pack("<IBB", 0x60000000 + 1800 * i, code, i)
    for i, code in enumerate([33, 34, 85, 84, 36, 61, 86, 87, 94, 95]))
LOG1 = (SAMPLE_FILES / "profile_log_1_response.bin").read_bytes()
LOG2_SINGLE = (SAMPLE_FILES / "profile_log_2_single_response.bin").read_bytes()
LOG2_TWIN = (SAMPLE_FILES / "profile_log_2_twin_response.bin").read_bytes()

# Inputs by class qualname (a subclass of the package root takes its base's). Parameters named
# like a length (LENGTH_PARAMS) are the input's length unless given.
SAMPLES = {
    "VornFrame": [Sample("default body", frame_bytes(b"\x01" + DEFAULT_BODY)),
                  Sample("238-byte payload", frame_bytes(b"\x01" + LONG_BODY))],
    "VornData": [Sample("default body", b"\x01" + DEFAULT_BODY),
                 Sample("raw format 0x05", b"\x05\xff\xff\x49\x03")],
    "VornDefaultRequestResponse": [Sample("7-byte payload", DEFAULT_BODY),
                                   Sample("234-byte payload", LONG_BODY)],
    "VornMessage": [
        Sample("time", TIME, {"object_id": Member("ObjectIdType", "time")}),
        Sample("serial", b"VRN0012345", {"object_id": Member("ObjectIdType", "serial")}),
        Sample("u4le value", (1530).to_bytes(4, "little"),
               {"object_id": Member("ObjectIdType", "tariff_active_block_3_rate_5")}),
        Sample("plain-number id", bytes(7), {"object_id": 0x800800}),
    ],
    "VornMessage.TimeRec": [Sample("", TIME)],
    "VornMessage.SerialRec": [Sample("10 bytes", b"VRN0012345")],
    "VornEventLogResponse": [Sample("", EVENT_LOG)],
    "VornEventLogResponse.EventRec": [Sample("", EVENT_LOG[4:10])],
    "VornEventLogRequest": [Sample("", b"\xff\xff\x49\x03")],
    "VornProfileLogRequest": [Sample("", struct.pack(">I", 1717200000))],
    "VornProfileLogResponse": [Sample("timestamp only", LOG1[:4]), Sample("with payload", LOG1)],
    "VornProfileLogRecordStatus": [Sample("", LOG1[8:10])],
    "VornProfileLog1Record": [Sample("", LOG1[4:18])],
    "VornProfileLog2Record": [Sample("single", LOG2_SINGLE[4:26], {"is_twin_element": False}),
                              Sample("twin", LOG2_TWIN[4:38], {"is_twin_element": True})],
    "VornProfileLog1Response": [Sample("", LOG1)],
    "VornProfileLog2Response": [Sample("single", LOG2_SINGLE, {"is_twin_element": False}),
                                Sample("twin", LOG2_TWIN, {"is_twin_element": True})],
    "VornProfileThreePhaseIntervalsBlockHeader": [Sample("1 channel", three_phase_header(1)),
                                                  Sample("255 channels", three_phase_header(255))],
    "VornProfileThreePhaseIntervalRecord": [
        Sample("1 channel", three_phase_record(1), {"num_channel_data": 1}),
        Sample("255 channels", three_phase_record(255), {"num_channel_data": 255})],
    "VornProfileThreePhaseIntervalRecordStatus": [Sample("", b"\x81\x00")],
    "VornProfileThreePhaseIntervalsResponseFrame": [
        Sample("4-byte portion", bytes.fromhex("0302 65e11a80")),
        Sample("200-byte portion", b"\x03\x05" + bytes(range(200)))],
    "VornProfileThreePhaseIntervalsRequest": [
        Sample("", bytes.fromhex("01 65e11a80 65e26c00 00000000"))],
    "VornProfileThreePhaseIntervalsResponseBlock": [
        Sample("1 channel, 1 record", three_phase_block(1, 1)),
        Sample("3 channels, 48 records", three_phase_block(3, 48)),
        Sample("255 channels, 2 records", three_phase_block(255, 2))],
}
LENGTH_PARAMS = ("len_data", "len_message")
# Inputs of the sizes a class without a sample is tried with (zero bytes; the read keeps what
# it takes).
FALLBACK_SIZES = (8, 32, 128, 512)

# Arguments of public functions, by name; a function whose one parameter is annotated with a
# record class takes that class's samples instead.
FUNCTION_ARGS = {
    "vorn_epoch_seconds_to_datetime": [("", (1709251200,))],
    "vorn_decode_profile_log_1_response": [("", (LOG1,))],
    "vorn_decode_profile_log_2_response": [("single", (False, LOG2_SINGLE)),
                                           ("twin", (True, LOG2_TWIN))],
}


# ---------------------------------------------------------------- walking the package

def root_class(cls):
    """The top-level class a nested class belongs to (itself when it is one)."""
    module = sys.modules[cls.__module__]
    return getattr(module, cls.__qualname__.split(".")[0])


def modules():
    """(label, package module, baseline twin or None) of every module of the package."""
    pkg = importlib.import_module(PACKAGE)
    if PACKAGE_ROOT:
        assert pkg.__file__.startswith(PACKAGE_ROOT), pkg.__file__
    found = []
    for info in sorted(pkgutil.iter_modules(pkg.__path__), key=lambda i: i.name):
        if info.ispkg:
            sub = importlib.import_module(f"{PACKAGE}.{info.name}")
            for inner in sorted(pkgutil.iter_modules(sub.__path__), key=lambda i: i.name):
                found.append((f"{info.name}.{inner.name}", f"{PACKAGE}.{info.name}.{inner.name}",
                              f"baseline.{inner.name}"))
        else:
            found.append((info.name, f"{PACKAGE}.{info.name}", f"baseline.toplevel.{info.name}"))
    out = []
    for label, name, twin in found:
        mod = importlib.import_module(name)
        try:
            base = importlib.import_module(twin)
        except ImportError:
            base = None
        out.append((label, mod, base))
    return out


def record_classes(module):
    """Every record class defined in the module, nested ones after their owner."""
    def walk(cls):
        yield cls
        for v in vars(cls).values():
            if (isinstance(v, type) and issubclass(v, KaitaiStruct)
                    and v.__qualname__.startswith(cls.__qualname__ + ".")):
                yield from walk(v)
    for v in vars(module).values():
        if (isinstance(v, type) and issubclass(v, KaitaiStruct) and v.__module__ == module.__name__
                and "." not in v.__qualname__):
            yield from walk(v)


def functions(module):
    for name, v in vars(module).items():
        if (not name.startswith("_") and callable(v) and not isinstance(v, type)
                and getattr(v, "__module__", None) == module.__name__):
            yield name, v


def twin_of(cls, base_module):
    obj = base_module
    for part in cls.__qualname__.split("."):
        obj = getattr(obj, part, None)
        if obj is None:
            return None
    return obj


def own_attrs(cls):
    """name -> attribute, for every name a class of the package (the class or its bases) defines."""
    out = {}
    for klass in reversed(cls.__mro__):
        if klass.__module__.startswith(PACKAGE):
            out.update(vars(klass))
    return out


# Operations every record class may have, in the order swept; other names are sorted out below.
RECORD_OPS = ("_read", "_check", "_write__seq", "_fetch_instances")
NOT_OPERATIONS = {"__init__", "__module__", "__qualname__", "__doc__", "__dict__", "__weakref__",
                  "__firstlineno__", "__static_attributes__", "__annotations__", "__slotnames__"}


def operations_of(cls):
    """(kind, name) of every operation of a class; and the names found that are not swept."""
    attrs = own_attrs(cls)
    ops, unswept = [], []
    for name in RECORD_OPS:
        if name in attrs:
            ops.append(("op", name))
    for name, a in sorted(attrs.items()):
        if name in RECORD_OPS or name in NOT_OPERATIONS:
            continue
        if isinstance(a, property):
            ops.append(("hit", name))
            if callable(attrs.get(f"_invalidate_{name}")):
                ops.append(("miss", name))
        elif name.startswith("_invalidate_") and isinstance(attrs.get(name[12:]), property):
            continue
        elif isinstance(a, type):
            continue  # nested classes and enumerations: swept as classes of their own or not ours
        elif name == "__str__":
            ops.append(("str", name))
        elif inspect.isfunction(a) and not name.startswith("_"):
            params = list(inspect.signature(a).parameters.values())[1:]
            if all(p.default is not p.empty or p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD)
                   for p in params):
                ops.append(("method", name))
            else:
                unswept.append(f"{name}: takes arguments")
        else:
            unswept.append(f"{name}: not an operation the sweep knows")
    return ops, unswept


# ---------------------------------------------------------------- building inputs

def init_params(cls):
    return [p for p in list(inspect.signature(cls.__init__).parameters)[1:]
            if p not in ("_io", "_parent", "_root")]


def param_values(cls, sample):
    values = []
    for p in init_params(cls):
        if p in sample.params:
            v = sample.params[p]
            values.append(v.resolve(cls) if isinstance(v, Member) else v)
        elif p in LENGTH_PARAMS:
            values.append(len(sample.data))
        else:
            raise LookupError(f"no value for parameter {p!r}")
    return values


def read(cls, sample):
    obj = cls(*param_values(cls, sample), KaitaiStream(BytesIO(sample.data)))
    obj._read()
    return obj


def samples_of(cls):
    """The class's samples: the table's, its package base's, or a zero-filled input."""
    for klass in cls.__mro__:
        if klass.__module__.startswith(PACKAGE) and klass.__qualname__ in SAMPLES:
            return SAMPLES[klass.__qualname__]
    if any(p not in LENGTH_PARAMS for p in init_params(cls)):
        return []
    for size in FALLBACK_SIZES:
        data = bytes(size)
        try:
            obj = read(cls, Sample("", data))
            taken = data[:obj._io.pos()]
            read(cls, Sample("", taken))
            return [Sample(f"{len(taken)} zero byte{'' if len(taken) == 1 else 's'}", taken)]
        except Exception:
            continue
    return []


def record_paths(obj, path=(), seen=None):
    """The path (attribute names and list indices) to every record of a tree, depth first.
    It reads the records' dictionaries: walk a twin of the tree that is timed, not that tree
    itself, whose objects would keep the dictionaries made."""
    seen = set() if seen is None else seen
    if id(obj) in seen:
        return []
    seen.add(id(obj))
    out = [path]
    for k, v in vars(obj).items():
        if k.startswith("_"):
            continue
        if isinstance(v, list):
            for i, x in enumerate(v):
                if isinstance(x, KaitaiStruct):
                    out.extend(record_paths(x, path + (k, i), seen))
        elif isinstance(v, KaitaiStruct):
            out.extend(record_paths(v, path + (k,), seen))
    return out


def follow(obj, path):
    for step in path:
        obj = obj[step] if isinstance(step, int) else getattr(obj, step)
    return obj


def check_tree(obj, twin):
    """_check of every record of obj's tree, found by the paths of a twin tree read alike."""
    for path in record_paths(twin):
        follow(obj, path)._check()


def summary(v):
    """A value as the two sides can compare it: records by class name and public fields,
    members by name and value."""
    if isinstance(v, KaitaiStruct):
        return (type(v).__qualname__, {k: summary(x) for k, x in vars(v).items()
                                       if not k.startswith("_")})
    if isinstance(v, enum.Enum):
        return (type(v).__qualname__, v.name, v.value)
    if isinstance(v, list):
        return [summary(x) for x in v]
    return v


# ---------------------------------------------------------------- timing

@dataclasses.dataclass
class Side:
    """One side of an operation: the statement's locals and how each call's item is made."""
    env: dict
    items: object = None          # n -> list of per-call items (None: no item)
    check: object = None          # () -> a value to compare with the other side's


@dataclasses.dataclass
class Op:
    label: str
    stmt: str
    native: Side
    python: Side
    same_code: bool = False   # both sides run one and the same Python code


def loop_for(stmt, names):
    """A function timing `stmt` over the items of an iterable, its names passed as locals."""
    args = "".join(f", {n}" for n in names)
    src = (f"def loop(_it, _timer{args}):\n"
           f"    _t0 = _timer()\n"
           f"    for _x in _it:\n"
           f"        {stmt}\n"
           f"    return _timer() - _t0\n")
    ns = {}
    exec(compile(src, "<sweep>", "exec"), ns)
    return ns["loop"]


class Timer:
    def __init__(self, op, side):
        self.side = side
        self.names = sorted(side.env)
        self.fn = loop_for(op.stmt, self.names)
        self.empty = loop_for("pass", [])
        self.args = [side.env[n] for n in self.names]

    def run(self, n, empty=False):
        it = self.side.items(n) if self.side.items else itertools.repeat(None, n)
        if empty:
            return self.empty(it, time.perf_counter)
        return self.fn(it, time.perf_counter, *self.args)


def calibrate(timer, seconds):
    n = 4
    while True:
        t = timer.run(n)
        if t >= seconds / 4 or n >= 1 << 22:
            return max(4, int(n * seconds / max(t, 1e-9)))
        n *= 4


def time_op(op, seconds, rounds, max_items):
    """Best net seconds per call of each side, the sides in turns."""
    timers = [Timer(op, op.native), Timer(op, op.python)]
    ns = [calibrate(t, seconds) for t in timers]
    ns = [min(n, max_items) if t.side.items else n for n, t in zip(ns, timers)]
    best = [float("inf")] * 2
    empty = [float("inf")] * 2
    for r in range(rounds):
        order = (0, 1) if r % 2 == 0 else (1, 0)
        for i in order:
            best[i] = min(best[i], timers[i].run(ns[i]) / ns[i])
            empty[i] = min(empty[i], timers[i].run(ns[i], empty=True) / ns[i])
    return [max(b - e, 1e-12) for b, e in zip(best, empty)]


# ---------------------------------------------------------------- operations

def streams(data):
    return lambda n: [KaitaiStream(BytesIO(data)) for _ in range(n)]


def out_streams(size):
    return lambda n: [KaitaiStream(BytesIO(bytearray(size))) for _ in range(n)]


def written(obj, size):
    out = KaitaiStream(BytesIO(bytearray(size)))
    obj._write__seq(out)
    return out.to_byte_array()


def record_side(kind, name, cls, sample):
    """The Side of one record operation, or raises what the operation raises. The object timed
    is made for it alone; the result compared is got by the same steps on an object of its own
    (reading a record's dictionary would leave the timed object with one, and change its
    costs)."""
    params = param_values(cls, sample)
    names = [f"_p{i}" for i in range(len(params))]
    env = dict(zip(names, params), _C=cls)
    if kind == "op" and name == "_read":
        def check():
            return summary(read(cls, sample))
        return Side(env, streams(sample.data), check), \
            f"_o = _C({''.join(n + ', ' for n in names)}_x); _o._read()"

    def prepared():
        obj = read(cls, sample)
        if kind == "op" and name == "_write__seq":
            check_tree(obj, read(cls, sample))
        elif kind in ("hit", "miss"):
            getattr(obj, name)
        return obj

    def then(step):
        def check():
            obj = prepared()
            return step(obj), summary(obj)
        return check

    env = {"_o": prepared()}
    if kind == "op" and name == "_check":
        return Side(env, None, then(lambda o: o._check())), "_o._check()"
    if kind == "op" and name == "_write__seq":
        size = env["_o"]._io.pos()
        return Side(env, out_streams(size), then(lambda o: written(o, size))), "_o._write__seq(_x)"
    if kind == "op" and name == "_fetch_instances":
        return Side(env, None, then(lambda o: o._fetch_instances())), "_o._fetch_instances()"
    if kind == "hit":
        return Side(env, None, then(lambda o: summary(getattr(o, name)))), f"_o.{name}"
    if kind == "miss":
        def miss(o):
            getattr(o, f"_invalidate_{name}")()
            return summary(getattr(o, name))
        return Side(env, None, then(miss)), f"_o._invalidate_{name}(); _o.{name}"
    if kind == "str":
        return Side(env, None, then(str)), "str(_o)"
    if kind == "method":
        return Side(env, None, then(lambda o: summary(getattr(o, name)()))), f"_o.{name}()"
    raise AssertionError(kind)


OP_LABELS = {"hit": "{} (cached)", "miss": "{} (miss, after _invalidate_{})", "str": "str()",
             "method": "{}()"}


def outcome(fn):
    try:
        return ("ok", fn())
    except Exception as e:
        return ("raises", type(e).__name__, str(e))


def same_code(a, b):
    """Two Python functions whose code is the same bytecode, constants and names (a record's
    `pass` for _fetch_instances on both sides): the same work, whatever a timing shows."""
    ca, cb = getattr(a, "__code__", None), getattr(b, "__code__", None)
    return (ca is not None and cb is not None and ca.co_code == cb.co_code
            and ca.co_consts == cb.co_consts and ca.co_names == cb.co_names)


def record_ops(mod_label, cls, twin, notes):
    ops, unswept = operations_of(cls)
    for u in unswept:
        notes.append(f"{mod_label}.{cls.__qualname__}.{u}")
    samples = samples_of(cls)
    if not samples:
        notes.append(f"{mod_label}.{cls.__qualname__}: no sample input (add one to SAMPLES)")
        return
    for sample in samples:
        for kind, name in ops:
            op_label = OP_LABELS.get(kind, "{}").format(name, name)
            label = f"{mod_label}.{cls.__qualname__}.{op_label}" + \
                (f" [{sample.label}]" if sample.label else "")
            sides = [outcome(lambda c=c: record_side(kind, name, c, sample)) for c in (cls, twin)]
            if sides[0][0] != "ok" or sides[1][0] != "ok":
                if sides[0] != sides[1]:
                    notes.append(f"{label}: set-up differs: {sides[0][1:]} / {sides[1][1:]}")
                else:
                    notes.append(f"{label}: not timed, raises {sides[0][1]} on both sides")
                continue
            (nat, stmt), (py, _) = sides[0][1], sides[1][1]
            yield Op(label, stmt, nat, py, kind == "op" and same_code(getattr(cls, name), getattr(twin, name)))


def function_args(name, fn, module):
    """(label, args) lists of a function, per side: from the table, or from the samples of the
    record class its one parameter is annotated with."""
    if name in FUNCTION_ARGS:
        return [(label, args) for label, args in FUNCTION_ARGS[name]]
    params = list(inspect.signature(fn).parameters.values())
    if len(params) == 1 and isinstance(params[0].annotation, str):
        cls = getattr(module, params[0].annotation, None)
        if isinstance(cls, type) and issubclass(cls, KaitaiStruct):
            return [(s.label, ("sample", s)) for s in samples_of(cls)]
    return []


def function_ops(mod_label, module, base, notes):
    for name, fn in functions(module):
        twin = getattr(base, name, None) if base else None
        if twin is None:
            notes.append(f"{mod_label}.{name}: no baseline twin")
            continue
        cases = function_args(name, fn, module)
        if not cases:
            notes.append(f"{mod_label}.{name}: no sample arguments (add them to FUNCTION_ARGS)")
            continue
        for label, args in cases:
            full = f"{mod_label}.{name}()" + (f" [{label}]" if label else "")
            sides = []
            for f, m in ((fn, module), (twin, base)):
                if args and args[0] == "sample":
                    cls = getattr(m, next(iter(inspect.signature(f).parameters.values())).annotation)
                    make = (lambda cls=cls, sample=args[1]: (read(cls, sample),))
                else:
                    make = (lambda args=args: args)
                a = make()
                env = {"_f": f, **{f"_a{i}": v for i, v in enumerate(a)}}
                stmt = f"_f({', '.join(f'_a{i}' for i in range(len(a)))})"
                sides.append((Side(env, None, lambda f=f, make=make: summary(f(*make()))), stmt))
            yield Op(full, sides[0][1], sides[0][0], sides[1][0])


def all_ops(notes):
    for mod_label, module, base in modules():
        if base is None:
            notes.append(f"{mod_label}: no baseline module")
            continue
        for cls in record_classes(module):
            twin = twin_of(cls, base)
            if twin is None:
                notes.append(f"{mod_label}.{cls.__qualname__}: no baseline twin")
                continue
            yield from record_ops(mod_label, cls, twin, notes)
        yield from function_ops(mod_label, module, base, notes)


# ---------------------------------------------------------------- warm-up

def warm_up():
    """A few thousand mixed operations on both sides: the decode and write mixes, 1,000 frames
    read from one stream."""
    import bench_frame
    import bench_mix
    from baseline import vorn_frame as py_frame
    from vorn_frame_protocol.generated import vorn_frame
    for p in (bench_mix.NATIVE, bench_mix.PYTHON):
        decode, write = bench_mix.decode_mix(p), bench_mix.write_mix(p)
        for _ in range(100):
            decode()
            write()
    for mod in (vorn_frame, py_frame):
        frames = bench_frame.stream_reader(mod)()
        for f in frames:
            f.seq_num, f.ack_nak_code, f.len_data


# ---------------------------------------------------------------- import row

def timed_script(paths, setup, timed):
    """A script for a new interpreter: `paths` in front of the import path, the dependencies
    both sides share imported and `setup` run before the clock starts; it prints the
    nanoseconds `timed` took."""
    return ("import sys, importlib, importlib.util\n"
            f"sys.path[:0] = {paths!r}\n"
            "import enum, datetime, struct, io, kaitaistruct\n"
            "from time import perf_counter_ns as _t\n"
            + setup + "_t0 = _t()\n" + timed + "print(_t() - _t0)\n")


def import_script(names, paths):
    return timed_script(paths, "", "".join(f"import {n}\n" for n in names))


def import_names():
    pkg = [mod.__name__ for _, mod, _ in modules()]
    base = [b.__name__ for _, _, b in modules() if b is not None]
    return pkg, base


def import_paths():
    return ([PACKAGE_ROOT] if PACKAGE_ROOT else []) + [str(HERE.parent), str(HERE)]


def import_env():
    """The environment of the import runs: bytecode written and read (the caller's environment
    may turn that off), kept under build/ so that the source tree stays as it is."""
    env = dict(os.environ)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    env["PYTHONPYCACHEPREFIX"] = str(HERE.parent / "build" / "bench" / "pycache")
    return env


def run_python(args, env):
    return subprocess.run([sys.executable, "-P", *args], check=True, capture_output=True,
                          text=True, env=env)


def exec_script(names, paths):
    """Each of the baseline's modules built once more from its code, read and unmarshalled
    before the clock starts (its imports finding the modules already imported): what building
    the same classes costs in the interpreter."""
    return timed_script(
        paths,
        f"_mods = [importlib.import_module(n) for n in {names!r}]\n"
        "_codes = [(m.__spec__, m.__spec__.loader.get_code(m.__name__)) for m in _mods]\n",
        "for _s, _c in _codes:\n"
        "    exec(_c, importlib.util.module_from_spec(_s).__dict__)\n")


def import_row(runs):
    """Median milliseconds to import every module of each side in a new interpreter; the
    dependencies both share (the runtime, enum, datetime) imported before the clock starts.
    With an import floor (VORN_IMPORT_FLOOR, made by the bench build), also the floor: the same
    module names, empty, imported, and the baseline's classes built from their loaded code."""
    pkg, base = import_names()
    scripts = [import_script(pkg, import_paths()), import_script(base, import_paths())]
    if IMPORT_FLOOR:
        scripts += [import_script(pkg, [IMPORT_FLOOR]), exec_script(base, import_paths())]
    env = import_env()
    for s in scripts:  # the bytecode written once, before any run is timed
        run_python(["-c", s], env)
    times = [[] for _ in scripts]
    for r in range(runs):
        order = list(range(len(scripts)))
        for i in (order if r % 2 == 0 else order[::-1]):
            out = run_python(["-c", scripts[i]], env).stdout
            times[i].append(int(out.split()[-1]) / 1e6)
    return [statistics.median(t) for t in times], len(pkg), len(base)


def import_times(top):
    """-X importtime of one import of each side: the modules that took the longest, by their
    own time."""
    pkg, base = import_names()
    for title, names in (("package", pkg), ("baseline", base)):
        script = import_script(names, import_paths())
        run_python(["-c", script], import_env())
        err = run_python(["-X", "importtime", "-c", script], import_env()).stderr
        rows = []
        for line in err.splitlines():
            if not line.startswith("import time:") or "self [us]" in line:
                continue
            self_us, cumulative, name = line[len("import time:"):].split("|")
            rows.append((int(self_us), int(cumulative), name.rstrip()))
        ours = [r for r in rows if PACKAGE in r[2] or "baseline" in r[2]]
        print(f"\n-X importtime, {title}: {sum(r[0] for r in ours) / 1000:.2f} ms own time over "
              f"{len(ours)} modules; the longest:")
        for self_us, cum, name in sorted(ours, reverse=True)[:top]:
            print(f"  {self_us:>7} us self {cum:>7} us cumulative  {name.strip()}")


# ---------------------------------------------------------------- main

def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=0.01, help="length of one timed round")
    ap.add_argument("--rounds", type=int, default=5, help="timed rounds of each side")
    ap.add_argument("--filter", default="", help="only operations whose label holds this text")
    ap.add_argument("--max-items", type=int, default=20000,
                    help="most fresh input or output streams made for one round")
    ap.add_argument("--cold", action="store_true", help="no warm-up before timing")
    ap.add_argument("--import-runs", type=int, default=9, help="runs of each side's import")
    ap.add_argument("--no-import", action="store_true", help="leave the import row out")
    ap.add_argument("--importtime", type=int, nargs="?", const=15, default=0, metavar="N",
                    help="also show the N modules of each side slowest to import (-X importtime)")
    args = ap.parse_args(argv)

    if not args.cold:
        warm_up()
    notes, rows, mismatches = [], [], []
    started = time.perf_counter()
    for op in all_ops(notes):
        if args.filter and args.filter not in op.label:
            continue
        got = [outcome(op.native.check), outcome(op.python.check)]
        if got[0] != got[1]:
            mismatches.append(f"{op.label}: {got[0]!r:.200} / {got[1]!r:.200}")
            continue
        nat, py = time_op(op, args.seconds, args.rounds, args.max_items)
        rows.append((op.label, nat, py, op.same_code))
    if rows:
        width = max(len(r[0]) for r in rows)
        title = "operation (" + ("new" if args.cold else "warm") + " process)"
        print(f"{title:<{width}}  {'native ns':>10}  {'python ns':>10}  "
              f"{'ratio':>6}")
        for label, nat, py, same in rows:
            ratio = "same code" if same else f"{py / nat:.2f}"
            print(f"{label:<{width}}  {nat * 1e9:>10,.0f}  {py * 1e9:>10,.0f}  {ratio:>6}")
        print(f"({len(rows)} operations in {time.perf_counter() - started:.0f} s; times per call, "
              f"net of the empty loop; ratio = python / native, above 1 the package is faster; "
              f"same code: both sides are one and the same Python code)")
    slow = sorted((py / nat, label, nat, py) for label, nat, py, same in rows
                  if py / nat < 1.0 and not same)
    if not args.no_import and (not args.filter or args.filter in "import"):
        (nat_ms, py_ms, *floor), npkg, nbase = import_row(args.import_runs)
        print(f"\nimport every module ({npkg} package, {nbase} baseline; new interpreter, "
              f"median of {args.import_runs}): native {nat_ms:.2f} ms, python {py_ms:.2f} ms, "
              f"ratio {py_ms / nat_ms:.2f}")
        if floor:
            print(f"import floor {sum(floor):.2f} ms: {npkg} empty modules of the same names "
                  f"{floor[0]:.2f} ms, the baseline's classes built from its loaded code "
                  f"{floor[1]:.2f} ms; native over floor {nat_ms / sum(floor):.2f}")
        if py_ms / nat_ms < 1.0:
            slow.append((py_ms / nat_ms, "import every module", nat_ms / 1e3, py_ms / 1e3))
            slow.sort()
    if args.importtime:
        import_times(args.importtime)
    if notes:
        print("\nnot swept:")
        for n in notes:
            print("  " + n)
    if mismatches:
        print("\nRESULTS DIFFER (not timed):")
        for m in mismatches:
            print("  " + m)
    print(f"\nratios below 1.0 (the package slower): {len(slow) or 'none'}")
    for ratio, label, nat, py in slow:
        unit, scale = ("ms", 1e3) if nat > 1e-3 else ("ns", 1e9)
        print(f"  {ratio:5.2f}  {label}  (native {nat * scale:,.1f} {unit}, "
              f"python {py * scale:,.1f} {unit})")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
