"""What refuses the one-pass tree reads and writes, the direct calls and the cached look-ups,
seen from the caller: each case is a caller's class, patch or value that one of those refusals
protects, compared with the pure-Python codec (the same result or error, tree, stream and calls
into the caller's code)."""
import builtins
import copy
import enum
import types

import pytest
from kaitaistruct import BytesIO, KaitaiStream

from conftest import stream_state
from conftest import tree_state as state
from test_caller_code import (BLOCK, BODY, EVENTS, FRAME, TIME, Proxy, block_rec, body_rec, csq_rec,
                              plant, run_python,
                              serial_rec, Key, Once, codecs, decoded, events_rec, frame_rec,
                              outcome, rd, ready, time_rec, wr)


def same(scenario):
    native, python = scenario(codecs("native")), scenario(codecs("python"))
    assert native == python


def isolated(table, name, kind):
    """Case `name` of `table` run in a fresh interpreter (where how often a look-up compares
    keys depends on nothing run before): what it observed, as text."""
    r = run_python(f"import test_refusals_trees as t\n"
                   f"print(repr(dict(t.{table})[{name!r}](t.codecs({kind!r}))))")
    assert r.returncode == 0, f"{kind} run of {name}: exit {r.returncode}\n{r.stderr[-3000:]}"
    return r.stdout


def same_isolated(table, name):
    assert isolated(table, name, "native") == isolated(table, name, "python")


def first_key(d, key, value):
    """Puts `key` first in the dict `d` (so that a look-up of a name hashing like it compares
    with it before finding the name); returns a function that takes it out again."""
    items = list(d.items())
    d.clear()
    d[key] = value
    d.update(items)

    def undo():
        rest = [(k, v) for k, v in d.items() if k is not key]
        d.clear()
        d.update(rest)
    return undo


# ---------------------------------------------------------------- names looked up

def hashing_key(rebind, name):
    """`rebind(c, make)` replaces a class the event log's read looks up by a subclass made by
    `make(base, ns)`, whose dict holds a key hashing like `name`: a look-up of `name` on it
    compares with that key. The hook notes the stream's position where that happens, so a
    look-up made before the read (or one the Python code does not make) shows."""
    def scenario(c):
        s = rd(EVENTS)
        seen = []
        hook = Once(lambda: seen.append(s.pos()))
        hook.armed = False
        undo = rebind(c, lambda base, ns: type(base.__name__, (base,), {Key(name, hook): 1, **ns}))
        try:
            obj = c.events.VornEventLogResponse(s)
            hook.armed = True
            r = outcome(obj._read)
            hook.armed = False
            return r, seen, state(obj), stream_state(s)
        finally:
            hook.armed = False
            undo()
    return scenario


def top_class(ns=None):
    """The module's VornEventLogResponse rebound."""
    def rebind(c, make):
        top = c.events.VornEventLogResponse
        c.events.VornEventLogResponse = make(top, ns or {})
        return lambda: setattr(c.events, "VornEventLogResponse", top)
    return rebind


def event_class(ns=None):
    """VornEventLogResponse.EventRec rebound."""
    def rebind(c, make):
        top = c.events.VornEventLogResponse
        rec = top.EventRec
        top.EventRec = make(rec, ns or {})
        return lambda: setattr(top, "EventRec", rec)
    return rebind


def module_key_hashing_like_the_top_class(c):
    """A key in the message module's namespace hashing like `VornMessage`: every look-up of the
    class by the switch's case values compares with it, as often as the Python code does."""
    hook = Once(lambda: None, at=0)
    hook.armed = False
    g = vars(c.message)
    undo = first_key(g, Key("VornMessage", hook), 1)
    try:
        M = c.message.VornMessage
        obj = M(7, M.ObjectIdType.serial, rd(b"AB12\x00\x00\x00"))
        hook.armed = True
        r = outcome(obj._read)
        hook.armed = False
        return r, hook.calls, state(obj)
    finally:
        hook.armed = False
        undo()


def enum_classes_descriptors(c):
    """Enumeration classes made descriptors (their metaclass given a __get__): the time record's
    read looks its enumeration up on the top-level class through it."""
    log = []

    def get(cls, obj, owner=None):
        log.append(cls.__name__)
        return cls
    enum.EnumType.__get__ = get
    try:
        obj = time_rec(c)
        return outcome(obj._read), log, state(obj)
    finally:
        del enum.EnumType.__get__


LOOKUPS = [
    ("top class holding a key hashing like the nested class", hashing_key(top_class(), "EventRec")),
    ("record class holding a key hashing like a field", hashing_key(event_class(), "timestamp")),
    ("record class holding a key hashing like _parent", hashing_key(event_class(), "_parent")),
    ("module key hashing like the top class", module_key_hashing_like_the_top_class),
    ("enumeration classes descriptors", enum_classes_descriptors),
]


@pytest.mark.parametrize("name", [n for n, _ in LOOKUPS])
def test_names_looked_up_as_python_does(name):
    same_isolated("LOOKUPS", name)


# ---------------------------------------------------------------- the classes a tree builds

def header_patched(patch, owner=lambda c: c.header.VornProfileThreePhaseIntervalsBlockHeader):
    """The three-phase block read while a class its tree builds (the header's) has
    `patch(c, cls)` (a dict of attributes) set: the block's read builds and reads its children
    through them."""
    def scenario(c):
        decoded(block_rec, c)  # (the classes known to the engine as they are built)
        cls = owner(c)
        attrs = patch(c, cls)
        attrs, undo = attrs if isinstance(attrs, tuple) else (attrs, lambda: None)
        saved = {k: cls.__dict__[k] for k in attrs if k in cls.__dict__}
        for k, v in attrs.items():
            setattr(cls, k, v)
        try:
            obj = block_rec(c)
            return outcome(obj._read), state(obj), stream_state(obj._io)
        finally:
            undo()
            for k in attrs:
                if k in saved:
                    setattr(cls, k, saved[k])
                else:
                    delattr(cls, k)
    return scenario


