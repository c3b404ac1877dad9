"""Cases where the engine's inline decisions (inline reads and stores, the facts it keeps of a
class, the recognition of the runtime, a zeroed substream) must refuse a shortcut, each
compared with the pure-Python baseline: what the caller sees is the same whichever way the
package goes.

Every scenario is a function of a namespace of codec modules (`native` or `python`, see
test_caller_code.codecs) returning what a caller can observe; each runs in a fresh interpreter,
so that a read of memory no longer in use fails the test instead of ending the run."""
import inspect
import types

import pytest
from kaitaistruct import BytesIO, KaitaiStream

import test_caller_code as t
from test_caller_code import TIME, decoded, outcome, rd, ready, time_rec, wr
from test_refusals_calls import body_fetch_replaced
from conftest import tree_state as state


def named(table):
    return t.named(table, globals())


def same_isolated(scenario_name):
    t.same_isolated(scenario_name, "test_refusals_inline")


# ---------------------------------------------------------------- inline values

def init_after_dict_deleted(c):
    """A record whose dictionary was deleted (its inline values no longer in use, no dictionary
    made yet) initialised again and read: its stores make a new dictionary."""
    rec = decoded(time_rec, c)
    del rec.__dict__
    r = [outcome(lambda: rec.__init__(rd(TIME), None, None)), outcome(rec._read)]
    return r, state(rec)


def written_after_dict_replaced(c):
    """A checked record whose dictionary was deleted and then replaced by a copy with one field
    changed: the write reads the new dictionary's values."""
    rec = ready(decoded(time_rec, c))
    d = dict(vars(rec))
    d["year"] = 99
    del rec.__dict__
    rec.__dict__ = d
    out = wr(7)
    r = outcome(lambda: rec._write__seq(out))
    return r, state(rec), out.to_byte_array()


def written_after_dict_outgrew_its_keys(c):
    """A checked record whose dictionary, taken and given more keys than its class's instances
    share, keeps its values itself from then on; a field changed in it is what the write
    reads."""
    rec = ready(decoded(time_rec, c))
    d = rec.__dict__
    for k in range(100):
        d[f"extra{k}"] = k
    d["year"] = 99
    out = wr(7)
    r = outcome(lambda: rec._write__seq(out))
    return r, out.to_byte_array()


def checked_after_dict_outgrew_its_keys(c):
    """As above, the body's object_id changed in its dictionary to one of another length (the
    old one still held): the check reads the new value."""
    rec = decoded(t.body_rec, c)
    kept = rec.object_id
    d = rec.__dict__
    for k in range(100):
        d[f"extra{k}"] = k
    d["object_id"] = b"too long"
    return outcome(rec._check), kept


INLINE = named([
    ("__init__ again after the dictionary was deleted", init_after_dict_deleted),
    ("write after the dictionary was deleted and replaced", written_after_dict_replaced),
    ("write after the dictionary outgrew the shared keys", written_after_dict_outgrew_its_keys),
    ("check after the dictionary outgrew the shared keys", checked_after_dict_outgrew_its_keys),
])


