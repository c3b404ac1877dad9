"""Fuzz targets whose inputs choose caller code that runs in the middle of an operation.

The caller's code comes in four kinds, one target each:
  values   constructor parameters and field values wrapped in objects whose dunder methods
           (arithmetic, comparison, truth, index, length, buffer, attribute look-up) run code;
  dicts    instance-dict keys with the hash of a field name whose `__eq__` runs code, and old
           field values whose `__del__` runs code when the operation overwrites them;
  streams  per-instance overrides of the methods of the stream and of its BytesIO;
  classes  subclasses of the codec classes with a `__setattr__`, a property or a descriptor
           named like a field.
Every such piece of code reports each call to the run's `Caller`, which logs it in the trace and,
on the calls the input picks, runs an action: it moves the stream, reads bits from it, drops or
replaces its BytesIO, changes its `_size`, sets `_dirty`, rebinds a module-level name of a codec
module or of the runtime, patches a KaitaiStream method, or raises. Each run builds its caller
code afresh for its own objects; whatever is patched on shared classes and modules is undone
when the operation ends, and again when the run ends, whatever happened.
"""
import enum
import gc
import re
import types

import kaitaistruct
from kaitaistruct import BytesIO, KaitaiStream, KaitaiStruct

from harness import (ALLOWED, FAILED, ROOT, Boom, SubBytesIO, describe, snapshot,  # noqa: F401
                     tree_paths, walk)
import targets as base

# ---------------------------------------------------------------- the run's caller

# Errors the caller's code may lead to besides those of the operation itself: a name it deleted,
# a stream whose buffer it dropped or whose size it made no number, an I/O error of its buffer.
CALLER_ERRORS = tuple({e for kinds in ALLOWED.values() for e in kinds}) + (
    NameError, ValueError, OSError, EOFError)


def short(v):
    """A value as the call log shows it."""
    if v is None or isinstance(v, (bool, int, str, bytes)):
        return v
    if isinstance(v, enum.Enum):
        return f"{type(v).__qualname__}.{v.name}"
    if isinstance(v, Hooked):
        return f"Hooked({v.tag})"
    return type(v).__name__


class Caller:
    """The caller code of one run: counts the calls into it while an operation runs, logs them
    in the trace and runs the planned actions on the planned calls."""

    def __init__(self, env, ctl, t, mods):
        self.env = env
        self.t = t
        self.mods = mods      # the codec modules involved (logical names)
        self.armed = False
        self.busy = False
        self.calls = 0
        self.io = None        # the stream the current operation works on
        self.payload = b""
        self.undo = []        # (what, restore) of shared things patched
        self.plan = {}
        for _ in range(ctl.choose([1, 1, 2, 3])):
            at = 1 + ctl.byte() % 10
            self.plan.setdefault(at, []).append(plan_action(ctl))

    def hook(self, what, *args):
        """Called by every piece of caller code; runs the actions planned for this call."""
        if not self.armed or self.busy:
            return
        self.calls += 1
        self.t.note("call", what, *[short(a) for a in args])
        for action in self.plan.get(self.calls, ()):
            self.run_action(action)

    def run_action(self, action):
        name, arg = action
        if name == "raise":
            self.t.note("action", name)
            raise Boom(f"caller {self.calls}")
        self.busy = True
        try:
            ACTIONS[name](self, arg)
            self.t.note("action", name, short(arg), "ok")
        except Exception as e:  # noqa: BLE001 - the action's own failure is part of the record
            self.t.note("action", name, short(arg), type(e).__name__)
        finally:
            self.busy = False

    def op(self, kind, io, fn, *args):
        """One operation under test, the caller's code live while it runs."""
        self.io = io

        def armed(*a):
            self.armed = True
            try:
                return fn(*a)
            finally:
                self.armed = False
        try:
            return self.t.call(kind, armed, *args)
        finally:
            self.restore()

    def restore(self):
        while self.undo:
            what, restore = self.undo.pop()
            restore()
            self.t.note("restored", what)

    def patch(self, what, target, name, value):
        """Sets `target.name` (a class or a module) and remembers how to undo it."""
        d = vars(target)
        missing = name not in d
        old = d.get(name)

        def restore():
            if missing:
                if name in vars(target):
                    delattr(target, name)
            else:
                setattr(target, name, old)
        self.undo.append((what, restore))
        if value is DELETE:
            if not missing:
                delattr(target, name)
        else:
            setattr(target, name, value)

    def new_bytesio(self, data):
        return (BytesIO if self.env.exact else SubBytesIO)(data)


