"""Cases where the engine must not take a shortcut (a native store, a direct call, a cached
look-up, a native stream operation), each compared with the pure-Python baseline: what the
caller sees is the same whichever way the package goes.

Every scenario is a function of a namespace of codec modules (`native` or `python`, see
test_caller_code.codecs) returning what a caller can observe. Scenarios that change the
interpreter's state for good (the runtime, the builtins) run in fresh interpreters."""
import gc
import textwrap
import types
import warnings
import weakref

import kaitaistruct
import pytest
from kaitaistruct import BytesIO, KaitaiStream

import test_caller_code as t
from test_caller_code import TIME, decoded, outcome, rd, ready, time_rec, wr
from conftest import tree_state as state


def named(table):
    return t.named(table, globals())


def same_in_process(scenario):
    assert t.observe(scenario, "native") == t.observe(scenario, "python")


def same_isolated(scenario_name):
    t.same_isolated(scenario_name, "test_refusals_calls")


def time_round_trip(cls):
    """A time record of `cls` read, checked and written: its state and the bytes."""
    rec = cls(rd(TIME), None, None)
    r = [outcome(rec._read), outcome(rec._check)]
    out = wr(7)
    r.append(outcome(lambda: rec._write__seq(out)))
    return r, state(rec), out.to_byte_array()


# ---------------------------------------------------------------- stores

def foreign_object_with_the_runtime_setattr(c):
    """A record's _read run on an object of a class outside the runtime's hierarchy whose
    __setattr__ is the runtime's: its super() call refuses the object."""
    class Foreign:
        __setattr__ = kaitaistruct.ReadWriteKaitaiStruct.__setattr__
    obj = Foreign()
    object.__setattr__(obj, "_io", rd(TIME))
    return outcome(lambda: c.message.VornMessage.TimeRec._read(obj)), sorted(vars(obj))


def setattr_slot_left_behind(c):
    """A subclass whose store slot is object's while its dictionary, changed behind the class's
    back, names the runtime's __setattr__: `self.x = v` stores as object's slot does (no
    `_dirty` marked)."""
    class Time(c.message.VornMessage.TimeRec):
        __setattr__ = object.__setattr__
    raw = gc.get_referents(Time.__dict__)[0]
    raw["__setattr__"] = kaitaistruct.ReadWriteKaitaiStruct.__setattr__
    Time.marker = 1  # the class changed (its slot is left as it was)
    rec = Time(rd(TIME), None, None)
    r = outcome(rec._read)
    return r, state(rec), vars(rec).get("_dirty", "none")


def parent_property_clears_dirty(c):
    """A subclass whose `_parent` is a property that drops `_dirty`: the runtime's __setattr__
    marks the record dirty again at the next store that marks it."""
    log = []

    def put(self, v):
        log.append(("parent", vars(self).get("_dirty", "none")))
        vars(self).pop("_dirty", None)
        vars(self)["parent_"] = v

    class Time(c.message.VornMessage.TimeRec):
        _parent = property(lambda self: vars(self).get("parent_"), put)
    rec = Time(rd(TIME), None, None)
    return log, state(rec), vars(rec).get("_dirty", "none")


def child_field_a_property(c):
    """A frame subclass whose child field `data` is a property: the read stores the child
    through its setter and reads it back through its getter, once each."""
    log = []

    def get(self):
        log.append("get")
        return vars(self)["data_"]

    def put(self, v):
        log.append(("set", type(v).__name__))
        vars(self)["data_"] = v

    class Frame(c.frame.VornFrame):
        data = property(get, put)
    f = Frame(rd(t.FRAME))
    r = outcome(f._read)
    return r, log, state(f)


def reread_over_a_held_dictionary(c):
    """A record read again while the caller holds its attribute dictionary, grown past the
    inline values, and its old `year` seeks the stream back when it is released: the later
    fields are read from the start again."""
    holder = {}
    rec = decoded(time_rec, c)
    d = vars(rec)
    for k in range(40):
        d[f"extra{k}"] = k
    rec.year = t.Dropper(lambda: holder["rec"]._io.seek(0))
    holder["rec"] = rec
    rec._io.seek(0)
    r = outcome(rec._read)
    return r, state(rec), len(d)


def delete_marks_nothing(c):
    """`del rec.year` on a checked record: the runtime has no __delattr__, so nothing is marked
    dirty."""
    rec = decoded(time_rec, c)
    rec._check()
    del rec.year
    return state(rec), outcome(lambda: rec.year)