def logged_property(name, log, take=True):
    """A property `name` whose reads and stores are logged, its value kept under another key;
    each store also takes a byte from the record's stream (code of the caller's run in the
    middle of a read)."""
    key = "_kept_" + name

    def get(self):
        log.append(("get", name))
        try:
            return vars(self)[key]
        except KeyError:
            raise AttributeError(name) from None

    def put(self, v):
        log.append(("set", name, self._io.read_u1() if take else None))
        vars(self)[key] = v
    return property(get, put)


def block_with_property(owner, name):
    """The block read while `owner(c)` (a class its tree builds) has a logged property `name`."""
    log = []

    def patch(c, header):
        log.clear()
        return {name: logged_property(name, log)}

    def scenario(c):
        cls = owner(c)
        patched = header_patched(patch, lambda c: cls)(c)
        return patched, list(log)
    return scenario


def event_rec_rebound(make):
    """The event log read with VornEventLogResponse.EventRec rebound to `make(c)`."""
    def scenario(c):
        decoded(events_rec, c)
        top = c.events.VornEventLogResponse
        rec = top.EventRec
        top.EventRec = make(c)
        try:
            obj = events_rec(c)
            return outcome(obj._read), state(obj), stream_state(obj._io)
        finally:
            top.EventRec = rec
    return scenario


def frame_data_rebound(make):
    """The frame read with the frame module's `vorn_data` rebound to a module whose VornData is
    `make(c)`."""
    def scenario(c):
        decoded(frame_rec, c)
        data = types.ModuleType("vorn_data")
        data.VornData = make(c)
        orig = c.frame.vorn_data
        c.frame.vorn_data = data
        try:
            obj = frame_rec(c)
            return outcome(obj._read), state(obj), stream_state(obj._io)
        finally:
            c.frame.vorn_data = orig
    return scenario


def no_defaults(c, h):
    init = h.__init__
    was = init.__defaults__
    init.__defaults__ = None
    return {}, lambda: setattr(init, "__defaults__", was)


CHILD_CLASSES = [
    # the package's functions, each in another function's place
    ("__init__ is the class's _write__seq", header_patched(lambda c, h: {"__init__": h._write__seq})),
    ("__init__ is another class's __init__",
     header_patched(lambda c, h: {"__init__": c.body.VornDefaultRequestResponse.__init__})),
    ("_read is the class's _check", header_patched(lambda c, h: {"_read": h._check})),
    ("_read is another class's _read",
     header_patched(lambda c, h: {"_read": c.status.VornProfileLogRecordStatus._read})),
    # class attributes named like what the records store
    ("a field a property", block_with_property(lambda c: c.header.VornProfileThreePhaseIntervalsBlockHeader,
                                               "num_channel_ids")),
    ("_parent a property", block_with_property(lambda c: c.header.VornProfileThreePhaseIntervalsBlockHeader,
                                               "_parent")),
    ("_root a property", block_with_property(lambda c: c.record.VornProfileThreePhaseIntervalRecord, "_root")),
    ("a parameter a property", block_with_property(lambda c: c.record.VornProfileThreePhaseIntervalRecord,
                                                   "num_channel_data")),
    # classes of another shape in a child's place
    ("nested record class a top-level one",
     event_rec_rebound(lambda c: c.status.VornProfileLogRecordStatus)),
    ("child class one with other parameters", frame_data_rebound(lambda c: c.status.VornProfileLogRecordStatus)),
    ("__init__ without its defaults", header_patched(no_defaults)),
]


@pytest.mark.parametrize("scenario", [s for _, s in CHILD_CLASSES], ids=[n for n, _ in CHILD_CLASSES])
def test_classes_the_tree_builds(scenario):
    same(scenario)


# ---------------------------------------------------------------- cached values

class LoggedProperty(property):
    """A property whose every read is logged."""

    def __get__(self, obj, cls=None):
        if obj is not None:
            self.log.append(("get", self.fget.__name__))
        return super().__get__(obj, cls)


def frame_subclass(ns):
    """A frame of a subclass with the attributes `ns(frame_class, log)` read, checked, written
    and written back: what the caller's attributes saw, and the bytes."""
    def scenario(c):
        log = []
        F = type("F", (c.frame.VornFrame,), ns(c.frame.VornFrame, log))
        f = F(rd(FRAME))
        read = outcome(f._read)
        seen = list(log)
        log.clear()
        ready(f)
        out = wr(len(FRAME))
        wrote = outcome(lambda: f._write__seq(out))
        back = outcome(out.write_back_child_streams)
        return read, seen, wrote, back, log, state(f), out.to_byte_array()
    return scenario


def cached_as_logged_property(base, log):
    p = LoggedProperty(base.len_data.fget)
    p.log = log
    return {"len_data": p}


CACHED = [
    ("the cache a property", frame_subclass(lambda base, log: {"_m_len_data": logged_property("_m_len_data", log, take=False)})),
    ("the cached value a property subclass", frame_subclass(cached_as_logged_property)),
]


@pytest.mark.parametrize("scenario", [s for _, s in CACHED], ids=[n for n, _ in CACHED])
def test_cached_values(scenario):
    same(scenario)


# ---------------------------------------------------------------- plans kept per class

def read_of_another_class(c):
    """A record read by the _read of another class of its module (each class's tree read once
    before): the fields are the other declaration's."""
    decoded(time_rec, c)
    decoded(csq_rec, c)
    obj = time_rec(c)
    r = outcome(lambda: c.message.VornMessage.CsqNetOpRec._read(obj))
    return r, state(obj), stream_state(obj._io)


def read_over_other_globals(c):
    """The frame's _read rebuilt over a copy of its module's namespace in which `vorn_data`
    names a module of another VornData (the frame's tree read once before through the module's
    own function): its names are looked up in the copy."""
    decoded(frame_rec, c)
    log = []

    class Data(c.data.VornData):
        def _read(self):
            log.append("read")
            super()._read()
    g = dict(vars(c.frame))
    g["vorn_data"] = types.SimpleNamespace(VornData=Data)
    read = types.FunctionType(c.frame.VornFrame._read.__code__, g, "_read")
    f = frame_rec(c)
    r = outcome(lambda: read(f))
    return r, log, state(f)


