"""The native fast paths (exact KaitaiStream over exact BytesIO, the runtime's own classes) against
the faithful path (a stream subclass over a BytesIO subclass takes it): the same values, errors,
stream positions and bit states, bytes written and state left behind, for every codec."""
import enum
import io
import random
import struct

import kaitaistruct
import pytest
from conftest import stream_state, tree_objects
from conftest import tree_state as state
from kaitaistruct import KaitaiStream

from vorn_frame_protocol import (vorn_profile_log_1_response, vorn_profile_log_2_response,
                                 vorn_profile_three_phase_interval_record,
                                 vorn_profile_three_phase_interval_record_status,
                                 vorn_profile_three_phase_intervals_block_header,
                                 vorn_profile_three_phase_intervals_response_frame)
from vorn_frame_protocol.generated import (vorn_data, vorn_default_request_response,
                                           vorn_event_log_request, vorn_event_log_response,
                                           vorn_frame, vorn_message, vorn_profile_log_1_record,
                                           vorn_profile_log_2_record, vorn_profile_log_record_status,
                                           vorn_profile_log_request, vorn_profile_log_response,
                                           vorn_profile_three_phase_intervals_request,
                                           vorn_profile_three_phase_intervals_response_block)

M = vorn_message.VornMessage


class SlowStream(KaitaiStream):
    """A stream the fast paths do not take."""


class SlowBytesIO(io.BytesIO):
    pass


def streams(data, writable=False):
    """The same bytes behind an exact stream and behind one the fast paths leave alone."""
    buf = bytearray(data) if writable else bytes(data)
    return KaitaiStream(io.BytesIO(buf)), SlowStream(SlowBytesIO(buf))


def outcome(fn):
    try:
        return "ok", fn()
    except Exception as e:  # the outcome itself is compared
        return "error", type(e).__name__, str(e), getattr(e, "__dict__", {}).copy()


def same_read(make, data):
    """Reads `data` through both paths; returns the fast path's object."""
    results = []
    for s in streams(data):
        obj = make(s)
        r = outcome(obj._read)
        results.append((r[:3] if r[0] == "error" else r[0], state(obj), stream_state(s)))
    assert results[0] == results[1]
    return results


