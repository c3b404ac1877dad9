"""Caller code that runs in the middle of an operation, or patches the runtime, against the
pure-Python baseline: the same result or error (type and text), the same tree, the same stream
(position, bit state, bytes) and the same calls into the caller's code.

Every scenario is a function of a namespace of codec modules (`native` or `python`) that returns
what a caller can observe. Scenarios that may free memory still in use run in child processes,
so that a crash fails the test instead of ending the run."""
import ast
import enum
import importlib
import io
import os
import pathlib
import struct
import subprocess
import sys
import textwrap
import types
import weakref

import kaitaistruct
import pytest
from kaitaistruct import BytesIO, KaitaiStream

import vorn_frame_protocol
from conftest import run_child, stream_state, tree_objects, unchecked
from conftest import tree_state as state

BENCH = str(pathlib.Path(__file__).resolve().parents[1] / "bench")
if BENCH not in sys.path:
    sys.path.insert(0, BENCH)
TESTS = str(pathlib.Path(__file__).resolve().parent)

MODULES = {
    "message": "vorn_message",
    "body": "vorn_default_request_response",
    "events": "vorn_event_log_response",
    "frame": "vorn_frame",
    "data": "vorn_data",
    "block": "vorn_profile_three_phase_intervals_response_block",
    "header": "vorn_profile_three_phase_intervals_block_header",
    "record": "vorn_profile_three_phase_interval_record",
    "status": "vorn_profile_log_record_status",
}


def codecs(kind):
    prefix = "vorn_frame_protocol.generated." if kind == "native" else "baseline."
    return types.SimpleNamespace(kind=kind, **{k: importlib.import_module(prefix + v)
                                               for k, v in MODULES.items()})


# ---------------------------------------------------------------- inputs

TIME = bytes([25, 3, 14, 9, 26, 53, 5])  # 2025-03-14 09:26:53, friday
BODY = b"\x80\x08\x00\x00OLDPAY"
EVENTS = bytes.fromhex("ffff4901") + b"".join(struct.pack("<IBB", 1700000000 + k, k + 1, k)
                                              for k in range(10))
BLOCK = struct.pack(">IBB", 1709251200, 30, 3) + bytes.fromhex("010800020800030800") + b"".join(
    struct.pack("<III", k, 2 * k, 3 * k) + b"\x80\x00" for k in range(2))
FRAME = bytes.fromhex("7e180200000201000001010180080000180c1f173b3b060000")
CSQ = b"\x5f\xe3"


def rd(data):
    return KaitaiStream(BytesIO(bytes(data)))


def wr(size):
    return KaitaiStream(BytesIO(bytearray(size)))


def time_rec(c, data=TIME):
    return c.message.VornMessage.TimeRec(rd(data), None, None)


def csq_rec(c, data=CSQ):
    return c.message.VornMessage.CsqNetOpRec(rd(data), None, None)


def serial_rec(c, data=b"AB12"):
    return c.message.VornMessage.SerialRec(rd(data), None, None)


def body_rec(c, data=BODY):
    return c.body.VornDefaultRequestResponse(len(data), rd(data))


def events_rec(c, data=EVENTS):
    return c.events.VornEventLogResponse(rd(data))


def block_rec(c, data=BLOCK):
    return c.block.VornProfileThreePhaseIntervalsResponseBlock(len(data), rd(data))


def frame_rec(c, data=FRAME):
    return c.frame.VornFrame(rd(data))


def decoded(make, c):
    obj = make(c)
    obj._read()
    return obj


def ready(obj):
    """Every object of the tree checked (so the runtime lets it be written)."""
    for o in tree_objects(obj):
        o._check()
    return obj


# What each codec is written into, by the reader above.
SIZES = {time_rec: 7, csq_rec: 1, serial_rec: 4, body_rec: len(BODY), events_rec: 64,
         block_rec: len(BLOCK), frame_rec: len(FRAME)}


# ---------------------------------------------------------------- what a caller sees

def outcome(fn):
    try:
        fn()
        return ("ok",)
    except Exception as e:  # noqa: BLE001 - the outcome itself is compared
        return ("error", type(e).__name__, str(e))


# Memory handed out again after a stream's buffer was dropped: bytes, and buffers that must
# never see a byte written to them.
SPRAY = []


def release(s):
    """Drops the stream's only reference to its buffer and lets its memory be reused."""
    s._io = None
    SPRAY.extend(bytes(47) for _ in range(200))
    SPRAY.extend(BytesIO(b"unrelated data!!") for _ in range(40))


def spray_intact():
    return all(b.getvalue() == b"unrelated data!!" for b in SPRAY if isinstance(b, io.BytesIO))


# Stream methods a scenario patched, put back when it ends.
RESTORE = []


def restore():
    while RESTORE:
        name, value = RESTORE.pop()
        setattr(KaitaiStream, name, value)


class Once:
    """Runs `action` at the `at`-th call (1-based), counting every call."""

    def __init__(self, action, at=1):
        self.action, self.at, self.calls, self.armed = action, at, 0, True

    def __call__(self, *args):
        if not self.armed:
            return
        self.calls += 1
        if self.calls == self.at:
            self.action()


class Key(str):
    """An instance-dict key with the hash of `name` and another text: a look-up of `name` in the
    dict compares it with this key first, which runs the hook. Scenarios with such keys run in
    fresh interpreters: a look-up the interpreter has specialised for the object's class skips
    the comparison."""

    def __new__(cls, name, hook):
        k = super().__new__(cls, "~" + name)
        k.h, k.hook = hash(name), hook
        return k

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        self.hook()
        return str.__eq__(self, other)


def plant(obj, name, hook):
    """Puts a Key for `name` first in obj's instance dict."""
    d = vars(obj)
    was = hook.armed
    hook.armed = False
    items = list(d.items())
    d.clear()
    d[Key(name, hook)] = "planted"
    d.update(items)
    hook.armed = was
    return obj


class Dropper:
    """A field value that runs `action` when it is freed (its field is overwritten)."""

    def __init__(self, action):
        self.action = action

    def __del__(self):
        self.action()