PLANS = [
    ("read by another class's _read", read_of_another_class),
    ("read over another namespace", read_over_other_globals),
]


@pytest.mark.parametrize("scenario", [s for _, s in PLANS], ids=[n for n, _ in PLANS])
def test_plans_kept_per_class(scenario):
    same(scenario)


# ---------------------------------------------------------------- switches on members

def message_with_ids(make_ids, object_id):
    """A message read with VornMessage.ObjectIdType replaced by `make_ids(ObjectIdType, log)`
    and the parameter `object_id(ids)`: the branch taken, and what the caller's code saw."""
    def scenario(c):
        M = c.message.VornMessage
        decoded(lambda c: M(7, M.ObjectIdType.serial, rd(b"AB12\x00\x00\x00")), c)
        log = []
        old = M.ObjectIdType
        M.ObjectIdType = ids = make_ids(old, log)
        try:
            obj = M(7, object_id(ids), rd(b"AB12\x00\x00\x00"))
            return outcome(obj._read), log, state(obj), stream_state(obj._io)
        finally:
            M.ObjectIdType = old
    return scenario


def compared_with_log(old, log):
    """The same members, compared by a logged __eq__."""
    ids = enum.Enum("ObjectIdType", [(m.name, m.value) for m in old])

    def eq(a, b):
        log.append((a.name, getattr(b, "name", b)))
        return a is b
    ids.__eq__ = eq
    ids.__hash__ = lambda self: hash(self.name)
    return ids


def int_members_compared_as_objects(old, log):
    """Members that are ints, whose class compares as object does: an int equals one of them
    through int's own comparison."""
    ids = enum.Enum("ObjectIdType", [(m.name, m.value) for m in old], type=int)
    for name in ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__"):
        setattr(ids, name, getattr(object, name))
    return ids


SWITCHES = [
    ("members compared by the caller's __eq__", message_with_ids(compared_with_log, lambda ids: ids.serial)),
    ("an int and members that are ints", message_with_ids(int_members_compared_as_objects,
                                                          lambda ids: int(ids.serial))),
]


@pytest.mark.parametrize("scenario", [s for _, s in SWITCHES], ids=[n for n, _ in SWITCHES])
def test_switches_on_members(scenario):
    same(scenario)


# ---------------------------------------------------------------- writes

def written(obj, out, *more):
    """`obj` written into `out` (and again into each of `more`), its child streams written
    back: the outcomes and the streams."""
    got = []
    held = obj.__dict__.get("_io")  # (the stream read from stays: its release runs nothing)
    for o in (out, *more):
        got.append(outcome(lambda: (obj._write__seq(o), o.write_back_child_streams())))
        got.append(stream_state(o))
    del held
    return got


def data_rec(c, data=FRAME[11:24]):
    return c.data.VornData(len(data), rd(data))


class LoggedInt(int):
    """An int whose comparisons and arithmetic are logged (with where `where()` stands)."""
    log, where = [], staticmethod(lambda: None)

    def _note(self, op):
        LoggedInt.log.append((op, int(self), LoggedInt.where()))

    def __eq__(self, o):
        self._note("eq")
        return int(self) == o

    __hash__ = int.__hash__

    def __ne__(self, o):
        self._note("ne")
        return int(self) != o

    def __gt__(self, o):
        self._note("gt")
        return int(self) > o

    def __add__(self, o):
        self._note("add")
        return int(self) + o

    __radd__ = __add__

    def __sub__(self, o):
        self._note("sub")
        return int(self) - o

    def __index__(self):
        self._note("index")
        return int(self)


def logged_ints(make, field, value=None):
    """`make(c)` read, its `field` made a LoggedInt of its value (or `value`), checked and written:
    the calls logged, with the output stream's position at each."""
    def scenario(c):
        obj = ready(decoded(make, c))
        out = wr(64)
        LoggedInt.log, LoggedInt.where = [], out.pos
        setattr(obj, field, LoggedInt(getattr(obj, field) if value is None else value))
        obj._dirty = False
        try:
            return written(obj, out), LoggedInt.log
        finally:
            LoggedInt.log, LoggedInt.where = [], staticmethod(lambda: None)
    return scenario


def time_with_class(ns, io_none=False):
    """A time record of a subclass with the attributes `ns(log, out)` read, checked and
    written: the calls logged."""
    def scenario(c):
        log = []
        out = wr(7)
        T = type("T", (c.message.VornMessage.TimeRec,), ns(log, out))
        t = T(rd(TIME), None, None)
        t._read()
        t._check()
        del log[:]
        if io_none:
            t._io.seek(0)
            return outcome(lambda: t._write__seq()), stream_state(t._io), log
        return written(t, out), log
    return scenario


def field_read_at(name):
    """A property `name` whose reads note where the output stream stands."""
    def ns(log, out):
        key = "_kept_" + name

        def get(self):
            log.append((name, out.pos()))
            return vars(self)[key]

        def put(self, v):
            vars(self)[key] = v
        return {name: property(get, put)}
    return ns


def logged_getattribute(log, out):
    def __getattribute__(self, name):
        log.append(name)
        return object.__getattribute__(self, name)
    return {"__getattribute__": __getattribute__}


def top_class_proxied(c):
    """The message module's VornMessage a proxy that logs every attribute read through it: a
    csq record written twice looks its class up through it at each write."""
    log = []
    M = c.message.VornMessage
    t = ready(decoded(csq_rec, c))
    c.message.VornMessage = Proxy(M, lambda: log.append("lookup"))
    try:
        return written(t, wr(1), wr(1)), log
    finally:
        c.message.VornMessage = M


def time_rec_class_rebound(c):
    """VornMessage.TimeRec rebound to another record class while a time record is written: the
    write's super() names a class the record is not an instance of."""
    M = c.message.VornMessage
    t = ready(decoded(time_rec, c))
    written(t, wr(7))
    T = M.TimeRec
    M.TimeRec = M.CsqNetOpRec
    try:
        return written(t, wr(7))
    finally:
        M.TimeRec = T


