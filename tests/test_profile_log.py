"""Half-hourly profile logs: record status, log 1 and log 2 records, the response codec, the
request codec, the response decoders of the package root, their bases and record printers."""
import gc
import importlib
import pathlib
import struct
import sys
import tracemalloc

import kaitaistruct
import pytest
from kaitaistruct import BytesIO, ConsistencyError, KaitaiStream

from conftest import error_args, out_stream, stream, unchecked, write

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "bench"))

from baseline import vorn_profile_log_1_record as py_rec1  # noqa: E402
from baseline import vorn_profile_log_2_record as py_rec2  # noqa: E402
from baseline import vorn_profile_log_record_status as py_status  # noqa: E402
from baseline import vorn_profile_log_request as py_request  # noqa: E402
from baseline import vorn_profile_log_response as py_response  # noqa: E402
from baseline.toplevel import vorn_profile_log_1_response as py_dec1  # noqa: E402
from baseline.toplevel import vorn_profile_log_2_response as py_dec2  # noqa: E402
from vorn_frame_protocol import vorn_profile_log_1_record as rec1_mod  # noqa: E402
from vorn_frame_protocol import vorn_profile_log_1_response as dec1  # noqa: E402
from vorn_frame_protocol import vorn_profile_log_2_record as rec2_mod  # noqa: E402
from vorn_frame_protocol import vorn_profile_log_2_response as dec2  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_1_record as rec1  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_1_response as base1  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_2_record as rec2  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_2_response as base2  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_record_status as status_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_request as request_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_log_response as response_mod  # noqa: E402

Status = status_mod.VornProfileLogRecordStatus
Rec1 = rec1.VornProfileLog1Record
Rec2 = rec2.VornProfileLog2Record
Response = response_mod.VornProfileLogResponse
Request = request_mod.VornProfileLogRequest

FLAGS = ["unused_4", "unused_5", "unused_6", "unused_7", "unused_8", "unused_9", "unused_10",
         "reset", "valid_data", "power_fail", "minor_time_error", "major_time_error",
         "comms_error", "unused_1", "unused_2", "unused_3"]
NAMED = ["reset", "valid_data", "power_fail", "minor_time_error", "major_time_error",
         "comms_error"]
SPARE = [f for f in FLAGS if f not in NAMED]
B_FIELDS = ["active_export_b", "reactive_import_b", "reactive_export_b"]


# ---------------------------------------------------------------- family helpers

