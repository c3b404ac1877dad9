"""Which path an operation takes: the native fast path where the stream, the object and the
runtime are exactly the runtime's own, the faithful path (the runtime's Python code called as a
Python codec calls it) wherever anything could behave otherwise. Every refusal is also checked
for its result, which must be what the runtime's own code gives."""
import enum
import gc
import io
import os
import sys
import textwrap
import weakref

import kaitaistruct
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from kaitaistruct import KaitaiStream

from conftest import run_python
from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse
from vorn_frame_protocol.generated.vorn_event_log_response import VornEventLogResponse
from vorn_frame_protocol.generated.vorn_frame import VornFrame
from vorn_frame_protocol.generated.vorn_message import VornMessage as M
from vorn_frame_protocol.vorn_profile_log_1_response import vorn_decode_profile_log_1_response

TIME = bytes([24, 12, 31, 23, 59, 59, 6])
FRAME = bytes.fromhex("7e180200000201000001010180080000180c1f173b3b060000")
EVENTS = bytes.fromhex("ffff4901") + bytes(60)


def read_time(s):
    rec = M.TimeRec(s, None, None)
    rec._read()
    return rec


def time_rec():
    rec = M.TimeRec(None, None, None)
    rec.year, rec.month, rec.date, rec.hour, rec.minute, rec.second = 25, 3, 14, 9, 26, 53
    rec.day_of_week = M.DayOfWeekType.friday
    rec._check()
    return rec


def write_time(rec, size=7):
    out = KaitaiStream(io.BytesIO(bytearray(size)))
    rec._write__seq(out)
    return out.to_byte_array()


# ---------------------------------------------------------------- taken


def read_event_log():
    r = VornEventLogResponse(KaitaiStream(io.BytesIO(EVENTS)))
    r._read()


def read_frame():
    f = VornFrame(KaitaiStream(io.BytesIO(FRAME)))
    f._read()


def write_time_record():
    assert write_time(time_rec()) == bytes.fromhex("19030e091a3505")


def decode_log_1():
    vorn_decode_profile_log_1_response(bytes(84))


REQUEST = bytes.fromhex("7e 11 01 000001 02 000002 00 01 600100 00 0000")


def request_frame(payload=b""):
    """A request frame around a default body, every object checked."""
    body = VornDefaultRequestResponse(4 + len(payload))
    body.object_id, body.payload = b"\x60\x01\x00", payload
    body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
    data = VornData(1 + body.len_data)
    data.format, data.body = 1, body
    frame = VornFrame()
    frame.frame_delimeter, frame.frame_length, frame.control = b"~", 12 + data.len_data, 0
    frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
    frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
    frame.data, frame.crc16 = data, b"\x00\x00"
    for obj in (frame, data, body):
        obj._check()
    return frame


def write_request_frame():
    out = KaitaiStream(io.BytesIO(bytearray(len(REQUEST))))
    request_frame()._write__seq(out)
    out.write_back_child_streams()
    assert out.to_byte_array() == REQUEST



def write_printing_header():
    """A block header of the printing class (a subclass of the codec's) read, checked, written."""
    from vorn_frame_protocol.vorn_profile_three_phase_intervals_block_header import (
        VornProfileThreePhaseIntervalsBlockHeader)
    data = bytes.fromhex("65e11a80 1e 02 010800 020800")
    h = VornProfileThreePhaseIntervalsBlockHeader(KaitaiStream(io.BytesIO(data)))
    h._read()
    h._check()
    out = KaitaiStream(io.BytesIO(bytearray(len(data))))
    h._write__seq(out)
    assert out.to_byte_array() == data

TAKEN = [
    ("event log read", read_event_log, ["read_tree", "init_stores"]),
    ("frame read", read_frame, ["read_tree", "new_stream"]),
    ("record write", write_time_record, ["write_tree"]),
    ("frame write", write_request_frame, ["write_tree"]),
    ("decoder", decode_log_1, ["new_stream", "read_tree"]),
    ("printing class write", write_printing_header, ["write_tree"]),
]


@pytest.mark.parametrize("name, op, expected", TAKEN, ids=[t[0] for t in TAKEN])
def test_fast_paths_are_taken_over_exact_streams(paths, name, op, expected):
    op()
    counts = paths.counts()
    for path in expected:
        taken, refused = counts[path]
        assert taken > 0 and refused == 0, (path, counts[path])


@pytest.mark.parametrize("payload", [b"", b"\x01", bytes(range(7)), bytes(range(40))],
                         ids=["empty", "one byte", "seven bytes", "forty bytes"])
def test_substream_is_what_the_constructors_make(paths, payload):
    # the data's substream as the one-pass write makes it and as KaitaiStream(BytesIO(
    # bytearray(n))) makes it on the faithful path (a stream subclass above it)
    seen = []
    for out in (KaitaiStream(io.BytesIO(bytearray(18 + len(payload)))),
                SubStream(io.BytesIO(bytearray(18 + len(payload))))):
        paths.reset()
        request_frame(payload)._write__seq(out)
        sub = out.child_streams[0]
        bio = sub._io
        seen.append((type(sub), type(bio), sys.getsizeof(bio), bio.tell(), bio.getvalue(),
                     [(k, v.pos if k == "write_back_handler" else v) for k, v in vars(sub).items() if k != "_io"],
                     bio.read(), bio.seek(0), bio.write(b"\xff" * (len(payload) + 5)), bio.getvalue()))
        refused = paths.refused("write_tree")
        out.write_back_child_streams()
        seen[-1] += (out.to_byte_array(), refused)
    assert seen[0][:-1] == seen[1][:-1]
    # the frame written in one pass, and by its Python code (its data then in one pass)
    assert seen[0][-1] == 0 and seen[1][-1] == 1


# ---------------------------------------------------------------- refused


class SubStream(KaitaiStream):
    pass


class SubBytesIO(io.BytesIO):
    pass


def stream_subclass():
    return SubStream(io.BytesIO(TIME))


def buffer_subclass():
    return KaitaiStream(SubBytesIO(TIME))


def stream_method_on_instance():
    s = KaitaiStream(io.BytesIO(TIME))
    s.read_u1 = lambda: 42
    return s