def written_as_another_class(c):
    """A time record (holding a csq record's fields too) written by the csq record's
    _write__seq, after a time record's write."""
    M = c.message.VornMessage
    t = ready(decoded(time_rec, c))
    written(t, wr(7))
    t.network_operator, t.csq = 2, 31
    t._dirty = False
    out = wr(1)
    return outcome(lambda: M.CsqNetOpRec._write__seq(t, out)), stream_state(out)


def events_changed(change):
    """The event log read, checked, changed by `change(c, tree, log)` and written."""
    def scenario(c):
        log = []
        tree = ready(decoded(events_rec, c))
        undo = change(c, tree, log) or (lambda: None)
        try:
            return written(tree, wr(64)), log, state(tree)
        finally:
            undo()
    return scenario


def event_write_is_check(c, tree, log):
    rec = c.events.VornEventLogResponse.EventRec
    own = rec.__dict__["_write__seq"]
    rec._write__seq = rec._check
    return lambda: setattr(rec, "_write__seq", own)


def frame_changed(change):
    """The frame read, checked, changed by `change(c, frame, log)` and written."""
    def scenario(c):
        log = []
        f = ready(decoded(frame_rec, c))
        change(c, f, log)
        return written(f, wr(len(FRAME))), log, state(f)
    return scenario


def data_own_write(c, f, log):
    f.data._write__seq = lambda io=None: log.append("own write")


def data_write_of_another(c, f, log):
    other = ready(decoded(lambda c: c.frame.VornFrame(rd(FRAME[:12] + b"\x02" + FRAME[13:])), c))
    f.data._write__seq = other.data._write__seq


def mixin_write_untagged(c):
    """A time record class with a mixin whose _write__seq logs, changed so often that the
    interpreter gives it no more version tags."""
    log = []

    class Mixin(c.message.VornMessage.TimeRec.__mro__[1]):
        def _write__seq(self, io=None):
            log.append("mixin")
            super()._write__seq(io)

    class Time(c.message.VornMessage.TimeRec, Mixin):
        pass
    for i in range(1100):
        Time.changed = i
        getattr(Time, "changed")  # (each change and look-up takes a version tag)
    t = ready(decoded(lambda c: Time(rd(TIME), None, None), c))
    return written(t, wr(7), wr(7)), log


def to_end_written(make, size, cut=None):
    """`make(c)` read, checked and written into a stream of `size` bytes (its `_size` then set
    to `cut`)."""
    def scenario(c):
        obj = ready(decoded(make, c))
        out = wr(size)
        if cut is not None:
            out._size = cut
        return written(obj, out)
    return scenario


def firmware_rec(c, data=b"\x01\x02\x03"):
    return c.message.VornMessage.FirmwareRec(rd(data), None, None)


def frame_into(prepare):
    """The frame read, checked and written into a stream `prepare(out)` changed first."""
    def scenario(c):
        f = ready(decoded(frame_rec, c))
        out = wr(len(FRAME) + 2)
        prepare(out, f)
        return written(f, out), state(f)
    return scenario


class LoggedList(list):
    log = []

    def append(self, v):
        LoggedList.log.append(type(v).__name__)
        super().append(v)


def child_streams_logged(out, f):
    LoggedList.log = []
    out.child_streams = LoggedList()


class LoggedItems(list):
    """A list whose length and items, read by index, are logged."""
    log = []

    def __len__(self):
        LoggedItems.log.append("len")
        return super().__len__()

    def __getitem__(self, i):
        LoggedItems.log.append(("item", i))
        return super().__getitem__(i)


def firmware_values_logged(c):
    """The firmware record's values a LoggedItems (put in place without dirtying the record),
    written."""
    f = ready(decoded(firmware_rec, c))
    LoggedItems.log = log = []
    vars(f)["version_bytes"] = LoggedItems(f.version_bytes)
    try:
        return written(f, wr(3)), log
    finally:
        LoggedItems.log = []


def event_stream_dropped(c):
    """An event record's own stream an object whose release notes where the output stands: the
    write stores the output over it."""
    tree = ready(decoded(events_rec, c))
    out = wr(64)
    log = []

    class Drop:
        def __del__(self):
            log.append(out.pos())
    vars(tree.events[3])["_io"] = Drop()
    return written(tree, out), log


def written_back_from_the_callers_bytes(c):
    """The frame written, its child stream then put over bytes of the caller's before the
    write-back: the raw value read back is that very object, as the buffer's read hands it out."""
    f = ready(decoded(frame_rec, c))
    out = wr(len(FRAME))
    f._write__seq(out)
    child = out.child_streams[0]
    payload = bytes(child._io.getvalue())
    child._io = BytesIO(payload)
    r = outcome(out.write_back_child_streams)
    return r, f._raw_data is payload, stream_state(out)


def written_back_into_a_buffer_lent_out(c):
    """The frame written, the output's buffer then lent out before the write-back: the write of
    the child's bytes fails as the buffer's own write does."""
    f = ready(decoded(frame_rec, c))
    out = wr(len(FRAME))
    f._write__seq(out)
    view = out._io.getbuffer()
    r = outcome(out.write_back_child_streams)
    got = bytes(view)
    view.release()
    return r, got, stream_state(out)


WRITES = [
    ("top-level class a proxy, a record written twice", top_class_proxied),
    ("record class rebound to another", time_rec_class_rebound),
    ("written as another class", written_as_another_class),
    ("field a property read where the write stands", time_with_class(field_read_at("second"))),
    ("__getattribute__ logged, written to its own stream", time_with_class(logged_getattribute, io_none=True)),
    ("child _write__seq the class's _check", events_changed(event_write_is_check)),
    ("child with a _write__seq of its own", frame_changed(data_own_write)),
    ("child _write__seq another child's", frame_changed(data_write_of_another)),
    ("mixin write on a class out of version tags", mixin_write_untagged),
    ("switch on a logged int", logged_ints(data_rec, "format")),
    ("condition on a logged int", logged_ints(data_rec, "len_data")),
    ("sized child of a logged size", logged_ints(frame_rec, "_m_len_data")),
    ("sized child of a negative size", logged_ints(frame_rec, "_m_len_data", -1)),
    ("to the end, into a longer stream", to_end_written(serial_rec, 6)),
    ("to the end, stream size cut", to_end_written(serial_rec, 6, 4)),
    ("to the end, stream size cut short", to_end_written(serial_rec, 6, 3)),
    ("values to the end, into a longer stream", to_end_written(firmware_rec, 5)),
    ("values to the end, into a shorter stream", to_end_written(firmware_rec, 2)),
    ("values to the end, stream size cut", to_end_written(firmware_rec, 5, 3)),
    ("frame after pending bits", frame_into(lambda out, f: out.write_bits_int_be(3, 5))),
    ("frame, child streams a list subclass", frame_into(child_streams_logged)),
    ("values a list subclass", firmware_values_logged),
    ("record stream whose release runs code", event_stream_dropped),
    ("write-back from a buffer over the caller's bytes", written_back_from_the_callers_bytes),
    ("write-back into a buffer lent out", written_back_into_a_buffer_lent_out),
]


