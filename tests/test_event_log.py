"""Event log codecs: the ten-event response and the request by log index."""
import gc
import pathlib
import struct
import sys
import tracemalloc

import kaitaistruct
import pytest
from kaitaistruct import ConsistencyError, ConsistencyNotCheckedError, EndOfStreamError

from conftest import error_args, out_stream, run_python, stream, unchecked, write
from vorn_frame_protocol.generated import vorn_default_request_response
from vorn_frame_protocol.generated import vorn_event_log_request as native_req
from vorn_frame_protocol.generated import vorn_event_log_response as native_resp

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from baseline import vorn_event_log_request as py_req  # noqa: E402
from baseline import vorn_event_log_response as py_resp  # noqa: E402

Resp = native_resp.VornEventLogResponse
EventRec = Resp.EventRec
EventIdType = Resp.EventIdType
Req = native_req.VornEventLogRequest
BOTH_RESP = [native_resp, py_resp]
BOTH_REQ = [native_req, py_req]


def event(timestamp, code, event_set):
    return struct.pack("<IBB", timestamp, code, event_set)


def response_bytes(events, object_id=b"\xff\xff\x49", rw=1):
    return object_id + bytes([rw]) + b"".join(event(*e) for e in events)


# Ten events whose codes and flag all have members.
GOOD_EVENTS = [(0x5F000000 + 1800 * i, code, i) for i, code in
               enumerate([1, 11, 15, 33, 34, 61, 85, 98, 104, 105])]
GOOD = response_bytes(GOOD_EVENTS)


def read(mod, data, **kw):
    r = mod.VornEventLogResponse(stream(data), **kw)
    r._read()
    return r


def check_all(r):
    r._check()
    for e in r.events:
        e._check()


def fields(r):
    """Public state of a response as plain values (enum members by class name and member)."""
    def v(x):
        return (type(x).__name__, x.name) if hasattr(x, "name") else x
    out = {k: v(getattr(r, k)) for k in ("object_id", "read_write") if hasattr(r, k)}
    if hasattr(r, "events"):
        out["events"] = [(e.timestamp, v(e.event_id), e.event_set) for e in r.events]
    return out


def new_response(mod=native_resp, root=None, n=10, code=None):
    """A response built by hand, with n records linked to it."""
    r = mod.VornEventLogResponse(_root=root)
    cls = mod.VornEventLogResponse
    r.object_id = b"\xff\xff\x49"
    r.read_write = cls.ReadWriteFlags.read
    r.events = []
    for i in range(n):
        e = cls.EventRec(None, r, r._root)
        e.timestamp = 1000 + i
        e.event_id = cls.EventIdType.event_power_up if code is None else code
        e.event_set = i
        r.events.append(e)
    return r


# ---------------------------------------------------------------- module and classes

@pytest.mark.parametrize("mod, has_enum", [(native_resp, True), (native_req, False)],
                         ids=["response", "request"])
def test_module_binds_runtime_names(mod, has_enum):
    assert mod.kaitaistruct is kaitaistruct
    for n in ("ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO"):
        assert getattr(mod, n) is getattr(kaitaistruct, n)
    assert hasattr(mod, "Enum") is has_enum


@pytest.mark.parametrize("modname", ["vorn_event_log_response", "vorn_event_log_request"])
@pytest.mark.parametrize("api, error", [
    ("(0, 8)", "Incompatible Kaitai Struct Python API: 0.9 or later is required, but you have 0.7-x"),
    ("(0, 9)", None),
    ("(1, 0)", None),
    (None, None),
])
def test_api_gate(modname, api, error):
    setup = "del kaitaistruct.API_VERSION" if api is None else f"kaitaistruct.API_VERSION = {api}"
    code = (
        "import kaitaistruct\n"
        f"{setup}\nkaitaistruct.__version__ = '0.7-x'\n"
        "try:\n"
        f"    import vorn_frame_protocol.generated.{modname}\n"
        "except Exception as e:\n"
        "    print(type(e).__name__, e.args)\n"
        "else:\n"
        "    print('loaded')\n")
    out = run_python(code)
    assert out == ("loaded" if error is None else f"Exception ({error!r},)")