def stream_method_replacing_an_attribute():
    # the instance keeps its eight attributes, one of them a method
    s = KaitaiStream(io.BytesIO(TIME))
    del s.write_back_handler
    s.read_u1 = lambda: 42
    return s


def buffer_method_on_instance():
    s = KaitaiStream(io.BytesIO(TIME))
    real = s._io.read
    s._io.read = lambda n=-1: bytes(b ^ 0xFF for b in real(n))
    return s


STREAMS = [stream_subclass, buffer_subclass, stream_method_on_instance,
           stream_method_replacing_an_attribute, buffer_method_on_instance]


def python_read(make):
    """What the runtime's own code reads from the stream `make` gives: TimeRec as Python reads it."""
    s = make()
    vals = [s.read_u1() for _ in range(7)]
    return vals[:6] + [KaitaiStream.resolve_enum(M.DayOfWeekType, vals[6])]


@pytest.mark.parametrize("make", STREAMS, ids=[m.__name__ for m in STREAMS])
def test_streams_not_the_runtimes_own_take_the_faithful_path(paths, make):
    expected = python_read(make)
    paths.reset()
    rec = read_time(make())
    assert paths.taken("read_tree") == 0 and paths.refused("read_tree") > 0
    assert [rec.year, rec.month, rec.date, rec.hour, rec.minute, rec.second,
            rec.day_of_week] == expected


def stream_with_dict():
    s = KaitaiStream(io.BytesIO(TIME))
    vars(s)  # its attributes now kept in a dictionary
    return s


def stream_attribute_added_and_deleted():
    s = KaitaiStream(io.BytesIO(TIME))
    s.note = 1
    del s.note
    return s


def stream_attribute_replaced_by_another():
    s = KaitaiStream(io.BytesIO(TIME))
    del s.write_back_handler
    s.note = None
    return s


def stream_with_an_extra_attribute():
    s = KaitaiStream(io.BytesIO(TIME))
    s.note = 1
    return s


def stream_with_a_non_str_key():
    s = KaitaiStream(io.BytesIO(TIME))
    vars(s)[7] = 1
    del vars(s)[7]
    return s


# How a stream keeps its attributes, and whether that leaves it the runtime's own stream.
KEPT = [(stream_with_dict, True), (stream_attribute_added_and_deleted, True),
        (stream_attribute_replaced_by_another, False), (stream_with_an_extra_attribute, False),
        (stream_with_a_non_str_key, True)]


@pytest.mark.parametrize("make, fast", KEPT, ids=[k[0].__name__ for k in KEPT])
def test_stream_attributes_read_wherever_they_are_kept(paths, make, fast):
    expected = python_read(make)
    paths.reset()
    rec = read_time(make())
    assert (paths.taken("read_tree") > 0) == fast
    assert [rec.year, rec.month, rec.date, rec.hour, rec.minute, rec.second,
            rec.day_of_week] == expected
    rec._check()
    out = make()
    out._io = io.BytesIO(bytearray(7))
    paths.reset()
    rec._write__seq(out)
    assert (paths.taken("write_tree") > 0) == fast
    assert out._io.getvalue() == bytes(expected[:6] + [expected[6].value])


def test_subclass_with_a_property_named_like_a_field_is_refused(paths):
    class Rec(M.TimeRec):
        seen = []

        @property
        def month(self):
            return 12

        @month.setter
        def month(self, v):
            self.seen.append(v)

    rec = Rec(KaitaiStream(io.BytesIO(TIME)), None, None)
    rec._read()
    assert Rec.seen == [12] and (rec.year, rec.date, rec.second) == (24, 31, 59)
    assert paths.refused("read_tree") > 0
    paths.reset()
    rec.year, rec.date, rec.hour, rec.minute, rec.second = 25, 14, 9, 26, 53
    rec.day_of_week = M.DayOfWeekType.friday
    rec._dirty = False
    assert write_time(rec) == bytes.fromhex("190c0e091a3505")  # the property's month
    assert paths.refused("write_tree") > 0


def test_subclass_with_its_own_setattr_is_refused(paths):
    stores = []

    class Rec(M.U4leValueRec):
        def __setattr__(self, key, value):
            stores.append(key)
            super().__setattr__(key, value)

    rec = Rec(KaitaiStream(io.BytesIO(b"\x01\x00\x00\x00")), None, None)
    rec._read()
    assert stores == ["_io", "_parent", "_root", "value"]
    assert paths.taken("store") == 0 and paths.taken("read_tree") == 0


def test_instance_key_that_is_not_a_string_is_refused(paths):
    class Key:
        def __hash__(self):
            return hash("year")

        def __eq__(self, other):
            return False

    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)
    vars(rec)[Key()] = 1
    rec._read()
    assert paths.taken("read_tree") == 0 and rec.year == 24


@pytest.mark.parametrize("cls, name", [
    (KaitaiStream, "read_u1"), (KaitaiStream, "read_bytes"), (KaitaiStream, "align_to_byte"),
    (kaitaistruct.ReadWriteKaitaiStruct, "__setattr__"),
])
def test_runtime_method_wrapped_is_refused(paths, monkeypatch, cls, name):
    calls = []
    original = cls.__dict__[name]

    def wrapper(*a):
        calls.append(1)
        return original(*a)
    monkeypatch.setattr(cls, name, wrapper)
    rec = read_time(KaitaiStream(io.BytesIO(TIME)))
    assert calls and rec.second == 59
    assert paths.taken("read_tree") == 0


def test_runtime_restored_is_its_own_again(paths, monkeypatch):
    monkeypatch.setattr(KaitaiStream, "read_u1", lambda self: 0)
    assert read_time(KaitaiStream(io.BytesIO(TIME))).year == 0
    monkeypatch.undo()
    paths.reset()
    assert read_time(KaitaiStream(io.BytesIO(TIME))).year == 24
    assert paths.taken("read_tree") > 0