DELETE = object()

# ---------------------------------------------------------------- actions


class ReboundStream(KaitaiStream):
    """What a caller may put in a codec module's place of KaitaiStream: enumerations resolve to
    plain numbers."""

    @staticmethod
    def resolve_enum(enum_obj, value):
        return value


class ReboundEndOfStreamError(kaitaistruct.EndOfStreamError):
    pass


class ReboundConsistencyError(kaitaistruct.ConsistencyError):
    pass


class ReboundValidationNotEqualError(kaitaistruct.ValidationNotEqualError):
    pass


def rebound_runtime():
    ns = types.SimpleNamespace(**{k: v for k, v in vars(kaitaistruct).items()
                                  if not k.startswith("__")})
    ns.EndOfStreamError = ReboundEndOfStreamError
    ns.ConsistencyError = ReboundConsistencyError
    ns.ValidationNotEqualError = ReboundValidationNotEqualError
    return ns


REBOUND_RUNTIME = rebound_runtime()

# Module-level names a caller rebinds, and what to.
REBINDS = [("KaitaiStream", ReboundStream), ("BytesIO", SubBytesIO),
           ("kaitaistruct", REBOUND_RUNTIME), ("KaitaiStream", DELETE), ("kaitaistruct", DELETE),
           ("BytesIO", DELETE), ("class", DELETE), ("ReadWriteKaitaiStruct", DELETE)]
RUNTIME_REBINDS = [("EndOfStreamError", ReboundEndOfStreamError),
                   ("ConsistencyError", ReboundConsistencyError),
                   ("ValidationNotEqualError", ReboundValidationNotEqualError),
                   ("KaitaiStream", ReboundStream), ("PY2", True)]

STREAM_METHODS = ["read_u1", "read_u4le", "read_u4be", "read_s4le", "read_u2le", "read_bytes",
                  "read_bits_int_be", "read_bytes_full", "_read_bytes_not_aligned",
                  "align_to_byte", "write_u1", "write_u4le", "write_u4be", "write_s4le",
                  "write_bytes", "_write_bytes_not_aligned", "write_bits_int_be",
                  "write_align_to_byte", "_ensure_bytes_left_to_write", "seek", "pos", "size",
                  "is_eof", "to_byte_array", "add_child_stream", "write_back_child_streams",
                  "resolve_enum"]
BYTESIO_METHODS = ["read", "write", "seek", "tell", "getvalue"]
VARIANTS = ["same", "same", "alter", "raise"]


def altered(v):
    """A value of the same kind and length, different."""
    if isinstance(v, bool) or not isinstance(v, (int, bytes, bytearray)):
        return v
    if isinstance(v, int):
        return v ^ 1
    return bytes([v[-1] ^ 1]) + bytes(reversed(v[:-1])) if v else b""


def wrap_method(caller, label, orig, variant, bind=None):
    """A replacement of a method: reports the call, then calls the original and "alter" changes
    its result, and for a write its first int or bytes argument. A read still moves the stream
    as far as it was asked to, so that a loop up to the end of the stream ends."""
    writes = label.rsplit(".", 1)[-1].lstrip("_").startswith(("write", "ensure"))

    def method(*args):
        caller.hook(label, *args[1 if bind is None else 0:])
        if variant == "raise":
            raise Boom(label)
        if variant == "alter" and writes:
            args = list(args)
            for i in range(1 if bind is None else 0, len(args)):
                if isinstance(args[i], (int, bytes, bytearray)) and not isinstance(args[i], bool):
                    args[i] = altered(args[i])
                    break
        r = orig(*args) if bind is None else orig(bind, *args)
        return altered(r) if variant == "alter" else r
    return method


def act_seek(c, where):
    n = len(c.payload) if where == "end" else where
    c.io.seek(n)


def act_bits(c, n):
    c.io.read_bits_int_be(n)


def act_drop_io(c, _):
    c.io._io = None


def act_swap_io(c, kind):
    data = {"reversed": c.payload[::-1], "short": bytes(3), "zeros": bytearray(64),
            "empty": b""}[kind]
    c.io._io = c.new_bytesio(data)


def act_size(c, v):
    c.io._size = len(c.payload) - 1 if v == "less" else v