def test_class_layout():
    assert [k for k in vars(Resp) if k not in ("__module__", "__doc__")] == [
        "EventIdType", "ReadWriteFlags", "__init__", "_read", "_fetch_instances", "_write__seq",
        "_check", "EventRec"]
    assert issubclass(Resp, kaitaistruct.ReadWriteKaitaiStruct)
    assert issubclass(EventRec, kaitaistruct.ReadWriteKaitaiStruct)
    assert EventRec.__qualname__ == "VornEventLogResponse.EventRec"
    assert EventIdType.__qualname__ == "VornEventLogResponse.EventIdType"
    assert Resp.ReadWriteFlags.__qualname__ == "VornEventLogResponse.ReadWriteFlags"
    assert EventRec._write__seq.__qualname__ == "VornEventLogResponse.EventRec._write__seq"
    assert Resp._check.__qualname__ == "VornEventLogResponse._check"
    for obj in (Resp, EventRec, EventIdType, Req):
        assert obj.__module__.startswith("vorn_frame_protocol.generated.vorn_event_log_")
    assert [k for k in vars(Req) if k not in ("__module__", "__doc__")] == [
        "__init__", "_read", "_fetch_instances", "_write__seq", "_check"]


def test_request_documentation():
    doc = Req.__doc__
    assert "0x05" in doc and "log_idx" in doc and "VornData" in doc
    assert "0 to 9" in doc and "read/write value" in doc


# The gaps in the event code table.
NO_MEMBER = ({0} | set(range(12, 15)) | set(range(45, 61)) | {79, 82} | set(range(100, 104))
             | set(range(106, 256)))


def test_event_id_table():
    members = list(EventIdType)
    assert len(members) == 80
    assert [m.value for m in members] == sorted(set(range(256)) - NO_MEMBER)
    assert [(m.name, m.value) for m in members] == [
        (m.name, m.value) for m in py_resp.VornEventLogResponse.EventIdType]
    assert EventIdType(98).name == "zigbee_shutodwn_err"
    assert EventIdType(34).name == "event_power_dn"
    assert EventIdType(85).name == "event_power_down"
    assert [m.name for m in members[:3]] == ["bm_over_current", "bm_faulty_contactor",
                                            "bm_reverse_energy_detect"]
    assert members[-1].name == "auto_roaming_disable"


def test_read_write_flags_are_their_own_type():
    own = Resp.ReadWriteFlags
    other = vorn_default_request_response.VornDefaultRequestResponse.ReadWriteFlags
    assert [(m.name, m.value) for m in own] == [("read", 0), ("write", 1)]
    assert own is not other
    assert own.read != other.read and own.write != other.write
    assert own.read != 0 and EventIdType.bm_over_current != 1


# ---------------------------------------------------------------- construction

@pytest.mark.parametrize("cls, top", [(Resp, True), (Req, True), (EventRec, False)])
@pytest.mark.parametrize("root", [None, 0, False, [], ""])
def test_false_root(cls, top, root):
    obj = cls(None, None, root)
    assert obj._io is None and obj._parent is None
    if top:
        assert obj._root is obj
    else:
        assert obj._root is root


@pytest.mark.parametrize("cls", [Resp, Req, EventRec])
def test_constructor_forms(cls):
    io, parent, root = stream(b""), object(), new_response()
    for obj in (cls(io, parent, root), cls(_root=root, _parent=parent, _io=io),
                cls(io, _root=root, _parent=parent)):
        assert (obj._io, obj._parent, obj._root) == (io, parent, root)
    bare = cls()
    assert bare._io is None and bare._parent is None
    assert not hasattr(bare, "object_id") and not hasattr(bare, "timestamp")


# The interpreter's own messages, compared with the pure-Python classes.
CALLS = [
    lambda m: m.VornEventLogResponse(1, 2, 3, 4),
    lambda m: m.VornEventLogResponse(_stream=None),
    lambda m: m.VornEventLogResponse(None, _io=None),
    lambda m: m.VornEventLogResponse()._read(1),
    lambda m: m.VornEventLogResponse()._fetch_instances(None),
    lambda m: m.VornEventLogResponse()._write__seq(None, None),
    lambda m: m.VornEventLogResponse()._write__seq(ios=None),
    lambda m: m.VornEventLogResponse()._check(1),
    lambda m: m.VornEventLogResponse._check(),
    lambda m: m.VornEventLogResponse.EventRec(1, 2, 3, 4),
    lambda m: m.VornEventLogResponse.EventRec()._read(None),
    lambda m: m.VornEventLogResponse.EventRec()._fetch_instances(1),
    lambda m: m.VornEventLogResponse.EventRec()._write__seq(1, 2),
    lambda m: m.VornEventLogResponse.EventRec()._check(None),
    lambda m: m.VornEventLogResponse.EventRec._read(),
]
REQ_CALLS = [
    lambda m: m.VornEventLogRequest(1, 2, 3, 4),
    lambda m: m.VornEventLogRequest(root=None),
    lambda m: m.VornEventLogRequest()._read(None),
    lambda m: m.VornEventLogRequest()._fetch_instances(1),
    lambda m: m.VornEventLogRequest()._write__seq(1, 2),
    lambda m: m.VornEventLogRequest()._check(None),
    lambda m: m.VornEventLogRequest._write__seq(),
]