def test_enum_call_patched_after_first_use(paths, monkeypatch):
    read_time(KaitaiStream(io.BytesIO(TIME)))  # first use, unpatched
    original = enum.EnumType.__call__
    calls = []

    def call(cls, *a, **k):
        calls.append(cls)
        return original(cls, *a, **k)
    monkeypatch.setattr(enum.EnumType, "__call__", call)
    rec = read_time(KaitaiStream(io.BytesIO(TIME)))
    assert calls == [M.DayOfWeekType] and rec.day_of_week is M.DayOfWeekType.saturday


def test_module_name_rebound_is_looked_up(paths, monkeypatch):
    vorn_message = sys.modules[M.__module__]
    assert vorn_message.VornMessage is M

    class Top:
        class DayOfWeekType(enum.Enum):
            saturday = 6
    monkeypatch.setattr(vorn_message, "VornMessage", Top)
    rec = read_time(KaitaiStream(io.BytesIO(TIME)))
    assert rec.day_of_week is Top.DayOfWeekType.saturday


def test_replaced_value_whose_release_runs_code_ends_the_run(paths):
    """Storing over a value with __del__ runs it between two fields, as Python does: here it
    clears _dirty, which the next field's store marks again."""
    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)

    class Old:
        def __del__(self):
            rec._dirty = False
    rec.year = Old()
    gc.collect()
    rec._read()
    assert rec._dirty is True and rec.year == 24
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        rec._write__seq(KaitaiStream(io.BytesIO(bytearray(7))))


# ---------------------------------------------------------------- out of memory


@pytest.mark.parametrize("nth", [1, 2])
def test_engine_out_of_memory_raises_memory_error(paths, nth):
    """Run in a new thread, whose write buffers are yet to be made."""
    import threading
    rec = time_rec()
    raised = []

    def write():
        try:
            write_time(rec)
        except MemoryError as e:
            raised.append(e)
    paths.fail_allocation_after(nth)
    t = threading.Thread(target=write)
    t.start()
    t.join()
    paths.fail_allocation_after(0)
    assert len(raised) == 1
    assert write_time(time_rec()) == bytes.fromhex("19030e091a3505")


# ---------------------------------------------------------------- switch on the object id


def message_of(oid, payload=TIME, stream=KaitaiStream):
    m = M(len(payload), oid, stream(io.BytesIO(payload)))
    m._read()
    return m.message


@pytest.mark.parametrize("stream, path", [(KaitaiStream, "read_tree"), (SubStream, "switch_direct")],
                         ids=["in one pass", "record by record"])
def test_switch_finds_a_members_case_and_no_case_for_a_number(paths, stream, path):
    assert type(message_of(M.ObjectIdType.time, TIME, stream)) is M.TimeRec
    # the number of time: no member equals it
    assert type(message_of(0x800800, TIME, stream)) is M.DefaultRec
    assert type(message_of(M.ObjectIdType.serial, b"AB", stream)) is M.SerialRec
    assert paths.taken(path) == 3 and paths.refused(path) == 0


def test_switch_compares_other_values_case_by_case(paths):
    """Any other value is compared with each case in turn, as the Python codec compares it."""
    from baseline import vorn_message as py_message

    def compared_by(cls):
        compared = []

        class Id(int):
            def __eq__(self, other):
                compared.append(other.name)
                return other.name == "serial"

            __hash__ = int.__hash__

        m = cls(2, Id(5), KaitaiStream(io.BytesIO(b"AB")))
        m._read()
        return type(m.message).__name__, compared

    native = compared_by(M)
    assert paths.taken("switch_direct") == 0
    assert native == compared_by(py_message.VornMessage) and native[0] == "SerialRec"


# ---------------------------------------------------------------- the caller's own stores


def test_callers_store_does_what_the_runtimes_setattr_does(paths):
    rec = M.TimeRec(None, None, None)
    rec._dirty = False
    rec.year = 25                      # a field: marks the object dirty
    assert rec._dirty is True and rec.year == 25
    rec._dirty = False
    rec._m_cache = 1                   # a private name: does not
    assert rec._dirty is False
    rec._parent = None                 # _parent and _root do
    assert rec._dirty is True
    assert type(rec).__setattr__ is kaitaistruct.ReadWriteKaitaiStruct.__setattr__
    assert paths.taken("caller_store") >= 4 and paths.refused("caller_store") == 0
    del rec.year
    with pytest.raises(AttributeError):
        del rec.year
    assert not hasattr(rec, "year")


def test_callers_store_follows_the_runtimes_setattr_when_patched(paths, monkeypatch):
    seen = []
    original = kaitaistruct.ReadWriteKaitaiStruct.__setattr__

    def setattr_(self, key, value):
        seen.append(key)
        original(self, key, value)
    rec = M.TimeRec(None, None, None)
    monkeypatch.setattr(kaitaistruct.ReadWriteKaitaiStruct, "__setattr__", setattr_)
    rec.year = 1
    monkeypatch.undo()
    rec.month = 2
    assert seen == ["year"] and (rec.year, rec.month, rec._dirty) == (1, 2, True)


def test_callers_store_through_a_subclass_or_an_odd_name_runs_python(paths):
    class Name(str):
        pass
    seen = []

    class Rec(M.TimeRec):
        def __setattr__(self, key, value):
            seen.append(key)
            super().__setattr__(key, value)
    rec = Rec(None, None, None)
    rec.year = 3
    plain = M.TimeRec(None, None, None)
    plain._dirty = False
    setattr(plain, Name("year"), 4)
    assert seen[-1] == "year" and rec.year == 3
    assert plain.year == 4 and plain._dirty is True


# ---------------------------------------------------------------- trees read in one pass


def test_tree_read_notices_a_child_class_changed_after_first_use(paths, monkeypatch):
    read_event_log()
    assert paths.taken("read_tree") == 1
    calls = []
    original = VornEventLogResponse.EventRec._read

    def read(self):
        calls.append(self)
        original(self)
    monkeypatch.setattr(VornEventLogResponse.EventRec, "_read", read)
    read_event_log()
    assert len(calls) == 10
    monkeypatch.undo()
    monkeypatch.setattr(VornEventLogResponse.EventRec, "event_set",
                        property(lambda self: 7, lambda self, v: calls.append(v)), raising=False)
    r = VornEventLogResponse(KaitaiStream(io.BytesIO(EVENTS)))
    r._read()
    assert [e.event_set for e in r.events] == [7] * 10 and calls[10:] == [0] * 10