@pytest.mark.parametrize("scenario", INLINE)
def test_inline_values(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- a class's facts

def init_of_another_record(inert):
    """A subclass of the body with a property `num_channel_data`, made by its own __init__ (whose
    stores are plain on it) and then given the interval record's __init__, which stores
    num_channel_data: that store runs the setter alone, the getter never. `inert`: the record
    holds None for `_io` and `_root` (values whose release runs nothing) and the __init__ runs
    with no stream."""
    def scenario(c):
        log = []

        class Body(c.body.VornDefaultRequestResponse):
            @property
            def num_channel_data(self):
                log.append("get")
                return 0

            @num_channel_data.setter
            def num_channel_data(self, v):
                log.append(("set", v))

        rec = Body(len(t.BODY), rd(t.BODY))
        if inert:
            rec._io = rec._root = None
        init = c.record.VornProfileThreePhaseIntervalRecord.__init__
        r = outcome(lambda: init(rec, 3, None if inert else rd(b""), None, None))
        return r, log, state(rec)
    return scenario


def instance_cache_planted_after_a_first_look(c):
    """A frame subclass's len_data computed once (its cache `_m_len_data` looked for while no
    instance had one), then read on another frame given a cached value of its own: that value
    is what it reads."""
    class Frame(c.frame.VornFrame):
        pass

    a = Frame(rd(t.FRAME))
    a.frame_length = 20
    first = outcome(lambda: a.len_data), vars(a).get("_m_len_data")
    b = Frame(rd(t.FRAME))
    b.frame_length = 20
    b._m_len_data = 99
    return first, outcome(lambda: b.len_data), b.len_data


FACTS = named([
    ("another record's __init__ on a subclass with a property", init_of_another_record(False)),
    ("another record's __init__ over inert values, on a subclass with a property",
     init_of_another_record(True)),
    ("instance cache planted after a first look", instance_cache_planted_after_a_first_look),
])


@pytest.mark.parametrize("scenario", FACTS)
def test_class_facts(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- the table of class facts

def table_way(cls):
    """The pair of entries of the engine's table of class facts that `cls` is kept in (its
    address hashed as facts::first_way hashes it, over a table of 4096 entries): classes of one
    pair take each other's place."""
    return ((id(cls) * 0x9E3779B97F4A7C15) % 2**64 >> 32) & 4094


def sharing_entries(base, other, n, keep):
    """`n` subclasses of `base` kept in the pair of `other` (classes are made until that many
    land there; every one made is kept in `keep`, so that no address is used again)."""
    want, out = table_way(other), []
    while len(out) < n:
        cls = type(base.__name__, (base,), {})
        keep.append(cls)
        if table_way(cls) == want:
            out.append(cls)
    return out


def block_facts_taken_mid_read(c):
    """Block subclasses F, Y and Z sharing the header class's pair of entries: F's block read
    once (its header's class beside it), then Y's facts looked up (the header's put out), then
    another F block read: its header's class takes the place F's facts had, and the block's
    later stores go where F's instances keep each name (Y's instances keep `block_header`
    first)."""
    keep = []
    header = c.header.VornProfileThreePhaseIntervalsBlockHeader
    block = c.block.VornProfileThreePhaseIntervalsResponseBlock
    f, y, z = sharing_entries(block, header, 3, keep)
    yo, ho = object.__new__(y), object.__new__(header)
    object.__setattr__(yo, "block_header", 0)
    y(len(t.BLOCK), rd(t.BLOCK))
    yo.block_header = 0
    z(len(t.BLOCK), rd(t.BLOCK))
    ho.num_channel_ids = 0
    first = f(len(t.BLOCK), rd(t.BLOCK))
    r = [outcome(first._read)]
    yo.block_header = 1
    second = f(len(t.BLOCK), rd(t.BLOCK))
    r.append(outcome(second._read))
    return r, state(first), state(second), vars(yo)


def untagged(cls):
    """`cls` changed so often that the interpreter gives it no more version tags."""
    for i in range(1100):
        cls.changed = i
        getattr(cls, "changed")  # (each change and look-up takes a version tag)
    return cls


TIME_FIELDS = ("year", "month", "date", "hour", "minute", "second", "day_of_week")


def names_on_two_untagged_classes(c):
    """Two time record subclasses out of version tags, the second's instances keeping the
    fields in the reverse order: a record of each read, checked and written (where the first
    keeps a field tells nothing of where the second keeps it), each written field by field into a
    stream subclass."""
    class Out(KaitaiStream):
        pass

    base = c.message.VornMessage.TimeRec
    first = untagged(type("Time", (base,), {}))
    second = type("Time", (base,), {})
    seed = object.__new__(second)
    for name in reversed(TIME_FIELDS):
        object.__setattr__(seed, name, 0)
    untagged(second)
    r = []
    for cls in (first, second):
        rec = cls(rd(TIME), None, None)
        out = Out(BytesIO(bytearray(7)))
        r.append([outcome(rec._read), outcome(rec._check), outcome(lambda: rec._write__seq(out)),
                  out.to_byte_array(), state(rec)])
    return r


TABLE = named([
    ("block's facts taken by its header's class mid-read", block_facts_taken_mid_read),
    ("fields of two classes out of version tags", names_on_two_untagged_classes),
])


@pytest.mark.parametrize("scenario", TABLE)
def test_table_of_class_facts(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- calls of one argument

def child_code_replaced(name, change):
    """The frame's child class's `name` given the code `change` makes of its own (in either
    implementation): the frame read, then its instances fetched."""
    def scenario(c):
        fn = getattr(c.data.VornData, name)
        saved = fn.__code__
        fn.__code__ = change(saved)
        try:
            f = t.frame_rec(c)
            return [outcome(f._read), outcome(f._fetch_instances)], state(f)
        finally:
            fn.__code__ = saved
    return scenario


def keyword_only_more(code):
    """`code` with a keyword-only parameter more."""
    n = code.co_argcount
    return code.replace(co_kwonlyargcount=1, co_nlocals=code.co_nlocals + 1,
                        co_varnames=code.co_varnames[:n] + ("extra",) + code.co_varnames[n:])


ONE_ARGUMENT = named([
    ("child's _read code with a keyword-only parameter more", child_code_replaced("_read", keyword_only_more)),
    ("child's _fetch_instances code with a keyword-only parameter more",
     child_code_replaced("_fetch_instances", keyword_only_more)),
])


@pytest.mark.parametrize("scenario", ONE_ARGUMENT)
def test_calls_of_one_argument(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- codes taking *args or **kwargs

def starred(co, flag):
    """`co` given a parameter *args (flag CO_VARARGS) or **kwargs (CO_VARKEYWORDS)."""
    n = co.co_argcount + co.co_kwonlyargcount
    name = "args" if flag == inspect.CO_VARARGS else "kwargs"
    return co.replace(co_flags=co.co_flags | flag, co_nlocals=co.co_nlocals + 1,
                      co_varnames=co.co_varnames[:n] + (name,) + co.co_varnames[n:])


def write_code_starred(flag, *calls):
    """A checked time record's _write__seq code given *args or **kwargs (its own code, in
    either implementation), then called as each of `calls(fn, rec, out)` does."""
    def scenario(c):
        rec = ready(decoded(time_rec, c))
        fn = type(rec)._write__seq
        saved = fn.__code__
        fn.__code__ = starred(saved, flag)
        try:
            r = []
            for call in calls:
                out = wr(7)
                r.append((outcome(lambda: call(fn, rec, out)), out.to_byte_array()))
            return r, state(rec)
        finally:
            fn.__code__ = saved
    return scenario


def child_code_starred(name, flag):
    """The frame's child class's `name` code given *args or **kwargs."""
    return child_code_replaced(name, lambda code: starred(code, flag))


def _fetch_args(self, *args):
    pass


def _fetch_kwargs(self, **kwargs):
    pass


def _fetch_documented(self):
    "Nothing to fetch."


def _fetch_generator(self):
    raise AssertionError("a generator's body runs only when iterated")
    yield


async def _fetch_coroutine(self):
    pass


def body_fetch_of(fetch):
    """The frame tree's _fetch_instances after its body's class got `fetch` (a function that
    does nothing when called with the body alone, or whose call makes what is never run), with
    the warnings its call gives."""
    return body_fetch_replaced(fetch, warned=True)


STARRED = named([
    ("write code given *args",
     write_code_starred(inspect.CO_VARARGS, lambda fn, rec, out: rec._write__seq(out),
                        lambda fn, rec, out: fn(rec, out, "extra"),
                        lambda fn, rec, out: fn(rec))),
    ("write code given **kwargs",
     write_code_starred(inspect.CO_VARKEYWORDS, lambda fn, rec, out: rec._write__seq(out),
                        lambda fn, rec, out: fn(rec, out, extra=1),
                        lambda fn, rec, out: fn(rec, io=out))),
    ("child's __init__ code given *args", child_code_starred("__init__", inspect.CO_VARARGS)),
    ("child's __init__ code given **kwargs",
     child_code_starred("__init__", inspect.CO_VARKEYWORDS)),
    ("child's _read code given *args", child_code_starred("_read", inspect.CO_VARARGS)),
    ("child's _fetch_instances code given **kwargs",
     child_code_starred("_fetch_instances", inspect.CO_VARKEYWORDS)),
    ("body's _fetch_instances taking *args", body_fetch_of(_fetch_args)),
    ("body's _fetch_instances taking **kwargs", body_fetch_of(_fetch_kwargs)),
    ("body's _fetch_instances with a docstring", body_fetch_of(_fetch_documented)),
    ("body's _fetch_instances a generator function", body_fetch_of(_fetch_generator)),
    ("body's _fetch_instances a coroutine function", body_fetch_of(_fetch_coroutine)),
])


@pytest.mark.parametrize("scenario", STARRED)
def test_starred_codes(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- copies of functions

def read_copied_over_other_globals(c):
    """A time record subclass whose _read is a copy of its class's, made by types.FunctionType
    over a namespace where KaitaiStream is a subclass logging resolve_enum (and with defaults
    of its own): what the copy's code looks up is the copy's namespace."""
    log = []

    class Logged(KaitaiStream):
        @staticmethod
        def resolve_enum(enum_obj, value):
            log.append(value)
            return KaitaiStream.resolve_enum(enum_obj, value)

    base = c.message.VornMessage.TimeRec
    fn = base._read
    g = dict(fn.__globals__, KaitaiStream=Logged)
    copy = types.FunctionType(fn.__code__, g, "_read", (None,), fn.__closure__)
    time = type("Time", (base,), {"_read": copy})
    rec = time(rd(TIME), None, None)
    r = [outcome(rec._read), outcome(lambda: copy()), outcome(lambda: copy(rec, 1))]
    return r, log, state(rec)


COPIES = named([
    ("_read copied over other globals", read_copied_over_other_globals),
])


@pytest.mark.parametrize("scenario", COPIES)
def test_function_copies(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- fields' checks

def payload_of_another_length(c):
    """The body's payload (of a size its length gives) replaced by values of other lengths,
    each checked."""
    r = []
    for payload in (b"", b"abc", b"\x00" * 6, b"\x00" * 7):
        rec = decoded(t.body_rec, c)
        rec.payload = payload
        r.append(outcome(rec._check))
    return r


CHECKS = named([
    ("payload of another length checked", payload_of_another_length),
])


@pytest.mark.parametrize("scenario", CHECKS)
def test_field_checks(scenario):
    same_isolated(scenario)


# ---------------------------------------------------------------- substreams

def frame_written_with_a_negative_length(c):
    """A checked frame whose length was changed to make its data's size negative: the write's
    substream of that size is refused (the interpreter's ValueError)."""
    f = ready(decoded(t.frame_rec, c))
    f.frame_length = 5
    f._invalidate_len_data()
    f.data.len_data = f.len_data
    r = [outcome(f._check), outcome(f.data._check)]
    out = wr(len(t.FRAME))
    r.append(outcome(lambda: f._write__seq(out)))
    return r, t.stream_state(out)


SUBSTREAMS = named([
    ("frame written with a negative data size", frame_written_with_a_negative_length),
])


@pytest.mark.parametrize("scenario", SUBSTREAMS)
def test_substreams(scenario):
    same_isolated(scenario)