def cut_points(data):
    return sorted({0, 1, len(data) - 1, len(data)} | set(range(0, len(data), max(1, len(data) // 12))))


# ---------------------------------------------------------------- reads


FRAME = bytes.fromhex("7e180200000201000001010180080000180c1f173b3b060000")
TIME = bytes([24, 12, 31, 23, 59, 59, 6])

READERS = [
    ("frame", lambda s: vorn_frame.VornFrame(s), FRAME),
    ("frame bad delimiter", lambda s: vorn_frame.VornFrame(s), b"\x7f" + FRAME[1:]),
    ("frame short length", lambda s: vorn_frame.VornFrame(s), bytes([0x7E, 5]) + FRAME[2:]),
    ("data", lambda s: vorn_data.VornData(13, s), FRAME[11:24]),
    ("default body", lambda s: vorn_default_request_response.VornDefaultRequestResponse(12, s), FRAME[12:24]),
    ("default body negative", lambda s: vorn_default_request_response.VornDefaultRequestResponse(2, s), FRAME[12:24]),
    ("event log response", lambda s: vorn_event_log_response.VornEventLogResponse(s),
     bytes.fromhex("ffff4901") + b"".join(struct.pack("<IBB", 1700000000 + k, k * 11, k) for k in range(10))),
    ("event log request", lambda s: vorn_event_log_request.VornEventLogRequest(s), bytes.fromhex("ffff4907")),
    ("status", lambda s: vorn_profile_log_record_status.VornProfileLogRecordStatus(s), b"\x81\x42"),
    ("log 1 record", lambda s: vorn_profile_log_1_record.VornProfileLog1Record(s), bytes(range(14))),
    ("log 2 record twin", lambda s: vorn_profile_log_2_record.VornProfileLog2Record(True, s), bytes(range(34))),
    ("log response", lambda s: vorn_profile_log_response.VornProfileLogResponse(84, s), bytes(range(84))),
    ("log request", lambda s: vorn_profile_log_request.VornProfileLogRequest(s), b"\x01\x02\x03\x04"),
    ("three-phase request", lambda s: vorn_profile_three_phase_intervals_request.VornProfileThreePhaseIntervalsRequest(s),
     bytes.fromhex("01000000100000002012345678")),
    ("three-phase block", lambda s: vorn_profile_three_phase_intervals_response_block.VornProfileThreePhaseIntervalsResponseBlock(43, s),
     struct.pack(">IBB", 1709251200, 30, 3) + bytes(9) + b"".join(struct.pack("<III", k, k, k) + b"\x80\x00" for k in range(2))),
    ("log 1 response", lambda s: vorn_profile_log_1_response.VornProfileLog1Response(s), bytes(range(84))),
    ("log 2 response", lambda s: vorn_profile_log_2_response.VornProfileLog2Response(False, _io=s), bytes(range(84))),
    # the printing classes: subclasses of the codecs that add a text form
    ("printing header", lambda s: vorn_profile_three_phase_intervals_block_header.VornProfileThreePhaseIntervalsBlockHeader(s),
     struct.pack(">IBB", 1709251200, 30, 2) + bytes.fromhex("010800 020800")),
    ("printing record", lambda s: vorn_profile_three_phase_interval_record.VornProfileThreePhaseIntervalRecord(2, s),
     struct.pack("<II", 1500, 1600) + b"\x81\x00"),
    ("printing status", lambda s: vorn_profile_three_phase_interval_record_status.VornProfileThreePhaseIntervalRecordStatus(s),
     b"\x81\x42"),
    ("printing response frame", lambda s: vorn_profile_three_phase_intervals_response_frame.VornProfileThreePhaseIntervalsResponseFrame(s),
     bytes.fromhex("0302 65e11a80")),
]

RECORDS = [
    ("TimeRec", TIME), ("U4leValueRec", b"\x2c\x01\x00\x00"), ("PrepayBalanceRec", b"\xff\xff\xff\xff"),
    ("ReadingRec", bytes(range(16))), ("PrepayTokenSendRec", b"1234567890123456789\x80"),
    ("PrepayTokenSendRec", b"12345678901234567890"), ("MonetaryInfoTransactionDetailsRec", bytes(range(16))),
    ("TariffThresholdValuesRec", bytes(range(14))), ("CsqNetOpRec", b"\x5f"), ("TariffThresholdMaskRec", b"\x81"),
    ("ThreePhaseHardwareConfigurationRec", b"\xb4\x01\x02\x03"), ("LoadSwitchRec", b"\x01"),
    ("BacklightRec", b"\x77"), ("FirmwareRec", b"\x01\x02\x03"), ("SerialRec", b"AB\x00"),
    ("HardwareRec", b"\xb0"), ("DefaultRec", b"xyz"), ("FlagRec", b"\x02"), ("U1ValueRec", b"\x09"),
]
READERS += [(f"record {name} {data.hex()}", (lambda name: lambda s: getattr(M, name)(s, None, None))(name), data)
            for name, data in RECORDS]


@pytest.mark.parametrize("name, make, data", READERS, ids=[r[0] for r in READERS])
def test_reads_agree_at_every_length(name, make, data):
    for cut in cut_points(data):
        same_read(make, data[:cut])
    same_read(make, data + b"\xee\xff")


@pytest.mark.parametrize("name, make, data", READERS, ids=[r[0] for r in READERS])
def test_reads_agree_on_mutated_input(name, make, data):
    rng = random.Random(name)
    for _ in range(40):
        mutated = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            if mutated:
                mutated[rng.randrange(len(mutated))] ^= 1 << rng.randrange(8)
        same_read(make, bytes(mutated))


def test_reads_agree_from_a_pending_bit_state():
    """Bit fields read after a partial byte was left by an earlier bit read."""
    for data in (b"\x5f\xe3", b"\xff\x00", b"\x12"):
        results = []
        for s in streams(data):
            s.read_bits_int_be(3)
            rec = M.CsqNetOpRec(s, None, None)
            results.append((outcome(rec._read)[:3], state(rec), stream_state(s)))
        assert results[0] == results[1]


def test_reads_agree_when_stream_attribute_names_are_fresh_strings():
    """Attribute names equal to the usual ones but not the same string objects."""
    for data in (b"\x5f\xe3", b"\x12"):
        results = []
        for s in streams(data):
            s.read_bits_int_be(3)
            attrs = vars(s)
            for k in list(attrs):
                attrs["".join(list(k))] = attrs.pop(k)
            rec = M.CsqNetOpRec(s, None, None)
            results.append((outcome(rec._read)[:3], state(rec), stream_state(s)))
        assert results[0] == results[1]
        assert results[0][0][0] == "ok" or len(data) == 1


def test_messages_agree_for_every_object_id():
    for member in M.ObjectIdType:
        for payload in (b"", TIME, bytes(range(20)), bytes(range(90))):
            same_read(lambda s: M(len(payload), member, s), payload)


# ---------------------------------------------------------------- writes


def read_fast(make, data):
    obj = make(KaitaiStream(io.BytesIO(data)))
    obj._read()
    return obj


def checked_tree(obj):
    """Runs the check of every object of a decoded tree (so the runtime lets them be written)."""
    seen = tree_objects(obj)
    for o in seen:
        try:
            o._check()
        except Exception:  # a tree the check refuses is written unchecked
            o._dirty = False


def same_write(make_obj, size, mutate=None):
    results = []
    for out in streams(bytes(size), writable=True):
        obj = make_obj()
        if mutate:
            mutate(obj)
        checked_tree(obj)
        r = outcome(lambda: obj._write__seq(out))
        if r[0] == "ok" and out.child_streams:
            r = ("ok", outcome(out.write_back_child_streams))
        results.append((r[:3] if r[0] == "error" else r, state(obj), stream_state(out)))
    assert results[0] == results[1]


NOT_WRITTEN = {"frame bad delimiter", "frame short length", "default body negative", "log 1 response",
               "log 2 response", "record PrepayTokenSendRec " + b"1234567890123456789\x80".hex(),
               "record HardwareRec b0"}
WRITE_CASES = [case for case in READERS if case[0] not in NOT_WRITTEN]


@pytest.mark.parametrize("name, make, data", WRITE_CASES, ids=[c[0] for c in WRITE_CASES])
def test_writes_agree_in_streams_of_every_size(name, make, data):
    for size in sorted({0, 1, len(data) - 1, len(data), len(data) + 3} | set(range(0, len(data), max(1, len(data) // 8)))):
        same_write(lambda: read_fast(make, data), max(size, 0))


VALUES = [None, True, False, 0, 1, -1, 255, 256, 65536, 2**32, -2**31 - 1, 1.5, "x", b"ab", b"\x00" * 20,
          "12345678901234567890", "é" * 20, [1, 2], M.DayOfWeekType.friday, M.ObjectIdType.time]


@pytest.mark.parametrize("name, make, data", WRITE_CASES, ids=[c[0] for c in WRITE_CASES])
def test_writes_agree_with_odd_field_values(name, make, data):
    obj = read_fast(make, data)
    fields = [k for k in vars(obj) if not k.startswith("_")]
    rng = random.Random(name)
    for field in fields:
        for value in rng.sample(VALUES, 6) + ["<deleted>"]:
            def mutate(o, field=field, value=value):
                if value == "<deleted>":
                    delattr(o, field)
                else:
                    setattr(o, field, value)
            same_write(lambda: read_fast(make, data), len(data), mutate)


def test_bit_writes_agree_after_a_pending_partial_byte():
    for value in (0, 5, 7):
        results = []
        for out in streams(bytes(3), writable=True):
            out.write_bits_int_be(2, 3)
            rec = M.CsqNetOpRec(None, None, None)
            rec.network_operator, rec.csq = value, 31
            rec._dirty = False
            r = outcome(lambda: rec._write__seq(out))
            results.append((r[:3] if r[0] == "error" else r, stream_state(out)))
        assert results[0] == results[1]


def _rec(cls, **values):
    def make():
        rec = cls(None, None, None)
        for k, v in values.items():
            setattr(rec, k, v)
        rec._check()
        return rec
    return make


# Records that write to the end of the stream: `is_eof()` is false while bits read from a
# partial byte are pending, wherever the stream stands.
TO_END_WRITES = [
    ("firmware empty", _rec(M.FirmwareRec, version_bytes=[])),
    ("firmware one byte", _rec(M.FirmwareRec, version_bytes=[7])),
    ("firmware two bytes", _rec(M.FirmwareRec, version_bytes=[7, 9])),
    ("default payload empty", _rec(M.DefaultRec, payload=b"")),
    ("default payload", _rec(M.DefaultRec, payload=b"xy")),
    ("serial", _rec(M.SerialRec, serial="AB")),
]


@pytest.mark.parametrize("name, make", TO_END_WRITES, ids=[c[0] for c in TO_END_WRITES])
def test_writes_to_the_end_agree_after_bits_read(name, make):
    for size, skip, bits in [(1, 0, 3), (2, 0, 3), (2, 1, 3), (3, 0, 8), (3, 1, 1), (2, 2, 0)]:
        results = []
        for out in streams(bytes(size), writable=True):
            out.seek(skip)
            if bits:
                out.read_bits_int_be(bits)
            rec = make()
            r = outcome(lambda: rec._write__seq(out))
            results.append((r[:3] if r[0] == "error" else r, state(rec), stream_state(out)))
        assert results[0] == results[1], (size, skip, bits)


# ---------------------------------------------------------------- the buffer in any state


# Each state over a buffer of 2n + 2 bytes for data of n bytes: the data, then bytes a write
# must overwrite or zero.
BUFFER_STATES = {
    "its own": lambda bio, n: [],
    "its value held by the caller": lambda bio, n: [bio.getvalue()],
    "lent out": lambda bio, n: [bio.getbuffer()],
    "closed": lambda bio, n: bio.close() or [],
    "cut short, positioned past its end": lambda bio, n: [bio.truncate(n + 1), bio.seek(n + 2)][:0],
    "positioned inside": lambda bio, n: [bio.seek(2)][:0],
}

BUFFER_OPS = [
    ("read frame", FRAME, vorn_frame.VornFrame, False),
    ("read time", TIME, lambda s: M.TimeRec(s, None, None), False),
    ("write frame", FRAME, vorn_frame.VornFrame, True),
    ("write time", TIME, lambda s: M.TimeRec(s, None, None), True),
]


def buffer_outcome(data, make, writing, initial, make_state, exact):
    """A read or write on a stream whose buffer was put in a state first: its outcome, the tree,
    the buffer as its own methods tell it, and the values the caller held before."""
    n = len(data)
    init = initial((b"\xff" * n if writing else data) + b"\xff" * (n + 2))  # a fresh object
    before = bytes(bytearray(init))
    bio = io.BytesIO(init) if exact else SlowBytesIO(init)
    s = KaitaiStream(bio) if exact else SlowStream(bio)
    held = make_state(bio, n)
    if writing:
        obj = read_fast(make, data)
        checked_tree(obj)
        r = outcome(lambda: obj._write__seq(s))
        if r[0] == "ok" and s.child_streams:
            r = ("ok", outcome(s.write_back_child_streams))
    else:
        obj = make(s)
        r = outcome(obj._read)
    seen = (r[:3] if r[0] == "error" else r, state(obj), outcome(bio.tell), outcome(bio.getvalue),
            [bytes(h) for h in held], bytes(init) == before, before)
    for h in held:
        if isinstance(h, memoryview):
            h.release()
    return seen


@pytest.mark.parametrize("state_name", list(BUFFER_STATES))
@pytest.mark.parametrize("name, data, make, writing", BUFFER_OPS, ids=[o[0] for o in BUFFER_OPS])
@pytest.mark.parametrize("initial", [bytes, bytearray], ids=["over bytes", "over a bytearray"])
def test_buffer_states_agree_with_the_buffers_own_methods(initial, name, data, make, writing, state_name):
    make_state = BUFFER_STATES[state_name]
    fast = buffer_outcome(data, make, writing, initial, make_state, True)
    assert fast == buffer_outcome(data, make, writing, initial, make_state, False)
    if writing and state_name != "closed":
        assert fast[0][0] == "ok" or state_name == "lent out"
    # the caller's bytes are never written through
    assert fast[5]
    if state_name == "its value held by the caller":
        assert fast[4] == [fast[6]]


# ---------------------------------------------------------------- the runtime changed


def test_patched_stream_method_is_called(monkeypatch):
    calls = []
    original = KaitaiStream.read_bytes

    def read_bytes(self, n):
        calls.append(n)
        return original(self, n)
    monkeypatch.setattr(KaitaiStream, "read_bytes", read_bytes)
    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)
    rec._read()
    assert calls == [1] * 7 and rec.day_of_week is M.DayOfWeekType.saturday


def test_method_set_on_a_stream_is_called():
    s = KaitaiStream(io.BytesIO(TIME))
    s.read_u1 = lambda: 42
    rec = M.TimeRec(s, None, None)
    rec._read()
    assert rec.year == 42 and rec.month == 42


def test_patched_setattr_sees_every_store(monkeypatch):
    stores = []
    original = kaitaistruct.ReadWriteKaitaiStruct.__setattr__

    def setattr_(self, key, value):
        stores.append(key)
        original(self, key, value)
    monkeypatch.setattr(kaitaistruct.ReadWriteKaitaiStruct, "__setattr__", setattr_)
    rec = M.U4leValueRec(KaitaiStream(io.BytesIO(b"\x01\x00\x00\x00")), None, None)
    rec._read()
    assert stores == ["_io", "_parent", "_root", "value"]


def test_patched_resolution_is_used(monkeypatch):
    monkeypatch.setattr(KaitaiStream, "resolve_enum", staticmethod(lambda enum_obj, value: ("resolved", value)))
    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)
    rec._read()
    assert rec.day_of_week == ("resolved", 6)


def test_rebound_module_names_are_used(monkeypatch):
    class Stream(KaitaiStream):
        packer_u1 = struct.Struct("b")
    before = M.U1ValueRec(KaitaiStream(io.BytesIO(b"\xff")), None, None)
    before._read()  # the fast path has seen the module as it was
    monkeypatch.setattr(kaitaistruct, "KaitaiStream", Stream)
    rec = M.U1ValueRec(KaitaiStream(io.BytesIO(b"\xff")), None, None)
    rec._read()
    assert (before.value, rec.value) == (255, -1)


def test_enum_with_a_missing_hook_decides(monkeypatch):
    monkeypatch.setattr(M.DayOfWeekType, "_missing_", classmethod(lambda cls, v: cls.sunday))
    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME[:6] + b"\x09")), None, None)
    rec._read()
    assert rec.day_of_week is M.DayOfWeekType.sunday


def test_patched_write_method_is_called(monkeypatch):
    calls = []
    original = KaitaiStream.write_u1

    def write_u1(self, v):
        calls.append(v)
        original(self, v)
    monkeypatch.setattr(KaitaiStream, "write_u1", write_u1)
    rec = M.TimeRec(KaitaiStream(io.BytesIO(TIME)), None, None)
    rec._read()
    rec._check()
    out = KaitaiStream(io.BytesIO(bytearray(7)))
    rec._write__seq(out)
    assert calls == list(TIME) and out.to_byte_array() == TIME


# ---------------------------------------------------------------- reads cost what they read

import sys  # noqa: E402
import tracemalloc  # noqa: E402

sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parents[1] / "bench"))
from baseline import vorn_data as py_data  # noqa: E402
from baseline import vorn_frame as py_frame  # noqa: E402
from baseline import vorn_message as py_message  # noqa: E402
from vorn_frame_protocol.generated import vorn_frame, vorn_message  # noqa: E402

FRAME = bytes.fromhex("7e180200000201000001010180080000180c1f173b3b060000")


@pytest.mark.parametrize("mod", [vorn_frame, py_frame], ids=["native", "python"])
def test_frames_read_back_to_back_from_one_stream(mod):
    """Each frame takes its own bytes and leaves the stream after them; the last one runs out
    where its length says."""
    s = KaitaiStream(io.BytesIO(FRAME * 3 + FRAME[:20]))
    seen = []
    while not s.is_eof():
        f = mod.VornFrame(s)
        try:
            f._read()
        except kaitaistruct.EndOfStreamError as e:
            seen.append(("eos", str(e), s.pos()))
            break
        seen.append((f.data.body.payload, f.crc16, s.pos()))
    assert seen == [(bytes.fromhex("180c1f173b3b06"), b"\x00\x00", 25 * k) for k in (1, 2, 3)] + \
        [("eos", "requested 12 bytes, but only 9 bytes available", 95)]


def read_outcome(mod, data):
    """A frame read from `data`: the error it raised, the frame's tree (every stream's state among
    it, a substream's included) and where the caller's stream was left."""
    s = KaitaiStream(io.BytesIO(data))
    f = mod.VornFrame(s)
    try:
        f._read()
        error = None
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        error = (type(e).__name__, e.args)
    return error, state(f), stream_state(s)


# a frame cut at every byte (its own reads run out), and frames whose length leaves the data
# region too short for its record (the record's reads run out in the substream)
RUN_OUT = {f"cut at {n}": FRAME[:n] for n in range(len(FRAME))}
RUN_OUT.update({f"length {n}": FRAME[:1] + bytes([n]) + FRAME[2:] for n in range(0x18)})


def test_a_read_that_runs_out_leaves_every_stream_as_the_records_own_reads(paths):
    native = {name: read_outcome(vorn_frame, data) for name, data in RUN_OUT.items()}
    taken = paths.taken("read_tree")
    python = {name: read_outcome(py_frame, data) for name, data in RUN_OUT.items()}
    assert native == python
    # (run out in the frame's own stream and in the substream, and a negative size refused)
    errors = [e[0] for e, _, _ in native.values() if e]
    assert errors.count("EndOfStreamError") >= 28 and errors.count("InvalidArgumentError") == 12
    assert taken >= len(RUN_OUT)  # each one read in one pass


def test_one_read_before_a_long_tail_allocates_about_the_frame():
    tail = bytes(16 * 1024 * 1024)
    s = KaitaiStream(io.BytesIO(FRAME * 2 + tail))
    vorn_frame.VornFrame(s)._read()  # the first frame: the engine's facts made
    tracemalloc.start()
    try:
        f = vorn_frame.VornFrame(s)
        f._read()
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert f.crc16 == b"\x00\x00" and s.pos() == 2 * len(FRAME)
    assert peak < 64 * 1024, peak


def big_body(mod, length, data):
    s = KaitaiStream(io.BytesIO(data))
    d = mod.VornData(length, s)
    try:
        d._read()
        result = ("ok", len(d.body), d.body is data)
    except kaitaistruct.EndOfStreamError as e:
        result = ("eos", str(e), e.args[1:])
    return result, s.pos()


@pytest.mark.parametrize("length, data", [
    (9_000_001, b"\x02abcdef"),                         # refused before anything is read
    (9_000_001, b"\x02" + bytes(9_000_000)),            # the whole of it
    (8 * 1024 * 1024 + 1, b"\x02" + bytes(8 * 1024 * 1024 + 5)),
    (8 * 1024 * 1024, b"\x02" + bytes(8 * 1024 * 1024 - 3)),  # below the limit: read, then refused
], ids=["short", "exact", "longer", "just below"])
def test_big_reads_are_checked_before_reading_as_the_runtime_does(length, data):
    native = big_body(vorn_data, length, data)
    assert native == big_body(py_data, length, data)


def whole(mod, oid, data):
    m = mod.VornMessage(len(data), oid, KaitaiStream(io.BytesIO(data)))
    m._read()
    return m.message


def test_a_field_spanning_the_whole_stream_is_its_buffer():
    """io.BytesIO's read hands out its buffer itself when one read takes all of it."""
    data = bytes(range(80))
    oid = "tariff_time_switch_element_a_or_single"
    native = whole(vorn_message, vorn_message.VornMessage.ObjectIdType[oid], data)
    python = whole(py_message, py_message.VornMessage.ObjectIdType[oid], data)
    assert native.switch_settings is data and python.switch_settings is data
    # read at another position, or of a buffer that is not the caller's bytes: a copy in both
    for make in (lambda: bytearray(data), lambda: b"\x00" + data):
        for mod in (vorn_message, py_message):
            src = make()
            s = KaitaiStream(io.BytesIO(src))
            if len(src) > 80:
                s.read_u1()
            rec = mod.VornMessage.TariffTimeSwitchSettingsRec(s, None, None)
            rec._read()
            assert rec.switch_settings == data and rec.switch_settings is not src