def test_tree_read_of_a_frame_agrees_with_the_records_read_one_by_one(paths):
    def read(make_stream):
        f = VornFrame(make_stream(FRAME))
        f._read()
        return f.data.body.payload, f.len_data, f.crc16, f._io._io.tell(), f.data._io._io.tell()
    exact = read(lambda b: KaitaiStream(io.BytesIO(b)))
    assert paths.taken("read_tree") == 1
    assert exact == read(lambda b: SubStream(io.BytesIO(b)))
    assert exact == (bytes(TIME), 12, b"\x00\x00", len(FRAME), 12)


def data_chain(n):
    """The classes of n copies of the data module, each copy's body being the next copy's data
    and the last one's a default body: trees one record deeper at each copy."""
    import importlib.util
    import types
    from vorn_frame_protocol.generated import vorn_data
    mods = []
    for _ in range(n):
        spec = importlib.util.spec_from_file_location(vorn_data.__name__, vorn_data.__file__)
        mods.append(importlib.util.module_from_spec(spec))
        spec.loader.exec_module(mods[-1])
    for m, below in zip(mods, mods[1:] + [None]):
        m.vorn_default_request_response = types.ModuleType("link")
        m.vorn_default_request_response.VornDefaultRequestResponse = (
            below.VornData if below else VornDefaultRequestResponse)
    return [m.VornData for m in mods]


def test_record_planned_too_deep_in_a_tree_is_read_in_one_pass_on_its_own(paths):
    chain = data_chain(11)

    def read(i):
        raw = b"\x01" * (len(chain) - i) + b"\x60\x01\x00\x01"
        d = chain[i](len(raw), KaitaiStream(io.BytesIO(raw)))
        d._read()
        while not isinstance(d, VornDefaultRequestResponse):
            d = d.body
        return d.object_id, d.read_write, d.payload
    # planned from the top, the records from the ninth on lie deeper than the engine plans
    expected = (b"\x60\x01\x00", VornDefaultRequestResponse.ReadWriteFlags.write, b"")
    assert read(0) == expected
    paths.reset()
    assert read(8) == expected
    assert paths.counts()["read_tree"] == (1, 0)


def test_runtime_patched_again_after_a_restore_is_noticed(paths, monkeypatch):
    """The interpreter tells watchers of a change only while the class has a version tag, which a
    change takes away: after a patch and its undo, the next patch is still noticed."""
    original = KaitaiStream.read_u1
    monkeypatch.setattr(KaitaiStream, "read_u1", lambda self: 99)
    monkeypatch.setattr(KaitaiStream, "read_u1", original)
    assert read_time(KaitaiStream(io.BytesIO(TIME))).year == 24
    assert paths.taken("read_tree") > 0
    monkeypatch.setattr(KaitaiStream, "read_u1", lambda self: 77)
    assert read_time(KaitaiStream(io.BytesIO(TIME))).year == 77


def test_runtime_class_changed_past_its_version_tags_is_still_noticed():
    """A class changed more often than the interpreter gives it version tags no longer tells its
    watchers of changes: the fast paths then stay off for good (run in a child, whose stream
    class it wears out)."""
    out = run_python(textwrap.dedent("""
        import io
        from kaitaistruct import KaitaiStream
        from vorn_frame_protocol.generated.vorn_message import VornMessage as M
        def year():
            r = M.TimeRec(KaitaiStream(io.BytesIO(bytes([24, 12, 31, 23, 59, 59, 6]))), None, None)
            r._read()
            return r.year
        original = KaitaiStream.read_u1
        for _ in range(1200):
            KaitaiStream.read_u1 = lambda self: 99
            assert year() == 99
            KaitaiStream.read_u1 = original
            assert year() == 24
        KaitaiStream.read_u1 = lambda self: 77
        print(year())
    """))
    assert out == "77"


# ---------------------------------------------------------------- writes in one pass


class Body(VornDefaultRequestResponse):
    pass


def report(out):
    """What the output stream holds at this moment."""
    Finalised.seen.append((out._io.tell(), bytes(out._io.getbuffer())))


class Finalised:
    """Reports the output stream as it stands when released."""
    seen = []

    def __init__(self, out):
        self.out = out

    def __del__(self):
        report(self.out)


def dirty_body(frame, out):
    frame.data.body._dirty = True


def body_of_a_subclass(frame, out):
    body = Body(frame.data.body.len_data)
    body.object_id, body.payload, body.read_write = (frame.data.body.object_id, b"",
                                                     frame.data.body.read_write)
    body._check()
    frame.data.body = body
    frame.data._check()


def payload_not_bytes(frame, out):
    body = frame.data.body
    body.payload = bytearray()
    body._dirty = False


def length_not_cached(frame, out):
    frame._invalidate_len_data()


def old_io_with_a_finaliser(frame, out):
    frame._io = Finalised(out)


KEPT = []


def old_stream_with_a_weak_reference(frame, out):
    old = KaitaiStream(io.BytesIO(bytearray(3)))
    KEPT.append(weakref.ref(old, lambda _: report(out)))
    frame._io = old


WRITE_REFUSED = [
    ("dirty child", dirty_body),
    ("child of a subclass", body_of_a_subclass),
    ("value of another type", payload_not_bytes),
    ("cached length not computed", length_not_cached),
    ("old stream with a finaliser", old_io_with_a_finaliser),
    ("old stream with a weak reference", old_stream_with_a_weak_reference),
]
RELEASED_FIRST = {old_io_with_a_finaliser, old_stream_with_a_weak_reference}


def written(out_class, mutate):
    """The outcome, the bytes, the stream and the tree of a request frame written into a fresh
    stream of `out_class` after `mutate(frame, out)`, and what was seen of the stream when an
    old value went."""
    from conftest import stream_state, tree_state
    Finalised.seen = []
    out = out_class(io.BytesIO(bytearray(len(REQUEST))))
    frame = request_frame()
    mutate(frame, out)
    gc.collect()
    try:
        frame._write__seq(out)
        out.write_back_child_streams()
        result = "ok"
    except Exception as e:  # the outcome itself is compared
        result = (type(e).__name__, str(e))
    return result, stream_state(out), tree_state(frame), list(Finalised.seen)