def act_dirty(c, how):
    objs = walk(c.t.root)
    if not objs:
        return
    index, value = how
    obj = objs[index % len(objs)][1]
    obj._dirty = value


def act_rebind(c, how):
    index, (name, value) = how
    mod = c.env[c.mods[index % len(c.mods)]]
    if name == "class":
        names = [k for k, v in vars(mod).items() if isinstance(v, type) and
                 issubclass(v, KaitaiStruct) and k != "ReadWriteKaitaiStruct"]
        if not names:
            return
        name = names[0]
    c.patch(f"{mod.__name__.rsplit('.', 1)[-1]}.{name}", mod, name, value)


def act_rebind_runtime(c, how):
    name, value = how
    c.patch(f"kaitaistruct.{name}", kaitaistruct, name, value)


def act_patch(c, how):
    name, variant = how
    orig = vars(KaitaiStream)[name]
    if isinstance(orig, staticmethod):
        value = staticmethod(_static_wrap(c, name, orig.__func__, variant))
    else:
        value = wrap_method(c, f"KaitaiStream.{name}", orig, variant)
    c.patch(f"KaitaiStream.{name}", KaitaiStream, name, value)


def _static_wrap(c, name, fn, variant):
    def method(*args):
        c.hook(f"KaitaiStream.{name}", *args)
        if variant == "raise":
            raise Boom(name)
        r = fn(*args)
        return altered(r.value) if variant == "alter" and isinstance(r, enum.Enum) else r
    return method


ACTIONS = {"seek": act_seek, "bits": act_bits, "drop_io": act_drop_io, "swap_io": act_swap_io,
           "size": act_size, "dirty": act_dirty, "rebind": act_rebind,
           "rebind_runtime": act_rebind_runtime, "patch": act_patch}


def plan_action(ctl):
    name = ctl.choose(["seek", "seek", "bits", "drop_io", "swap_io", "swap_io", "size", "dirty",
                       "dirty", "rebind", "rebind", "rebind_runtime", "patch", "patch", "patch",
                       "raise"])
    if name == "seek":
        arg = ctl.choose([0, 1, 2, 5, "end"])
    elif name == "bits":
        arg = ctl.choose([1, 3, 5, 9])
    elif name == "swap_io":
        arg = ctl.choose(["reversed", "short", "zeros", "empty"])
    elif name == "size":
        arg = ctl.choose([0, 1, "less", None, 2**31])
    elif name == "dirty":
        arg = (ctl.byte(), ctl.choose([True, False]))
    elif name == "rebind":
        arg = (ctl.byte(), ctl.choose(REBINDS))
    elif name == "rebind_runtime":
        arg = ctl.choose(RUNTIME_REBINDS)
    elif name == "patch":
        arg = (ctl.choose(STREAM_METHODS), ctl.choose(VARIANTS))
    else:
        arg = None
    return name, arg


# ---------------------------------------------------------------- caller objects

def _unwrap(v):
    return v.v if type(v) is Hooked else v


def _binary(name):
    def method(self, other):
        self.c.hook(f"{self.tag}.{name}", other)
        return getattr(self.v, name)(_unwrap(other))
    method.__name__ = name
    return method


def _unary(name, fn):
    def method(self):
        self.c.hook(f"{self.tag}.{name}")
        return fn(self.v)
    method.__name__ = name
    return method


class Hooked:
    """A value of the caller's that runs caller code in every dunder method, then does what the
    value it wraps does."""

    def __init__(self, c, v, tag):
        self.c = c
        self.v = v
        self.tag = tag

    def __repr__(self):
        return f"Hooked({self.tag})"

    __str__ = __repr__

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        self.c.hook(f"{self.tag}.{name}")
        return getattr(self.v, name)

    def __buffer__(self, flags):
        self.c.hook(f"{self.tag}.__buffer__")
        return memoryview(self.v)

    def __getitem__(self, i):
        self.c.hook(f"{self.tag}.__getitem__", i)
        return self.v[_unwrap(i)]

    def __iter__(self):
        self.c.hook(f"{self.tag}.__iter__")
        return iter(self.v)

    __index__ = _unary("__index__", lambda v: v.__index__())
    __int__ = _unary("__int__", int)
    __bool__ = _unary("__bool__", bool)
    __len__ = _unary("__len__", len)
    __hash__ = _unary("__hash__", hash)
    __neg__ = _unary("__neg__", lambda v: -v)