@pytest.mark.parametrize("scenario", [s for _, s in WRITES], ids=[n for n, _ in WRITES])
def test_writes(scenario):
    same(scenario)


def test_child_streams_list_subclass_is_appended_to():
    """The frame's substream goes into the caller's list through its own append."""
    for kind in ("native", "python"):
        frame_into(child_streams_logged)(codecs(kind))
        assert LoggedList.log == ["KaitaiStream"], kind


# ---------------------------------------------------------------- one field at a time

class SlowStream(KaitaiStream):
    """A stream subclass: the tree reads leave its records to their own reads."""


def message_ids(make_ids, object_id):
    """`message_with_ids` read from a stream subclass, one field at a time."""
    def scenario(c):
        M = c.message.VornMessage
        log = []
        old = M.ObjectIdType
        M.ObjectIdType = ids = make_ids(old, log)
        try:
            obj = M(7, object_id(ids, log), SlowStream(BytesIO(b"AB12\x00\x00\x00")))
            return outcome(obj._read), log, state(obj)
        finally:
            M.ObjectIdType = old
    return scenario


def logged_object_id(ids, log):
    LoggedInt.log, LoggedInt.where = log, staticmethod(lambda: None)
    return LoggedInt(int(ids.serial.value) if hasattr(ids.serial, "value") else 5)


def ids_namespace(old, log):
    return types.SimpleNamespace(**{m.name: m for m in old})


def ids_missing_most(old, log):
    return enum.Enum("ObjectIdType", [(m.name, m.value) for m in old if m.name in ("serial", "time")])


def checked(make, change):
    """`make(c)` read, then `change(c, obj, log)`, then checked: the outcome and what was logged."""
    def scenario(c):
        obj = decoded(make, c)
        log = []
        LoggedInt.log, LoggedInt.where = log, staticmethod(lambda: None)
        try:
            change(c, obj, log)
            r = outcome(obj._check)
            # (an error's text names objects by their addresses: its type is compared)
            return r[:2], log, state(obj)
        finally:
            LoggedInt.log = []
    return scenario


def set_to(name, value):
    return lambda c, obj, log: setattr(obj, name, value(obj) if callable(value) else value)


class Weird:
    """Compares unequal to everything, logging each comparison."""
    log = []

    def __eq__(self, o):
        Weird.log.append("eq")
        return False

    def __ne__(self, o):
        Weird.log.append("ne")
        return True

    __hash__ = object.__hash__


def root_weird(c, obj, log):
    Weird.log = log
    obj._root = Weird()


def reread(make, prepare, restream=True):
    """`make(c)` read (again from a stream subclass where `restream`), `prepare(c, obj, log)`
    run, then read again from its start: what was logged and the tree."""
    def scenario(c):
        obj = make(c)
        if restream:
            obj._io = SlowStream(BytesIO(obj._io._io.getvalue()))
            obj._read()
        log = []
        prepare(c, obj, log)
        obj._io.seek(0)
        return outcome(obj._read), log, state(obj)
    return scenario


def data_drops_with_own_read(c, f, log):
    """The frame's child, when dropped, gives its replacement a _read of its own."""
    class Drop:
        def __del__(self):
            f.data._read = lambda: log.append("own read")
    f.data = Drop()


def data_class(ns):
    """The frame read (from a stream subclass) with its module's VornData a subclass with
    `ns(log)`."""
    def scenario(c):
        log = []
        data = types.ModuleType("vorn_data")
        data.VornData = type("VornData", (c.data.VornData,), ns(log))
        orig = c.frame.vorn_data
        c.frame.vorn_data = data
        try:
            obj = c.frame.VornFrame(SlowStream(BytesIO(FRAME)))
            return outcome(obj._read), log, state(obj)
        finally:
            c.frame.vorn_data = orig
    return scenario


def own_read_in_init(log):
    def __init__(self, *args, **kwargs):
        super(type(self), self).__init__(*args, **kwargs)
        self._read = lambda: log.append("own read")
    return {"__init__": __init__}


def events_class(ns):
    """The event log read from a stream subclass with EventRec a subclass with `ns(log)`."""
    def scenario(c):
        log = []
        top = c.events.VornEventLogResponse
        rec = top.EventRec
        top.EventRec = type("EventRec", (rec,), ns(log))
        try:
            obj = top(SlowStream(BytesIO(EVENTS)))
            return outcome(obj._read), log, state(obj)
        finally:
            top.EventRec = rec
    return scenario


def events_made_logged_list(log):
    def __init__(self, _io=None, _parent=None, _root=None):
        super(type(self), self).__init__(_io, _parent, _root)
        if type(_parent.events) is list:
            _parent.events = LoggedList(_parent.events)
    LoggedList.log = log
    return {"__init__": __init__}


def status_with_truthy_root(c):
    """A top-level record built with a root whose truth test stores on the record: the
    attributes in the order they were stored."""
    holder = []

    class Root:
        def __bool__(self):
            holder[0].extra = 1
            return True
    cls = c.status.VornProfileLogRecordStatus
    t = cls.__new__(cls)
    holder.append(t)
    t.__init__(rd(b"\x81\x42"), None, Root())
    t._read()
    return list(vars(t)), state(t)