def u4le(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def log1_record(ts, status, import_a, import_b):
    return u4le(ts) + status + u4le(import_a, import_b)


def log2_record(ts, status, *readings):
    return u4le(ts) + status + u4le(*readings)


# A log 1 response: request timestamp 0x11223344, four records, 24 bytes that are never read.
LOG1_RECORDS = [log1_record(1700000000 + 1800 * i, bytes([0x01 if i == 2 else 0, 0x80]),
                            1000 + i, 2000 + i) for i in range(4)]
LOG1 = bytes.fromhex("11223344") + b"".join(LOG1_RECORDS) + b"\xee" * 24
# Log 2, single element: three 22-byte records; twin element: two 34-byte records.
LOG2_SINGLE = (bytes.fromhex("00000001")
               + b"".join(log2_record(100 + i, b"\x00\xc0", 10 * i, 20 * i, 30 * i, 230 + i)
                          for i in range(3)) + b"\xee" * 14)
LOG2_TWIN = (bytes.fromhex("00000002")
             + b"".join(log2_record(200 + i, b"\x00\x08", 1, 2, 3, 240, 4 + i, 5 + i, 6 + i)
                        for i in range(2)) + b"\xee" * 12)


def fields(obj):
    """Public attributes in the order they were set, nested codecs as their own fields."""
    out = {}
    for k, v in vars(obj).items():
        if k.startswith("_"):
            continue
        if isinstance(v, kaitaistruct.KaitaiStruct):
            v = (type(v).__name__, fields(v))
        elif isinstance(v, list):
            v = [(type(i).__name__, fields(i)) for i in v]
        out[k] = v
    return out


def read(cls, data, *params):
    obj = cls(*params, stream(data))
    obj._read()
    return obj


def outcome(fn):
    """What a call gives: ("ok", result) or ("error", type, args)."""
    try:
        return ("ok", fn())
    except Exception as e:  # noqa: BLE001 - every error is compared
        return ("error", type(e), e.args)


def checked_write(obj, size, *children):
    for o in (obj, *children):
        o._check()
    return write(obj, size)


def status_from(flags_true):
    s = Status()
    for f in FLAGS:
        setattr(s, f, f in flags_true)
    return s


# ---------------------------------------------------------------- record status

STATUS_READS = [
    ("0000", set()),
    ("ffff", set(FLAGS)),
    ("0180", {"reset", "valid_data"}),
    ("8001", {"unused_4", "unused_3"}),
    ("0008", {"comms_error"}),
    ("00c0", {"valid_data", "power_fail"}),
    ("0030", {"minor_time_error", "major_time_error"}),
    ("0004", {"unused_1"}),
    ("0200", {"unused_10"}),
]


@pytest.mark.parametrize("hexbytes,true_flags", STATUS_READS)
def test_status_read(hexbytes, true_flags):
    s = read(Status, bytes.fromhex(hexbytes))
    assert {f: getattr(s, f) for f in FLAGS} == {f: f in true_flags for f in FLAGS}
    assert all(type(getattr(s, f)) is bool for f in FLAGS)
    assert list(vars(s))[-16:] == FLAGS
    assert fields(s) == fields(read(py_status.VornProfileLogRecordStatus, bytes.fromhex(hexbytes)))


@pytest.mark.parametrize("true_flags,expected", [
    (set(SPARE), "fe07"),
    ({"valid_data"}, "0080"),
    ({"reset"}, "0100"),
    (set(NAMED), "01f8"),
    (set(), "0000"),
])
def test_status_write(true_flags, expected):
    assert checked_write(status_from(true_flags), 2).hex() == expected


def test_status_integers_write_like_booleans():
    s = Status()
    for i, f in enumerate(FLAGS):
        setattr(s, f, i % 3 == 0)
    as_bools = checked_write(s, 2)
    for f in FLAGS:
        setattr(s, f, int(getattr(s, f)))
    assert checked_write(s, 2) == as_bools == bytes([0b10010010, 0b01001001])


def test_status_round_trip_sampled_values():
    for v in range(0, 0x10000, 97):
        data = v.to_bytes(2, "big")
        assert checked_write(read(Status, data), 2) == data


def test_status_reads_exactly_two_bytes():
    io = stream(b"\x01\x80\x5a\x00")
    Status(io)._read()
    assert io.pos() == 2
    assert io.read_u1() == 0x5A


@pytest.mark.parametrize("cls", [Status, Rec1, Request], ids=lambda c: c.__name__)
def test_root_rule(cls):
    a = cls()
    assert a._io is None and a._parent is None and a._root is a
    for false_root in (None, 0, "", []):
        obj = cls(None, None, false_root)
        assert obj._root is obj
    parent, root = object(), object()
    b = cls(_root=root, _parent=parent, _io="io")
    assert (b._io, b._parent, b._root) == ("io", parent, root)


def test_status_check_and_fetch_on_fresh_object():
    s = Status(stream(b""))
    assert s._check() is None
    assert s._fetch_instances() is None
    assert not [f for f in FLAGS if hasattr(s, f)]


@pytest.mark.parametrize("data,set_flags", [(b"", []), (b"\x81", FLAGS[:8])])
def test_status_short_input(data, set_flags):
    s = Status(stream(data))
    with pytest.raises(EOFError):
        s._read()
    assert [f for f in FLAGS if hasattr(s, f)] == set_flags
    if set_flags:
        assert s.unused_4 and s.reset and not s.unused_5


def test_status_without_stream():
    with pytest.raises(AttributeError):
        Status()._read()
    s = status_from(set())
    s._check()
    with pytest.raises(AttributeError):
        s._write__seq()


@pytest.mark.parametrize("bad,error", [("missing", AttributeError), (None, TypeError),
                                       ("abc", ValueError)])
def test_status_write_bad_flag(bad, error):
    s = status_from({"unused_4", "reset"})
    if bad == "missing":
        del s.valid_data
    else:
        s.valid_data = bad
    s._check()
    out = out_stream(2)
    with pytest.raises(error):
        s._write__seq(out)
    # the first eight flags went to the bit writer and fill the first byte
    out.write_align_to_byte()
    assert out.to_byte_array() == b"\x81\x00"


def test_status_module_and_class():
    assert Status.__doc__ == ("Profile log records reserve two bytes for status flags. This type"
                              " defines the flags\nin those two bytes.")
    assert [n for n in vars(status_mod) if not n.startswith("__")] == [
        "kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO",
        "VornProfileLogRecordStatus"]
    assert Status.__bases__ == (kaitaistruct.ReadWriteKaitaiStruct,)
    assert [n for n in vars(Status) if not n.startswith("__")] == [
        "_read", "_fetch_instances", "_write__seq", "_check"]


# ---------------------------------------------------------------- log 1 record

def test_log1_record_read():
    data = log1_record(1, b"\x01\x80", 0x01020304, 7)
    io = stream(data)
    r = Rec1(io)
    r._read()
    assert (r.timestamp, r.import_a, r.import_b) == (1, 0x01020304, 7)
    assert r.status.reset and r.status.valid_data and not r.status.power_fail
    assert io.is_eof()
    assert r.status._parent is None and r.status._root is r.status
    assert list(vars(r))[-4:] == ["timestamp", "status", "import_a", "import_b"]
    assert fields(r) == fields(read(py_rec1.VornProfileLog1Record, data))


def test_log1_record_all_ones():
    r = read(Rec1, b"\xff" * 14)
    assert r.timestamp == r.import_a == r.import_b == 0xFFFFFFFF
    assert all(getattr(r.status, f) is True for f in FLAGS)


def test_log1_records_follow_one_another():
    io = stream(b"".join(LOG1_RECORDS) + b"\x00" * 3)
    starts = []
    for _ in range(4):
        starts.append(io.pos())
        Rec1(io)._read()
    assert starts == [0, 14, 28, 42] and io.pos() == 56


@pytest.mark.parametrize("data", LOG1_RECORDS + [b"\xff" * 14, bytes(range(14))])
def test_log1_record_round_trip(data):
    r = read(Rec1, data)
    assert checked_write(r, 14, r.status) == data
    p = read(py_rec1.VornProfileLog1Record, data)
    assert checked_write(p, 14, p.status) == data


def test_log1_record_check_and_root():
    r = Rec1()
    assert r._check() is None  # no rule, nothing set
    assert r._root is r
    root = object()
    assert Rec1(None, None, root)._root is root
    r.status = "not a status"
    assert r._check() is None


@pytest.mark.parametrize("size,set_fields,status_flags", [
    (13, ["timestamp", "status", "import_a"], 16),
    (5, ["timestamp", "status"], 8),
    (3, [], 0),
])
def test_log1_record_short_input(size, set_fields, status_flags):
    r = Rec1(stream(log1_record(1, b"\xff\xff", 2, 3)[:size]))
    with pytest.raises(EOFError):
        r._read()
    assert [f for f in ["timestamp", "status", "import_a", "import_b"] if hasattr(r, f)] == set_fields
    if "status" in set_fields:
        assert sum(hasattr(r.status, f) for f in FLAGS) == status_flags


def test_log1_record_write_missing_field_keeps_earlier_bytes():
    data = LOG1_RECORDS[0]
    r = read(Rec1, data)
    del r.import_b
    r._check()
    r.status._check()
    out = out_stream(14)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.to_byte_array() == data[:10] + bytes(4)


def test_log1_record_write_status_without_write():
    r = read(Rec1, LOG1_RECORDS[0])
    r.status = object()
    r._check()
    out = out_stream(14)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.to_byte_array() == LOG1_RECORDS[0][:4] + bytes(10)


# ---------------------------------------------------------------- log 2 record

SINGLE = log2_record(1, b"\x00\x80", 2, 3, 4, 5)
TWIN = log2_record(1, b"\x00\x80", 2, 3, 4, 5, 6, 7, 8)


@pytest.mark.parametrize("twin,data,end,with_b", [
    (False, SINGLE, 22, False),
    (True, TWIN, 34, True),
    (False, TWIN, 22, False),
])
def test_log2_record_forms(twin, data, end, with_b):
    io = stream(data)
    r = Rec2(twin, io)
    r._read()
    assert io.pos() == end
    assert (r.timestamp, r.active_export_a, r.reactive_import_a, r.reactive_export_a,
            r.voltage) == (1, 2, 3, 4, 5)
    assert all(hasattr(r, f) == with_b for f in B_FIELDS)
    if with_b:
        assert (r.active_export_b, r.reactive_import_b, r.reactive_export_b) == (6, 7, 8)
    assert fields(r) == fields(read(py_rec2.VornProfileLog2Record, data, twin))


def test_log2_record_twin_on_short_input():
    r = Rec2(True, stream(SINGLE))
    with pytest.raises(EOFError):
        r._read()
    assert hasattr(r, "voltage") and not any(hasattr(r, f) for f in B_FIELDS)


@pytest.mark.parametrize("twin,starts,end", [(False, [0, 22, 44], 66), (True, [0, 34], 68)])
def test_log2_records_follow_one_another(twin, starts, end):
    io = stream(bytes(80))
    seen = []
    for _ in starts:
        seen.append(io.pos())
        Rec2(twin, io)._read()
    assert seen == starts and io.pos() == end


@pytest.mark.parametrize("flag,twin", [(1, True), ("yes", True), (0, False), (None, False),
                                       ("", False)])
def test_log2_record_flag_truth(flag, twin):
    r = read(Rec2, TWIN, flag)
    assert r.is_twin_element is flag  # stored unchanged
    assert hasattr(r, "reactive_export_b") == twin
    assert r._io.pos() == (34 if twin else 22)


@pytest.mark.parametrize("twin,data", [(False, SINGLE), (True, TWIN), (True, b"\xff" * 34)])
def test_log2_record_round_trip(twin, data):
    r = read(Rec2, data, twin)
    assert checked_write(r, len(data), r.status) == data


def test_log2_record_form_follows_current_flag():
    r = read(Rec2, TWIN, True)
    r.is_twin_element = False
    assert checked_write(r, 22, r.status) == TWIN[:22]  # the _b values are ignored
    r.is_twin_element = True
    del r.reactive_import_b
    r._check()
    out = out_stream(34)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.to_byte_array() == TWIN[:26] + bytes(8)


def test_log2_record_later_single_read_keeps_b_fields():
    io = stream(TWIN + SINGLE)
    r = Rec2(True, io)
    r._read()
    first_status = r.status
    r.is_twin_element = False
    r._read()
    assert r.timestamp == 1 and r.active_export_b == 6 and r.status is not first_status
    assert io.pos() == 56


def test_log2_record_voltage_is_little_endian():
    data = bytearray(22)
    data[18:22] = b"\x01\x00\x00\x00"
    assert read(Rec2, bytes(data), False).voltage == 1


def test_log2_record_construction():
    root = object()
    r = Rec2("twin", "io", "parent", root)
    assert (r.is_twin_element, r._io, r._parent, r._root) == ("twin", "io", "parent", root)
    native_order = [k for k in vars(Rec2(True, None)) if k != "_dirty"]
    py_order = [k for k in vars(py_rec2.VornProfileLog2Record(True, None)) if k != "_dirty"]
    assert native_order == py_order == ["_io", "_parent", "_root", "is_twin_element"]
    assert Rec2(is_twin_element=0)._check() is None


# ---------------------------------------------------------------- argument binding

BINDING_CALLS = [
    ("Rec2()", lambda m: m.rec2(), ),
    ("Rec2 five args", lambda m: m.rec2(1, 2, 3, 4, 5)),
    ("Rec2 unknown keyword", lambda m: m.rec2(True, io=None)),
    ("Rec2 twice", lambda m: m.rec2(True, is_twin_element=False)),
    ("Rec1 four args", lambda m: m.rec1(1, 2, 3, 4)),
    ("Rec1._read(arg)", lambda m: m.rec1()._read(1)),
    ("Rec1._write__seq two args", lambda m: m.rec1()._write__seq(1, 2)),
    ("Status._check(arg)", lambda m: m.status()._check(1)),
    ("Response()", lambda m: m.response()),
    ("Response five args", lambda m: m.response(1, 2, 3, 4, 5)),
    ("Response._fetch_instances(arg)", lambda m: m.response(1)._fetch_instances(1)),
    ("Request four args", lambda m: m.request(1, 2, 3, 4)),
    ("decode 1 no args", lambda m: m.dec1()),
    ("decode 1 two args", lambda m: m.dec1(b"", b"")),
    ("decode 1 bad keyword", lambda m: m.dec1(profile=b"")),
    ("decode 2 one arg", lambda m: m.dec2(True)),
    ("decode 2 no args", lambda m: m.dec2()),
    ("decode 2 twice", lambda m: m.dec2(True, b"", is_twin_element=True)),
    ("printer 1 no args", lambda m: m.print1()),
    ("printer 2 two args", lambda m: m.print2(1, 2)),
]


class Native:
    rec1, rec2, status, response, request = Rec1, Rec2, Status, Response, Request
    dec1 = staticmethod(dec1.vorn_decode_profile_log_1_response)
    dec2 = staticmethod(dec2.vorn_decode_profile_log_2_response)
    print1 = staticmethod(rec1_mod.vorn_profile_log_1_record_pretty_print)
    print2 = staticmethod(rec2_mod.vorn_profile_log_2_record_pretty_print)


class Python:
    rec1, rec2 = py_rec1.VornProfileLog1Record, py_rec2.VornProfileLog2Record
    status = py_status.VornProfileLogRecordStatus
    response, request = py_response.VornProfileLogResponse, py_request.VornProfileLogRequest
    dec1 = staticmethod(py_dec1.vorn_decode_profile_log_1_response)
    dec2 = staticmethod(py_dec2.vorn_decode_profile_log_2_response)
    print1 = staticmethod(py_dec1.vorn_profile_log_1_record_pretty_print)
    print2 = staticmethod(py_dec2.vorn_profile_log_2_record_pretty_print)


@pytest.mark.parametrize("call", [c[1] for c in BINDING_CALLS], ids=[c[0] for c in BINDING_CALLS])
def test_argument_binding_errors(call):
    native, python = outcome(lambda: call(Native)), outcome(lambda: call(Python))
    assert native[0] == "error" and native[1] is TypeError
    assert native == python


def test_keyword_forms():
    r = Rec2(_root=None, _io=stream(SINGLE), is_twin_element=False)
    r._read()
    assert r.voltage == 5
    r._check()
    r.status._check()
    out = out_stream(22)
    r._write__seq(io=out)
    assert out.to_byte_array() == SINGLE
    assert dec1.vorn_decode_profile_log_1_response(profile_log=LOG1).request_timestamp == 0x11223344
    d = dec2.vorn_decode_profile_log_2_response(profile_log=LOG2_TWIN, is_twin_element=1)
    assert len(d.records) == 2
    text = rec2_mod.vorn_profile_log_2_record_pretty_print(rec=d.records[0])
    assert text == rec2_mod.vorn_profile_log_2_record_pretty_print(d.records[0])


@pytest.mark.parametrize("obj,qualname,module", [
    (Status._read, "VornProfileLogRecordStatus._read", status_mod.__name__),
    (Rec2.__init__, "VornProfileLog2Record.__init__", rec2.__name__),
    (Response._check, "VornProfileLogResponse._check", response_mod.__name__),
    (Request._write__seq, "VornProfileLogRequest._write__seq", request_mod.__name__),
    (dec1.VornProfileLog1Response._read, "VornProfileLog1Response._read", dec1.__name__),
    (dec2.VornProfileLog2Response.__str__, "VornProfileLog2Response.__str__", dec2.__name__),
    (dec1.vorn_decode_profile_log_1_response, "vorn_decode_profile_log_1_response", dec1.__name__),
    (rec2_mod.vorn_profile_log_2_record_pretty_print, "vorn_profile_log_2_record_pretty_print",
     rec2_mod.__name__),
])
def test_qualified_names(obj, qualname, module):
    assert (obj.__qualname__, obj.__module__) == (qualname, module)


def test_qualified_names_of_classes():
    assert dec1.VornProfileLog1Response.__module__ == "vorn_frame_protocol.vorn_profile_log_1_response"
    assert base1.VornProfileLog1Response.__module__ == (
        "vorn_frame_protocol.generated.vorn_profile_log_1_response")
    assert Rec2.__qualname__ == "VornProfileLog2Record"
    assert Rec2.__module__ == "vorn_frame_protocol.generated.vorn_profile_log_2_record"


# ---------------------------------------------------------------- response codec

BODY = bytes([1, 2, 3, 4]) + bytes(range(100, 180))


def test_response_reads_timestamp_and_payload():
    r = read(Response, BODY + b"\x99", 84)
    assert r.timestamp == 67305985 and r.payload == BODY[4:]
    assert r._io.pos() == 84
    assert fields(r) == fields(read(py_response.VornProfileLogResponse, BODY, 84))


@pytest.mark.parametrize("len_data,payload", [(5, False), (6, True), (1000, True), (0, False),
                                              (-1, False), (5.5, True)])
def test_response_condition(len_data, payload):
    r = read(Response, BODY, len_data)
    assert hasattr(r, "payload") == payload
    assert r._io.pos() == (84 if payload else 4)
    assert r._check() is None
    assert checked_write(r, 84 if payload else 4) == (BODY if payload else BODY[:4])


def test_response_without_payload_ignores_one_set():
    r = Response(5)
    r.timestamp = 1
    r.payload = b"\x01" * 7
    assert checked_write(r, 4) == b"\x01\x00\x00\x00"


def test_response_write():
    r = Response(100)
    r.timestamp = 67305985
    r.payload = BODY[4:]
    assert checked_write(r, 84) == BODY


@pytest.mark.parametrize("size", [79, 81, 0])
def test_response_check_payload_length(size):
    r = Response(100)
    r.timestamp = 0
    r.payload = bytes(size)
    with pytest.raises(ConsistencyError) as e:
        r._check()
    assert error_args(e) == ("payload", size, 80)
    p = py_response.VornProfileLogResponse(100)
    p.timestamp, p.payload = 0, bytes(size)
    assert outcome(p._check)[:2] == ("error", ConsistencyError)
    # the write alone writes the payload whole
    r._dirty = False
    assert write(r, 4 + size) == bytes(4 + size)


@pytest.mark.parametrize("op", ["_read", "_fetch_instances", "_check", "_write__seq"])
def test_response_len_data_not_comparable(op):
    r = Response(None, stream(BODY))
    r.timestamp = 5
    r.payload = BODY[4:]
    out = out_stream(84)
    unchecked(r)
    call = {"_write__seq": lambda: r._write__seq(out)}.get(op, getattr(r, op))
    with pytest.raises(TypeError):
        call()
    if op == "_read":
        assert r.timestamp == 67305985
    if op == "_write__seq":
        assert out.to_byte_array() == b"\x05" + bytes(83)


def test_response_missing_fields():
    r = Response(6)
    with pytest.raises(AttributeError):
        r._check()
    r.timestamp = 9
    with pytest.raises(AttributeError):
        r._check()
    unchecked(r)
    out = out_stream(84)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.to_byte_array() == b"\x09" + bytes(83)
    r2 = unchecked(Response(1))
    out2 = out_stream(4)
    with pytest.raises(AttributeError):
        r2._write__seq(out2)
    assert out2.pos() == 0


@pytest.mark.parametrize("data,len_data,set_fields", [(b"\x01\x02\x03", 84, []),
                                                      (BODY[:83], 84, ["timestamp"])])
def test_response_short_input(data, len_data, set_fields):
    r = Response(len_data, stream(data))
    with pytest.raises(EOFError):
        r._read()
    assert [f for f in ("timestamp", "payload") if hasattr(r, f)] == set_fields


def test_response_module():
    assert [n for n in vars(response_mod) if not n.startswith("__")] == [
        "kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO", "VornProfileLogResponse"]
    assert "profile logs 1 and 2" in Response.__doc__


# ---------------------------------------------------------------- request codec

def test_request_read():
    io = stream(b"\x01\x02\x03\x04\x05")
    r = Request(io)
    r._read()
    assert r.timestamp == 16909060 and io.pos() == 4
    assert fields(r) == fields(read(py_request.VornProfileLogRequest, b"\x01\x02\x03\x04"))


@pytest.mark.parametrize("ts,expected", [(0xFFFFFFFF, "ffffffff"), (0, "00000000"),
                                         (16909060, "01020304")])
def test_request_write_and_read_back(ts, expected):
    r = Request()
    r.timestamp = ts
    data = checked_write(r, 4)
    assert data.hex() == expected
    assert read(Request, data).timestamp == ts


def test_request_errors():
    r = Request()
    assert r._check() is None and r._fetch_instances() is None
    out = out_stream(4)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.pos() == 0
    short = Request(stream(b"\x01\x02\x03"))
    with pytest.raises(EOFError):
        short._read()
    assert not hasattr(short, "timestamp")
    r.timestamp = 1 << 32
    r._check()
    with pytest.raises(struct.error):
        r._write__seq(out_stream(4))


def test_request_doc_names_its_formats():
    assert "0x03" in Request.__doc__ and "0x04" in Request.__doc__


# ---------------------------------------------------------------- API gate

CODEC_MODULES = ["vorn_profile_log_record_status", "vorn_profile_log_1_record",
                 "vorn_profile_log_2_record", "vorn_profile_log_response",
                 "vorn_profile_log_request"]


@pytest.mark.parametrize("name", CODEC_MODULES)
def test_api_gate(name, monkeypatch):
    full = "vorn_frame_protocol.generated." + name
    original = sys.modules[full]
    monkeypatch.delitem(sys.modules, full)
    monkeypatch.setattr(kaitaistruct, "API_VERSION", (0, 8), raising=False)
    monkeypatch.setattr(kaitaistruct, "__version__", "0.8.1")
    with pytest.raises(Exception) as e:
        importlib.import_module(full)
    assert type(e.value) is Exception
    assert e.value.args == (
        "Incompatible Kaitai Struct Python API: 0.9 or later is required, but you have 0.8.1",)
    monkeypatch.delattr(kaitaistruct, "API_VERSION")
    fresh = importlib.import_module(full)  # a runtime that declares no API level passes
    assert fresh is not original
    assert [n for n in vars(fresh) if n.startswith("Vorn")] == [
        n for n in vars(original) if n.startswith("Vorn")]
    sys.modules.pop(full)


@pytest.mark.parametrize("name", ["vorn_profile_log_1_response", "vorn_profile_log_2_response"])
def test_decoding_modules_make_no_api_test(name, monkeypatch):
    full = "vorn_frame_protocol." + name
    monkeypatch.delitem(sys.modules, full)
    monkeypatch.setattr(kaitaistruct, "API_VERSION", (0, 1))
    fresh = importlib.import_module(full)
    assert "kaitaistruct" not in vars(fresh)
    sys.modules.pop(full)


# ---------------------------------------------------------------- decoders

def test_decode_log1_exact_length():
    data = LOG1[:60]
    r = dec1.vorn_decode_profile_log_1_response(data)
    assert type(r) is dec1.VornProfileLog1Response
    assert r.request_timestamp == 0x11223344
    assert [type(x) for x in r.records] == [rec1_mod.VornProfileLog1Record] * 4
    assert [x.timestamp for x in r.records] == [1700000000 + 1800 * i for i in range(4)]
    assert r.records[2].status.reset and not r.records[1].status.reset
    assert r._io.is_eof() and r._io.pos() == 60


@pytest.mark.parametrize("decode,args,count,end", [
    (dec1.vorn_decode_profile_log_1_response, (LOG1,), 4, 60),
    (dec2.vorn_decode_profile_log_2_response, (False, LOG2_SINGLE), 3, 70),
    (dec2.vorn_decode_profile_log_2_response, (True, LOG2_TWIN), 2, 72),
], ids=["log1", "log2-single", "log2-twin"])
def test_decode_full_response_leaves_the_tail(decode, args, count, end):
    r = decode(*args)
    assert len(r.records) == count and r._io.pos() == end and r._io.size() == 84
    for x in r.records:
        assert x._parent is None and x._root is x


def test_decode_log2_records():
    single = dec2.vorn_decode_profile_log_2_response(False, LOG2_SINGLE)
    assert [(x.timestamp, x.voltage) for x in single.records] == [(100, 230), (101, 231), (102, 232)]
    assert not hasattr(single.records[0], "active_export_b")
    twin = dec2.vorn_decode_profile_log_2_response(True, LOG2_TWIN)
    assert [x.reactive_export_b for x in twin.records] == [6, 7]
    assert all(x.status.comms_error for x in twin.records)


@pytest.mark.parametrize("flag,count", [(None, 3), (0, 3), (False, 3), ("", 3), (1, 2),
                                        ("no", 2), ([0], 2), (True, 2)])
def test_decode_log2_flag_becomes_a_boolean(flag, count):
    r = dec2.vorn_decode_profile_log_2_response(flag, LOG2_SINGLE)
    assert len(r.records) == count
    assert r.is_twin_element is (count == 2)
    assert all(x.is_twin_element is r.is_twin_element for x in r.records)


class BadTruth:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


def test_decode_log2_truth_test_comes_first():
    with pytest.raises(ZeroDivisionError):
        dec2.vorn_decode_profile_log_2_response(BadTruth(), None)


class MyBytes(bytes):
    pass


@pytest.mark.parametrize("value", [None, bytearray(LOG1), memoryview(LOG1), MyBytes(LOG1), "x" * 84,
                                   84], ids=lambda v: type(v).__name__)
@pytest.mark.parametrize("decode", ["log1", "log2"])
def test_decode_refuses_what_is_not_exactly_bytes(decode, value, monkeypatch):
    module = dec1 if decode == "log1" else dec2
    built = []
    monkeypatch.setattr(module, "KaitaiStream", lambda *a: built.append(a))
    call = ((lambda v: dec1.vorn_decode_profile_log_1_response(v)) if decode == "log1"
            else (lambda v: dec2.vorn_decode_profile_log_2_response(True, v)))
    with pytest.raises(TypeError) as e:
        call(value)
    assert "profile_log" in str(e.value)
    assert built == []
    py_call = ((lambda v: py_dec1.vorn_decode_profile_log_1_response(v)) if decode == "log1"
               else (lambda v: py_dec2.vorn_decode_profile_log_2_response(True, v)))
    assert outcome(lambda: call(value)) == outcome(lambda: py_call(value))


@pytest.mark.parametrize("data,set_records", [(LOG1[:3], None), (LOG1[:59], 3), (LOG1[:4], 0),
                                              (LOG1[:20], 1)])
def test_decode_short_input(data, set_records):
    with pytest.raises(EOFError):
        dec1.vorn_decode_profile_log_1_response(data)
    r = dec1.VornProfileLog1Response(stream(data))
    with pytest.raises(EOFError):
        r._read()
    if set_records is None:
        assert not hasattr(r, "request_timestamp") and not hasattr(r, "records")
    else:
        assert r.request_timestamp == 0x11223344 and len(r.records) == set_records


def test_decode_log2_short_twin_input():
    r = dec2.VornProfileLog2Response(True, _io=stream(LOG2_TWIN[:60]))
    with pytest.raises(EOFError):
        r._read()
    assert len(r.records) == 1


def test_two_readings_of_the_timestamp():
    data = b"\x01\x00\x00\x00" + bytes(80)
    assert dec1.vorn_decode_profile_log_1_response(data).request_timestamp == 16777216
    assert dec2.vorn_decode_profile_log_2_response(True, data).request_timestamp == 16777216
    assert read(Response, data, 84).timestamp == 1
    data = b"\x00\x00\x00\x01" + bytes(80)
    assert dec1.vorn_decode_profile_log_1_response(data).request_timestamp == 1
    assert read(Response, data, 84).timestamp == 16777216
    body = bytes([1, 2, 3, 4]) + bytes(80)
    assert (read(Response, body, 84).timestamp,
            dec1.vorn_decode_profile_log_1_response(body).request_timestamp) == (67305985, 16909060)


def test_read_again_reads_on():
    r = dec1.VornProfileLog1Response(stream(LOG1[:60] * 2))
    r._read()
    first = r.records
    r._read()
    assert r.records is not first and r._io.pos() == 120
    assert r.request_timestamp == 0x11223344


def test_decoder_bases():
    io = stream(LOG1)
    b1 = base1.VornProfileLog1Response(io)
    assert b1._io is io and io.pos() == 0 and b1._root is b1
    b2 = base2.VornProfileLog2Response(True, _io=io)
    assert b2.is_twin_element is True and b2._io is io and io.pos() == 0
    assert dec1.VornProfileLog1Response.__bases__ == (base1.VornProfileLog1Response,)
    assert dec2.VornProfileLog2Response.__bases__ == (base2.VornProfileLog2Response,)
    assert dec1.VornProfileLog1ResponseGenerated is base1.VornProfileLog1Response
    own = {k for k in vars(dec2.VornProfileLog2Response) if k not in ("__module__", "__qualname__",
                                                                     "__doc__")}
    assert own == {"_read", "__str__"}


def test_decoded_response_keeps_the_inherited_operations():
    r = dec2.vorn_decode_profile_log_2_response(False, LOG2_SINGLE)
    assert r._fetch_instances() is None and r._check() is None
    out = out_stream(4)
    r._write__seq(out)
    assert out.pos() == 0  # nothing of the decoded response is written back


@pytest.mark.parametrize("module,names", [
    (dec1, ["VornProfileLog1ResponseGenerated", "VornProfileLog1Record",
            "vorn_profile_log_1_record_pretty_print", "BytesIO", "KaitaiStream",
            "VornProfileLog1Response", "vorn_decode_profile_log_1_response"]),
    (dec2, ["VornProfileLog2ResponseGenerated", "VornProfileLog2Record",
            "vorn_profile_log_2_record_pretty_print", "BytesIO", "KaitaiStream",
            "VornProfileLog2Response", "vorn_decode_profile_log_2_response"]),
])
def test_decoding_module_namespace(module, names):
    assert [n for n in vars(module) if not n.startswith("__")] == names
    record_module = rec1_mod if module is dec1 else rec2_mod
    assert vars(module)[names[1]] is vars(record_module)[names[1]]
    assert module.KaitaiStream is KaitaiStream and module.BytesIO is BytesIO


def test_decoder_annotations():
    assert dec1.vorn_decode_profile_log_1_response.__annotations__ == {
        "profile_log": bytes, "return": dec1.VornProfileLog1Response}
    assert dec2.vorn_decode_profile_log_2_response.__annotations__ == {
        "is_twin_element": bool, "profile_log": bytes, "return": dec2.VornProfileLog2Response}
    assert py_dec2.vorn_decode_profile_log_2_response.__annotations__["profile_log"] is bytes


def test_decoder_looks_names_up_at_call_time(monkeypatch):
    built = []

    class Spy(rec1_mod.VornProfileLog1Record):
        def __init__(self, *args):
            built.append(args)
            super().__init__(*args)

    monkeypatch.setattr(dec1, "VornProfileLog1Record", Spy)
    r = dec1.vorn_decode_profile_log_1_response(LOG1)
    assert len(built) == 4 and all(len(a) == 1 and a[0] is r._io for a in built)

    class Sub(dec1.VornProfileLog1Response):
        pass

    monkeypatch.setattr(dec1, "VornProfileLog1Response", Sub)
    assert type(dec1.vorn_decode_profile_log_1_response(LOG1)) is Sub


def test_decode_log2_builds_records_with_stored_flag(monkeypatch):
    built = []

    class Spy(rec2_mod.VornProfileLog2Record):
        def __init__(self, *args):
            built.append(args[0])
            super().__init__(*args)

    monkeypatch.setattr(dec2, "VornProfileLog2Record", Spy)
    r = dec2.VornProfileLog2Response("twin", _io=stream(LOG2_TWIN))
    r._read()
    assert built == ["twin", "twin"]
    r = dec2.VornProfileLog2Response(BadTruth(), _io=stream(LOG2_TWIN))
    with pytest.raises(ZeroDivisionError):
        r._read()
    assert r.records == [] and r.request_timestamp == 2


# ---------------------------------------------------------------- texts

STATUS_TEXT = ("VornProfileLogRecordStatus(reset={}, valid_data={}, power_fail={}, "
               "minor_time_error={}, major_time_error={}, comms_error={})")


def test_log1_record_text():
    r = read(rec1_mod.VornProfileLog1Record, log1_record(1700000000, b"\x01\x80", 12, 0))
    assert rec1_mod.vorn_profile_log_1_record_pretty_print(r) == (
        "VornProfileLog1Record(timestamp=1700000000, status="
        + STATUS_TEXT.format(True, True, False, False, False, False)
        + ", import_a=12, import_b=0)")


@pytest.mark.parametrize("twin,data,tail", [
    (False, SINGLE, ")"),
    (True, TWIN, ", active_export_b=6, reactive_import_b=7, reactive_export_b=8)"),
])
def test_log2_record_text(twin, data, tail):
    r = read(rec2_mod.VornProfileLog2Record, data, twin)
    assert rec2_mod.vorn_profile_log_2_record_pretty_print(r) == (
        "VornProfileLog2Record(timestamp=1, status="
        + STATUS_TEXT.format(False, True, False, False, False, False)
        + ", active_export_a=2, reactive_import_a=3, reactive_export_a=4, voltage=5" + tail)


def test_record_text_value_rule():
    r = read(rec1_mod.VornProfileLog1Record, LOG1_RECORDS[0])
    r.status.reset, r.status.comms_error = 1, 0
    r.import_a, r.import_b = -5, 2.5
    text = rec1_mod.vorn_profile_log_1_record_pretty_print(r)
    assert "reset=1," in text and "comms_error=0)" in text
    assert text.endswith("import_a=-5, import_b=2.5)")
    assert text == py_dec1.vorn_profile_log_1_record_pretty_print(r)


def test_record_text_missing_attribute():
    r = read(rec2_mod.VornProfileLog2Record, SINGLE, False)
    r.is_twin_element = True  # the _b readings were never read
    with pytest.raises(AttributeError):
        rec2_mod.vorn_profile_log_2_record_pretty_print(r)
    r1 = read(Rec1, LOG1_RECORDS[0])
    del r1.status.power_fail
    with pytest.raises(AttributeError):
        rec1_mod.vorn_profile_log_1_record_pretty_print(r1)


def test_response_texts():
    r = dec1.vorn_decode_profile_log_1_response(LOG1)
    texts = [rec1_mod.vorn_profile_log_1_record_pretty_print(x) for x in r.records]
    assert str(r) == "VornProfileLog1Response(records=" + ", ".join(texts) + ")"
    assert str(0x11223344) not in str(r) and "request_timestamp" not in str(r)
    for twin, data in ((False, LOG2_SINGLE), (True, LOG2_TWIN)):
        r2 = dec2.vorn_decode_profile_log_2_response(twin, data)
        texts = [rec2_mod.vorn_profile_log_2_record_pretty_print(x) for x in r2.records]
        assert str(r2) == "VornProfileLog2Response(records=" + ", ".join(texts) + ")"
        assert str(r2) == str(py_dec2.vorn_decode_profile_log_2_response(twin, data))
    assert str(r) == str(py_dec1.vorn_decode_profile_log_1_response(LOG1))


def test_response_text_edges(monkeypatch):
    r = dec1.VornProfileLog1Response(None)
    r.records = []
    assert str(r) == "VornProfileLog1Response(records=)"

    class Sub(dec2.VornProfileLog2Response):
        pass

    s = Sub(False)
    s.records = (read(Rec2, SINGLE, False),)
    assert str(s).startswith("VornProfileLog2Response(records=VornProfileLog2Record(")
    monkeypatch.setattr(dec1, "vorn_profile_log_1_record_pretty_print", lambda rec: f"<{rec}>")
    r.records = ["a", "b"]
    assert str(r) == "VornProfileLog1Response(records=<a>, <b>)"
    monkeypatch.setattr(dec1, "vorn_profile_log_1_record_pretty_print", lambda rec: 5)
    with pytest.raises(TypeError):
        str(r)
    monkeypatch.setattr(dec1, "vorn_profile_log_1_record_pretty_print", lambda rec: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        str(r)
    with pytest.raises(AttributeError):
        str(dec1.VornProfileLog1Response(None))
    with pytest.raises(TypeError):
        r.__str__(1)


def test_record_printer_annotations():
    assert rec1_mod.vorn_profile_log_1_record_pretty_print.__annotations__ == {
        "rec": "VornProfileLog1Record", "return": "str"}
    assert rec2_mod.VornProfileLog2Record is Rec2 and rec1_mod.VornProfileLog1Record is Rec1


# ---------------------------------------------------------------- second opinion

def variants(seed):
    """Deterministic pseudo-random inputs of several lengths."""
    import random
    rnd = random.Random(seed)
    for n in (0, 3, 4, 17, 59, 60, 69, 70, 71, 72, 84, 90):
        yield bytes(rnd.randrange(256) for _ in range(n))


@pytest.mark.parametrize("seed", range(4))
def test_decoders_agree_with_baseline(seed):
    for data in variants(seed):
        cases = [(lambda m: m.dec1(data)), (lambda m: m.dec2(True, data)),
                 (lambda m: m.dec2(False, data))]
        for case in cases:
            native, python = outcome(lambda: case(Native)), outcome(lambda: case(Python))
            if native[0] == "ok":
                assert python[0] == "ok"
                assert fields(native[1]) == fields(python[1])
                assert str(native[1]) == str(python[1])
            else:
                assert native[1] is python[1] is kaitaistruct.EndOfStreamError
                assert native[2] == python[2]


@pytest.mark.parametrize("seed", range(3))
def test_codecs_agree_with_baseline(seed):
    pairs = [((Rec1,), (py_rec1.VornProfileLog1Record,), 14),
             ((Rec2, True), (py_rec2.VornProfileLog2Record, True), 34),
             ((Rec2, False), (py_rec2.VornProfileLog2Record, False), 22),
             ((Response, 84), (py_response.VornProfileLogResponse, 84), 84),
             ((Response, 4), (py_response.VornProfileLogResponse, 4), 4),
             ((Request,), (py_request.VornProfileLogRequest,), 4),
             ((Status,), (py_status.VornProfileLogRecordStatus,), 2)]
    for data in variants(seed):
        for (ncls, *nparams), (pcls, *pparams), size in pairs:
            native = outcome(lambda: read(ncls, data, *nparams))
            python = outcome(lambda: read(pcls, data, *pparams))
            assert native[0] == python[0]
            if native[0] == "ok":
                assert fields(native[1]) == fields(python[1])
                children = [native[1].status] if hasattr(native[1], "status") else []
                assert checked_write(native[1], size, *children) == data[:size]
            else:
                assert native[1:] == python[1:]


# ---------------------------------------------------------------- leaks

def test_no_leak_on_success_or_error_paths():
    calls = [
        lambda: str(dec1.vorn_decode_profile_log_1_response(LOG1)),
        lambda: str(dec2.vorn_decode_profile_log_2_response(True, LOG2_TWIN)),
        lambda: str(dec2.vorn_decode_profile_log_2_response(None, LOG2_SINGLE)),
        lambda: dec1.vorn_decode_profile_log_1_response(LOG1[:50]),
        lambda: dec1.vorn_decode_profile_log_1_response(bytearray(LOG1)),
        lambda: dec2.vorn_decode_profile_log_2_response(BadTruth(), LOG1),
        lambda: dec2.vorn_decode_profile_log_2_response(),
        lambda: rec2_mod.vorn_profile_log_2_record_pretty_print(Rec2(True)),
        lambda: checked_write(read(Response, BODY, 84), 84),
    ]

    def run(n):
        for _ in range(n):
            for c in calls:
                outcome(c)

    run(50)
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        run(1000)
        gc.collect()  # failed calls leave tracebacks in reference cycles
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 20000