@pytest.mark.parametrize("call, mods", [(c, BOTH_RESP) for c in CALLS] + [(c, BOTH_REQ) for c in REQ_CALLS])
def test_wrong_arity(call, mods):
    messages = []
    for mod in mods:
        with pytest.raises(TypeError) as ei:
            call(mod)
        messages.append(str(ei.value))
    assert messages[0] == messages[1]


# ---------------------------------------------------------------- response read

def test_read_good_response():
    r = read(native_resp, GOOD)
    assert r.object_id == b"\xff\xff\x49"
    assert r.read_write is Resp.ReadWriteFlags.write
    assert len(r.events) == 10
    names = [e.event_id.name for e in r.events]
    assert names == ["bm_over_current", "bm_non_legal_time", "bm_spad_1_write", "event_power_up",
                     "event_power_dn", "hes_msg_pending", "event_power_down",
                     "zigbee_shutodwn_err", "listening_socket_aborted", "auto_roaming_disable"]
    for i, e in enumerate(r.events):
        assert type(e) is EventRec
        assert (e.timestamp, e.event_set) == (0x5F000000 + 1800 * i, i)
        assert e._io is r._io and e._parent is r and e._root is r
    assert r._io.pos() == 64
    assert fields(r) == fields(read(py_resp, GOOD))


def test_read_zero_bytes():
    r = read(native_resp, bytes(64))
    assert r.object_id == b"\x00\x00\x00"
    assert r.read_write is Resp.ReadWriteFlags.read
    assert [(e.timestamp, e.event_id, e.event_set) for e in r.events] == [(0, 0, 0)] * 10
    assert all(type(e.event_id) is int for e in r.events)


@pytest.mark.parametrize("code, name", [
    (12, None), (45, None), (60, None), (79, None), (82, None), (100, None), (0, None),
    (106, None), (255, None),
    (11, "bm_non_legal_time"), (15, "bm_spad_1_write"), (44, "previous_image_applied"),
    (61, "hes_msg_pending"), (78, "event_log_reset_id_2"), (80, "han_device_joined"),
    (81, "han_device_left"), (83, "invalid_wan_message"), (99, "zigbee_active_image_err"),
    (104, "listening_socket_aborted"), (105, "auto_roaming_disable"),
])
def test_event_codes(code, name):
    r = read(native_resp, response_bytes([(0, code, 0)] * 10))
    for e in r.events:
        if name is None:
            assert type(e.event_id) is int and e.event_id == code
        else:
            assert e.event_id is getattr(EventIdType, name)


@pytest.mark.parametrize("ts_bytes, value", [
    (b"\x01\x00\x00\x00", 1), (b"\x00\x01\x00\x00", 256), (b"\xff\xff\xff\xff", 0xFFFFFFFF),
    (b"\x78\x56\x34\x12", 0x12345678)])
def test_timestamp_little_endian(ts_bytes, value):
    data = bytearray(GOOD)
    data[4 + 6 * 3: 8 + 6 * 3] = ts_bytes
    assert read(native_resp, bytes(data)).events[3].timestamp == value


@pytest.mark.parametrize("byte, expected", [
    (0, Resp.ReadWriteFlags.read), (1, Resp.ReadWriteFlags.write), (2, 2), (255, 255)])
def test_read_write_byte(byte, expected):
    rw = read(native_resp, response_bytes(GOOD_EVENTS, rw=byte)).read_write
    assert rw == expected and type(rw) is type(expected)


def test_trailing_bytes_stay_unread():
    io = stream(GOOD + b"\x01\x02\x03\x04\x05\x06")
    r = Resp(io)
    r._read()
    assert io.pos() == 64 and io.size() - io.pos() == 6