def write_keeps_the_callers_bytes(c):
    """A stream over bytes the caller holds (shared by the buffer until it is written to),
    written over: the caller's bytes stay as they were."""
    t = ready(decoded(time_rec, c))
    held = bytes(range(7))
    out = KaitaiStream(BytesIO(held))
    w = written(t, out)
    return w, held == bytes(range(7))


def time_with_slots(c):
    """A time record of a subclass with slots of its own, read and written."""
    class T(c.message.VornMessage.TimeRec):
        __slots__ = ("a", "b")
    t = T(rd(TIME), None, None)
    t.a = "slot"
    r = outcome(t._read)
    ready(t)
    return r, state(t), t.a, written(t, wr(7))


def child_parent_weird(c, obj, log):
    Weird.log = log
    obj.events[2]._parent = Weird()


def checks_over_two_builtins(c):
    """The frame's _check rebuilt twice over its module's namespace, each time with builtins of
    their own whose `len` counts its calls: each function's calls go to its own."""
    f = decoded(frame_rec, c)
    g = vars(c.frame)
    counts = {1: 0, 2: 0}

    def counting(k):
        def length(o):
            counts[k] += 1
            return len(o)
        return length
    had = "__builtins__" in g
    old = g.get("__builtins__")
    made = []
    for k in (1, 2):
        g["__builtins__"] = dict(vars(builtins), len=counting(k))
        made.append(types.FunctionType(c.frame.VornFrame._check.__code__, g, "_check"))
    if had:
        g["__builtins__"] = old
    else:
        del g["__builtins__"]
    r1 = outcome(lambda: made[0](f))
    r2 = outcome(lambda: made[1](f))
    return r1, r2, dict(counts)


def raw_logged_written_to_a_stream_subclass(c):
    """A frame of a subclass whose `_raw_data` is a logged property, written into a stream
    subclass: the write-back's reads of it, as many as Python's."""
    log = []
    F = type("F", (c.frame.VornFrame,), {"_raw_data": logged_property("_raw_data", log, take=False)})
    f = ready(decoded(lambda c: F(rd(FRAME)), c))
    del log[:]
    out = SlowStream(BytesIO(bytearray(len(FRAME))))
    return written(f, out), log


def checked_fixed_field_logged(c):
    """A frame of a subclass whose destination address is a logged property holding too few
    bytes, checked: its reads, as many as Python's."""
    log = []
    F = type("F", (c.frame.VornFrame,), {"destination_address": logged_property("destination_address", log, take=False)})
    f = decoded(lambda c: F(rd(FRAME)), c)
    f.destination_address = b"\x00"
    del log[:]
    r = outcome(f._check)
    return r[:2], log


def data_stored_as_a_copy(log):
    def __setattr__(self, key, value):
        if key == "data":
            log.append("copied")
            value = copy.copy(value)
        super(type(self), self).__setattr__(key, value)
    return {"__setattr__": __setattr__}


def frame_class(ns):
    """The frame read (from a stream subclass) as a subclass with `ns(log)`."""
    def scenario(c):
        log = []
        F = type("F", (c.frame.VornFrame,), ns(log))
        f = F(SlowStream(BytesIO(FRAME)))
        return outcome(f._read), log, state(f)
    return scenario


def events_property_over_a_stale_value(c):
    """The event log of a subclass whose `events` is a property, its instance also holding a
    stale `events` value of its own: the reads and appends go through the property."""
    log = []
    E = type("E", (c.events.VornEventLogResponse,), {"events": logged_property("events", log, take=False)})
    obj = E(SlowStream(BytesIO(EVENTS)))
    vars(obj)["events"] = ["stale"]
    r = outcome(obj._read)
    return r, len(log), vars(obj)["events"], state(obj)


def whole_buffer_read_one_field_at_a_time(c):
    """A record of a subclass with a __getattr__ (read one field at a time) whose one field
    takes the whole buffer: the bytes read are the buffer's own object, as the buffer's read
    hands it out."""
    D = type("D", (c.message.VornMessage.DefaultRec,), {"__getattr__": lambda self, name: object.__getattribute__(self, name)})
    s = rd(b"whole buffer")
    d = D(s, None, None)
    r = outcome(d._read)
    return r, d.payload, d.payload is s._io.getvalue()


def own_read_given_by_setattr(log):
    """Each object given a _read of its own by its class's __setattr__ as its stream is stored."""
    def __setattr__(self, key, value):
        super(type(self), self).__setattr__(key, value)
        if key == "_io":
            object.__setattr__(self, "_read", lambda: log.append("own read"))
    return {"__setattr__": __setattr__}


def getattribute_installed_by_setattr(log):
    """The class given a logged __getattribute__ by its own __setattr__ at its first store."""
    def __setattr__(self, key, value):
        super(type(self), self).__setattr__(key, value)
        cls = type(self)
        if "__getattribute__" not in vars(cls):
            cls.__getattribute__ = logged_getattribute(log, None)["__getattribute__"]
    return {"__setattr__": __setattr__}


def data_given_a_read_by_the_frame(log):
    """The frame's __setattr__ gives the child it stores a _read of its own."""
    def __setattr__(self, key, value):
        super(type(self), self).__setattr__(key, value)
        if key == "data":
            value._read = lambda: log.append("own read")
    return {"__setattr__": __setattr__}


def data_copied_and_getattribute_installed(log):
    """The frame's __setattr__ stores a copy of its child, and gives the frame's class a logged
    __getattribute__ as it does."""
    def __setattr__(self, key, value):
        if key == "data":
            value = copy.copy(value)
            cls = type(self)
            if "__getattribute__" not in vars(cls):
                cls.__getattribute__ = logged_getattribute(log, None)["__getattribute__"]
        super(type(self), self).__setattr__(key, value)
    return {"__setattr__": __setattr__}


def data_made_a_copying_property(log):
    """The frame's __setattr__, once the child is stored, makes `data` a property of the class
    that logs and gives a copy of it."""
    def __setattr__(self, key, value):
        super(type(self), self).__setattr__(key, value)
        cls = type(self)
        if key == "data" and "data" not in vars(cls):
            def get(self):
                log.append("data read")
                return copy.copy(vars(self)["data"])

            def put(self, v):
                vars(self)["data"] = v
            cls.data = property(get, put)
    return {"__setattr__": __setattr__}