STORES = named([
    ("foreign object with the runtime's __setattr__", foreign_object_with_the_runtime_setattr),
    ("store slot left behind by the class dictionary", setattr_slot_left_behind),
    ("_parent a property that drops _dirty", parent_property_clears_dirty),
    ("child field a property", child_field_a_property),
    ("read again over a dictionary the caller holds", reread_over_a_held_dictionary),
    ("attribute deleted", delete_marks_nothing),
])


@pytest.mark.parametrize("scenario", STORES)
def test_stores(scenario):
    same_in_process(globals()[scenario])


# ---------------------------------------------------------------- keys that run code

def init_again_key_installs_setattr(c):
    """__init__ run again on a record whose dictionary holds a key with the hash of `_parent`
    (its old values released without running code): the key's comparison installs a
    __setattr__ on the class, which every later store goes through."""
    log = []

    class Time(c.message.VornMessage.TimeRec):
        pass

    def install():
        def logging_setattr(self, key, value):
            log.append(key)
            kaitaistruct.ReadWriteKaitaiStruct.__setattr__(self, key, value)
        Time.__setattr__ = logging_setattr

    rec = decoded(lambda c: Time(rd(TIME), None, None), c)
    rec._io = None
    t.plant(rec, "_parent", t.Once(install))
    rec.__init__(rd(TIME), None, None)
    return log, state(rec)


class Count:
    """A planted key's hook that counts the comparisons it is met in."""

    def __init__(self):
        self.armed, self.calls = True, 0

    def __call__(self):
        self.calls += 1


def write_over_a_planted_key(name):
    """A checked time record written into a new stream while its dictionary holds a key with
    the hash of `name`: how often the write compares it, and what it writes."""
    def scenario(c):
        hook = Count()
        rec = ready(decoded(time_rec, c))
        t.plant(rec, name, hook)
        hook.calls = 0
        out = wr(7)
        r = outcome(lambda: rec._write__seq(out))
        return r, hook.calls, out.to_byte_array()
    return scenario


def module_key(name):
    """A frame read and written while the frame module's namespace holds a key with the hash
    of `name`: how often the code's look-ups of module-level names compare it."""
    def scenario(c):
        hook = Count()
        t.plant(c.frame, name, hook)
        try:
            hook.calls = 0
            f = decoded(t.frame_rec, c)
            read = hook.calls
            ready(f)
            out = wr(len(t.FRAME))
            r = outcome(lambda: (f._write__seq(out), out.write_back_child_streams()))
            return read, hook.calls, r, out.to_byte_array()
        finally:
            for k in [k for k in vars(c.frame) if type(k) is not str]:
                del vars(c.frame)[k]
    return scenario


def read_over_a_planted_key(name):
    """A frame read while its dictionary holds a key with the hash of `name`: how often the
    read compares it, and what it reads."""
    def scenario(c):
        hook = Count()
        f = t.frame_rec(c)
        t.plant(f, name, hook)
        hook.calls = 0
        r = outcome(f._read)
        return r, hook.calls, state(f)
    return scenario


KEYED = named([
    ("module key like KaitaiStream", module_key("KaitaiStream")),
    ("module key like len", module_key("len")),
    ("write over a key like _io", write_over_a_planted_key("_io")),
    ("write over a key like _dirty", write_over_a_planted_key("_dirty")),
    ("read over a key like _io", read_over_a_planted_key("_io")),
    ("read over a key like data", read_over_a_planted_key("data")),
    ("__init__ again, a key's comparison installs __setattr__", init_again_key_installs_setattr),
])