def test_read_from_current_position():
    io = stream(b"\xaa\xbb" + GOOD)
    io.seek(2)
    r = Resp(io)
    r._read()
    assert fields(r) == fields(read(native_resp, GOOD))


def test_second_read_replaces_fields():
    second = response_bytes([(7, 33, 1)] * 10, object_id=b"\x01\x02\x03", rw=0)
    r = Resp(stream(GOOD + second))
    r._read()
    first_events = r.events
    r._read()
    assert r.events is not first_events and len(r.events) == 10 and len(first_events) == 10
    assert r.object_id == b"\x01\x02\x03" and r.read_write is Resp.ReadWriteFlags.read
    assert all(e.timestamp == 7 and e.event_id is EventIdType.event_power_up for e in r.events)


@pytest.mark.parametrize("mod", BOTH_RESP)
def test_record_on_its_own(mod):
    data = event(0x01020304, 86, 9)
    e = mod.VornEventLogResponse.EventRec(stream(data))
    assert e._root is None
    e._read()
    assert (e.timestamp, e.event_id.name, e.event_set) == (0x01020304, "last_gasp_sent_to_hes", 9)
    assert e._check() is None
    assert write(e, 6) == data


def test_records_get_given_root():
    root = new_response()
    r = read(native_resp, GOOD, _root=root)
    assert r._root is root
    assert all(e._root is root and e._parent is r for e in r.events)
    r._check()  # the records' roots are compared with the given root


def read_truncated(mods, cls_name, data, state):
    """Reads too short `data` with the native and the baseline class: the error text and the
    state left (as `state` gives it) must agree. Returns that state."""
    results = []
    for mod in mods:
        obj = getattr(mod, cls_name)(stream(data))
        with pytest.raises(EndOfStreamError) as ei:
            obj._read()
        results.append((str(ei.value), state(obj)))
    assert results[0] == results[1]
    return results[0][1]


@pytest.mark.parametrize("size", range(64))
def test_truncated_response(size):
    state = read_truncated(BOTH_RESP, "VornEventLogResponse", GOOD[:size], fields)
    assert ("object_id" in state) == (size >= 3)
    assert ("read_write" in state) == (size >= 4)
    if size >= 4:
        assert len(state["events"]) == (size - 4) // 6
    else:
        assert "events" not in state


def test_truncated_at_63_keeps_nine_records():
    r = Resp(stream(GOOD[:63]))
    with pytest.raises(EndOfStreamError):
        r._read()
    assert len(r.events) == 9 and r.events[-1].event_id is EventIdType.listening_socket_aborted


# ---------------------------------------------------------------- fetch

def test_fetch_reaches_every_record_once():
    calls = []

    class Probe:
        def __init__(self, i):
            self.i = i

        def _fetch_instances(self):
            calls.append(self.i)
            r.events.append(Probe(99))  # the count was taken before the first call

    r = Resp()
    r.events = [Probe(i) for i in range(3)]
    assert r._fetch_instances() is None
    assert calls == [0, 1, 2]


def test_fetch_leaves_a_read_response_unchanged():
    r = read(native_resp, GOOD)
    before = fields(r)
    r._fetch_instances()
    for e in r.events:
        assert e._fetch_instances() is None
    assert fields(r) == before


# ---------------------------------------------------------------- response write

@pytest.mark.parametrize("mod", BOTH_RESP)
def test_round_trip(mod):
    r = read(mod, GOOD)
    check_all(r)
    assert write(r, 64) == GOOD


def test_write_built_response():
    r = new_response()
    check_all(r)
    out = out_stream(64)
    assert r._write__seq(out) is None
    assert r._io is out
    expected = response_bytes([(1000 + i, 33, i) for i in range(10)], rw=0)
    assert out.to_byte_array() == expected
    assert all(e._io is out for e in r.events)


def test_write_refuses_unchecked_records():
    r = read(native_resp, GOOD)
    r._check()
    with pytest.raises(ConsistencyNotCheckedError):
        r._write__seq(out_stream(64))


def write_until_error(r, size=64):
    out = out_stream(size)
    with pytest.raises(AttributeError) as ei:
        r._write__seq(out)
    return out.pos(), out.to_byte_array(), ei.value