def events_read_by(ns):
    """The event log read as a subclass with the attributes `ns(log)`."""
    def scenario(c):
        log = []
        E = type("E", (c.events.VornEventLogResponse,), ns(log))
        obj = E(rd(EVENTS))
        return outcome(obj._read), log, state(obj)
    return scenario


FIELDS = [
    ("switch on a logged int parameter", message_ids(lambda old, log: old, logged_object_id)),
    ("switch on members of a namespace", message_ids(ids_namespace, lambda ids, log: ids.serial)),
    ("switch on an enumeration missing most members",
     message_ids(ids_missing_most, lambda ids, log: ids.serial)),
    ("check of a switch on a logged int", checked(data_rec, lambda c, o, log: setattr(o, "format", LoggedInt(1)))),
    ("check of a length a logged int", checked(data_rec, lambda c, o, log: setattr(o, "len_data", LoggedInt(13)))),
    ("check of a length past a machine word", checked(data_rec, set_to("len_data", 2 ** 64 + 13))),
    ("check of a length of 2 ** 64", checked(data_rec, set_to("len_data", 2 ** 64))),
    ("check of a cached length past a machine word", checked(frame_rec, set_to("_m_len_data", 2 ** 64 + 11))),
    ("check against a root that compares as the caller's", checked(events_rec, root_weird)),
    ("check of a child whose parent compares as the caller's", checked(events_rec, child_parent_weird)),
    ("checks over two builtins", checks_over_two_builtins),
    ("child dropped gives its replacement a _read", reread(frame_rec, data_drops_with_own_read)),
    ("child class setting its own _read", data_class(own_read_in_init)),
    ("child class _read a staticmethod",
     data_class(lambda log: {"_read": staticmethod(lambda: log.append("static read"))})),
    ("list items setting their own _read", events_class(own_read_in_init)),
    ("list replaced by a subclass mid-read", events_class(events_made_logged_list)),
    ("root whose truth test stores", status_with_truthy_root),
    ("write over bytes the caller holds", write_keeps_the_callers_bytes),
    ("class with slots of its own", time_with_slots),
    ("raw value a property, written into a stream subclass", raw_logged_written_to_a_stream_subclass),
    ("fixed field a property, checked", checked_fixed_field_logged),
    ("child stored as a copy by the class's __setattr__", frame_class(data_stored_as_a_copy)),
    ("list a property over a stale value", events_property_over_a_stale_value),
    ("whole buffer read by one field", whole_buffer_read_one_field_at_a_time),
    ("child class whose __setattr__ gives it its own _read", data_class(own_read_given_by_setattr)),
    ("list items whose __setattr__ gives them their own _read", events_class(own_read_given_by_setattr)),
    ("child class whose __setattr__ installs a __getattribute__", data_class(getattribute_installed_by_setattr)),
    ("list items whose __setattr__ installs a __getattribute__", events_class(getattribute_installed_by_setattr)),
    ("child given its own _read by the frame's __setattr__", frame_class(data_given_a_read_by_the_frame)),
    ("list read by a class with a logged __getattribute__",
     events_read_by(lambda log: logged_getattribute(log, None))),
    ("child stored as a copy while the class gets a __getattribute__",
     frame_class(data_copied_and_getattribute_installed)),
    ("child read through a property made as it is stored", frame_class(data_made_a_copying_property)),
]


@pytest.mark.parametrize("scenario", [s for _, s in FIELDS], ids=[n for n, _ in FIELDS])
def test_one_field_at_a_time(scenario):
    same(scenario)


# ---------------------------------------------------------------- tree reads of the record itself

def time_read_by(ns):
    """A time record of a subclass with the attributes `ns(log, stream)` read: the calls logged."""
    def scenario(c):
        log = []
        s = rd(TIME)
        T = type("T", (c.message.VornMessage.TimeRec,), ns(log, s))
        t = T(s, None, None)
        return outcome(t._read), log, state(t)
    return scenario


class ByteTakingProperty(property):
    """A property whose reads take a byte from the record's stream first."""

    def __get__(self, obj, cls=None):
        if obj is not None:
            self.log.append(("get", obj._io.read_u1()))
        return super().__get__(obj, cls)


def cached_value_takes_a_byte(base, log):
    p = ByteTakingProperty(base.len_data.fget)
    p.log = log
    return {"len_data": p}


def frame_subclass_read(ns):
    """A frame of a subclass with the attributes `ns(frame_class, log)` read."""
    def scenario(c):
        log = []
        F = type("F", (c.frame.VornFrame,), ns(c.frame.VornFrame, log))
        f = F(rd(FRAME))
        return outcome(f._read), log, state(f)
    return scenario


def frame_reread(prepare):
    """The frame read, `prepare(c, f, log)` run, then read again from its start."""
    def scenario(c):
        f = decoded(frame_rec, c)
        log = []
        try:
            prepare(c, f, log)
            f._io.seek(0)
            return outcome(f._read), log, state(f)
        finally:
            LoggedInt.log, LoggedInt.where = [], staticmethod(lambda: None)
    return scenario


def crc_dropped_notes_the_position(c, f, log):
    class Drop:
        def __del__(self):
            log.append(f._io.pos())
    f.crc16 = Drop()


def time_reread(prepare):
    """A time record read, `prepare(c, t, log)` run, then read again from its start."""
    return reread(lambda c: decoded(time_rec, c), prepare, restream=False)


def second_dropped_notes_the_position(c, t, log):
    class Drop:
        def __del__(self):
            log.append(t._io.pos())
    t.second = Drop()


def len_data_cached_before(c, f, log):
    f._m_len_data = 5


def len_data_cached_logged(c, f, log):
    """The cached length a LoggedInt noting where the frame's stream stands at each use."""
    LoggedInt.log, LoggedInt.where = log, f._io.pos
    f._m_len_data = LoggedInt(11)