@pytest.mark.parametrize("name, mutate", WRITE_REFUSED, ids=[w[0] for w in WRITE_REFUSED])
def test_tree_write_refused_leaves_the_write_to_the_records(paths, name, mutate):
    """Whatever could run code or fail on the way is written record by record, as the Python
    code writes it: the same outcome, bytes and state as over a stream the fast paths leave
    alone (and an old stream's finaliser runs before anything is written)."""
    exact = written(KaitaiStream, mutate)
    assert paths.refused("write_tree") >= 1  # the frame's; its children's may be taken
    assert exact == written(SubStream, mutate)
    if mutate in RELEASED_FIRST:
        assert exact[3] == [(0, bytes(len(REQUEST)))]


def test_tree_write_releases_old_streams_it_proves_quiet(paths):
    """A frame written again into a new stream replaces the streams of its last write (the old
    stream then goes): taken, with the result of the faithful write."""
    from conftest import stream_state, tree_state

    def twice(out_class):
        frame = request_frame()
        outs = [out_class(io.BytesIO(bytearray(len(REQUEST)))) for _ in range(2)]
        for out in outs:
            frame._write__seq(out)
            out.write_back_child_streams()
        first = outs.pop(0)
        del first
        return stream_state(outs[0]), tree_state(frame), outs[0].to_byte_array()

    exact = twice(KaitaiStream)
    assert paths.taken("write_tree") == 2 and paths.refused("write_tree") == 0
    assert exact == twice(SubStream) and exact[2] == REQUEST


def test_tree_write_calls_a_replaced_child_write(paths, monkeypatch):
    calls = []
    original = VornDefaultRequestResponse._write__seq

    def spy(self, io=None):
        calls.append(io)
        return original(self, io)
    monkeypatch.setattr(VornDefaultRequestResponse, "_write__seq", spy)
    write_request_frame()
    assert len(calls) == 1 and paths.taken("write_tree") == 0


@pytest.mark.parametrize("keep", [
    lambda obj, f: object.__setattr__(obj, "_write__seq", f),
    lambda obj, f: vars(obj).__setitem__("_write__seq", f),
], ids=["inline", "in its dictionary"])
def test_tree_write_calls_a_child_write_kept_on_the_child(paths, keep):
    calls = []
    out = KaitaiStream(io.BytesIO(bytearray(len(REQUEST))))
    frame = request_frame()
    body = frame.data.body
    original = body._write__seq

    def own(io=None):
        calls.append(io)
        return original(io)
    keep(body, own)  # an instance attribute, with no store that marks the body dirty
    frame._write__seq(out)
    out.write_back_child_streams()
    # the trees around the body are refused; the body's own write is the one it keeps
    assert len(calls) == 1 and paths.refused("write_tree") == 2
    assert out.to_byte_array() == REQUEST


@pytest.mark.parametrize("foreign", [
    lambda rec, out: VornFrame._write__seq(rec, out),
    lambda rec, out: M.CsqNetOpRec._write__seq(rec, out),
], ids=["top-level class", "nested class"])
def test_record_written_as_another_class_leaves_its_own_tree_write(paths, monkeypatch, foreign):
    # (the class changed: its facts are found afresh, the first time by the foreign write)
    monkeypatch.setattr(M.TimeRec, "unrelated", None, raising=False)
    with pytest.raises(TypeError, match="is not an instance or subtype of type"):
        foreign(time_rec(), KaitaiStream(io.BytesIO(bytearray(7))))
    paths.reset()
    assert write_time(time_rec()) == bytes.fromhex("19030e091a3505")
    assert paths.taken("write_tree") == 1 and paths.refused("write_tree") == 0


@pytest.mark.parametrize("tree", [True, False], ids=["one pass", "record by record"])
def test_written_records_are_freed(tree):
    """The first write of a sized child keeps nothing of its records once the caller drops them
    (run in a child, where that write is the first)."""
    out = run_python(textwrap.dedent(f"""
        import gc, io, weakref
        from kaitaistruct import KaitaiStream
        from vorn_frame_protocol.generated.vorn_data import VornData
        from vorn_frame_protocol.generated.vorn_default_request_response import (
            VornDefaultRequestResponse as Body)
        from vorn_frame_protocol.generated.vorn_frame import VornFrame
        body = Body(4)
        body.object_id, body.payload, body.read_write = b"\\x60\\x01\\x00", b"", Body.ReadWriteFlags.read
        data = VornData(5)
        data.format, data.body = 1, body
        frame = VornFrame()
        frame.frame_delimeter, frame.frame_length, frame.control = b"~", 17, 0
        frame.destination_device_type, frame.destination_address = b"\\x01", b"\\x00\\x00\\x01"
        frame.source_device_type, frame.source_address = b"\\x02", b"\\x00\\x00\\x02"
        frame.data, frame.crc16 = data, b"\\x00\\x00"
        if not {tree}:
            object.__setattr__(body, "_write__seq", body._write__seq)  # a child write of its own
        frame._check(), data._check(), body._check()
        del body, data
        wire = KaitaiStream(io.BytesIO(bytearray({len(REQUEST)})))
        frame._write__seq(wire)
        wire.write_back_child_streams()
        assert wire.to_byte_array() == {REQUEST!r}
        refs = [weakref.ref(o) for o in (frame, frame.data, frame.data.body)]
        del frame, wire
        gc.collect()
        print([r() is None for r in refs])
    """))
    assert out == "[True, True, True]"


def unwritable(out_class, close, dirty):
    """What is left after writing a request frame into a buffer that refuses writes."""
    out = out_class(io.BytesIO(bytearray(len(REQUEST))))
    frame = request_frame()
    if dirty:
        frame.control = 0  # not checked since
    view = out._io.getbuffer()
    if close:
        view.release()
        out._io.close()
    try:
        frame._write__seq(out)
        result = "ok"
    except Exception as e:  # the outcome itself is compared
        result = (type(e).__name__, str(e))
    finally:
        view.release()
    return (result, frame._io is out, len(out.child_streams), type(frame.data._io).__name__,
            type(frame.data.body._io).__name__)