for _name in ("__sub__", "__rsub__", "__add__", "__radd__", "__mul__", "__rmul__", "__floordiv__",
              "__rfloordiv__", "__and__", "__rand__", "__or__", "__ror__", "__lshift__",
              "__rshift__", "__gt__", "__ge__", "__lt__", "__le__", "__eq__", "__ne__"):
    setattr(Hooked, _name, _binary(_name))


class Key:
    """An instance-dict key with the hash of a field name: every look-up of that name that meets
    it first calls its `__eq__`."""

    def __init__(self, c, name):
        self.c = c
        self.name = name
        self.h = hash(name)

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        self.c.hook(f"key {self.name}.__eq__", other if isinstance(other, str) else None)
        return False

    def __repr__(self):
        return f"Key({self.name})"


class Dropper:
    """An old field value that runs caller code when it goes."""

    def __init__(self, c, name):
        self.c = c
        self.name = name

    def __repr__(self):
        return f"Dropper({self.name})"

    def __del__(self):
        try:
            self.c.hook(f"del {self.name}")
        except Boom:  # a finaliser's error goes nowhere; the action's note records it
            pass


# ---------------------------------------------------------------- placing caller code

_FIELD = re.compile(r"self\.(\w+) = ")


def field_names(mod_key):
    """The attribute names the baseline's code of a module stores, sorted."""
    from harness import MODULES
    path = MODULES[mod_key][1].replace(".", "/")
    text = (ROOT / "bench" / "baseline" / f"{path}.py").read_text()
    return sorted(set(_FIELD.findall(text)) | {"_io", "_dirty", "_parent", "_root"})


class CallerDict(dict):
    """An instance dict of the caller's own type. The interpreter reads attributes kept in an
    exact dict straight from the entry it found last time, past a Key, so the number of calls of
    a Key's `__eq__` would depend on what ran before; kept in this, every read looks the name
    up."""


def put_key(c, ctl, obj, names):
    """A Key for one of `names` in front of the name's own entry, if it has one."""
    name = names[ctl.byte() % len(names)]
    if type(obj.__dict__) is dict:
        obj.__dict__ = CallerDict(obj.__dict__)
    d = obj.__dict__
    present = name in d
    value = d.pop(name) if present else None
    d[Key(c, name)] = name
    if present:
        d[name] = value
    c.t.note("key", name, present)


def put_dropper(c, ctl, obj, names):
    name = names[ctl.byte() % len(names)]
    obj.__dict__[name] = Dropper(c, name)
    c.t.note("dropper", name)


def put_hooked(c, ctl, t):
    """A field of an object of the tree wrapped in a Hooked."""
    objs = walk(t.root)
    if not objs:
        return
    path, obj = objs[ctl.byte() % len(objs)]
    keys = [k for k in vars(obj) if type(k) is str]
    if not keys:
        return
    key = keys[ctl.byte() % len(keys)]
    value = vars(obj)[key]
    if isinstance(value, list) and value and ctl.chance(128):
        i = ctl.byte() % len(value)
        value[i] = Hooked(c, value[i], f"{path}.{key}[{i}]")
        t.note("hooked", path, key, i)
        return
    obj.__dict__[key] = Hooked(c, value, f"{path}.{key}")
    t.note("hooked", path, key)


def override_stream(c, ctl, io):
    """Per-instance overrides of methods of the stream or of its BytesIO."""
    for _ in range(ctl.choose([1, 1, 2, 3])):
        variant = ctl.choose(VARIANTS)
        if ctl.chance(96):
            bio = vars(io).get("_io")
            if bio is None:
                continue
            name = ctl.choose(BYTESIO_METHODS)
            orig = getattr(BytesIO, name)
            setattr(bio, name, wrap_method(c, f"bio.{name}", orig, variant, bind=bio))
            c.t.note("override", "bio", name, variant)
        else:
            name = ctl.choose(STREAM_METHODS)
            orig = getattr(type(io), name)
            if name == "resolve_enum":
                setattr(io, name, _static_wrap(c, name, orig, variant))
            else:
                setattr(io, name, wrap_method(c, f"io.{name}", orig, variant, bind=io))
            c.t.note("override", "io", name, variant)