def test_write_zero_response_fails_on_plain_event_id():
    r = read(native_resp, bytes(64))
    check_all(r)
    pos, data, err = write_until_error(r)
    assert pos == 8 and data == bytes(64)
    assert "'int' object has no attribute 'value'" in str(err)


@pytest.mark.parametrize("k", [0, 4, 9])
def test_write_fails_on_plain_event_id_of_record_k(k):
    events = list(GOOD_EVENTS)
    events[k] = (events[k][0], 50, 0)
    data = response_bytes(events)
    for mod in BOTH_RESP:
        r = read(mod, data)
        check_all(r)
        pos, out, _ = write_until_error(r)
        assert pos == 4 + 6 * k + 4
        assert out[:pos] == data[:pos] and out[pos:] == bytes(64 - pos)


def test_write_fails_on_plain_read_write():
    r = read(native_resp, response_bytes(GOOD_EVENTS, rw=7))
    check_all(r)
    pos, data, _ = write_until_error(r)
    assert pos == 3 and data[:3] == b"\xff\xff\x49"


@pytest.mark.parametrize("n", [0, 9, 11])
def test_write_unchecked_record_count(n):
    r = unchecked(new_response(n=n))
    for e in r.events:
        unchecked(e)
    out = out_stream(100)
    r._write__seq(out)
    assert out.pos() == 4 + 6 * n


def test_write_unchecked_object_id_length_moves_the_rest():
    r = read(native_resp, GOOD)
    r.object_id = b"\x01\x02\x03\x04\x05"
    unchecked(r, *r.events)
    assert write(r, 66) == b"\x01\x02\x03\x04\x05" + GOOD[3:]


def test_unset_fields():
    r = Resp()
    with pytest.raises(AttributeError):
        r._check()
    unchecked(r)
    out = out_stream(64)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert r._io is out and out.pos() == 0
    r.object_id = b"abc"
    with pytest.raises(AttributeError):
        r._check()  # events missing
    e = unchecked(EventRec())
    with pytest.raises(AttributeError):
        e._write__seq(out)


def test_write_an_enum_field_holding_a_number_is_attribute_error():
    r = new_response(code=33)
    check_all(r)
    with pytest.raises(AttributeError):
        r._write__seq(out_stream(64))


# ---------------------------------------------------------------- response check

def test_check_passes_and_clears_dirty():
    r = read(native_resp, GOOD)
    assert r._dirty and all(e._dirty for e in r.events)
    assert r._check() is None
    assert not r._dirty
    assert all(e._dirty for e in r.events)  # the records' own checks are not run
    for e in r.events:
        assert e._check() is None and not e._dirty


@pytest.mark.parametrize("setup", [
    lambda r: setattr(r, "read_write", 77),
    lambda r: setattr(r.events[2], "event_id", 200),
    lambda r: setattr(r.events[2], "timestamp", 1 << 40),
    lambda r: setattr(r.events[2], "event_set", -5),
    lambda r: setattr(r.events[2], "event_id", "anything"),
], ids=["read_write", "event_id", "timestamp", "event_set", "event_id-str"])
def test_check_sets_no_value_limits(setup):
    r = read(native_resp, GOOD)
    setup(r)
    r._check()


class EqualToAll:
    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False


def test_links_compared_with_not_equal():
    r = read(native_resp, GOOD)
    r.events[4]._root = EqualToAll()
    r.events[5]._parent = EqualToAll()
    r._check()


def mutate_object_id(n):
    return lambda r: setattr(r, "object_id", bytes(n))


def drop_events(n):
    def f(r):
        r.events = r.events[:n] if n <= 10 else r.events + [r.events[0]] * (n - 10)
    return f


OTHER = new_response()