@pytest.mark.parametrize("close", [False, True], ids=["buffer lent out", "buffer closed"])
@pytest.mark.parametrize("dirty", [False, True], ids=["checked", "changed since"])
def test_tree_write_into_a_buffer_that_refuses_writes_fails_where_the_records_do(paths, close,
                                                                                 dirty):
    exact = unwritable(KaitaiStream, close, dirty)
    assert paths.taken("write_tree") == 0
    assert exact == unwritable(SubStream, close, dirty)
    assert exact[1:] == (True, 0, "NoneType", "NoneType")



# ---------------------------------------------------------------- every shortcut, taken and refused
# Each shortcut of the engine: an operation where it must be taken, and one where something the
# caller did must make it refuse (the result of both is checked by the tests above and the
# comparisons with the faithful path). A shortcut that silently stopped working fails here.

class Count(int):
    """An integer the engine does not compute with itself."""


def write_frame_through_records(monkeypatch, out=KaitaiStream):
    """A request frame whose body's write is wrapped: the frame and its data write field by
    field (their trees refused), the body's own write then runs."""
    original = VornDefaultRequestResponse._write__seq
    monkeypatch.setattr(VornDefaultRequestResponse, "_write__seq",
                        lambda self, io=None: original(self, io))
    frame = request_frame()
    s = out(io.BytesIO(bytearray(len(REQUEST))))
    frame._write__seq(s)
    s.write_back_child_streams()
    assert s.to_byte_array() == REQUEST


def rebound_in_frame_module(monkeypatch, name, value):
    monkeypatch.setattr(sys.modules[VornFrame.__module__], name, value)


class IoProperty(M.TimeRec):
    _io = property(lambda self: vars(self).get("x"), lambda self, v: vars(self).__setitem__("x", v))


class OwnSetattr(M.TimeRec):
    def __setattr__(self, key, value):
        super().__setattr__(key, value)


def enum_value_of_its_own(monkeypatch):
    """The day enumeration's `value` replaced by a property of the caller's (giving the same)."""
    monkeypatch.setattr(M.DayOfWeekType, "value", property(lambda self: self._value_),
                        raising=False)


class Day(enum.Enum):
    """An enumeration of the caller's whose members give their value through a property of its
    own."""
    friday = 5

    @property
    def value(self):
        return self._value_


def write_member_of_its_own():
    rec = time_rec()
    rec.day_of_week = Day.friday
    rec._check()
    assert write_time(rec) == bytes.fromhex("19030e091a3505")


def runtime_base_write_wrapped(monkeypatch):
    original = kaitaistruct.ReadWriteKaitaiStruct._write__seq
    monkeypatch.setattr(kaitaistruct.ReadWriteKaitaiStruct, "_write__seq",
                        lambda self, io=None: original(self, io))
    time_rec()._write__seq(SubStream(io.BytesIO(bytearray(7))))


def child_read_wrapped(monkeypatch):
    original = VornData._read
    monkeypatch.setattr(VornData, "_read", lambda self: original(self))
    VornFrame(SubStream(io.BytesIO(FRAME)))._read()


def fetched_frame():
    f = VornFrame(KaitaiStream(io.BytesIO(FRAME)))
    f._read()
    f._fetch_instances()
    return f


def fetch_of_its_own(monkeypatch):
    """The data body keeps a _fetch_instances of its own: it is called as the Python code calls it."""
    f = fetched_frame()
    calls = []
    f.data._fetch_instances = lambda: calls.append(1)
    f._fetch_instances()
    assert calls == [1]


def frame_read_field_by_field():
    """A frame over a stream of a class of the caller's: read field by field, its data child
    built by the engine."""
    VornFrame(SubStream(io.BytesIO(FRAME)))._read()


def init_of_its_own(monkeypatch):
    """The child's class has an __init__ of its own: it is called as the class's call does."""
    original = VornData.__init__
    monkeypatch.setattr(VornData, "__init__", lambda self, *a: original(self, *a))
    frame_read_field_by_field()


def dirty_property(monkeypatch):
    """A class attribute `_dirty` that runs code on each of the runtime's stores of it."""
    monkeypatch.setattr(M.TimeRec, "_dirty", property(
        lambda self: vars(self).get("dirty"), lambda self, v: vars(self).__setitem__("dirty", v)),
        raising=False)
    rec = M.TimeRec(None, None, None)
    rec.year = 1
    assert vars(rec)["dirty"] is True


def check_frame(frame):
    for o in (frame, frame.data, frame.data.body):
        o._check()


def frame_length_not_plain():
    frame = request_frame()
    frame.frame_length = Count(frame.frame_length)
    frame._invalidate_len_data()
    assert frame.len_data == 5


def data_length_not_plain():
    frame = request_frame()
    frame.data.len_data = Count(5)
    check_frame(frame)


def keys_moved_out():
    rec = M.TimeRec(None, None, None)
    vars(rec)[7] = 1  # a key that is not a str: the values leave the object for its dictionary
    rec.year = 25


def exported_buffer(monkeypatch):
    s = KaitaiStream(io.BytesIO(FRAME))
    view = s._io.getbuffer()
    try:
        VornFrame(s)._read()
    finally:
        view.release()


def write_into_a_shared_buffer():
    """A buffer whose bytes the caller holds too (its value taken): written through its method,
    which copies them first."""
    out = KaitaiStream(io.BytesIO(bytearray(len(REQUEST))))
    held = out._io.getvalue()
    request_frame()._write__seq(out)
    out.write_back_child_streams()
    assert out.to_byte_array() == REQUEST and held == bytes(len(REQUEST))


def write_into_a_closed_buffer():
    out = KaitaiStream(io.BytesIO(bytearray(len(REQUEST))))
    out._io.close()
    with pytest.raises(ValueError, match="closed file"):
        request_frame()._write__seq(out)