def subclass(c, ctl, cls, names, t):
    """A subclass of `cls` made by the caller: a __setattr__ of its own, or a property or a
    descriptor without __set__ named like a field."""
    kind = ctl.choose(["setattr", "property", "property", "descriptor", "descriptor_value"])
    name = names[ctl.byte() % len(names)]
    ns = {"__module__": "caller", "__qualname__": cls.__qualname__}
    if kind == "setattr":
        def __setattr__(self, key, value):
            c.hook("__setattr__", key)
            cls.__setattr__(self, key, value)
        ns["__setattr__"] = __setattr__
    elif kind == "property":
        def get(self):
            c.hook(f"get {name}")
            try:
                return self.__dict__[name]
            except KeyError:
                raise AttributeError(name) from None

        def set_(self, value):
            c.hook(f"set {name}")
            self.__dict__[name] = value

        def del_(self):
            c.hook(f"del {name}")
            del self.__dict__[name]
        ns[name] = property(get, set_, del_)
    else:
        class Descriptor:
            def __get__(self, obj, owner=None):
                if obj is None:
                    return self
                c.hook(f"descriptor {name}")
                if kind == "descriptor_value":
                    return 0
                raise AttributeError(name)
        ns[name] = Descriptor()
    t.note("subclass", kind, name)
    return type(cls)(cls.__name__, (cls,), ns)


# ---------------------------------------------------------------- state

def stream_state(io):
    """A stream's attributes and its buffer's position and content, for any kind of stream."""
    if not isinstance(io, KaitaiStream):
        return ("not a stream", type(io).__name__)
    out = []
    for k, v in list(vars(io).items()):
        if k == "_io":
            if isinstance(v, BytesIO):
                if v.closed:
                    v = ("bytesio", "closed")
                else:
                    v = ("bytesio", BytesIO.tell(v), BytesIO.getvalue(v),
                         sorted(k for k in vars(v)))
            else:
                v = describe(v, {})
        elif k == "child_streams":
            v = len(v)
        elif k == "write_back_handler":
            v = v is not None
        elif callable(v):
            v = "override"
        else:
            v = describe(v, {})
        out.append((k, v))
    return out


# ---------------------------------------------------------------- the codecs

def _message_seeds():
    return [(head[1:], payload) for head, payload in base.message_seeds()[::7]]


def _record(name, payloads):
    return ("message", ("VornMessage", name), (), lambda: payloads)


# (module, class path, parameters, seeds); seeds are payloads or (controls after the codec's own
# byte, payload)
CODECS = [
    ("frame", ("VornFrame",), (), lambda: base.frame_seeds()[:4]),
    ("data", ("VornData",), ("len",), lambda: base.body_seeds()[:3]),
    ("default", ("VornDefaultRequestResponse",), ("len",), lambda: base.default_seeds()[:3]),
    ("message", ("VornMessage",), ("len", "object_id"), _message_seeds),
    _record("CsqNetOpRec", [b"\x65", b""]),
    _record("SerialRec", [b"ABC123", b""]),
    _record("TimeRec", [bytes([24, 5, 6, 7, 8, 9, 2])]),
    ("event_response", ("VornEventLogResponse",), (), base.event_response_seeds),
    ("pl_response", ("VornProfileLogResponse",), ("len",), lambda: base.profile_log_seeds()[:1]),
    ("pl_record_2", ("VornProfileLog2Record",), ("flag",),
     lambda: [p[4:38] for p in base.profile_log_seeds()[1:]]),
    ("pl_response_2", ("VornProfileLog2Response",), ("flag",),
     lambda: base.profile_log_seeds()[1:]),
    ("tp_block", ("VornProfileThreePhaseIntervalsResponseBlock",), ("len",),
     lambda: base.three_phase_block_seeds()[:1]),
    ("tp_record", ("VornProfileThreePhaseIntervalRecord",), ("count",),
     lambda: [(bytes([3]), bytes(range(12)) + b"\x80\x01")]),
    ("tp_frame", ("VornProfileThreePhaseIntervalsResponseFrame",), (),
     lambda: [b"\x03\x05" + bytes(20)]),
]

# The modules whose names a rebinding may change, per codec module.
MODULES_OF = {
    "frame": ["frame", "data", "default"],
    "data": ["data", "default"],
    "tp_block": ["tp_block", "tp_header", "tp_record", "tp_status"],
    "tp_record": ["tp_record", "tp_status"],
    "tp_frame": ["tp_frame"],
    "pl_record_2": ["pl_record_2", "pl_status"],
    "pl_response_2": ["pl_response_2", "pl_record_2", "pl_status"],
}