# Each case: a change to a good response and the arguments of the first broken rule.
CHECK_CASES = {
    "object_id short": (mutate_object_id(2), lambda r: ("object_id", 2, 3)),
    "object_id long": (mutate_object_id(4), lambda r: ("object_id", 4, 3)),
    "object_id empty": (mutate_object_id(0), lambda r: ("object_id", 0, 3)),
    "nine events": (drop_events(9), lambda r: ("events", 9, 10)),
    "eleven events": (drop_events(11), lambda r: ("events", 11, 10)),
    "no events": (drop_events(0), lambda r: ("events", 0, 10)),
    "object_id before events": (
        lambda r: (mutate_object_id(1)(r), drop_events(3)(r)), lambda r: ("object_id", 1, 3)),
    "record without root": (
        lambda r: r.events.__setitem__(3, EventRec(None, r)), lambda r: ("events", None, r)),
    "record of another root": (
        lambda r: setattr(r.events[6], "_root", OTHER), lambda r: ("events", OTHER, r)),
    "record of another parent": (
        lambda r: setattr(r.events[6], "_parent", OTHER), lambda r: ("events", OTHER, r)),
    "root before parent": (
        lambda r: r.events.__setitem__(2, EventRec(None, OTHER, OTHER)),
        lambda r: ("events", OTHER, r)),
    "parent of record 1 before root of record 2": (
        lambda r: (setattr(r.events[1], "_parent", None), setattr(r.events[2], "_root", None)),
        lambda r: ("events", None, r)),
    "count before links": (
        lambda r: (setattr(r.events[0], "_root", None), drop_events(9)(r)),
        lambda r: ("events", 9, 10)),
    "record of another tree": (
        lambda r: r.events.__setitem__(9, OTHER.events[0]), lambda r: ("events", OTHER, r)),
}


@pytest.mark.parametrize("case", CHECK_CASES)
def test_check_rules(case):
    change, expected = CHECK_CASES[case]
    for mod in BOTH_RESP:
        r = read(mod, GOOD)
        change(r)
        with pytest.raises(ConsistencyError) as ei:
            r._check()
        assert error_args(ei) == expected(r)
        assert r._dirty  # a failed check leaves the object unwritable
        with pytest.raises(ConsistencyNotCheckedError):
            r._write__seq(out_stream(80))


def test_check_against_given_root():
    root = new_response()
    r = read(native_resp, GOOD, _root=root)
    r.events[8]._root = r
    with pytest.raises(ConsistencyError) as ei:
        r._check()
    assert error_args(ei) == ("events", r, root)


def test_record_parent_rule_when_root_given():
    r = Resp(_root=OTHER)
    r.object_id, r.read_write = b"abc", Resp.ReadWriteFlags.read
    r.events = [EventRec(None, r, OTHER) for _ in range(10)]
    r._check()
    r.events[7] = EventRec(None, OTHER, OTHER)
    with pytest.raises(ConsistencyError) as ei:
        r._check()
    assert error_args(ei) == ("events", OTHER, r)


# ---------------------------------------------------------------- request

REQ = bytes.fromhex("12345607")


@pytest.mark.parametrize("mod", BOTH_REQ)
def test_request_round_trip(mod):
    q = mod.VornEventLogRequest(stream(REQ))
    assert q._read() is None
    assert (q.object_id, q.log_idx) == (b"\x12\x34\x56", 7)
    assert q._check() is None and not q._dirty
    assert write(q, 4) == REQ


def test_request_built():
    q = Req()
    q.object_id, q.log_idx = b"\xff\xff\x49", 3
    q._check()
    out = out_stream(4)
    assert q._write__seq(out) is None
    assert q._io is out and out.to_byte_array() == b"\xff\xff\x49\x03"


def test_request_reads_four_bytes_only():
    io = stream(REQ + b"\xaa\xbb")
    q = Req(io)
    q._read()
    assert io.pos() == 4 and q.log_idx == 7


@pytest.mark.parametrize("size", range(4))
def test_request_truncated(size):
    object_id, has_log_idx = read_truncated(
        BOTH_REQ, "VornEventLogRequest", REQ[:size],
        lambda q: (getattr(q, "object_id", None), hasattr(q, "log_idx")))
    assert object_id == (REQ[:3] if size == 3 else None)
    assert not has_log_idx


def test_request_index_outside_range():
    q = Req(stream(b"\x01\x02\x03\xc8"))
    q._read()
    assert q.log_idx == 200
    q._check()
    assert write(q, 4) == b"\x01\x02\x03\xc8"


@pytest.mark.parametrize("log_idx", [256, -1])
def test_request_index_outside_byte_is_the_runtimes_matter(log_idx):
    errors = []
    for mod in BOTH_REQ:
        q = mod.VornEventLogRequest()
        q.object_id, q.log_idx = b"abc", log_idx
        q._check()
        out = out_stream(4)
        with pytest.raises(Exception) as ei:
            q._write__seq(out)
        errors.append((type(ei.value), str(ei.value), out.pos()))
    assert errors[0] == errors[1] and errors[0][2] == 3