def empty_frame_written():
    data = VornData(0)
    frame = VornFrame()
    frame.frame_delimeter, frame.frame_length, frame.control = b"~", 12, 0
    frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
    frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
    frame.data, frame.crc16 = data, b"\x00\x00"
    for o in (frame, data):
        o._check()
    out = KaitaiStream(io.BytesIO(bytearray(15)))
    frame._write__seq(out)
    out.write_back_child_streams()


def epoch_ended(monkeypatch):
    """A change to a class the plans watch: what was known of the classes is found again."""
    monkeypatch.setattr(VornFrame, "unrelated", 1, raising=False)


def class_of_its_own(**members):
    """A new subclass of the time record (nothing is known of it yet), one instance made."""
    return type("Own", (M.TimeRec,), members)(None, None, None)


def setattr_of_its_own():
    """A subclass whose __setattr__ is object's: its stores are object's, as in the Python code."""
    from baseline.vorn_message import VornMessage as PyM
    states = []
    for base in (M.TimeRec, PyM.TimeRec):
        rec = type("Own", (base,), {"__setattr__": object.__setattr__})(None, None, None)
        rec.year = 5
        states.append((list(vars(rec)), vars(rec).get("_dirty")))
    assert states[0] == states[1]


def value_held_by_the_record_alone():
    """A record read again over a field whose value only it holds and whose release runs code:
    released where the Python code stores the field, the stream one byte on."""
    seen = []

    class Finalised:
        def __del__(self):
            seen.append((rec._io.pos(), vars(rec).get("month")))

    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)
    rec.year = Finalised()
    rec._read()
    assert seen == [(1, None)] and rec.year == TIME[0]


def key_of_its_own():
    """A record keeping an attribute under a key that is not a str: written record by record."""
    rec = time_rec()
    vars(rec)[7] = 1
    assert write_time(rec) == bytes.fromhex("19030e091a3505")


def events_checked(as_tuple=False):
    """An event log response read and checked, its ten events an exact list or a tuple."""
    r = VornEventLogResponse(KaitaiStream(io.BytesIO(EVENTS)))
    r._read()
    if as_tuple:
        r.events = tuple(r.events)
    r._check()


def len_of_its_own(monkeypatch):
    """The response's module names a `len` of its own: its checks call it."""
    calls = []
    module = sys.modules[VornEventLogResponse.__module__]
    monkeypatch.setattr(module, "len", lambda v: calls.append(1) or len(v), raising=False)
    events_checked()
    assert calls


def stream_released_with_code():
    """The record's old stream, held by it alone, runs code when dropped: it is dropped where the
    Python code stores `_io`, before anything is written."""
    seen = []
    out = KaitaiStream(io.BytesIO(bytearray(7)))

    class Finalised(KaitaiStream):
        def __del__(self):
            seen.append(out._io.getvalue())

    rec = time_rec()
    rec._io = Finalised(io.BytesIO(bytes(7)))
    rec._write__seq(out)
    assert seen == [bytes(7)] and out.to_byte_array() == bytes.fromhex("19030e091a3505")


SHORTCUTS = {
    "store": (lambda mp: read_time(SubStream(io.BytesIO(TIME))),
              lambda mp: OwnSetattr(SubStream(io.BytesIO(TIME)), None, None)._read()),
    "init_stores": (lambda mp: M.TimeRec(None, None, None),
                    lambda mp: IoProperty(None, None, None)),
    "construct": (lambda mp: frame_read_field_by_field(), init_of_its_own),
    "base_write": (lambda mp: time_rec()._write__seq(SubStream(io.BytesIO(bytearray(7)))),
                   runtime_base_write_wrapped),
    "enum_member": (lambda mp: read_time(KaitaiStream(io.BytesIO(TIME))),
                    lambda mp: (enum_value_of_its_own(mp),
                                read_time(KaitaiStream(io.BytesIO(TIME))))),
    "enum_value": (lambda mp: write_time_record(), lambda mp: write_member_of_its_own()),
    "stream_method": (lambda mp: write_frame_through_records(mp),
                      lambda mp: write_frame_through_records(mp, SubStream)),
    "new_stream": (lambda mp: read_frame(),
                   lambda mp: (rebound_in_frame_module(mp, "BytesIO", SubBytesIO), read_frame())),
    "write_back_handler": (lambda mp: write_frame_through_records(mp),
                           lambda mp: (rebound_in_frame_module(mp, "KaitaiStream", SubStream),
                                       write_frame_through_records(mp))),
    "switch_direct": (lambda mp: message_of(M.ObjectIdType.serial, b"AB", SubStream),
                      lambda mp: (mp.setattr(M.ObjectIdType, "__eq__", lambda a, b: a is b,
                                             raising=False),
                                  message_of(M.ObjectIdType.serial, b"AB", SubStream))),
    "direct_call": (lambda mp: VornFrame(SubStream(io.BytesIO(FRAME)))._read(),
                    child_read_wrapped),
    "read_tree": (lambda mp: read_frame(),
                  lambda mp: VornFrame(SubStream(io.BytesIO(FRAME)))._read()),
    "caller_store": (lambda mp: setattr(M.TimeRec(None, None, None), "year", 1),
                     dirty_property),
    "write_tree": (lambda mp: write_request_frame(),
                   lambda mp: write_frame_through_records(mp)),
    "buffer_read": (lambda mp: read_frame(), exported_buffer),
    "buffer_write": (lambda mp: write_request_frame(), lambda mp: write_into_a_shared_buffer()),
    "buffer_position": (lambda mp: write_request_frame(), lambda mp: write_into_a_closed_buffer()),
    "zeroed_buffer": (lambda mp: write_request_frame(), lambda mp: empty_frame_written()),
    "inline_read": (lambda mp: read_frame(),
                    lambda mp: IoProperty(KaitaiStream(io.BytesIO(TIME)), None, None)._read()),
    "inline_store": (lambda mp: M.TimeRec(None, None, None), lambda mp: keys_moved_out()),
    "fixed_check": (lambda mp: check_frame(request_frame()),
                    lambda mp: (lambda f: (setattr(f, "crc16", bytearray(2)), check_frame(f)))(
                        request_frame())),
    "small_int": (lambda mp: read_frame(), lambda mp: frame_length_not_plain()),
    "compare": (lambda mp: check_frame(request_frame()), lambda mp: data_length_not_plain()),
    "function_call": (lambda mp: time_rec()._check(),
                      lambda mp: M.TimeRec._check(self=time_rec())),
    "fetch_child": (lambda mp: fetched_frame(), fetch_of_its_own),
    "runtime_setattr": (lambda mp: class_of_its_own(),
                        lambda mp: setattr_of_its_own()),
    "settled": (lambda mp: frame_read_field_by_field(),
                lambda mp: value_held_by_the_record_alone()),
    "own_record": (lambda mp: (epoch_ended(mp), read_frame()), init_of_its_own),
    "own_writer": (lambda mp: write_time_record(), lambda mp: key_of_its_own()),
    "releases_quiet": (lambda mp: write_request_frame(), lambda mp: stream_released_with_code()),
    "own_builtin": (lambda mp: events_checked(), len_of_its_own),
    "list_items": (lambda mp: events_checked(), lambda mp: events_checked(as_tuple=True)),
}