@pytest.mark.parametrize("scenario", KEYED)
def test_planted_keys(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- stream state

def logging_int(log):
    """An int subclass whose arithmetic and comparisons are logged."""
    def op(name):
        def f(self, *args):
            log.append(name)
            return getattr(int, name)(int(self), *args)
        return f
    names = ["__gt__", "__lt__", "__ge__", "__le__", "__sub__", "__rsub__", "__add__", "__radd__",
             "__lshift__", "__rlshift__", "__rshift__", "__and__", "__rand__", "__or__", "__ror__",
             "__mod__", "__neg__", "__index__"]
    return type("LogInt", (int,), {n: op(n) for n in names})


# A write stream left with 4 pending bits (5) by a bit write, one attribute set otherwise.
PENDING = {"bits_write_mode": True, "bits_left": 4, "bits": 5, "bits_le": False}


def stream_state_write(attr, make):
    """A time record written into a stream with pending bits whose `attr` is `make(log)`: what
    the stream's methods do with that value (the flush of the pending bits included)."""
    def scenario(c):
        log = []
        rec = ready(decoded(time_rec, c))
        out = wr(8)
        for k, v in dict(PENDING, **{attr: make(log)}).items():
            setattr(out, k, v)
        r = outcome(lambda: rec._write__seq(out))
        return r, log, t.stream_state(out)
    return scenario


def stream_state_read(attr, make):
    """The signal record (3 and 5 bits) read from a stream whose `attr` is `make(log)`."""
    def scenario(c):
        log = []
        s = rd(t.CSQ)
        setattr(s, attr, make(log))
        rec = c.message.VornMessage.CsqNetOpRec(s, None, None)
        r = outcome(rec._read)
        return r, log, state(rec)
    return scenario


def bits_write_state(attr, make, record=t.csq_rec):
    """A record (the signal record, 3 and 5 bits, by default) written into a stream whose
    `attr` is `make(log)`: the bit writes set the flags as they go."""
    def scenario(c):
        log = []
        rec = ready(decoded(record, c))
        out = wr(t.SIZES[record])
        setattr(out, attr, make(log))
        r = outcome(lambda: rec._write__seq(out))
        return r, log, t.stream_state(out), {k: type(v).__name__ for k, v in vars(out).items()}
    return scenario


def stream_without(attr, dictionary):
    """A frame written into a stream that lacks `attr` (its attributes in a dictionary when
    `dictionary`): what the runtime's methods make of the missing attribute."""
    def scenario(c):
        f = ready(decoded(t.frame_rec, c))
        out = wr(len(t.FRAME))
        if dictionary:
            vars(out)
        delattr(out, attr)
        r = outcome(lambda: f._write__seq(out))
        return r, t.stream_state(out), vars(out)["_io"].getvalue()
    return scenario


def frame_seek_over_pending_bits(c):
    """A frame written while the sum of its seek past the child's region leaves 3 bits pending
    in the stream: the seek writes them out first, as the runtime's seek does."""
    f = ready(decoded(t.frame_rec, c))
    out = wr(len(t.FRAME) + 1)

    class Pending(int):
        def __radd__(self, other):
            out.bits_write_mode, out.bits_left, out.bits = True, 3, 5
            return int(self) + other
    f._m_len_data = Pending(f.len_data)
    r = outcome(lambda: f._write__seq(out))
    return r, t.stream_state(out), vars(out)["_io"].getvalue()


def frame_seek_before_the_start(c):
    """A frame written while its seek past the child's region is given a negative position:
    the runtime's InvalidArgumentError."""
    f = ready(decoded(t.frame_rec, c))
    out = wr(len(t.FRAME))

    class Back(int):
        def __radd__(self, other):
            return -1
    f._m_len_data = Back(f.len_data)
    r = outcome(lambda: f._write__seq(out))
    return r, t.stream_state(out)


def frame_children_a_list_subclass(c):
    """A frame written into a stream whose child_streams is a list subclass: the child is
    added through its own append."""
    log = []

    class Children(list):
        def append(self, v):
            log.append(type(v).__name__)
            super().append(v)
    f = ready(decoded(t.frame_rec, c))
    out = wr(len(t.FRAME))
    out.child_streams = Children()
    r = outcome(lambda: f._write__seq(out))
    return r, log, t.stream_state(out)


def frame_seek_to_an_int_subclass(c):
    """A frame written while its seek past the child's region is given an int subclass: the
    runtime's seek compares it through its own methods."""
    log = []
    f = ready(decoded(t.frame_rec, c))
    out = wr(len(t.FRAME))
    At = logging_int(log)

    class To(int):
        def __radd__(self, other):
            return At(int(self) + other)
    f._m_len_data = To(f.len_data)
    r = outcome(lambda: f._write__seq(out))
    return r, log, t.stream_state(out)


def frame_raw_a_bytes_subclass(c):
    """A frame written while the write-back's size check replaces the child's raw bytes by a
    bytes subclass: the runtime's write_bytes takes its length through it."""
    log = []
    f = ready(decoded(t.frame_rec, c))
    out = wr(len(t.FRAME))

    class Raw(bytes):
        def __len__(self):
            log.append("len")
            return bytes.__len__(self)

    class Size(int):
        def __ne__(self, other):
            f._raw_data = Raw(f._raw_data)
            return int.__ne__(int(self), other)
    f._m_len_data = Size(f.len_data)
    r = outcome(lambda: (f._write__seq(out), out.write_back_child_streams()))
    return r, log, t.stream_state(out)


def module_stream_subclass_read(c):
    """The frame module's KaitaiStream rebound to a subclass: the child's stream the frame's
    read makes is of that class."""
    log = []

    class S(KaitaiStream):
        def __init__(self, io):
            log.append(type(io).__name__)
            super().__init__(io)
    c.frame.KaitaiStream = S
    try:
        f = t.frame_rec(c)
        r = outcome(f._read)
        return r, log, type(f.data._io).__name__, state(f)
    finally:
        c.frame.KaitaiStream = KaitaiStream


def frame_raw_a_property(c):
    """A frame subclass whose `_raw_data` is a property giving a bytes subclass with a length
    of its own: the child's stream is made over its bytes, its length never asked for."""
    log = []

    class Raw(bytes):
        def __len__(self):
            log.append("len")
            return 99

    class Frame(c.frame.VornFrame):
        _raw_data = property(lambda self: Raw(vars(self)["raw_"]),
                             lambda self, v: vars(self).__setitem__("raw_", v))
    f = Frame(rd(t.FRAME))
    r = outcome(f._read)
    return r, log, t.stream_state(f.data._io) if hasattr(f, "data") else None


def old_stream_release_runs_code(how):
    """A read frame written into a new stream while releasing its old stream (its only holder
    the frame) runs code that logs what the new stream holds by then: a finaliser of the stream
    class, a weak reference's callback (to the stream or its buffer), a value held by the stream
    or its buffer that runs code when freed, the stream's dictionary of a class with a
    finaliser."""
    def scenario(c):
        log = []
        f = ready(decoded(t.frame_rec, c))
        out = wr(len(t.FRAME))
        old = f._io

        def seen(*_):
            log.append(vars(out)["_io"].getvalue())
        keep = []
        if how == "finaliser":
            target = id(old)
            KaitaiStream.__del__ = lambda self: seen() if id(self) == target else None
        elif how == "weakref":
            keep.append(weakref.ref(old, seen))
        elif how == "buffer weakref":
            keep.append(weakref.ref(vars(old)["_io"], seen))
        elif how == "buffer attribute":
            vars(old)["_io"].marker = t.Dropper(seen)
        elif how == "stream attribute":
            old.marker = t.Dropper(seen)
        elif how == "stream attribute in a dictionary":
            vars(old)["marker"] = t.Dropper(seen)
        elif how == "child stream list item":
            old.child_streams.append(t.Dropper(seen))
        elif how == "dictionary key":
            class K(str):
                def __del__(self):
                    seen()
            vars(old)[K("marker")] = 1
        else:
            class D(dict):
                def __del__(self):
                    seen()
            old.__dict__ = D(vars(old))
        del old
        try:
            r = outcome(lambda: f._write__seq(out))
        finally:
            if how == "finaliser":
                del KaitaiStream.__del__
        return r, log, t.stream_state(out)
    return scenario


STREAM_STATES = named([
    ("frame's seek to an int subclass", frame_seek_to_an_int_subclass),
    ("old stream released into a finaliser", old_stream_release_runs_code("finaliser")),
    ("old stream released into a weak reference's callback", old_stream_release_runs_code("weakref")),
    ("old buffer released into a weak reference's callback",
     old_stream_release_runs_code("buffer weakref")),
    ("old buffer's attribute released", old_stream_release_runs_code("buffer attribute")),
    ("old stream's attribute released", old_stream_release_runs_code("stream attribute")),
    ("old stream's attribute released from its dictionary",
     old_stream_release_runs_code("stream attribute in a dictionary")),
    ("old stream's dictionary released", old_stream_release_runs_code("dictionary")),
    ("old stream's child list item released", old_stream_release_runs_code("child stream list item")),
    ("old stream's dictionary key released", old_stream_release_runs_code("dictionary key")),
    ("module KaitaiStream a subclass, read", module_stream_subclass_read),
    ("frame's raw bytes a property giving a bytes subclass", frame_raw_a_property),
    ("frame's raw data replaced by a bytes subclass", frame_raw_a_bytes_subclass),
    ("frame's seek before the start", frame_seek_before_the_start),
    ("frame's child streams a list subclass", frame_children_a_list_subclass),
    ("frame's seek over pending bits", frame_seek_over_pending_bits),
    ("child_streams missing, stream with a dictionary", stream_without("child_streams", True)),
    ("child_streams missing", stream_without("child_streams", False)),
    ("write_back_handler missing, stream with a dictionary", stream_without("write_back_handler", True)),
    ("bits_left an int subclass, write", stream_state_write("bits_left", lambda log: logging_int(log)(4))),
    ("bits an int subclass, write", stream_state_write("bits", lambda log: logging_int(log)(5))),
    ("bits_le the number 1, write", stream_state_write("bits_le", lambda log: 1)),
    ("bits_write_mode the number 1, write", stream_state_write("bits_write_mode", lambda log: 1)),
    ("_size an int subclass, write", stream_state_write("_size", lambda log: logging_int(log)(8))),
    ("bits_left past a digit, write", stream_state_write("bits_left", lambda log: 2**64 + 4)),
    ("bits_left 9, write", stream_state_write("bits_left", lambda log: 9)),
    ("bits_left -1, write", stream_state_write("bits_left", lambda log: -1)),
    ("bits wider than bits_left, write", stream_state_write("bits", lambda log: 0x1F5)),
    ("bits_left an int subclass, read", stream_state_read("bits_left", lambda log: logging_int(log)(0))),
    ("bits an int subclass, read", stream_state_read("bits", lambda log: logging_int(log)(0))),
    ("bits_left past a digit, read", stream_state_read("bits_left", lambda log: 2**64)),
    ("bits_write_mode the number 2, read", stream_state_read("bits_write_mode", lambda log: 2)),
    ("bits_le the number 1, bit write", bits_write_state("bits_le", lambda log: 1)),
    ("bits_write_mode the number 0, bit write", bits_write_state("bits_write_mode", lambda log: 0)),
    ("bits_left 9, bit write", bits_write_state("bits_left", lambda log: 9)),
    ("bits_left -1, bit write", bits_write_state("bits_left", lambda log: -1)),
    ("bits 5 with no bits left, bit write", bits_write_state("bits", lambda log: 5)),
    ("_size an int subclass, byte write",
     bits_write_state("_size", lambda log: logging_int(log)(7), record=time_rec)),
])


@pytest.mark.parametrize("scenario", STREAM_STATES)
def test_stream_state_values(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- enumerations

def unhashable_values_added(c):
    """A value of no member read after the enumeration's list of unhashable values grew (a
    change no watcher sees): the number itself, as before."""
    M = c.message.VornMessage
    data = bytes([25, 3, 14, 9, 26, 53, 9])
    first = decoded(lambda c: time_rec(c, data), c).day_of_week
    M.DayOfWeekType._unhashable_values_.append([9])
    try:
        rec = time_rec(c, data)
        return first, outcome(rec._read), state(rec)
    finally:
        M.DayOfWeekType._unhashable_values_.pop()


class Raised(Exception):
    pass


def _raise():
    raise Raised("key compared")


def member_with_a_planted_key(c):
    """A member whose dictionary holds a key with the hash of `_value_` that raises when first
    compared: writing a record that holds it fails with that error, as `.value` does."""
    M = c.message.VornMessage
    member = M.DayOfWeekType.friday
    rec = ready(decoded(time_rec, c))
    t.plant(member, "_value_", t.Once(_raise))
    try:
        out = wr(7)
        return outcome(lambda: rec._write__seq(out)), out.to_byte_array()
    finally:
        for k in [k for k in vars(member) if type(k) is not str]:
            del vars(member)[k]


ENUMS = named([
    ("unhashable values added after a first read", unhashable_values_added),
])

ISOLATED_ENUMS = named([
    ("member with a planted key that raises", member_with_a_planted_key),
])


@pytest.mark.parametrize("scenario", ISOLATED_ENUMS)
def test_enumerations_isolated(scenario):
    same_isolated(scenario)


@pytest.mark.parametrize("scenario", ENUMS)
def test_enumerations(scenario):
    same_in_process(globals()[scenario])


# ---------------------------------------------------------------- construction and calls

def init_another_function(c):
    """A subclass whose __init__ is another function of the package's (one parameter): calling
    the class runs that function."""
    class Time(c.message.VornMessage.TimeRec):
        __init__ = c.message.VornMessage.TimeRec._check
    r = outcome(Time)
    rec = Time()
    return r, state(rec)


def class_called_with_wrong_arguments(c):
    """A codec class called with too many or too few arguments: the interpreter's TypeError,
    nothing made."""
    M = c.message.VornMessage
    return (outcome(lambda: M.TimeRec(rd(TIME), None, None, None)),
            outcome(lambda: c.body.VornDefaultRequestResponse()),
            outcome(lambda: c.data.VornData(1, 2, 3, 4, 5, 6)))


def child_init_defaults_shortened(c):
    """The frame's child class with one default of __init__ left: building the child from the
    frame's two arguments misses `_parent`, the interpreter's TypeError."""
    init = c.data.VornData.__init__
    saved = init.__defaults__
    init.__defaults__ = saved[-1:]
    try:
        f = t.frame_rec(c)
        return outcome(f._read), state(f)
    finally:
        init.__defaults__ = saved


def write_called(call):
    """A checked time record's _write__seq called as `call(fn, rec, out)` does: its outcome and
    what the record and the stream hold after it."""
    def scenario(c):
        rec = ready(decoded(time_rec, c))
        out = wr(7)
        fn = type(rec)._write__seq
        r = outcome(lambda: call(fn, rec, out))
        return r, state(rec), out.to_byte_array()
    return scenario


def code_changed(change):
    """A checked time record written after its class's _write__seq got `change(code)` for its
    code (its own code, in either implementation): what that code does."""
    def scenario(c):
        rec = ready(decoded(time_rec, c))
        out = wr(7)
        fn = type(rec)._write__seq
        saved = fn.__code__
        fn.__code__ = change(saved)
        try:
            r = outcome(lambda: rec._write__seq(out))
        finally:
            fn.__code__ = saved
        return r, out.to_byte_array()
    return scenario


def _fetch_extra(self, extra):
    pass


def _fetch_keyword(self, *, extra):
    pass


def body_fetch_replaced(fetch, warned=False):
    """A frame tree's _fetch_instances after its body's class got `fetch`, a function whose
    body is `pass` (that binds its call as the interpreter binds it); `warned`: with the
    warnings its call gives (a dropped result's among them)."""
    def scenario(c):
        tree = decoded(t.frame_rec, c)
        cls = type(tree.data.body)
        saved = cls.__dict__.get("_fetch_instances")
        cls._fetch_instances = fetch
        try:
            if not warned:
                return outcome(tree._fetch_instances)
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                r = outcome(tree._fetch_instances)
                gc.collect()
            return r, [(w.category.__name__, str(w.message)) for w in seen]
        finally:
            cls._fetch_instances = saved
    return scenario


def child_read_another_function(name):
    """The frame's child class with its function `name` as its _read: the frame's read calls it
    on the new child, binding the one argument as the interpreter binds it."""
    def scenario(c):
        return child_read_replaced(c, getattr(c.data.VornData, name))
    return scenario


def child_read_replaced(c, read):
    data = types.ModuleType("vorn_data")
    data.VornData = type("D", (c.data.VornData,), {"_read": read})
    orig = c.frame.vorn_data
    c.frame.vorn_data = data
    try:
        f = t.frame_rec(c)
        return outcome(f._read), state(f)
    finally:
        c.frame.vorn_data = orig


def child_init_code_keyword_only(c):
    """The frame's child class's __init__ given a keyword-only parameter more (its own code,
    in either implementation): building the child misses it."""
    init = c.data.VornData.__init__
    saved = init.__code__
    init.__code__ = saved.replace(co_kwonlyargcount=1, co_nlocals=saved.co_nlocals + 1,
                                  co_varnames=saved.co_varnames[:saved.co_argcount] + ("extra",)
                                  + saved.co_varnames[saved.co_argcount:])
    try:
        f = t.frame_rec(c)
        return outcome(f._read), state(f)
    finally:
        init.__code__ = saved


CALLS = named([
    ("body's empty _fetch_instances with a parameter more", body_fetch_replaced(_fetch_extra)),
    ("body's empty _fetch_instances with a keyword-only parameter", body_fetch_replaced(_fetch_keyword)),
    ("child's _read its _write__seq", child_read_another_function("_write__seq")),
    ("child's _read its __init__", child_read_another_function("__init__")),
    ("child's __init__ code with a keyword-only parameter more", child_init_code_keyword_only),
    ("write with one argument too many", write_called(lambda fn, rec, out: fn(rec, out, None))),
    ("write with no argument", write_called(lambda fn, rec, out: fn())),
    ("write with io by keyword", write_called(lambda fn, rec, out: fn(rec, io=out))),
    ("write with io twice", write_called(lambda fn, rec, out: fn(rec, out, io=out))),
    ("write with keywords only", write_called(lambda fn, rec, out: fn(self=rec, io=out))),
    ("write with an empty keyword dict", write_called(lambda fn, rec, out: fn(rec, out, **{}))),
    ("write code with a keyword-only parameter more",
     code_changed(lambda co: co.replace(co_kwonlyargcount=1, co_nlocals=co.co_nlocals + 1,
                                        co_varnames=co.co_varnames + ("extra",)))),
    ("child __init__ with a default fewer", child_init_defaults_shortened),
    ("__init__ another function of the package", init_another_function),
    ("class called with wrong arguments", class_called_with_wrong_arguments),
])


@pytest.mark.parametrize("scenario", CALLS)
def test_calls(scenario):
    same_isolated(scenario)


def init_again_over_values(keep):
    """__init__ run again on a body record whose old values log, when released, what the record
    holds, with its attributes kept by `keep(b)` first (in a dictionary asked for, or one given
    to it): each release sees what the Python code leaves."""
    def scenario(c):
        seen = []
        Body = c.body.VornDefaultRequestResponse
        b = Body(3)

        class Old:
            def __init__(self, name):
                self.name = name

            def __del__(self):
                seen.append((self.name, sorted(k for k in vars(b) if not k.startswith("__")),
                             b.__dict__.get("_dirty")))
                b._dirty = False
        b._io, b._parent, b.len_data = Old("io"), Old("parent"), Old("len_data")
        b._dirty = False
        keep(b)
        Body.__init__(b, 9)
        return seen, state(b)
    return scenario


def _dict_replaced(b):
    b.__dict__ = dict(vars(b))


INIT_AGAIN = named([
    ("__init__ again, attributes in a dictionary asked for", init_again_over_values(vars)),
    ("__init__ again, attributes in a dictionary given", init_again_over_values(_dict_replaced)),
])


@pytest.mark.parametrize("scenario", INIT_AGAIN)
def test_init_run_again(scenario):
    same_in_process(globals()[scenario])


# ---------------------------------------------------------------- instance keys that come later

def fetch_of_its_own_after_a_first(obj_of):
    """Two read frames; the first's _fetch_instances run, then `obj_of(second)` given a
    _fetch_instances of its own (a key its class's instances had not held) that logs, and the
    second's run: what each gives and what runs."""
    def scenario(c):
        log = []
        first, tree = decoded(t.frame_rec, c), decoded(t.frame_rec, c)
        r1 = outcome(first._fetch_instances)
        setattr(obj_of(tree), "_fetch_instances", lambda *args: log.append("own"))
        return r1, outcome(tree._fetch_instances), log
    return scenario


LATER_KEYS = named([
    ("leaf fetch of its own after a first fetch", fetch_of_its_own_after_a_first(lambda f: f.data.body)),
    ("child fetch of its own after a first fetch", fetch_of_its_own_after_a_first(lambda f: f.data)),
])


@pytest.mark.parametrize("scenario", LATER_KEYS)
def test_instance_keys_added_later(scenario):
    # (in a fresh interpreter: a key once held by an instance stays among its class's keys)
    same_isolated(scenario)


# ---------------------------------------------------------------- class and instance look-ups

def _swapped_ids(c, meta=None):
    """A copy of the message's ObjectIdType (of metaclass `meta`, enum's own by default)."""
    import enum
    orig = c.message.VornMessage.ObjectIdType
    meta = meta or enum.EnumType
    ns = meta.__prepare__("ObjectIdType", (enum.Enum,))
    for m in orig:
        ns[m.name] = m.value
    return meta("ObjectIdType", (enum.Enum,), ns)


def read_messages(c, ids, names):
    """Messages made with the members `names` of `ids` (taken from its member map) read, their
    fetch and write run: what each gives."""
    M = c.message.VornMessage
    out = []
    for name, data in names:
        m = M(len(data), ids._member_map_[name], rd(data))
        r = outcome(m._read)
        f = outcome(m._fetch_instances)
        w_out = wr(len(data))
        if r == ("ok",):
            for o in t.tree_objects(m):
                t.unchecked(o)
        w = outcome(lambda: m._write__seq(w_out))
        out.append((name, r, f, w, type(getattr(m, "message", None)).__name__, state(m),
                    t.stream_state(w_out)))
    return out


MESSAGES = (("time", TIME), ("serial", b"AB12"), ("time", TIME))


def ids_members_with_get(c):
    """ObjectIdType replaced by an enumeration whose members are descriptors (its class has a
    __get__) giving another member for `time` and `serial`: the switch compares with what
    reading the member gives."""
    ids = _swapped_ids(c)
    swap = {"time": "serial", "serial": "time"}
    ids.__get__ = lambda self, obj, owner: owner._member_map_[swap.get(self._name_, self._name_)]
    M = c.message.VornMessage
    old, M.ObjectIdType = M.ObjectIdType, ids
    try:
        return read_messages(c, ids, MESSAGES)
    finally:
        M.ObjectIdType = old


def ids_metaclass_property(c):
    """enum's metaclass given a property named like the member `time` that gives the member
    `serial`: the class's own member is never what the code reads."""
    import enum
    ids = _swapped_ids(c)
    M = c.message.VornMessage
    M.ObjectIdType = ids
    enum.EnumType.time = property(lambda cls: cls._member_map_.get("serial"))
    return read_messages(c, ids, MESSAGES)


def ids_own_metaclass_changed(c):
    """ObjectIdType replaced by an enumeration of a metaclass of the caller's, given a property
    named like the member `time` after a first read: the later reads compare with it."""
    import enum

    class Meta(enum.EnumType):
        pass
    ids = _swapped_ids(c, Meta)
    M = c.message.VornMessage
    old, M.ObjectIdType = M.ObjectIdType, ids
    try:
        first = read_messages(c, ids, MESSAGES)
        Meta.time = property(lambda cls: cls._member_map_["serial"])
        return first, read_messages(c, ids, MESSAGES)
    finally:
        M.ObjectIdType = old


class MatchKey(str):
    """A class-dict key with the hash of `name` that equals it once `match` is set: a look-up
    not cached finds its value from then on, with no change of the class seen."""

    def __new__(cls, name):
        k = super().__new__(cls, "~" + name)
        k.h, k.match = hash(name), False
        return k

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        return self.match or str.__eq__(self, other)


def class_key_matching_later(name, value, run):
    """A time record of a subclass whose class dictionary holds a MatchKey for `name` (of
    `value`), read and checked; the key then made to match and the interpreter's look-up cache
    cleared: what `run(rec)` gives."""
    def scenario(c):
        import sys
        key = MatchKey(name)
        Time = type("Time", (c.message.VornMessage.TimeRec,), {key: value})
        rec = ready(decoded(lambda c: Time(rd(TIME), None, None), c))
        key.match = True
        sys._clear_type_cache()
        return run(rec)
    return scenario


def _read_again(rec):
    rec._io.seek(0)
    return outcome(rec._read), state(rec)


def _write(rec):
    out = wr(7)
    return outcome(lambda: rec._write__seq(out)), state(rec), out.to_byte_array()


CLASS_KEYS = named([
    ("class key matching _io later, read again",
     class_key_matching_later("_io", property(lambda self: rd(bytes(range(30, 37)))), _read_again)),
    ("class key matching year later, written",
     class_key_matching_later("year", property(lambda self: 99), _write)),
])


@pytest.mark.parametrize("scenario", CLASS_KEYS)
def test_class_keys(scenario):
    same_isolated(scenario)


LOOKUPS = named([
    ("enumeration members with __get__", ids_members_with_get),
    ("enumeration of a metaclass changed after a first read", ids_own_metaclass_changed),
])

def ids_metaclass_getattribute(c):
    """enum's metaclass given a __getattribute__ that reads the member `serial` for `time`:
    the switch compares with what it gives."""
    import enum
    ids = _swapped_ids(c)
    M = c.message.VornMessage
    M.ObjectIdType = ids

    def getattribute(cls, name):
        return type.__getattribute__(cls, "serial" if name == "time" else name)
    enum.EnumType.__getattribute__ = getattribute
    return read_messages(c, ids, MESSAGES)


def ids_metaclass_key_matching_later(c):
    """enum's metaclass dictionary given a MatchKey for `time` (a property giving the member
    `serial`) behind its back and the class then changed, a first read made, then the key made
    to match and the look-up cache cleared: the later reads compare with what the property
    gives."""
    import enum
    import sys
    ids = _swapped_ids(c)
    M = c.message.VornMessage
    M.ObjectIdType = ids
    key = MatchKey("time")
    gc.get_referents(enum.EnumType.__dict__)[0][key] = property(lambda cls: cls._member_map_["serial"])
    enum.EnumType.marker = 1  # the class changed: what was learned of it goes
    first = read_messages(c, ids, MESSAGES)
    key.match = True
    sys._clear_type_cache()
    return first, read_messages(c, ids, MESSAGES)


def ids_key_matching_later(c):
    """ObjectIdType replaced by an enumeration whose dictionary holds, ahead of the member
    `time`, a MatchKey for `time` (of the member `serial`) put there behind its back; a first
    read made, then the key made to match and the look-up cache cleared: the later reads
    compare with the member the key finds."""
    import sys
    ids = _swapped_ids(c)
    raw = gc.get_referents(ids.__dict__)[0]
    key = MatchKey("time")
    member = raw.pop("time")
    raw[key] = ids._member_map_["serial"]
    raw["time"] = member
    ids.marker = 1  # the class changed: what was learned of it goes
    M = c.message.VornMessage
    old, M.ObjectIdType = M.ObjectIdType, ids
    try:
        first = read_messages(c, ids, MESSAGES)
        key.match = True
        sys._clear_type_cache()
        return first, read_messages(c, ids, MESSAGES)
    finally:
        M.ObjectIdType = old


ISOLATED_LOOKUPS = named([
    ("enumeration with a key matching a member later", ids_key_matching_later),
    ("enum's metaclass with __getattribute__", ids_metaclass_getattribute),
    ("enum's metaclass with a key matching a member later", ids_metaclass_key_matching_later),
    ("enum's metaclass with a property named like a member", ids_metaclass_property),
])


@pytest.mark.parametrize("scenario", LOOKUPS)
def test_class_lookups(scenario):
    same_in_process(globals()[scenario])


@pytest.mark.parametrize("scenario", ISOLATED_LOOKUPS)
def test_class_lookups_isolated(scenario):
    same_isolated(scenario)