class Arith:
    """A number whose arithmetic stays an Arith; the hook runs when it is used as an index."""

    def __init__(self, v, hook):
        self.v, self.hook = v, hook

    def __sub__(self, o):
        return Arith(self.v - o, self.hook)

    def __floordiv__(self, o):
        return Arith(self.v // o, self.hook)

    def __index__(self):
        self.hook()
        return self.v


class Proxy:
    """Stands for `target`; every attribute read through it runs the hook first."""

    def __init__(self, target, hook):
        object.__setattr__(self, "_target", target)
        object.__setattr__(self, "_hook", hook)

    def __getattr__(self, name):
        self._hook()
        return getattr(self._target, name)


# ---------------------------------------------------------------- running both ways

def run_python(code, timeout=180):
    """Runs `code` in a fresh interpreter that imports this very build of the package, the
    baseline and these tests."""
    # one dict layout for every child: how often a look-up meets a planted key depends on it
    return run_child(code, paths=(BENCH, TESTS), env={"PYTHONHASHSEED": "0"}, timeout=timeout)


def observe(scenario, kind):
    SPRAY.clear()
    try:
        return scenario(codecs(kind))
    finally:
        SPRAY.clear()


def same_in_process(scenario):
    native, python = observe(scenario, "native"), observe(scenario, "python")
    assert native == python


def isolated(scenario_name, kind, module="test_caller_code"):
    """The scenario (a name of `module`) run in a child; its observation as text. A crash fails
    here."""
    r = run_python(f"import {module} as s, test_caller_code as t\n"
                   f"print(repr(t.observe(s.{scenario_name}, {kind!r})))")
    assert r.returncode == 0, f"{kind} run of {scenario_name}: exit {r.returncode}\n{r.stderr[-3000:]}"
    return r.stdout


def same_isolated(scenario_name, module="test_caller_code"):
    python = isolated(scenario_name, "python", module)
    native = isolated(scenario_name, "native", module)
    assert native == python


def named(table, scope=None):
    """Registers each case of a table as a scenario of the module whose namespace is `scope`
    (this one's by default), so a child can find it."""
    scope = globals() if scope is None else scope
    out = []
    for name, fn in table:
        ident = "scn_" + "".join(ch if ch.isalnum() else "_" for ch in name)
        scope[ident] = fn
        out.append(pytest.param(ident, id=name))
    return out


# ---------------------------------------------------------------- 1. memory released mid-operation

def body_len_frees_stream(c):
    """A length's subtraction drops the stream's buffer before the payload is read."""
    holder = {}

    class Len:
        def __sub__(self, other):
            release(holder["body"]._io)
            return 6
    body = holder["body"] = c.body.VornDefaultRequestResponse(Len(), rd(BODY))
    r = outcome(body._read)
    return r, state(body), spray_intact()


def block_count_hook(action):
    """The interval count of a block: its index conversion runs `action(block)`."""
    def scenario(c):
        holder = {}
        block = holder["b"] = c.block.VornProfileThreePhaseIntervalsResponseBlock(
            Arith(len(BLOCK), Once(lambda: action(holder["b"]))), rd(BLOCK))
        r = outcome(block._read)
        return r, state(block), spray_intact()
    return scenario


def _del_intervals(b):
    del b.intervals
    SPRAY.extend([None] * k for k in range(1, 200))


def _none_intervals(b):
    b.intervals = None
    SPRAY.extend([None] * k for k in range(1, 200))


def read_store_hook(make, field, style):
    """A read whose store of `field` runs code that drops the stream's buffer: the old value's
    __del__, a weakref callback on it, a subclass __setattr__, a data descriptor or a property."""
    def scenario(c):
        holder = {}

        def drop():
            release(holder["obj"]._io)
        base = make(c)
        cls = type(base)
        if style in ("setattr", "descriptor", "property"):
            def setattr_(self, k, v, _cls=None):
                super(sub, self).__setattr__(k, v)
                if k == field:
                    drop()

            class Desc:
                def __get__(self, obj, owner=None):
                    return self if obj is None else vars(obj)[field]

                def __set__(self, obj, v):
                    vars(obj)[field] = v
                    drop()
            ns = {"setattr": {"__setattr__": setattr_},
                  "descriptor": {field: Desc()},
                  "property": {field: property(lambda self: vars(self)[field],
                                               lambda self, v: (vars(self).__setitem__(field, v),
                                                                drop()))}}[style]
            sub = type("Sub", (cls,), ns)
            obj = sub.__new__(sub)
            obj.__dict__.update(vars(base))
        else:
            obj = base
            if style == "del":
                vars(obj)[field] = Dropper(drop)
            else:
                target = type("Target", (), {})()
                SPRAY.append(weakref.ref(target, lambda _: drop()))
                vars(obj)[field] = target
                del target
        holder["obj"] = obj
        r = outcome(obj._read)
        return r, state(obj), spray_intact()
    return scenario


def read_dict_key_hook(make, at):
    """Every look-up of `_io` in the object's dict runs caller code; the `at`-th drops the buffer."""
    def scenario(c):
        obj = make(c)
        s = obj._io
        hook = Once(lambda: release(s), at)
        plant(obj, "_io", hook)
        r = outcome(obj._read)
        return r, hook.calls > 0, state(obj), spray_intact()
    return scenario


def write_dict_key_hook(make, owner, field, action="release"):
    """A write in which looking up `field` of `owner(tree)` runs caller code that drops the
    output buffer and makes new buffers of unrelated data (or moves the stream, or shrinks it)."""
    def scenario(c):
        tree = ready(decoded(make, c))
        out = wr(SIZES[make])
        target = owner(tree)

        def patch_write_u1():
            RESTORE.append(("write_u1", KaitaiStream.write_u1))
            orig = KaitaiStream.write_u1
            KaitaiStream.write_u1 = lambda self, v: orig(self, 0xAA)
        acts = {"release": lambda: release(out), "seek5": lambda: out.seek(5),
                "seek0": lambda: out.seek(0), "size3": lambda: setattr(out, "_size", 3),
                "bits": lambda: out.write_bits_int_be(3, 5),
                "dirty": lambda: setattr(target, "_dirty", True),
                "patch write_u1": patch_write_u1}
        hook = Once(acts[action])
        plant(target, field, hook)
        try:
            r = outcome(lambda: tree._write__seq(out))
        finally:
            restore()
        return r, hook.calls > 0, state(tree), stream_state(out), spray_intact()
    return scenario


def read_with_rebound(c, make, at, owner, name, replacement):
    """Reads a tree while `owner.name` is rebound to `replacement(original, hook)`; the hook
    drops the stream's buffer at its `at`-th call."""
    original = getattr(owner, name)
    obj = make(c)
    s = obj._io
    hook = Once(lambda: release(s), at)
    setattr(owner, name, replacement(original, hook))
    try:
        r = outcome(obj._read)
        return r, hook.calls, state(obj), spray_intact()
    finally:
        setattr(owner, name, original)


def replaced_enum(module, owner_name, attr, make, at):
    """An enumeration class attribute replaced by a function that drops the stream's buffer at
    its `at`-th call and otherwise resolves as the enumeration would."""
    def replacement(en, hook):
        def lookup(v):
            hook()
            return en(v)
        return lookup

    def scenario(c):
        owner = getattr(getattr(c, module), owner_name)
        return read_with_rebound(c, make, at, owner, attr, replacement)
    return scenario


def proxied_global(module, name, make, at=1):
    """A module-level name of the codec module rebound to a proxy that drops the buffer."""
    def scenario(c):
        return read_with_rebound(c, make, at, getattr(c, module), name, Proxy)
    return scenario


def write_index_hook(c):
    """struct packing a year whose __index__ drops the output buffer."""
    rec = ready(decoded(time_rec, c))
    out = wr(7)
    rec.year = Arith(25, Once(lambda: release(out)))
    unchecked(rec)
    r = outcome(lambda: rec._write__seq(out))
    return r, state(rec), stream_state(out), spray_intact()


def switch_eq_frees_stream(c):
    """The switch-on value's __eq__ drops the stream's buffer at the first comparison."""
    M = c.message.VornMessage
    holder = {}

    class On:
        def __init__(self):
            self.seen = []

        def __eq__(self, other):
            self.seen.append(getattr(other, "name", other))
            if len(self.seen) == 1:
                release(holder["m"]._io)
            return getattr(other, "name", None) == "time"
        __hash__ = None
    on = On()
    m = holder["m"] = M(7, on, rd(TIME))
    r = outcome(m._read)
    return r, on.seen, state(m), spray_intact()


def replaced_buffer_freed(c):
    """A read during which the stream's buffer is replaced by another (the old one freed)."""
    holder = {}
    rec = holder["r"] = time_rec(c)
    vars(rec)["year"] = Dropper(lambda: setattr(holder["r"]._io, "_io", BytesIO(b"0123456789")))
    r = outcome(rec._read)
    return r, state(rec)


def event_list_cleared_mid_write(name):
    """A look-up of `name` on a record empties the list of records being written."""
    def scenario(c):
        resp = ready(decoded(events_rec, c))
        out = wr(64)
        hook = Once(lambda: (resp.events.clear(), SPRAY.extend([0] * k for k in range(1, 300))))
        plant(resp.events[4], name, hook)
        unchecked(resp)
        r = outcome(lambda: resp._write__seq(out))
        return r, hook.calls > 0, stream_state(out)
    return scenario


def event_list_subclass_mid_write(c):
    """The records in a list subclass whose item access drops the output buffer at item 3."""
    resp = ready(decoded(events_rec, c))
    out = wr(64)
    log = []

    class Events(list):
        def __len__(self):
            log.append("len")
            return super().__len__()

        def __getitem__(self, i):
            log.append(i)
            if i == 3:
                release(out)
            return super().__getitem__(i)
    resp.events = Events(resp.events)
    unchecked(resp)
    r = outcome(lambda: resp._write__seq(out))
    return r, log, stream_state(out), spray_intact()


def frame_len_data_frees_stream(c):
    """A frame subclass whose `len_data` drops the stream's buffer before the data is read."""
    holder = {}
    cls = c.frame.VornFrame

    def len_data(self):
        release(self._io)
        return cls.len_data.fget(self)
    sub = type("Sub", (cls,), {"len_data": property(len_data)})
    f = holder["f"] = sub(rd(FRAME))
    r = outcome(f._read)
    return r, state(f), spray_intact()


def frame_crc_key_releases_output(c):
    """The frame's last field look-up drops the output buffer after the child stream exists."""
    return write_dict_key_hook(frame_rec, lambda t: t, "crc16")(c)


FREES = named([
    ("default body length", body_len_frees_stream),
    ("block count frees stream", block_count_hook(lambda b: release(b._io))),
    ("block count deletes list", block_count_hook(_del_intervals)),
    ("block count replaces list", block_count_hook(_none_intervals)),
    ("switch value eq", switch_eq_frees_stream),
    ("buffer replaced and freed", replaced_buffer_freed),
    ("index of written value", write_index_hook),
    ("event list cleared mid write", event_list_cleared_mid_write("timestamp")),
    ("event list cleared by a _write__seq look-up", event_list_cleared_mid_write("_write__seq")),
    ("event list subclass", event_list_subclass_mid_write),
    ("frame len_data property", frame_len_data_frees_stream),
    ("frame crc16 key", frame_crc_key_releases_output),
] + [
    (f"{make.__name__} {field} {style}", read_store_hook(make, field, style))
    for make, field in [(time_rec, "year"), (csq_rec, "network_operator"), (body_rec, "object_id"),
                        (events_rec, "object_id"), (frame_rec, "destination_address")]
    for style in ("del", "weakref", "setattr", "descriptor", "property")
] + [
    (f"write {make.__name__} {field}", write_dict_key_hook(make, owner, field))
    for make, owner, field in [
        (time_rec, lambda t: t, "year"), (time_rec, lambda t: t, "minute"),
        (csq_rec, lambda t: t, "csq"), (serial_rec, lambda t: t, "serial"),
        (body_rec, lambda t: t, "payload"), (events_rec, lambda t: t, "object_id"),
        (events_rec, lambda t: t.events[6], "event_set"),
        (block_rec, lambda t: t.intervals[1], "channel_data"),
        (frame_rec, lambda t: t.data.body, "payload")]
] + [
    ("event log read_write enum", replaced_enum("events", "VornEventLogResponse", "ReadWriteFlags", events_rec, 1)),
    ("event id enum at 3", replaced_enum("events", "VornEventLogResponse", "EventIdType", events_rec, 3)),
    ("day of week enum", replaced_enum("message", "VornMessage", "DayOfWeekType", time_rec, 1)),
    ("proxy VornMessage", proxied_global("message", "VornMessage", time_rec)),
    ("proxy KaitaiStream", proxied_global("message", "KaitaiStream", time_rec)),
    ("proxy VornEventLogResponse", proxied_global("events", "VornEventLogResponse", events_rec)),
    ("proxy VornEventLogResponse at 4", proxied_global("events", "VornEventLogResponse", events_rec, 4)),
    ("proxy record module", proxied_global("block", "vorn_profile_three_phase_interval_record", block_rec)),
    ("proxy data module", proxied_global("frame", "vorn_data", frame_rec)),
])


@pytest.mark.parametrize("scenario", FREES)
def test_memory_released_mid_operation(scenario):
    same_isolated(scenario)


# How often a look-up compares a planted key is the interpreter's affair: once an attribute load
# is specialised it no longer compares keys at all. Whenever the buffer is dropped, the read must
# end as Python's would at some such point: its own outcome, or the dropped buffer's error.
KEY_HOOKS = named([
    (f"{make.__name__} _io lookup {at}", read_dict_key_hook(make, at))
    for make, at in [(time_rec, 1), (time_rec, 3), (csq_rec, 1), (body_rec, 2), (events_rec, 5),
                     (block_rec, 2), (frame_rec, 4), (serial_rec, 1)]
])


@pytest.mark.parametrize("scenario", KEY_HOOKS)
def test_planted_key_never_reaches_freed_memory(scenario):
    python = ast.literal_eval(isolated(scenario, "python"))
    native = ast.literal_eval(isolated(scenario, "native"))
    dropped = ("error", "AttributeError", "'NoneType' object has no attribute 'read'")
    assert native[-1] is True  # the unrelated buffers are untouched
    assert native == python or native[0] == dropped


def test_class_key_compared_only_where_python_compares_it():
    """An enumeration replaced by a class whose dict holds a key hashing like `_io`: Python's
    resolution never looks `_io` up on that class, and neither may the engine when it learns the
    class's facts (it looked the name up before finding the class's keys are not all strs)."""
    def run(c):
        hook = Once(lambda: None)
        days = type("Days", (), {Key("_io", hook): 1,
                                 "__init__": lambda self, v: setattr(self, "v", v)})
        M = c.message.VornMessage
        old, M.DayOfWeekType = M.DayOfWeekType, days
        try:
            rec = time_rec(c)
            return outcome(rec._read), hook.calls, rec.day_of_week.v
        finally:
            M.DayOfWeekType = old
    assert run(codecs("native")) == run(codecs("python"))


def test_known_reproducer_gives_the_python_error():
    """The body whose length drops the stream's buffer: Python's AttributeError, no crash."""
    r = run_python(textwrap.dedent("""
        from kaitaistruct import KaitaiStream, BytesIO
        from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse
        spray = []
        class Len:
            def __sub__(self, other):
                body._io._io = None
                spray.extend(bytes(47) for _ in range(200))
                return 6
        body = VornDefaultRequestResponse(Len(), KaitaiStream(BytesIO(b"\\x80\\x08\\x00\\x00OLDPAY")))
        try:
            body._read()
        except AttributeError as e:
            print(e)
    """))
    assert (r.returncode, r.stdout, r.stderr) == (0, "'NoneType' object has no attribute 'read'\n", "")


def test_write_never_lands_in_an_unrelated_buffer():
    r = run_python(textwrap.dedent("""
        import test_caller_code as t
        print(t.observe(t.scn_write_time_rec_year, "native")[-1])
    """))
    assert (r.returncode, r.stdout) == (0, "True\n"), r.stderr[-3000:]


# ---------------------------------------------------------------- 2. state changed mid-operation

def read_with_old_value_hook(make, field, action):
    """A read whose store of `field` frees an old value that runs `action(obj)`."""
    def scenario(c):
        holder = {}
        obj = holder["o"] = make(c)
        vars(obj)[field] = Dropper(lambda: action(holder["o"]))
        r = outcome(obj._read)
        return r, state(obj)
    return scenario


def dirty_cleared_then_write(make, field):
    """`_dirty` cleared while `field` is stored during a read; the write must refuse the record
    exactly when Python does."""
    def scenario(c):
        holder = {}
        obj = holder["o"] = make(c)
        vars(obj)[field] = Dropper(lambda: setattr(holder["o"], "_dirty", False))
        r = outcome(obj._read)
        dirty = vars(obj).get("_dirty")
        out = wr(SIZES[make])
        w = outcome(lambda: obj._write__seq(out))
        return r, dirty, w, stream_state(out)
    return scenario


def _patch_read_u1(obj):
    RESTORE.append(("read_u1", KaitaiStream.read_u1))
    KaitaiStream.read_u1 = lambda self: 99


def patched_mid_run(make, field):
    def scenario(c):
        try:
            return read_with_old_value_hook(make, field, _patch_read_u1)(c)
        finally:
            restore()
    return scenario


def _keep_and_replace(obj):
    SPRAY.append(obj._io._io)
    obj._io._io = BytesIO(b"0123456789")


MIDRUN = named([
    ("time seek 0", read_with_old_value_hook(time_rec, "year", lambda o: o._io.seek(0))),
    ("time seek 6", read_with_old_value_hook(time_rec, "month", lambda o: o._io.seek(6))),
    ("time read bits", read_with_old_value_hook(time_rec, "year", lambda o: o._io.read_bits_int_be(3))),
    ("csq read bits", read_with_old_value_hook(csq_rec, "network_operator", lambda o: o._io.read_bits_int_be(2))),
    ("csq seek", read_with_old_value_hook(csq_rec, "network_operator", lambda o: o._io.seek(1))),
    ("events seek", read_with_old_value_hook(events_rec, "object_id", lambda o: o._io.seek(10))),
    ("body read bits", read_with_old_value_hook(body_rec, "object_id", lambda o: o._io.read_bits_int_be(1))),
    ("time buffer replaced", read_with_old_value_hook(time_rec, "year", _keep_and_replace)),
    ("events buffer replaced", read_with_old_value_hook(events_rec, "read_write", _keep_and_replace)),
    ("time size shrunk", read_with_old_value_hook(time_rec, "year", lambda o: setattr(o._io, "_size", 2))),
    ("time read_u1 patched", patched_mid_run(time_rec, "year")),
    ("events read_u1 patched", patched_mid_run(events_rec, "object_id")),
    ("dirty cleared at first field", dirty_cleared_then_write(time_rec, "year")),
    ("dirty cleared at last field", dirty_cleared_then_write(time_rec, "day_of_week")),
    ("dirty cleared in bits", dirty_cleared_then_write(csq_rec, "network_operator")),
    ("dirty cleared in body", dirty_cleared_then_write(body_rec, "object_id")),
    ("dirty cleared in event log", dirty_cleared_then_write(events_rec, "object_id")),
] + [
    (f"write {make.__name__} {field} {action}", write_dict_key_hook(make, owner, field, action))
    for make, owner, field, action in [
        (time_rec, lambda t: t, "year", "seek5"), (time_rec, lambda t: t, "hour", "seek5"),
        (time_rec, lambda t: t, "year", "size3"), (time_rec, lambda t: t, "second", "seek0"),
        (time_rec, lambda t: t, "month", "bits"),
        (csq_rec, lambda t: t, "csq", "seek0"), (csq_rec, lambda t: t, "network_operator", "size3"),
        (events_rec, lambda t: t.events[2], "timestamp", "seek5"),
        (events_rec, lambda t: t, "object_id", "size3"),
        (block_rec, lambda t: t.intervals[0], "status", "seek0"),
        (body_rec, lambda t: t, "read_write", "seek5"),
        (frame_rec, lambda t: t, "control", "seek5"),
        (time_rec, lambda t: t, "month", "dirty"), (events_rec, lambda t: t.events[0], "timestamp", "dirty"),
        (time_rec, lambda t: t, "month", "patch write_u1"),
        (events_rec, lambda t: t.events[1], "event_set", "patch write_u1"),
        (frame_rec, lambda t: t, "frame_length", "patch write_u1")]
])


@pytest.mark.parametrize("scenario", MIDRUN)
def test_state_changed_mid_operation(scenario):
    same_isolated(scenario)


def test_write_moved_to_position_5_ends_the_stream():
    """A 7-byte write moved to position 5 while the first field is looked up (run in fresh
    interpreters: the baseline's attribute look-ups are then plain dict look-ups)."""
    python = isolated("scn_write_time_rec_year_seek5", "python")
    assert python.startswith("(('error', 'EndOfStreamError', "
                             "'requested to write 1 bytes, but only 0 bytes left in the stream')")
    assert isolated("scn_write_time_rec_year_seek5", "native") == python


def test_dirty_cleared_mid_read_is_still_refused():
    python = observe(dirty_cleared_then_write(time_rec, "year"), "python")
    assert python[1] is True and python[2][1] == "ConsistencyNotCheckedError"
    assert observe(dirty_cleared_then_write(time_rec, "year"), "native") == python


# Per-instance overrides of stream methods on an exact KaitaiStream or its buffer, set before
# the operation; the instance dict of the stream keeps its usual size.
def _swap_handler_for(name, fn):
    def prepare(s):
        del s.write_back_handler
        setattr(s, name, fn)
    return prepare


OVERRIDES = [
    ("read_u1", "read", _swap_handler_for("read_u1", lambda: 42)),
    ("read_bytes", "read", _swap_handler_for("read_bytes", lambda n: b"\x07" * n)),
    ("read_bits_int_be", "csq", _swap_handler_for("read_bits_int_be", lambda n: n)),
    ("align_to_byte", "read", _swap_handler_for("align_to_byte", lambda: None)),
    ("bio read", "read", lambda s: setattr(s._io, "read", lambda n=-1: b"\x2a" * n)),
    ("bio read events", "events", lambda s: setattr(s._io, "read", lambda n=-1: b"\x01" * n)),
    ("write_u1", "write", _swap_handler_for("write_u1", lambda v: None)),
    ("write_bytes", "write", _swap_handler_for("write_bytes", lambda b: None)),
    ("_ensure_bytes_left_to_write", "write",
     _swap_handler_for("_ensure_bytes_left_to_write", lambda n, pos: None)),
    ("bio write", "write", lambda s: setattr(s._io, "write", lambda b: len(b))),
    ("bio tell", "write", lambda s: setattr(s._io, "tell", lambda: 6)),
    ("bio write events", "events write", lambda s: setattr(s._io, "write", lambda b: len(b))),
    ("size attribute", "write", lambda s: setattr(s, "_size", 3)),
]


@pytest.mark.parametrize("name, op, prepare", OVERRIDES, ids=[o[0] for o in OVERRIDES])
def test_stream_instance_overrides(name, op, prepare):
    def scenario(c):
        if op in ("read", "csq", "events"):
            make = {"read": time_rec, "csq": csq_rec, "events": events_rec}[op]
            obj = make(c)
            prepare(obj._io)
            r = outcome(obj._read)
            return r, state(obj)
        make = events_rec if op == "events write" else time_rec
        obj = ready(decoded(make, c))
        out = wr(SIZES[make])
        prepare(out)
        r = outcome(lambda: obj._write__seq(out))
        return r, vars(out)["_io"].getvalue(), state(obj)
    same_in_process(scenario)


def test_enum_call_patched_after_first_use(monkeypatch):
    def scenario(c):
        first = decoded(time_rec, c)  # the enumeration seen unpatched first
        calls = []
        orig = enum.EnumType.__call__

        def call(cls, *args, **kw):
            calls.append((cls.__name__, args))
            return orig(cls, *args, **kw)
        with monkeypatch.context() as m:
            m.setattr(enum.EnumType, "__call__", call)
            rec = decoded(time_rec, c)
            ev = decoded(events_rec, c)
        return calls, state(first), state(rec), state(ev)
    same_in_process(scenario)


def test_stream_method_patched_between_uses(monkeypatch):
    """The runtime's own read_u1 was seen; a wrapper installed later must be called."""
    def scenario(c):
        decoded(time_rec, c)
        calls = []
        orig = KaitaiStream.read_u1
        with monkeypatch.context() as m:
            m.setattr(KaitaiStream, "read_u1", lambda self: calls.append(1) or orig(self))
            rec = decoded(time_rec, c)
        return len(calls), state(rec)
    same_in_process(scenario)


def test_switch_value_comparisons_run_in_order():
    """A switch-on value compares with the members in the code's order, the same number of
    times, without being hashed."""
    def scenario(c):
        M = c.message.VornMessage

        class On:
            def __init__(self, target):
                self.target, self.seen = target, []

            def __eq__(self, other):
                self.seen.append(getattr(other, "name", other))
                return getattr(other, "name", None) == self.target
            __hash__ = None
        out = []
        for target, data in (("time", TIME), ("serial", b"AB"), ("nothing", b"xyz")):
            on = On(target)
            m = M(len(data), on, rd(data))
            r = outcome(m._read)
            f = outcome(m._fetch_instances)
            w_out = wr(len(data))
            if r == ("ok",):
                for o in tree_objects(m):
                    unchecked(o)
            w = outcome(lambda: m._write__seq(w_out))
            out.append((target, r, f, w, on.seen, state(m), stream_state(w_out)))
        return out
    same_in_process(scenario)


# ---------------------------------------------------------------- 3. runtime patched before first use

def logged(method, params, tag):
    """A patch that logs each call of `KaitaiStream.<method>` (its tag alone, or the tag and the
    arguments) and calls the original."""
    head = ", ".join(["self"] + params)
    entry = repr(tag) if not params else f"({tag!r}, {', '.join(params)})"
    return f"""
        orig = KaitaiStream.{method}
        def wrapper({head}):
            LOG.append({entry})
            return orig({head})
        KaitaiStream.{method} = wrapper
    """


PATCHES = {
    "write_u1 xor": """
        orig = KaitaiStream.write_u1
        KaitaiStream.write_u1 = lambda self, v: orig(self, v ^ 0xFF)
    """,
    "read_u1 counted": logged("read_u1", [], "read_u1"),
    "read_bytes counted": logged("read_bytes", ["n"], "read_bytes"),
    "read_bits_int_be offset": """
        orig = KaitaiStream.read_bits_int_be
        KaitaiStream.read_bits_int_be = lambda self, n: orig(self, n) + 100
    """,
    "setattr logged": """
        orig = kaitaistruct.ReadWriteKaitaiStruct.__setattr__
        def setattr_(self, k, v):
            LOG.append(("set", type(self).__name__, k))
            orig(self, k, v)
        kaitaistruct.ReadWriteKaitaiStruct.__setattr__ = setattr_
    """,
    "write__seq logged": """
        orig = kaitaistruct.ReadWriteKaitaiStruct._write__seq
        def write_seq(self, io):
            LOG.append(("write", type(self).__name__, io is None))
            orig(self, io)
        kaitaistruct.ReadWriteKaitaiStruct._write__seq = write_seq
    """,
    "enum call logged": """
        orig = enum.EnumType.__call__
        def call(cls, *a, **kw):
            LOG.append(("enum", cls.__name__) + a)
            return orig(cls, *a, **kw)
        enum.EnumType.__call__ = call
    """,
    "resolve_enum logged": """
        orig = KaitaiStream.resolve_enum
        def resolve(en, v):
            LOG.append(("resolve", en.__name__, v))
            return orig(en, v)
        KaitaiStream.resolve_enum = staticmethod(resolve)
    """,
    "stream init logged": """
        orig = KaitaiStream.__init__
        def init(self, io):
            LOG.append(("stream", type(io).__name__))
            orig(self, io)
        KaitaiStream.__init__ = init
    """,
    "ensure_bytes_left logged": logged("_ensure_bytes_left_to_write", ["n", "pos"], "ensure"),
    "write_bits_int_be logged": logged("write_bits_int_be", ["n", "v"], "wbits"),
    "seek logged": logged("seek", ["n"], "seek"),
    "BytesIO subclass": """
        import io
        class LoggedBytesIO(io.BytesIO):
            def read(self, n=-1):
                LOG.append(("bio read", n))
                return super().read(n)
        kaitaistruct.BytesIO = LoggedBytesIO
    """,
    # the runtime recognised only after the modules loaded: every buffer operation still works
    "read_u1 wrapped while the modules load": """
        orig = KaitaiStream.read_u1
        KaitaiStream.read_u1 = lambda self: orig(self)
        import test_caller_code
        test_caller_code.codecs("native")
        KaitaiStream.read_u1 = orig
    """,
}

OPERATIONS = """
import test_caller_code as t
c = t.codecs(KIND)
M = c.message.VornMessage
results = []
def step(name, fn):
    LOG.clear()
    r = t.outcome(fn)
    results.append((name, r, list(LOG)))
    return r

rec = M.TimeRec(None, None, None)
step("time read", lambda: M.TimeRec(t.rd(t.TIME), None, None)._read())
msg = M(7, M.ObjectIdType.time)
rec = M.TimeRec(None, msg, msg._root)
rec.year, rec.month, rec.date, rec.hour, rec.minute, rec.second = 25, 3, 14, 9, 26, 53
rec.day_of_week = M.DayOfWeekType.friday
msg.message = rec
out = t.wr(7)
def write_time():
    for o in (msg, rec):
        o._check()
    msg._write__seq(out)
step("time write", write_time)
results.append(("time bytes", out.to_byte_array().hex()))
for name, make in (("csq", t.csq_rec), ("events", t.events_rec), ("frame", t.frame_rec),
                   ("block", t.block_rec), ("body", t.body_rec), ("serial", t.serial_rec)):
    obj = make(c)
    step(name + " read", obj._read)
    results.append((name + " tree", t.state(obj)))
    out = t.wr(t.SIZES[make])
    def write_it():
        t.ready(obj)
        obj._write__seq(out)
        out.write_back_child_streams()
    step(name + " write", write_it)
    results.append((name + " out", t.stream_state(out)))
print(repr(results))
"""


def patched_run(patch, kind):
    code = ("import enum, kaitaistruct\nfrom kaitaistruct import KaitaiStream\nLOG = []\n"
            + textwrap.dedent(PATCHES[patch]) + f"KIND = {kind!r}\n"
            + "import builtins\nbuiltins.LOG = LOG\n" + OPERATIONS)
    r = run_python(code)
    assert r.returncode == 0, f"{kind}: exit {r.returncode}\n{r.stderr[-3000:]}"
    return eval(r.stdout)  # noqa: S307 - our own repr of plain values


@pytest.mark.parametrize("patch", list(PATCHES))
def test_runtime_patched_before_first_use(patch):
    python = patched_run(patch, "python")
    native = patched_run(patch, "native")
    assert native == python


def test_xor_write_patch_before_import_changes_the_bytes():
    python = dict(x for x in patched_run("write_u1 xor", "python") if len(x) == 2)
    native = dict(x for x in patched_run("write_u1 xor", "native") if len(x) == 2)
    assert python["time bytes"] == "e6fcf1f6e5cafa"
    assert native["time bytes"] == python["time bytes"]


def test_read_u1_wrapper_before_import_is_called_for_every_field():
    native = patched_run("read_u1 counted", "native")
    assert native[0] == ("time read", ("ok",), ["read_u1"] * 7)


# ---------------------------------------------------------------- 4. recursion on small stacks

RECURSIONS = {
    "write": """
        m = M(7, M.ObjectIdType.time)
        m.message = m
        m._dirty = False
        op = lambda: m._write__seq(t.wr(7))
    """,
    "fetch": """
        m = M(7, M.ObjectIdType.time)
        m.message = m
        op = m._fetch_instances
    """,
    "read": """
        import functools
        M.TimeRec = functools.partial(M, 7, M.ObjectIdType.time)
        m = M(7, M.ObjectIdType.time, t.rd(t.TIME))
        op = m._read
    """,
}


def recursion_run(case, stack, kind):
    code = textwrap.dedent(f"""
        import threading
        import test_caller_code as t
        c = t.codecs({kind!r})
        M = c.message.VornMessage
        threading.stack_size({stack})
        result = []
    """) + textwrap.dedent(RECURSIONS[case]) + textwrap.dedent("""
        def run():
            r = t.outcome(op)
            result.append(r[:2])
        th = threading.Thread(target=run)
        th.start()
        th.join()
        print(repr(result))
    """)
    r = run_python(code)
    assert r.returncode == 0, f"{kind}: exit {r.returncode}\n{r.stderr[-3000:]}"
    return r.stdout


@pytest.mark.parametrize("stack", [256 * 1024, 512 * 1024, 1024 * 1024, 2048 * 1024],
                         ids=["256k", "512k", "1m", "2m"])
@pytest.mark.parametrize("case", list(RECURSIONS))
def test_recursion_on_small_thread_stacks(case, stack):
    python = recursion_run(case, stack, "python")
    assert python == "[('error', 'RecursionError')]\n"
    assert recursion_run(case, stack, "native") == python


def test_init_run_again_releases_the_old_values_in_order():
    """__init__ called on a record that already has values replaces them one by one: each old
    value's finaliser sees the record as the Python code leaves it at that store, and what it
    changes stays changed only until the next store that marks the record."""
    def run(c):
        seen = []
        Body = c.body.VornDefaultRequestResponse
        b = Body(3)

        class Old:
            def __init__(self, name):
                self.name = name

            def __del__(self):
                seen.append((self.name, sorted(k for k in vars(b) if not k.startswith("__")),
                             b.__dict__.get("_dirty")))
                b._dirty = False  # the next store that marks the record marks it again
        b._io, b._parent, b.len_data = Old("io"), Old("parent"), Old("len_data")
        b._dirty = False
        Body.__init__(b, 9)
        return seen, state(b)
    assert run(codecs("native")) == run(codecs("python"))


@pytest.mark.parametrize("make, first, second", [
    (time_rec, "year", "month"),
    (lambda c: c.events.VornEventLogResponse(rd(EVENTS)), "object_id", "read_write"),
], ids=["record", "tree"])
def test_value_held_by_two_fields_goes_at_the_second_store(make, first, second):
    """One object in two fields, held nowhere else: reading over them frees it at the second
    store, where its finaliser sees the stream and the record as the Python code leaves them."""
    def run(c):
        seen = []
        obj = make(c)
        bio = obj._io._io

        class Shared:
            def __del__(self):
                seen.append((bio.tell(), sorted(k for k in vars(obj) if not k.startswith("_"))))
        shared = Shared()
        setattr(obj, first, shared)
        setattr(obj, second, shared)
        del shared
        obj._read()
        return seen, state(obj)
    native = run(codecs("native"))
    assert native == run(codecs("python")) and len(native[0]) == 1


# ---------------------------------------------------------------- where an attribute lives

class StrKey(str):
    """A str subclass equal to (and hashing as) the name it wraps."""
    __hash__ = str.__hash__


def _class_property(cls_of):
    def change(obj):
        cls = cls_of(obj)
        cls.payload = property(lambda self: b"PROP!!")
        return lambda: delattr(cls, "payload")
    return change


def _dict_replaced(obj):
    obj.__dict__ = dict(obj.__dict__, payload=b"DICT!!")


def _non_str_key(obj):
    obj.__dict__[1] = "one"
    obj.payload = b"MOVED!"


def _through_dict(obj):
    obj.__dict__["payload"] = b"VIADCT"


def _str_subclass_key(obj):
    obj.__dict__[StrKey("payload")] = b"SUBKEY"


def _deleted(obj):
    del obj.payload


def _many_attributes(obj):
    for i in range(40):
        setattr(obj, f"extra_{i}", i)
    obj.payload = b"MANY!!"


def _class_changed(obj):
    class WithProperty(type(obj)):
        payload = property(lambda self: b"SUBCLS")
    obj.__class__ = WithProperty


ATTRIBUTE_MOVES = [
    ("property on the class", _class_property(type)),
    ("property on the runtime's base", _class_property(lambda o: kaitaistruct.ReadWriteKaitaiStruct)),
    ("instance dict replaced", _dict_replaced),
    ("non-str key in the instance dict", _non_str_key),
    ("value stored through the instance dict", _through_dict),
    ("str subclass key in the instance dict", _str_subclass_key),
    ("attribute deleted", _deleted),
    ("more attributes than the inline values hold", _many_attributes),
    ("class changed to one with a property", _class_changed),
]


@pytest.mark.parametrize("change", [c for _, c in ATTRIBUTE_MOVES],
                         ids=[n for n, _ in ATTRIBUTE_MOVES])
def test_reads_follow_the_attribute_after_it_moves(change):
    """A record read, checked and written once (so every read has been taken before), then the
    place its attribute is read from changed by the caller: the next check and write read what
    the Python code reads there."""
    def run(c):
        body = decoded(body_rec, c)
        first = (outcome(body._check), write_outcome(body))
        undo = change(body)
        try:
            return first, outcome(body._check), write_outcome(body), state(body)
        finally:
            if undo:
                undo()
    assert run(codecs("native")) == run(codecs("python"))


def own_writer_under_a_key_not_interned(child_of):
    """A frame's child keeps a _write__seq of its own under its class's instance key, which a
    str that is not interned made first: the frame's write calls it, as the Python code does.
    (The objects are checked one by one: asking for their dicts would keep the values there.)"""
    def scenario(c):
        spare = child_of(decoded(frame_rec, c))
        vars(spare)["".join(["_write", "__seq"])] = None
        tree = decoded(frame_rec, c)
        for o in (tree, tree.data, tree.data.body):
            o._check()
        calls = []
        object.__setattr__(child_of(tree), "_write__seq",
                           lambda io=None: calls.append(type(io).__name__))
        out = wr(len(FRAME))
        r = outcome(lambda: (tree._write__seq(out), out.write_back_child_streams()))
        return r, calls, stream_state(out)
    return scenario


NOT_INTERNED = named([
    ("frame body", own_writer_under_a_key_not_interned(lambda f: f.data.body)),
    ("frame data", own_writer_under_a_key_not_interned(lambda f: f.data)),
])


@pytest.mark.parametrize("scenario", NOT_INTERNED)
def test_instance_key_made_by_a_str_not_interned(scenario):
    same_isolated(scenario)


def write_outcome(obj):
    out = wr(len(BODY))
    try:
        unchecked(obj)._write__seq(out)
        return ("ok", out.to_byte_array())
    except Exception as e:  # noqa: BLE001 - the outcome itself is compared
        return ("error", type(e).__name__, str(e))


def attribute_orders(obj):
    """The order of every attribute of every object of a tree and of its streams."""
    out = []
    for o in tree_objects(obj):
        out.append((type(o).__qualname__, list(vars(o))))
        if isinstance(getattr(o, "_io", None), KaitaiStream):
            out.append(("stream", list(vars(o._io))))
    return out


def _reread(obj):
    """Fields deleted and stored again in another order, then the object read again."""
    for name in [k for k in vars(obj) if not k.startswith("_")][::-1]:
        delattr(obj, name)
    obj._io.seek(0)
    obj._read()


ORDERS = [
    ("frame read", lambda c: decoded(frame_rec, c)),
    ("event log read", lambda c: decoded(events_rec, c)),
    ("block read", lambda c: decoded(block_rec, c)),
    ("frame read again after its fields went", lambda c: (lambda f: (_reread(f), f)[1])(decoded(frame_rec, c))),
    ("time record written", lambda c: (lambda r: (write_outcome(ready(r)), r)[1])(decoded(time_rec, c))),
]


@pytest.mark.parametrize("make", [m for _, m in ORDERS], ids=[n for n, _ in ORDERS])
def test_attributes_kept_in_the_order_they_were_stored(make):
    """A tree's attributes list in the order the Python code stores them, wherever the
    interpreter keeps them."""
    assert attribute_orders(make(codecs("native"))) == attribute_orders(make(codecs("python")))


# ---------------------------------------------------------------- constructing a class

def _init_replaced(cls):
    seen = []
    original = cls.__init__

    def init(self, *args, **kwargs):
        seen.append(len(args))
        original(self, *args, **kwargs)
    cls.__init__ = init
    return seen


def _new_replaced(cls):
    seen = []

    def new(klass, *args, **kwargs):
        seen.append(klass.__name__)
        return object.__new__(klass)
    cls.__new__ = new
    return seen


def _new_returns_other(cls):
    cls.__new__ = lambda klass, *args, **kwargs: "not a record"
    return []


CONSTRUCTIONS = [
    ("by position", lambda Body: Body(9)),
    ("by keyword", lambda Body: Body(len_data=9)),
    ("spread", lambda Body: Body(*[9], **{"_io": None})),
    ("too many", lambda Body: Body(9, None, None, None, None)),
    ("unknown keyword", lambda Body: Body(9, size=1)),
    ("subclass", lambda Body: type("Sub", (Body,), {})(9)),
]
def constructions_after(change):
    """What each construction gives once the class's functions are changed (the change kept:
    a class's __new__ cannot be given back, so these run in a child)."""
    def run(c):
        Body = c.body.VornDefaultRequestResponse
        Body(3)  # constructed once as built
        seen = change(Body) if change else []
        out = []
        for _, make in CONSTRUCTIONS:
            try:
                obj = make(Body)
                out.append(state(obj) if isinstance(obj, kaitaistruct.KaitaiStruct) else obj)
            except Exception as e:  # noqa: BLE001 - the outcome itself is compared
                out.append((type(e).__name__, str(e)))
        return out, seen
    return run


CLASS_CHANGES = named([("as built", constructions_after(None)),
                       ("__init__ replaced", constructions_after(_init_replaced)),
                       ("__new__ replaced", constructions_after(_new_replaced)),
                       ("__new__ gives another object", constructions_after(_new_returns_other))])


@pytest.mark.parametrize("scenario", CLASS_CHANGES)
def test_constructing_a_class_is_type_call(scenario):
    """`Cls(...)` gives what type.__call__ gives, before and after the class's own __init__
    and __new__ are replaced: the object, the error, and the replaced functions' calls."""
    same_isolated(scenario)


# ---------------------------------------------------------------- class state changed by the caller

def abstract_classes(c):
    """A class made abstract is refused by object.__new__, called directly or built by a read."""
    seen = []
    for cls, make in ((c.frame.VornFrame, lambda: c.frame.VornFrame()),
                      (c.data.VornData, lambda: frame_rec(c)._read()),
                      (c.message.VornMessage.TimeRec, lambda: time_rec(c)),
                      (c.events.VornEventLogResponse.EventRec, lambda: events_rec(c)._read())):
        cls.__abstractmethods__ = frozenset({"zz"})
        try:
            seen.append(outcome(make))
        finally:
            del cls.__abstractmethods__
        seen.append(outcome(make))
    return seen


def setattr_installed_by(trigger):
    """A __setattr__ installed on the class by caller code that runs in __init__: every store
    after it goes through it."""
    def scenario(c):
        log = []

        class Body(c.body.VornDefaultRequestResponse):
            pass

        def install():
            def logging_setattr(self, key, value):
                log.append(key)
                c.body.VornDefaultRequestResponse.__setattr__(self, key, value)
            Body.__setattr__ = logging_setattr

        class Root:
            def __bool__(self):
                install()
                return True

        class Old:
            def __del__(self):
                install()

        if trigger == "root":
            b = Body(4, rd(BODY), None, Root())
        else:
            b = Body(4)
            vars(b)["_io"] = Old()
            Body.__init__(b, 5, rd(BODY), None, None)
        b._read()
        return log, state(b)
    return scenario


def counting_cache(c):
    """A cached value's getter tests for the cache, then reads it: two reads of a property that
    counts them."""
    reads = []

    class Frame(c.frame.VornFrame):
        @property
        def _m_len_data(self):
            reads.append(1)
            return 40 + len(reads)

    f = Frame(rd(FRAME))
    return f.len_data, len(reads), f.seq_num if hasattr(f, "control") else None


CLASS_STATE = named([
    ("abstract class", abstract_classes),
    ("setattr installed by the root's truth", setattr_installed_by("root")),
    ("setattr installed by a replaced value's finaliser", setattr_installed_by("finaliser")),
    ("cached value read twice", counting_cache),
])


@pytest.mark.parametrize("scenario", CLASS_STATE)
def test_class_state_changed_by_the_caller(scenario):
    same_in_process(globals()[scenario])


def test_abstract_class_refused_with_pythons_error():
    seen = abstract_classes(codecs("native"))
    assert seen[0][:2] == ("error", "TypeError") and "abstract" in seen[0][2]
    assert seen[1] == ("ok",)


def test_setattr_installed_mid_init_logs_the_later_stores():
    assert setattr_installed_by("root")(codecs("native"))[0][:2] == ["_root", "len_data"]


HANDLER_NAMESPACE = """
import importlib, io, sys, types
from kaitaistruct import KaitaiStream, BytesIO
name = "vorn_frame_protocol.generated.vorn_frame"

def written_into_a_wrong_region(mod):
    f = mod.VornFrame(KaitaiStream(BytesIO(bytes.fromhex(
        "7e180200000201000001010180080000180c1f173b3b060000"))))
    f._read()
    for o in (f, f.data, f.data.body):
        o._check()
    out = KaitaiStream(BytesIO(bytearray(25)))
    f._write__seq(out)
    f.frame_length = 30
    f._invalidate_len_data()
    try:
        out.write_back_child_streams()
    except Exception as e:
        return type(e).__module__ + "." + type(e).__qualname__
    return "no error"

first = importlib.import_module(name)
print(written_into_a_wrong_region(first))
del sys.modules[name]
second = importlib.import_module(name)
assert second is not first and second.VornFrame is not first.VornFrame

class Raised(Exception):
    pass

second.kaitaistruct = types.SimpleNamespace(ConsistencyError=Raised)
print(written_into_a_wrong_region(second))
print(written_into_a_wrong_region(first))
"""


def test_write_back_handler_raises_its_own_modules_error():
    """A module imported a second time is a new module object: its records' handlers look names
    up in its namespace, not in the first one's."""
    r = run_python(HANDLER_NAMESPACE)
    assert r.returncode == 0, r.stderr[-3000:]
    assert r.stdout.split() == ["kaitaistruct.ConsistencyError", "__main__.Raised",
                                "kaitaistruct.ConsistencyError"]


def test_write_back_handler_in_a_legacy_subinterpreter():
    """The handler raises the error class of the interpreter it runs in, which that
    interpreter's own except clause catches."""
    inner = HANDLER_NAMESPACE.split("first = ")[0] + textwrap.dedent("""
        import kaitaistruct
        mod = importlib.import_module(name)
        f = mod.VornFrame(KaitaiStream(BytesIO(bytes.fromhex(
            "7e180200000201000001010180080000180c1f173b3b060000"))))
        f._read()
        for o in (f, f.data, f.data.body):
            o._check()
        out = KaitaiStream(BytesIO(bytearray(25)))
        f._write__seq(out)
        f.frame_length = 30
        f._invalidate_len_data()
        try:
            out.write_back_child_streams()
            print("no error")
        except kaitaistruct.ConsistencyError:
            print("caught")
        except Exception as e:
            print("not caught:", type(e).__module__, type(e).__qualname__)
    """)
    r = run_python(textwrap.dedent(f"""
        import _testcapi, sys
        import vorn_frame_protocol.generated.vorn_frame as main_copy
        exec({HANDLER_NAMESPACE.split("first = ")[0]!r})
        print(written_into_a_wrong_region(main_copy))
        sys.stdout.flush()
        assert _testcapi.run_in_subinterp({inner!r}) == 0
    """))
    assert r.returncode == 0, r.stderr[-3000:]
    assert r.stdout.split("\n")[:2] == ["kaitaistruct.ConsistencyError", "caught"]


def test_cached_value_is_tested_for_then_read():
    value, reads, _ = counting_cache(codecs("native"))
    assert (value, reads) == (42, 2)


# ---------------------------------------------------------------- what a call holds

def defaults_replaced_by_the_root(owner, how):
    """`__init__`'s default `_root` replaces `__init__.__defaults__` while its truth is tested:
    the default stays the call's argument until __init__ returns (a frame holds its arguments)."""
    def scenario(c):
        cls, args = {"frame": (c.frame.VornFrame, ()),
                     "message": (c.message.VornMessage, (7, None))}[owner]
        init = cls.__init__
        plain = init.__defaults__
        seen = []

        class Root:
            def __bool__(self):
                init.__defaults__ = plain  # the only reference to this object goes with it
                seen.append("bool")
                return True

            def __del__(self):
                seen.append("del")

        init.__defaults__ = plain[:-1] + (Root(),)
        try:
            if how == "class call":
                obj = cls(*args)
            else:
                obj = cls.__new__(cls)
                cls.__init__(obj, *args)
            seen.append(state(obj))
            del obj
            return seen
        finally:
            init.__defaults__ = plain
    return scenario


def handler_cell_replaced(drop_record):
    """The child stream's to_byte_array, run by the write-back, puts another frame into the
    handler's closure cell (and drops the last reference to the frame written): the handler's
    code reads `self` from the cell each time it names it."""
    def scenario(c):
        f = decoded(frame_rec, c)
        f._root = None  # (no cycle through the frame: the cell can hold its last reference)
        for o in (f, f.data, f.data.body):
            o._check()
        other = ready(decoded(lambda c: frame_rec(c, FRAME_SHORT), c))
        out = wr(len(FRAME))
        f._write__seq(out)
        sub = out.child_streams[0]
        cell = sub.write_back_handler.handler.__closure__[0]
        real = type(sub).to_byte_array

        def to_byte_array():
            cell.cell_contents = other
            return real(sub)
        sub.to_byte_array = to_byte_array
        gone = weakref.ref(f)
        if drop_record:
            del f
        seen = outcome(out.write_back_child_streams)
        return seen, gone() is None, state(other), out.to_byte_array()
    return scenario


def handler_cell_emptied(c):
    """The cell emptied before the write-back: the handler fails where its code first reads
    `self`, after the child stream's bytes are taken."""
    f = ready(decoded(frame_rec, c))
    out = wr(len(FRAME))
    f._write__seq(out)
    sub = out.child_streams[0]
    calls = []
    real = type(sub).to_byte_array

    def to_byte_array():
        calls.append("to_byte_array")
        return real(sub)
    sub.to_byte_array = to_byte_array
    del sub.write_back_handler.handler.__closure__[0].cell_contents
    return outcome(out.write_back_child_streams), calls, out.to_byte_array()


def write_back_leaves_the_child_buffer(c):
    """The write-back reads the child stream as its to_byte_array does (seek, read, seek): the
    child's buffer keeps its size and the bytes taken are a copy of it."""
    f = ready(decoded(frame_rec, c))
    out = wr(len(FRAME))
    f._write__seq(out)
    sub = out.child_streams[0]
    before = sys.getsizeof(sub._io)
    out.write_back_child_streams()
    return before, sys.getsizeof(sub._io), sub._io.tell(), f._raw_data is sub._io.getvalue()


def code_replaced_mid_call(c):
    """The decoder's code replaced, its last reference dropped, while its error is made (by the
    `__name__` of the argument's class): the call runs on with the code it began with. (The
    code is not given back: the scenario runs in a child.)"""
    dec = tops(c.kind).decoder.vorn_decode_profile_log_1_response

    class Meta(type):
        @property
        def __name__(cls):
            dec.__code__ = (lambda profile_log: "replaced").__code__
            return "Odd"

    class Odd(metaclass=Meta):
        pass
    return outcome(lambda: dec(Odd())), dec(b"")


FRAME_SHORT = bytes.fromhex("7e0e02000002010000010102ab0000")  # a raw body of one byte

HELD = named([
    (f"{owner} defaults replaced by the root, {how}", defaults_replaced_by_the_root(owner, how))
    for owner in ("frame", "message") for how in ("class call", "__init__ call")
] + [
    ("handler cell replaced", handler_cell_replaced(False)),
    ("handler cell replaced, the frame dropped", handler_cell_replaced(True)),
    ("handler cell emptied", handler_cell_emptied),
    ("write-back leaves the child buffer", write_back_leaves_the_child_buffer),
    ("code replaced mid call", code_replaced_mid_call),
])


@pytest.mark.parametrize("scenario", HELD)
def test_what_a_call_holds(scenario):
    same_isolated(scenario)


def test_handler_checks_the_record_in_its_cell():
    seen, gone, other, _ = ast.literal_eval(
        isolated("scn_handler_cell_replaced__the_frame_dropped", "native"))
    assert seen[:2] == ("error", "ConsistencyError") and gone
    assert other[1]["_raw_data"] == FRAME[11:23]


# ---------------------------------------------------------------- builtins named by the code

TOP = {
    "decoder": "vorn_profile_log_1_response",
    "record_text": "vorn_profile_three_phase_interval_record",
    "header_text": "vorn_profile_three_phase_intervals_block_header",
}
LOG1 = bytes.fromhex("11223344") + b"".join(
    struct.pack("<I", 1700000000 + 1800 * i) + b"\x01\x80" + bytes(range(8)) for i in range(4)) + bytes(24)
RECORD = struct.pack("<II", 7, 8) + b"\x81\x00"


def tops(kind):
    prefix = "vorn_frame_protocol." if kind == "native" else "baseline.toplevel."
    return types.SimpleNamespace(**{k: importlib.import_module(prefix + v) for k, v in TOP.items()})


def status_rec(c):
    rec = c.status.VornProfileLogRecordStatus(rd(b"\x81\x02"))
    rec._read()
    return ready(rec)


def interval_rec(c, channels=3):
    rec = c.record.VornProfileThreePhaseIntervalRecord(
        channels, rd(struct.pack(f"<{channels}I", *range(channels)) + bytes(4)))
    rec._read()
    return ready(rec)


def firmware_rec(c):
    return ready(decoded(lambda c: c.message.VornMessage.FirmwareRec(rd(b"\x01\x02\x03"), None, None), c))


def _then(obj, method):
    """obj.<method>(), then the object"""
    return lambda: (getattr(obj, method)(), obj)[1]


def _write(obj, size):
    def run():
        out = wr(size)
        obj._write__seq(out)
        out.write_back_child_streams()
        return out.to_byte_array()
    return run


def _cached(f):
    def run():
        first = (f.len_data, f.seq_num, f.ack_nak_code)
        return first, (f.len_data, f.seq_num, f.ack_nak_code), sorted(k for k in vars(f) if k.startswith("_m_"))
    return run


def _record_text(c, t):
    rec = t.record_text.VornProfileThreePhaseIntervalRecord(2, rd(RECORD))
    rec._read()
    return lambda: str(rec)


# Operations, each (the module whose namespace its code looks names up in, what is prepared
# before the patch -> the call run under it).
BUILTIN_OPERATIONS = {
    "frame check": ("frame", lambda c, t: _then(decoded(frame_rec, c), "_check")),
    "frame write": ("frame", lambda c, t: _write(ready(decoded(frame_rec, c)), len(FRAME))),
    "frame cached values": ("frame", lambda c, t: _cached(decoded(frame_rec, c))),
    "event log read": ("events", lambda c, t: lambda: decoded(events_rec, c)),
    "event log fetch": ("events", lambda c, t: _then(decoded(events_rec, c), "_fetch_instances")),
    "event log check": ("events", lambda c, t: _then(decoded(events_rec, c), "_check")),
    "event log write": ("events", lambda c, t: _write(ready(decoded(events_rec, c)), 64)),
    "block read": ("block", lambda c, t: lambda: decoded(block_rec, c)),
    "block check": ("block", lambda c, t: _then(decoded(block_rec, c), "_check")),
    "firmware check": ("message", lambda c, t: _then(firmware_rec(c), "_check")),
    "interval record check": ("record", lambda c, t: _then(interval_rec(c), "_check")),
    "firmware write": ("message", lambda c, t: _write(firmware_rec(c), 3)),
    "status write": ("status", lambda c, t: _write(status_rec(c), 2)),
    "decoder": ("decoder", lambda c, t: lambda: t.decoder.vorn_decode_profile_log_1_response(LOG1)),
    "decoder of a bytearray": ("decoder", lambda c, t: lambda: t.decoder.vorn_decode_profile_log_1_response(
        bytearray(LOG1))),
    "record text": ("record_text", _record_text),
}

# Which operations call each builtin by name, and what a replacement of it gives instead.
BUILTIN_USES = {
    "len": (["frame check", "frame write", "event log fetch", "event log check", "event log write",
             "block check", "firmware write", "interval record check"], lambda o: 0),
    "range": (["event log read", "event log fetch", "event log check", "event log write", "block read",
               "firmware check", "interval record check"], lambda n: [0]),
    "int": (["status write"], lambda v: 1),
    "super": (["frame write", "event log write", "status write"], lambda *a: 1 / 0),
    "bytearray": (["frame write"], lambda n: bytearray(n + 1)),
    "hasattr": (["frame check", "frame cached values", "event log check"], lambda o, n: False),
    "getattr": (["frame cached values"], lambda o, n, d: "cached"),
    "type": (["decoder", "decoder of a bytearray", "record text"], lambda v: bytes),
    "bytes": (["decoder"], bytearray),
    "str": (["record text"], lambda v: "v"),
    "TypeError": (["decoder of a bytearray"], ValueError),
}

BUILTIN_CASES = [(name, op, how) for name, (ops, _) in BUILTIN_USES.items() for op in ops
                 for how in ("counted", "replaced")]


def _plain(v):
    return tuple(_plain(x) for x in v) if isinstance(v, tuple) else state(v)


def builtin_patched(name, op, how, where):
    """`op` run with the builtin `name` counted (a wrapper giving the same results) or replaced,
    in the namespace of the operation's module or in `builtins`."""
    def scenario(c):
        import builtins
        t = tops(c.kind)
        key, prepare = BUILTIN_OPERATIONS[op]
        module = getattr(t, key, None) or getattr(c, key)
        run = prepare(c, t)
        calls = []
        real = getattr(builtins, name)

        def counted(*args):
            calls.append(name)
            return real(*args)
        replacement = counted if how == "counted" else BUILTIN_USES[name][1]
        target = module if where == "module" else builtins
        had = name in vars(target)
        setattr(target, name, replacement)
        try:
            result, error = run(), None
        except Exception as e:  # noqa: BLE001 - the outcome itself is compared
            result, error = None, e
        finally:
            if had and where == "builtins":
                setattr(target, name, real)
            else:
                delattr(target, name)
        if error is not None:
            return "error", type(error).__name__, str(error), len(calls)
        return "ok", _plain(result), len(calls)
    return scenario


BUILTINS = named([(f"{name} {how} in the module, {op}", builtin_patched(name, op, how, "module"))
                  for name, op, how in BUILTIN_CASES]
                 + [(f"{name} {how} in builtins, {op}", builtin_patched(name, op, how, "builtins"))
                    for name, op, how in BUILTIN_CASES if how == "counted"])


@pytest.mark.parametrize("scenario", BUILTINS)
def test_builtins_are_names_the_code_looks_up(scenario):
    same_in_process(globals()[scenario])


def test_a_module_level_len_is_what_the_frame_check_calls():
    """The frame's check calls `len` six times; a replacement that always answers 0 fails it."""
    assert builtin_patched("len", "frame check", "counted", "module")(codecs("native"))[-1] == 6
    seen = builtin_patched("len", "frame check", "replaced", "module")(codecs("native"))
    assert seen[:2] == ("error", "ConsistencyError")


# ---------------------------------------------------------------- caller classes and patches the shortcuts must see

def time_round_trip(cls):
    """A time record of `cls` read, checked and written: the bytes."""
    t = cls(rd(TIME), None, None)
    t._read()
    t._check()
    out = wr(7)
    t._write__seq(out)
    return out.to_byte_array()


def mixin_setattr_after_the_runtime(c):
    """A mixin after ReadWriteKaitaiStruct in the MRO with a __setattr__ of its own: the
    runtime's __setattr__ reaches it through super() for every store."""
    log = []

    class Mixin:
        def __setattr__(self, key, value):
            log.append(key)
            object.__setattr__(self, key, value)

    class Time(c.message.VornMessage.TimeRec, Mixin):
        pass
    t = Time(rd(TIME), None, None)
    t._read()
    return log, state(t)


def store_through_a_str_subclass(c):
    """A store whose name is a str subclass: the runtime's __setattr__ calls its methods."""
    log = []

    class Key(str):
        def startswith(self, prefix, *args):
            log.append(prefix)
            return str.startswith(self, prefix, *args)
    t = decoded(time_rec, c)
    t._dirty = False
    setattr(t, Key("year"), 7)
    dirty = t._dirty
    t._dirty = False
    setattr(t, Key("_hidden"), 1)
    return log, dirty, t._dirty, state(t)


def rebound_child(c, **members):
    """The frame's read and write with `vorn_data.VornData` a subclass with `members`, whose
    calls are logged (the frame module's `vorn_data` rebound to a module of its own, so that the
    class's own code still names itself)."""
    log = []
    data = types.ModuleType("vorn_data")
    data.VornData = type("D", (c.data.VornData,), {name: make(log) for name, make in members.items()})
    orig = c.frame.vorn_data
    c.frame.vorn_data = data
    try:
        f = decoded(frame_rec, c)
        ready(f)
        out = wr(len(FRAME))
        f._write__seq(out)
        out.write_back_child_streams()
        return log, state(f), out.to_byte_array()
    finally:
        c.frame.vorn_data = orig


def _logging_new(log):
    def __new__(cls, *args, **kwargs):
        log.append(("new", len(args)))
        return object.__new__(cls)
    return __new__


def _logging_getattribute(log):
    def __getattribute__(self, name):
        log.append(name)
        return object.__getattribute__(self, name)
    return __getattribute__


def mixin_write_after_the_record(c):
    """A mixin between the record's class and ReadWriteKaitaiStruct with a _write__seq of its
    own: the record's super() call reaches it."""
    log = []

    class Mixin(kaitaistruct.ReadWriteKaitaiStruct):
        def _write__seq(self, io=None):
            log.append("mixin")
            super()._write__seq(io)

    class Time(c.message.VornMessage.TimeRec, Mixin):
        pass
    return log, time_round_trip(Time)


def size_shrunk_before_the_write_back(c):
    """The parent stream's `_size` made smaller than its buffer: the write-back's write does not
    fit what the stream says is left."""
    f = ready(decoded(frame_rec, c))
    out = wr(len(FRAME))
    f._write__seq(out)
    out._size = 15
    return outcome(out.write_back_child_streams), out.to_byte_array()


def read_u1_code_replaced(c):
    """KaitaiStream.read_u1's code replaced after a first read: the next read runs the new code."""
    decoded(time_rec, c)
    real = KaitaiStream.read_u1.__code__

    def read_u1(self):
        return 42
    KaitaiStream.read_u1.__code__ = read_u1.__code__
    try:
        return state(decoded(time_rec, c))
    finally:
        KaitaiStream.read_u1.__code__ = real


def value_map_extended(c):
    """An entry added to an enumeration's value map after a first read: resolve_enum finds it."""
    days = c.message.VornMessage.DayOfWeekType
    decoded(time_rec, c)
    days._value2member_map_[9] = days.sunday
    try:
        return state(decoded(lambda c: time_rec(c, TIME[:-1] + b"\x09"), c))
    finally:
        del days._value2member_map_[9]


def member_value_not_its_value_(c):
    """A member whose `value` is not its `_value_`: the write writes `.value`."""
    class Odd(enum.Enum):
        a = 1

        @property
        def value(self):
            return 2
    t = decoded(time_rec, c)
    t.day_of_week = Odd.a
    t._check()
    out = wr(7)
    t._write__seq(out)
    return out.to_byte_array()


def stream_subclass_read_u1(c):
    """A KaitaiStream subclass with a read_u1 of its own: the reads call it."""
    class S(KaitaiStream):
        def read_u1(self):
            return 200
    t = c.message.VornMessage.TimeRec(S(BytesIO(TIME)), None, None)
    t._read()
    e = c.events.VornEventLogResponse(S(BytesIO(EVENTS)))
    e._read()
    return state(t), state(e)


def module_stream_class_rebound(c):
    """The frame module's KaitaiStream rebound to a subclass with a WriteBackHandler of its own."""
    log = []

    class Handler(KaitaiStream.WriteBackHandler):
        def write_back(self, parent):
            log.append("write_back")
            super().write_back(parent)

    class S(KaitaiStream):
        WriteBackHandler = Handler
    c.frame.KaitaiStream = S
    try:
        f = ready(decoded(frame_rec, c))
        out = wr(len(FRAME))
        f._write__seq(out)
        out.write_back_child_streams()
        return log, out.to_byte_array()
    finally:
        c.frame.KaitaiStream = KaitaiStream


def module_buffer_class_rebound(c):
    """The frame module's BytesIO rebound to a subclass whose tell logs: the substreams the
    frame makes are of that class."""
    log = []

    class B(BytesIO):
        def tell(self):
            log.append("tell")
            return super().tell()
    c.frame.BytesIO = B
    try:
        f = decoded(frame_rec, c)
        read = list(log)
        ready(f)
        out = wr(len(FRAME))
        f._write__seq(out)
        out.write_back_child_streams()
        return read, log, out.to_byte_array()
    finally:
        c.frame.BytesIO = BytesIO


def function_over_a_dict_subclass(c):
    """A codec function rebuilt over a dict subclass as its globals: its look-ups of module-level
    names go through the subclass's __getitem__."""
    log = []

    class G(dict):
        def __getitem__(self, key):
            log.append(key)
            return dict.__getitem__(self, key)
    read = types.FunctionType(c.frame.VornFrame._read.__code__, G(vars(c.frame)), "_read")
    f = frame_rec(c)
    read(f)
    return log, state(f)


def dirty_is_a_descriptor(c):
    """A class attribute `_dirty` that is a property: every store of the runtime's
    __setattr__ and every read of the flag runs it."""
    log = []

    def get(self):
        log.append("get")
        return vars(self).get("flag", True)

    def put(self, v):
        log.append(("set", v))
        vars(self)["flag"] = v

    class Time(c.message.VornMessage.TimeRec):
        _dirty = property(get, put)
    return log, time_round_trip(Time)


GUARDS = named([
    ("mixin __setattr__ after the runtime", mixin_setattr_after_the_runtime),
    ("store through a str subclass", store_through_a_str_subclass),
    ("rebound child class with __new__", lambda c: rebound_child(c, __new__=_logging_new)),
    ("mixin _write__seq after the record", mixin_write_after_the_record),
    ("size shrunk before the write-back", size_shrunk_before_the_write_back),
    ("rebound child class with __getattribute__",
     lambda c: rebound_child(c, __getattribute__=_logging_getattribute)),
    ("read_u1 code replaced after a first read", read_u1_code_replaced),
    ("value map extended after a first read", value_map_extended),
    ("member value not its _value_", member_value_not_its_value_),
    ("stream subclass with its own read_u1", stream_subclass_read_u1),
    ("module KaitaiStream rebound", module_stream_class_rebound),
    ("module BytesIO rebound", module_buffer_class_rebound),
    ("function over a dict subclass", function_over_a_dict_subclass),
    ("_dirty a descriptor", dirty_is_a_descriptor),
])


@pytest.mark.parametrize("scenario", GUARDS)
def test_caller_classes_and_patches(scenario):
    same_in_process(globals()[scenario])


# ---------------------------------------------------------------- forced evaluation of children

def fetch_with(c, change, make=frame_rec):
    """A read tree's _fetch_instances after `change(tree, log)`: what it calls and gives."""
    tree = decoded(make, c)
    log = []
    change(tree, log)
    return outcome(tree._fetch_instances), log


def _logging(log, name):
    def fetch(*args):
        log.append(name)
    return fetch


def _class_fetch(cls_of):
    def change(tree, log):
        cls = cls_of(tree)
        cls._fetch_instances = _logging(log, "class")
    return change


def _logged_fetch(self):
    FETCH_LOG.append("code")  # noqa: F821 - found in builtins while the scenario runs


def _pass_code_replaced(tree, log):
    """The `pass` body of the leaf's fetch replaced by code that logs (through builtins, which
    every module's code reaches)."""
    import builtins
    builtins.FETCH_LOG = log
    type(tree.data.body)._fetch_instances.__code__ = _logged_fetch.__code__


def _event_removed(tree, log):
    first = tree.events[0]

    def fetch():
        log.append("removed")
        del tree.events[5:]
    first._fetch_instances = fetch


def _events_subclass(tree, log):
    class Events(list):
        def __getitem__(self, i):
            log.append(i)
            return list.__getitem__(self, i)

        def __len__(self):
            return list.__len__(self) - 2
    tree.events = Events(tree.events)


def _events_replaced_by_a_subclass(tree, log):
    """The first event's fetch puts the events into a list subclass that logs its subscripts."""
    class Events(list):
        def __getitem__(self, i):
            log.append(i)
            return list.__getitem__(self, i)

    def fetch():
        tree.events = Events(tree.events)
    tree.events[0]._fetch_instances = fetch


def _events_shortened(tree, log):
    """The first event's fetch puts a shorter list in place of the events."""
    def fetch():
        log.append("shortened")
        tree.events = tree.events[:3]
    tree.events[0]._fetch_instances = fetch


def _not_a_child(tree, log):
    tree.data.body = 3


def _undone(change):
    """`change`, and whatever it set on a class put back afterwards."""
    def scenario(c):
        saved = {cls: dict(vars(cls)) for cls in (c.body.VornDefaultRequestResponse,
                                                  c.data.VornData,
                                                  c.events.VornEventLogResponse.EventRec)}
        codes = {cls: cls._fetch_instances.__code__ for cls in saved}
        try:
            return change(c)
        finally:
            import builtins
            vars(builtins).pop("FETCH_LOG", None)
            for cls, ns in saved.items():
                cls._fetch_instances = ns["_fetch_instances"]
                cls._fetch_instances.__code__ = codes[cls]
                if "__getattribute__" not in ns and "__getattribute__" in vars(cls):
                    del cls.__getattribute__
    return scenario


FETCHES = named([
    ("child fetch of its own", lambda c: fetch_with(
        c, lambda t, log: setattr(t.data, "_fetch_instances", _logging(log, "own")))),
    ("leaf fetch of its own", lambda c: fetch_with(
        c, lambda t, log: setattr(t.data.body, "_fetch_instances", _logging(log, "own")))),
    ("child class fetch replaced", _undone(lambda c: fetch_with(c, _class_fetch(lambda t: type(t.data))))),
    ("child class fetch a static method", _undone(lambda c: fetch_with(c, lambda t, log: setattr(
        type(t.data), "_fetch_instances", staticmethod(lambda: log.append("static")))))),
    ("leaf class fetch replaced", _undone(lambda c: fetch_with(c, _class_fetch(lambda t: type(t.data.body))))),
    ("leaf pass code replaced", _undone(lambda c: fetch_with(c, _pass_code_replaced))),
    ("leaf not a record", lambda c: fetch_with(c, _not_a_child)),
    ("event removed by a fetch", lambda c: fetch_with(c, _event_removed, events_rec)),
    ("events a list subclass", lambda c: fetch_with(c, _events_subclass, events_rec)),
    ("events put into a list subclass by a fetch",
     lambda c: fetch_with(c, _events_replaced_by_a_subclass, events_rec)),
    ("event fetch of its own", lambda c: fetch_with(
        c, lambda t, log: setattr(t.events[3], "_fetch_instances", _logging(log, "own")), events_rec)),
    ("event class with __getattribute__", _undone(lambda c: fetch_with(
        c, lambda t, log: setattr(type(t.events[0]), "__getattribute__", _logging_getattribute(log)),
        events_rec))),
])


@pytest.mark.parametrize("scenario", FETCHES)
def test_forced_evaluation_calls_what_python_calls(scenario):
    same_in_process(globals()[scenario])


def scn_events_shortened(c):
    return fetch_with(c, _events_shortened, events_rec)


def test_forced_evaluation_reads_the_list_again_after_each_child():
    """A child's fetch that puts a shorter list in place: the next index is out of its range
    (run in children: an item read past the list's end would read freed memory)."""
    python = isolated("scn_events_shortened", "python")
    assert "IndexError" in python
    assert isolated("scn_events_shortened", "native") == python


# ---------------------------------------------------------------- printers

class LoggedHex(bytes):
    log = []

    def hex(self, *args):
        LoggedHex.log.append(bytes(self))
        return "<" + bytes.hex(self, *args) + ">"


def header_text_of(ids):
    """The header printer's text of channel ids `ids` (and what their own hex() logged)."""
    def scenario(c):
        import types as t_
        LoggedHex.log.clear()
        rec = t_.SimpleNamespace(block_start_time=0, interval_duration=30, num_channel_ids=len(ids),
                                 channel_ids=ids)
        printer = tops(c.kind).header_text.vorn_profile_three_phase_intervals_block_header_pretty_print
        return outcome(lambda: printer(rec)), printer(rec) if all(
            isinstance(i, (bytes, bytearray)) for i in ids) else None, list(LoggedHex.log)
    return scenario


PRINTERS = named([
    ("channel ids of bytes", header_text_of([b"\x01\x08\x00", b"\xff\x00\xab", b""])),
    ("channel ids with a bytes subclass", header_text_of([b"\x01\x08\x00", LoggedHex(b"\xff\x00\xab")])),
    ("channel ids of bytearrays", header_text_of([bytearray(b"\x01\x08\x00")])),
    ("channel ids of ints", header_text_of([1, 2])),
])


@pytest.mark.parametrize("scenario", PRINTERS)
def test_printers_call_what_python_calls(scenario):
    same_in_process(globals()[scenario])