def test_every_shortcut_has_a_case(paths):
    assert sorted(SHORTCUTS) == sorted(paths.counts())


@pytest.mark.parametrize("name", sorted(SHORTCUTS))
def test_shortcut_taken_on_the_plain_case_and_refused_on_a_hostile_one(paths, monkeypatch, name):
    plain, hostile = SHORTCUTS[name]
    plain(monkeypatch)
    assert paths.taken(name) > 0, paths.counts()[name]
    monkeypatch.undo()
    paths.reset()
    hostile(monkeypatch)
    assert paths.refused(name) > 0, paths.counts()[name]


def test_self_tests_pass_on_this_interpreter():
    """The shortcuts that depend on the interpreter's layouts run only where a self-test at load
    found them as expected: on the interpreter the package is built for, every one passes."""
    import ctypes
    import vorn_frame_protocol
    lib = ctypes.PyDLL(os.path.join(os.path.dirname(vorn_frame_protocol.__file__), ".libs",
                                    "libvorn_engine.so"))
    lib.vorn_self_test_names.restype = ctypes.c_char_p
    names = lib.vorn_self_test_names().decode().split(",")
    assert len(names) >= 5
    assert {n: lib.vorn_self_test(n.encode()) for n in names} == {n: 1 for n in names}
    assert lib.vorn_self_test(b"no such test") == -1


def test_classes_are_built_only_with_fields_the_engine_can_run(_probe):
    """A list of switches or of sized children, or contents on anything but one bytes field of a
    fixed size, fails the class's build instead of reaching a kind the engine has no row for."""
    assert _probe.shapes() == {
        "u1": True, "u1 list": True, "child list": True, "switch": True, "switch list": False,
        "sized child": True, "sized child list": False, "contents": True,
        "contents list": False, "contents of a computed size": False}


ENGINE_LIB = """
import ctypes, os, vorn_frame_protocol
lib = ctypes.PyDLL(os.path.join(os.path.dirname(vorn_frame_protocol.__file__), ".libs",
                                "libvorn_engine.so"))
"""


def test_self_test_out_of_memory_raises_memory_error(_probe):
    """The runtime inspected again for a self-test while the engine's allocations fail: a
    MemoryError from the call, and the answer once memory is back (no C++ failure escapes)."""
    out = run_python(ENGINE_LIB + textwrap.dedent(f"""
        import importlib.util, kaitaistruct
        from vorn_frame_protocol.generated import vorn_message
        spec = importlib.util.spec_from_file_location("vorn_probe", {_probe.__file__!r})
        probe = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(probe)
        kaitaistruct.changed = True  # a watched change: the runtime is inspected again
        probe.fail_allocation_after(1)
        try:
            print(lib.vorn_self_test(b"runtime"))
        except MemoryError:
            print("MemoryError")
        probe.fail_allocation_after(0)
        print(lib.vorn_self_test(b"runtime"))
    """))
    assert out.split() == ["MemoryError", "1"]


def test_no_watcher_kept_when_one_kind_ran_out():
    """With every type watcher taken, the engine watches nothing (its shortcuts stay off) and
    leaves the dict watcher it took first free again."""
    out = run_python(ENGINE_LIB + textwrap.dedent("""
        import _testcapi

        def take(add):
            ids = []
            while True:
                try:
                    ids.append(add(0))
                except RuntimeError:
                    return ids
        take(_testcapi.add_type_watcher)
        free = take(_testcapi.add_dict_watcher)
        for i in free:
            _testcapi.clear_dict_watcher(i)
        from vorn_frame_protocol.generated import vorn_message
        print(lib.vorn_self_test(b"watchers"), len(free), len(take(_testcapi.add_dict_watcher)))
    """))
    watchers, before, after = out.split()
    assert watchers == "0" and after == before


def test_namespace_of_a_dict_subclass_is_refused(paths):
    """A codec function run over a dict subclass as its namespace: names are not resolved in it
    by a shortcut (plain dict look-ups skip the subclass's own), and the read is the same."""
    import types
    from vorn_frame_protocol.generated import vorn_message

    class Namespace(dict):
        def __getitem__(self, key):
            looked_up.append(key)
            return dict.__getitem__(self, key)
    from baseline import vorn_message as py_message

    def read_over(module, ns_of):
        message = module.VornMessage  # (the module's own, should the tests have reloaded it)
        read = message._read
        fn = types.FunctionType(read.__code__, ns_of(vars(module)), read.__name__,
                                read.__defaults__, read.__closure__)
        m = message(7, message.ObjectIdType.time, KaitaiStream(io.BytesIO(TIME)))
        fn(m)
        assert type(m.message) is message.TimeRec and m.message.year == TIME[0]

    looked_up = []
    read_over(py_message, Namespace)
    python_looked_up, looked_up = looked_up, []
    for ns_of, subclass in ((dict, False), (Namespace, True)):
        paths.reset()
        read_over(vorn_message, ns_of)
        assert (paths.refused("read_tree") > 0) == subclass
    # every global is looked up through the namespace's own method, as LOAD_GLOBAL does
    assert looked_up == python_looked_up