@pytest.mark.parametrize("object_id", [b"\x01\x02", b"\x01\x02\x03\x04", b""])
def test_request_object_id_length(object_id):
    for mod in BOTH_REQ:
        q = mod.VornEventLogRequest()
        q.object_id, q.log_idx = object_id, 1
        with pytest.raises(ConsistencyError) as ei:
            q._check()
        assert error_args(ei) == ("object_id", len(object_id), 3)
        assert q._dirty
    q = unchecked(q)
    assert write(q, 5)[:len(object_id) + 1] == object_id + b"\x01"


def test_request_unset_fields():
    q = Req()
    with pytest.raises(AttributeError):
        q._check()
    q.log_idx = 1
    with pytest.raises(AttributeError):
        q._check()
    q = unchecked(Req())
    out = out_stream(4)
    with pytest.raises(AttributeError):
        q._write__seq(out)
    assert q._io is out and out.pos() == 0


def test_request_fetch_does_nothing():
    for q in (Req(), Req(stream(REQ))):
        before = dict(vars(q))
        assert q._fetch_instances() is None
        assert vars(q) == before


# ---------------------------------------------------------------- equivalence and leaks

def variants():
    """Responses with every kind of byte: all codes once, plain codes, both flags."""
    out = []
    for start in range(0, 256, 10):
        codes = [(start + i) % 256 for i in range(10)]
        out.append(response_bytes([(start * 0x01010101 + i, c, 255 - c) for i, c in
                                   enumerate(codes)], rw=start % 3))
    return out


@pytest.mark.parametrize("data", variants(), ids=lambda d: f"codes-from-{d[8]}")
def test_same_as_baseline(data):
    results = []
    for mod in BOTH_RESP:
        r = read(mod, data)
        check_all(r)
        out = out_stream(64)
        try:
            r._write__seq(out)
            err = None
        except AttributeError as e:
            err = str(e)
        results.append((fields(r), out.pos(), out.to_byte_array(), err))
    assert results[0] == results[1]
    if results[0][3] is None:
        assert results[0][2] == data


class ShrinksList:
    """A root that empties the response's list while the check compares it."""
    def __init__(self, r):
        self.r = r

    def __ne__(self, other):
        self.r.events.clear()
        return False


def odd_events(value):
    def change(r):
        r.events = value(r) if callable(value) else value
    return change


# Lists the caller got wrong: the errors must be the interpreter's, as in Python code.
ODD = {
    "list emptied during check": ("_check", lambda r: setattr(r.events[0], "_root", ShrinksList(r))),
    "iterator in place of a list": ("_check", odd_events(iter([]))),
    "numbers in place of records": ("_check", odd_events(tuple(range(10)))),
    "None in place of records": ("_write__seq", odd_events([None] * 3)),
    "records replaced by numbers": ("_fetch_instances", odd_events([1, 2])),
}


@pytest.mark.parametrize("case", ODD)
def test_odd_lists_same_as_baseline(case):
    op, change = ODD[case]
    errors = []
    for mod in BOTH_RESP:
        r = read(mod, GOOD)
        change(r)
        unchecked(r)
        args = (out_stream(64),) if op == "_write__seq" else ()
        with pytest.raises(Exception) as ei:
            getattr(r, op)(*args)
        errors.append((type(ei.value), str(ei.value)))
    assert errors[0] == errors[1]
    assert errors[0][0] in (IndexError, TypeError, AttributeError)


def test_no_leaks():
    def cycle():
        r = read(native_resp, GOOD)
        r._fetch_instances()
        check_all(r)
        write(r, 64)
        z = read(native_resp, bytes(64))
        check_all(z)
        try:
            z._write__seq(out_stream(64))
        except AttributeError:
            pass
        for size in (0, 30, 63):
            try:
                Resp(stream(GOOD[:size]))._read()
            except EndOfStreamError:
                pass
        r.events.pop()
        try:
            r._check()
        except ConsistencyError:
            pass
        try:
            Resp(1, 2, 3, 4)
        except TypeError:
            pass
        q = Req(stream(REQ))
        q._read()
        q._check()
        write(q, 4)

    for _ in range(200):
        cycle()
    gc.collect()
    tracemalloc.start()
    try:
        base = tracemalloc.get_traced_memory()[0]
        for _ in range(2000):
            cycle()
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - base
    finally:
        tracemalloc.stop()
    assert grown < 16 * 1024, grown  # one leaked object per cycle would be over 50 KB