def stream_read(make, data, prepare):
    """`make(c, stream)` read from a stream `prepare(stream)` changed first."""
    def scenario(c):
        s = rd(data)
        held = prepare(s)
        obj = make(c, s)
        r = outcome(obj._read)
        del held
        return r, state(obj), stream_state(s)
    return scenario


def message_written_with(object_id, first=lambda ids: ids.serial):
    """A message read with the parameter `first(ids)`, its object_id then replaced by
    `object_id(ids)`, checked and written."""
    def scenario(c):
        M = c.message.VornMessage
        m = decoded(lambda c: M(7, first(M.ObjectIdType), rd(b"AB12\x00\x00\x00")), c)
        log = []
        LoggedInt.log, LoggedInt.where = log, staticmethod(lambda: None)
        try:
            m.object_id = object_id(M.ObjectIdType)
            ready(m)
            return written(m, wr(7)), log
        finally:
            LoggedInt.log = []
    return scenario


def module_class_logged(name, method):
    """The frame read with its module's `name` (KaitaiStream or BytesIO) a subclass whose
    `method` is logged."""
    def scenario(c):
        log = []
        base = getattr(c.frame, name)

        def logged(self, *args):
            log.append(method)
            return getattr(base, method)(self, *args)
        setattr(c.frame, name, type(name, (base,), {method: logged}))
        try:
            f = frame_rec(c)
            return outcome(f._read), log, state(f)
        finally:
            setattr(c.frame, name, base)
    return scenario


READS = [
    ("read by a class with a logged __getattribute__",
     time_read_by(lambda log, s: logged_getattribute(log, None))),
    ("cached value a descriptor that takes a byte", frame_subclass_read(cached_value_takes_a_byte)),
    ("read again over a value whose release runs code", frame_reread(crc_dropped_notes_the_position)),
    ("read again with the cached value already there", frame_reread(len_data_cached_before)),
    ("record read again over a value whose release runs code", time_reread(second_dropped_notes_the_position)),
    ("read again with the cached value a logged int", frame_reread(len_data_cached_logged)),
    ("read after pending bits", stream_read(lambda c, s: c.message.VornMessage.TimeRec(s, None, None), TIME,
                                            lambda s: s.read_bits_int_be(3))),
    ("read from a buffer lent out", stream_read(lambda c, s: c.frame.VornFrame(s), FRAME,
                                                lambda s: s._io.getbuffer())),
    ("read of a payload past 8 MiB", stream_read(lambda c, s: c.body.VornDefaultRequestResponse(9000004, s), BODY,
                                                 lambda s: None)),
    ("read of a payload of a negative size", stream_read(lambda c, s: c.body.VornDefaultRequestResponse(2, s), BODY,
                                                         lambda s: None)),
    ("module KaitaiStream a subclass", module_class_logged("KaitaiStream", "read_u1")),
    ("module BytesIO a subclass", module_class_logged("BytesIO", "read")),
    ("message written with a logged int for its object", message_written_with(lambda ids: LoggedInt(ids.serial.value))),
    ("message of no known object written with a logged int",
     message_written_with(lambda ids: LoggedInt(12345), first=lambda ids: 12345)),
    ("bits read after pending bits from a buffer lent out",
     stream_read(lambda c, s: c.message.VornMessage.CsqNetOpRec(s, None, None), b"\x5f\xe3\x07",
                 lambda s: (s.read_bits_int_be(3), s._io.getbuffer()))),
    ("bits read after pending bits", stream_read(lambda c, s: c.message.VornMessage.CsqNetOpRec(s, None, None),
                                                 b"\x5f\xe3\x07", lambda s: s.read_bits_int_be(3))),
]


@pytest.mark.parametrize("scenario", [s for _, s in READS], ids=[n for n, _ in READS])
def test_reads_of_the_record_itself(scenario):
    same(scenario)


def written_past_a_planted_key(c):
    """The event log written while one of its records holds a key hashing like `_write__seq`
    in its dict: the look-ups of the method compare with it as often as Python's do."""
    tree = ready(decoded(events_rec, c))
    hook = Once(lambda: None, at=0)
    hook.armed = False
    plant(tree.events[3], "_write__seq", hook)
    hook.armed = True
    r = written(tree, wr(64))
    hook.armed = False
    return r, hook.calls


def read_past_a_planted_key(make, name):
    """`make(c)` read while it holds a key hashing like `name` in its dict: the look-ups of the
    name compare with it as often as Python's do."""
    def scenario(c):
        obj = make(c)
        hook = Once(lambda: None, at=0)
        hook.armed = False
        plant(obj, name, hook)
        hook.armed = True
        r = outcome(obj._read)
        hook.armed = False
        return r, hook.calls, state(obj)
    return scenario


def builtins_key_hashing_like(name, run):
    """`run(c)` (prepared first) run while the builtins hold a key hashing like `name` before
    it: each look-up of the builtin compares with it, as often as Python's do."""
    def scenario(c):
        call = run(c)
        hook = Once(lambda: None, at=0)
        hook.armed = False
        d = vars(builtins)
        items = list(d.items())
        key, rest, own = Key(name, hook), [(k, v) for k, v in items if k != name], d[name]
        # (nothing looked up in the builtins while they are refilled; the name itself put in
        # last, where the key's comparison with it finds them whole)
        d.clear()
        d[key] = 1
        d.update(rest)
        d[name] = own

        def undo():
            d.clear()
            d.update(items)
        try:
            hook.armed = True
            r = outcome(call)
            hook.armed = False
            return r, hook.calls
        finally:
            hook.armed = False
            undo()
    return scenario


KEYED_WRITES = [
    ("a record holding a key hashing like its write", written_past_a_planted_key),
    ("a record holding a key hashing like its stream, read", read_past_a_planted_key(time_rec, "_io")),
    ("builtins holding a key hashing like len, frame check",
     builtins_key_hashing_like("len", lambda c: decoded(frame_rec, c)._check)),
    ("builtins holding a key hashing like range, event log read",
     builtins_key_hashing_like("range", lambda c: lambda: decoded(events_rec, c))),
]


@pytest.mark.parametrize("name", [n for n, _ in KEYED_WRITES])
def test_writes_past_planted_keys(name):
    same_isolated("KEYED_WRITES", name)