def param(c, ctl, kind, env, payload, wrap):
    n = len(payload)
    if kind == "len":
        v = ctl.choose([n] * 6 + [n - 1, n + 1, 0, 1, 5, 12])
    elif kind == "count":
        v = ctl.choose([3, 3, 0, 1, 2, 4])
    elif kind == "flag":
        v = ctl.choose([True, False, 1, 0])
    else:
        v = getattr(env["message"].VornMessage.ObjectIdType,
                    base.OBJECT_ID_NAMES[ctl.index(len(base.OBJECT_ID_NAMES))])
    return Hooked(c, v, kind) if wrap else v


class CallerTarget:
    """A codec read, checked and written with caller code of the kinds in `kinds` live."""

    controls = 48

    def __init__(self, kinds, weight):
        self.kinds = kinds
        self.weight = weight

    def seeds(self):
        out = []
        for i, (_, _, _, seeds) in enumerate(CODECS):
            for s in seeds():
                head, payload = s if isinstance(s, tuple) else (b"", s)
                out.append((bytes([i]) + head, payload))
        return out

    def __call__(self, env, ctl, payload, t):
        mod, path, params, _ = CODECS[ctl.byte() % len(CODECS)]
        c = Caller(env, ctl, t, MODULES_OF.get(mod, [mod]))
        c.payload = payload
        t.allowed_extra = CALLER_ERRORS
        enabled = gc.isenabled()
        gc.disable()  # cyclic garbage holding caller code goes at a time of no one's choosing
        try:
            self.run(c, env, ctl, payload, t, mod, path, params)
        finally:
            c.armed = False
            c.restore()
            if enabled:
                gc.enable()

    def run(self, c, env, ctl, payload, t, mod, path, params):
        kinds = self.kinds
        cls = env[mod]
        for p in path:
            cls = getattr(cls, p)
        names = field_names(mod)
        if "classes" in kinds:
            cls = subclass(c, ctl, cls, names, t)
        wrap = "values" in kinds
        args = [param(c, ctl, k, env, payload, wrap and not ctl.chance(64)) for k in params]
        if len(path) > 1:  # a record of the message: no parent, root or parameters
            args = []
        io = env.stream(payload)
        if "streams" in kinds:
            override_stream(c, ctl, io)
        obj = c.op("ctor", io, cls, *args, io)
        if obj is FAILED:
            return
        t.root = obj
        if "dicts" in kinds:
            for _ in range(ctl.choose([1, 1, 2])):
                (put_key if ctl.chance(128) else put_dropper)(c, ctl, obj, names)
        c.op("read", io, obj._read)
        t.state("read")
        t.note("stream", "read", stream_state(io))
        if mod == "frame":
            for name in ("len_data", "seq_num", "ack_nak_code"):
                c.op("prop", io, getattr, obj, name)
        c.op("fetch", io, obj._fetch_instances)
        if "values" in kinds:
            for _ in range(ctl.choose([0, 1, 1, 2])):
                put_hooked(c, ctl, t)
        if "dicts" in kinds and ctl.chance(128):
            objs = walk(obj)
            o = objs[ctl.byte() % len(objs)][1]
            (put_key if ctl.chance(128) else put_dropper)(c, ctl, o, names)
        t.state("changed")
        for p, o in walk(obj):
            c.op("check", io, o._check)
        t.state("checked")
        if ctl.chance(64):
            t.note("unchecked")
            for _, o in walk(obj):
                o.__dict__["_dirty"] = False
        size = base.frame_size(obj) if mod == "frame" else None
        n = max(0, (len(payload) if size is None else size) + ctl.choose([0] * 6 + [-1, 1, 8]))
        out = env.out(n)
        if "streams" in kinds and ctl.chance(128):
            override_stream(c, ctl, out)
        t.note("write", n)
        c.op("write", out, obj._write__seq, out)
        t.state("written")
        c.op("writeback", out, lambda: out.write_back_child_streams())
        c.op("writeback", out, lambda: out.to_byte_array())
        t.note("stream", "out", stream_state(out))
        t.note("stream", "in", stream_state(io))
        t.state("end")


TARGETS = {
    "caller_values": CallerTarget({"values"}, 3),
    "caller_dicts": CallerTarget({"dicts"}, 3),
    "caller_streams": CallerTarget({"streams"}, 2),
    "caller_classes": CallerTarget({"classes"}, 2),
    "caller_mixed": CallerTarget({"values", "dicts", "streams", "classes"}, 2),
}
