"""Three-phase interval profile: the response block and request codecs, the codecs they build
on, the four text printers and the time conversion they use."""
import datetime
import enum
import inspect
import pathlib
import struct
import sys
import types

import kaitaistruct
import pytest
from kaitaistruct import ConsistencyError, EndOfStreamError

from conftest import error_args, out_stream, run_python, stream, unchecked, write

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))

from baseline import vorn_profile_three_phase_interval_record as py_record  # noqa: E402
from baseline import vorn_profile_three_phase_interval_record_status as py_status  # noqa: E402
from baseline import vorn_profile_three_phase_intervals_block_header as py_header  # noqa: E402
from baseline import vorn_profile_three_phase_intervals_request as py_request  # noqa: E402
from baseline import vorn_profile_three_phase_intervals_response_block as py_block  # noqa: E402
from baseline import vorn_profile_three_phase_intervals_response_frame as py_frame  # noqa: E402
from baseline.toplevel import vorn_profile_three_phase_interval_record as py_record_text  # noqa: E402
from baseline.toplevel import vorn_profile_three_phase_interval_record_status as py_status_text  # noqa: E402
from baseline.toplevel import vorn_profile_three_phase_intervals_block_header as py_header_text  # noqa: E402
from baseline.toplevel import vorn_profile_three_phase_intervals_response_frame as py_frame_text  # noqa: E402
from vorn_frame_protocol import util  # noqa: E402
from vorn_frame_protocol import vorn_profile_three_phase_interval_record as record_text  # noqa: E402
from vorn_frame_protocol import vorn_profile_three_phase_interval_record_status as status_text  # noqa: E402
from vorn_frame_protocol import vorn_profile_three_phase_intervals_block_header as header_text  # noqa: E402
from vorn_frame_protocol import vorn_profile_three_phase_intervals_response_frame as frame_text  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_interval_record as record_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_interval_record_status as status_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_block_header as header_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_request as request_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_response_block as block_mod  # noqa: E402
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_response_frame as frame_mod  # noqa: E402

Block = block_mod.VornProfileThreePhaseIntervalsResponseBlock
Request = request_mod.VornProfileThreePhaseIntervalsRequest
ProfileNumber = Request.ProfileNumber
Header = header_mod.VornProfileThreePhaseIntervalsBlockHeader
Record = record_mod.VornProfileThreePhaseIntervalRecord
Status = status_mod.VornProfileThreePhaseIntervalRecordStatus
Frame = frame_mod.VornProfileThreePhaseIntervalsResponseFrame

status_print = status_text.vorn_profile_three_phase_interval_record_status_pretty_print
record_print = record_text.vorn_profile_three_phase_interval_record_pretty_print
header_print = header_text.vorn_profile_three_phase_intervals_block_header_pretty_print
frame_print = frame_text.vorn_profile_three_phase_intervals_response_frame_pretty_print

# (native module, baseline module) pairs; the printing pairs share their function names.
CODECS = {
    "block": (block_mod, py_block), "request": (request_mod, py_request),
    "header": (header_mod, py_header), "record": (record_mod, py_record),
    "status": (status_mod, py_status), "frame": (frame_mod, py_frame),
}
PRINTERS = [
    (status_text, py_status_text, "vorn_profile_three_phase_interval_record_status_pretty_print"),
    (record_text, py_record_text, "vorn_profile_three_phase_interval_record_pretty_print"),
    (header_text, py_header_text, "vorn_profile_three_phase_intervals_block_header_pretty_print"),
    (frame_text, py_frame_text, "vorn_profile_three_phase_intervals_response_frame_pretty_print"),
]


# ---------------------------------------------------------------- wire helpers

def header_bytes(n, start=1709251200, duration=30, ids=None):
    ids = ids if ids is not None else [bytes([i + 1, 8, 0]) for i in range(n)]
    return struct.pack(">IBB", start, duration, n) + b"".join(ids)


def record_bytes(values, status=b"\x80\x00"):
    return b"".join(struct.pack("<I", v) for v in values) + status


def block_bytes(n, count, spare=0):
    recs = [record_bytes([100 * k + c for c in range(n)], bytes([0x80 | k, 0])) for k in range(count)]
    return header_bytes(n) + b"".join(recs) + bytes(spare)


def read_block(data, len_data=None, mod=block_mod):
    blk = mod.VornProfileThreePhaseIntervalsResponseBlock(len(data) if len_data is None else len_data,
                                                          stream(data))
    blk._read()
    return blk


def check_tree(blk):
    """Runs the check of every object of a block tree, as a caller does before writing."""
    blk._check()
    blk.block_header._check()
    for rec in blk.intervals:
        rec._check()
        rec.status._check()


def fields(obj):
    """Public fields, nested codecs as dicts, enumeration members as (name, value)."""
    def conv(v):
        if isinstance(v, kaitaistruct.KaitaiStruct):
            return fields(v)
        if isinstance(v, list):
            return [conv(x) for x in v]
        if isinstance(v, enum.Enum):
            return (v.name, v.value)
        return v
    return {k: conv(v) for k, v in vars(obj).items() if not k.startswith("_")}


def assert_same_type_error(call, native, base):
    """call(native) and call(base) both raise TypeError with the interpreter's same text."""
    with pytest.raises(TypeError) as e_native:
        call(native)
    with pytest.raises(TypeError) as e_base:
        call(base)
    assert str(e_native.value) == str(e_base.value)


# ---------------------------------------------------------------- response block: record count

def expected_count(len_data, n):
    return (len_data - 6 - n * 3) // (2 + n * 4)


@pytest.mark.parametrize("n,len_data,count,unread", [
    (3, 43, 2, 0), (3, 56, 2, 13), (3, 57, 3, 0), (3, 15, 0, 0), (3, 28, 0, 13), (3, 29, 1, 0),
    (0, 6, 0, 0), (0, 7, 0, 1), (0, 8, 1, 0), (0, 9, 1, 1), (0, 10, 2, 0),
    (1, 15, 1, 0), (5, 21, 0, 0), (5, 43, 1, 0),
])
def test_record_count_follows_length_and_channels(n, len_data, count, unread):
    data = block_bytes(n, count, unread)
    assert len(data) == len_data
    blk = read_block(data)
    assert len(blk.intervals) == count == expected_count(len_data, n)
    assert blk._io.pos() == len_data - unread
    assert all(type(r) is Record and r.num_channel_data == n for r in blk.intervals)
    assert [r.channel_data for r in blk.intervals] == [[100 * k + c for c in range(n)] for k in range(count)]
    check_tree(blk)
    # the write puts the header and records only; spare bytes of the output stay zero
    assert write(blk, len_data) == data[:len_data - unread] + bytes(unread)
    assert fields(blk) == fields(read_block(data, mod=py_block))


def test_zero_channels_gives_empty_records():
    blk = read_block(header_bytes(0) + b"\x80\x00")
    assert len(blk.intervals) == 1
    rec = blk.intervals[0]
    assert (rec.num_channel_data, rec.channel_data, rec.status.valid_data) == (0, [], True)


@pytest.mark.parametrize("n,len_data", [(2, 10), (3, 0), (1, -50), (0, 5), (4, 6)])
def test_length_below_header_reads_no_records_and_fails_check(n, len_data):
    data = header_bytes(n)
    blk = read_block(data, len_data)
    assert blk.intervals == []
    with pytest.raises(ConsistencyError) as e:
        blk._check()
    assert error_args(e) == ("intervals", 0, expected_count(len_data, n))
    assert expected_count(len_data, n) < 0


def test_worked_example_n2_len10():
    blk = read_block(header_bytes(2), 10)
    with pytest.raises(ConsistencyError) as e:
        blk._check()
    assert error_args(e) == ("intervals", 0, -1)


def test_count_uses_the_interpreters_arithmetic():
    # integers of any size, then a count range() refuses
    huge = 10 ** 30
    blk = Block(huge, stream(header_bytes(0)))
    blk.block_header = Header(stream(header_bytes(0)))
    blk.block_header._read()
    blk.intervals = []
    with pytest.raises(ConsistencyError) as e:
        blk._check()
    assert error_args(e) == ("intervals", 0, (huge - 6) // 2)


@pytest.mark.parametrize("len_data,exc", [(100.0, TypeError), ("43", TypeError), (None, TypeError)])
def test_count_of_a_non_integer_fails_like_python(len_data, exc):
    messages = []
    for mod in (block_mod, py_block):
        blk = mod.VornProfileThreePhaseIntervalsResponseBlock(len_data, stream(block_bytes(3, 2)))
        with pytest.raises(exc) as e:
            blk._read()
        assert blk.intervals == []  # the list is set before the count is worked out
        assert blk.block_header.num_channel_ids == 3
        messages.append(str(e.value))
    assert messages[0] == messages[1]


# ---------------------------------------------------------------- response block: read errors

def test_stream_ending_early_keeps_the_records_read():
    data = block_bytes(3, 3)
    blk = Block(len(data), stream(data[:-5]))
    with pytest.raises(EndOfStreamError):
        blk._read()
    assert len(blk.intervals) == 2
    assert [r.channel_data[0] for r in blk.intervals] == [0, 100]


def test_header_error_replaces_header_and_leaves_intervals():
    blk = Block(43, stream(b"\x00\x00\x00"))
    old = blk.intervals = ["kept"]
    with pytest.raises(EndOfStreamError):
        blk._read()
    assert type(blk.block_header) is Header
    assert blk.intervals is old


# ---------------------------------------------------------------- response block: check

def hand_block(n, records, len_data=None):
    """A block built by hand: a header with n channels and records of the given channel counts."""
    blk = Block(len_data if len_data is not None else 6 + 3 * n + len(records) * (2 + 4 * n))
    blk.block_header = Header(stream(header_bytes(n)))
    blk.block_header._read()
    blk.intervals = []
    for m in records:
        r = Record(m, stream(record_bytes(range(m))))
        r._read()
        blk.intervals.append(r)
    return blk


@pytest.mark.parametrize("n,records,len_data,args", [
    (3, [3, 3, 3], 43, ("intervals", 3, 2)),      # one record too many
    (3, [3], 43, ("intervals", 1, 2)),            # one too few
    (3, [3, 2], None, ("intervals", 2, 3)),       # rule 2, record 1
    (3, [5, 2], None, ("intervals", 5, 3)),       # rule 2 names the first such record
    (3, [3, 3, 2], 43, ("intervals", 3, 2)),      # both broken: rule 1 wins
    (0, [1], 8, ("intervals", 1, 0)),
])
def test_check_rules(n, records, len_data, args):
    blk = hand_block(n, records, len_data)
    with pytest.raises(ConsistencyError) as e:
        blk._check()
    assert error_args(e) == args
    pyblk = py_block.VornProfileThreePhaseIntervalsResponseBlock(blk.len_data)
    pyblk.block_header, pyblk.intervals = blk.block_header, blk.intervals
    with pytest.raises(ConsistencyError) as e2:
        pyblk._check()
    assert error_args(e2) == args


def test_check_passes_and_clears_dirty():
    blk = hand_block(3, [3, 3])
    assert blk._dirty
    assert blk._check() is None
    assert blk._dirty is False


def test_check_uses_present_len_data():
    blk = read_block(block_bytes(3, 2))
    blk.len_data = 57
    with pytest.raises(ConsistencyError) as e:
        blk._check()
    assert error_args(e) == ("intervals", 2, 3)


class Raising:
    """A child whose operations fail: the block must not run them where it should not."""
    num_channel_ids = num_channel_data = 3

    def _check(self):
        raise AssertionError("child check run")


def test_check_runs_no_child_check():
    blk = Block(43)
    blk.block_header = Raising()
    blk.intervals = [Raising(), Raising()]
    blk._check()


@pytest.mark.parametrize("missing", ["block_header", "intervals"])
def test_check_of_unset_fields(missing):
    blk = hand_block(3, [3, 3])
    delattr(blk, missing)
    with pytest.raises(AttributeError):
        blk._check()


class CountingHeader:
    def __init__(self, n):
        self.n, self.reads = n, 0

    @property
    def num_channel_ids(self):
        self.reads += 1
        return self.n


@pytest.mark.parametrize("records", [[3, 3], [3, 3, 3], [3, 2]])
def test_channel_count_read_afresh_at_each_use(records):
    outcomes = []
    for mod in (block_mod, py_block):
        blk = mod.VornProfileThreePhaseIntervalsResponseBlock(43)
        blk.block_header = CountingHeader(3)
        blk.intervals = [types.SimpleNamespace(num_channel_data=m) for m in records]
        try:
            blk._check()
            outcome = None
        except ConsistencyError as e:
            outcome = (e.id, e.expected, e.actual)
        outcomes.append((outcome, blk.block_header.reads))
    assert outcomes[0] == outcomes[1]


# ---------------------------------------------------------------- response block: fetch, write

class Recorder:
    def __init__(self, log, tag):
        self.log, self.tag = log, tag

    def _fetch_instances(self, *args):
        self.log.append(("fetch", self.tag, args))

    def _write__seq(self, io, *rest):
        self.log.append(("write", self.tag, io))


def test_fetch_and_write_walk_header_then_records():
    log = []
    blk = Block(0)
    blk.block_header = Recorder(log, "h")
    blk.intervals = [Recorder(log, 0), Recorder(log, 1)]
    assert blk._fetch_instances() is None
    assert log == [("fetch", "h", ()), ("fetch", 0, ()), ("fetch", 1, ())]
    log.clear()
    out = out_stream(4)
    unchecked(blk)
    assert blk._write__seq(out) is None
    assert blk._io is out
    assert log == [("write", "h", out), ("write", 0, out), ("write", 1, out)]


def test_write_refuses_an_unchecked_block():
    blk = read_block(block_bytes(3, 2))
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        blk._write__seq(out_stream(43))


def test_write_passes_child_errors():
    blk = read_block(block_bytes(3, 2))
    check_tree(blk)
    blk.intervals[1].channel_data = [1, 2]  # now dirty: its own write refuses it
    out = out_stream(43)
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        blk._write__seq(out)
    assert out.pos() == 29  # header and first record written


def test_fetch_instances_of_a_read_block():
    blk = read_block(block_bytes(3, 2))
    assert blk._fetch_instances() is None


def test_children_are_codec_instances_even_with_printers_loaded():
    blk = read_block(block_bytes(2, 1))
    assert type(blk.block_header) is Header
    assert type(blk.intervals[0]) is Record
    assert type(blk.intervals[0].status) is Status
    assert blk.block_header._root is blk.block_header and blk.block_header._parent is None


# ---------------------------------------------------------------- request

WORKED = bytes.fromhex("01 00000010 00000020 AABBCCDD")


@pytest.mark.parametrize("mod", [request_mod, py_request])
def test_request_worked_example(mod):
    req = mod.VornProfileThreePhaseIntervalsRequest(stream(WORKED))
    req._read()
    assert req.profile_number is mod.VornProfileThreePhaseIntervalsRequest.ProfileNumber.profile_1
    assert (req.start_time, req.end_time, req.trailing_fixed) == (16, 32, b"\xaa\xbb\xcc\xdd")
    req._check()
    assert write(req, 13) == WORKED


@pytest.mark.parametrize("first,member", [(0xFF, "reset"), (0x00, "profile_0"), (0x01, "profile_1")])
def test_request_profile_numbers_round_trip(first, member):
    data = bytes([first]) + WORKED[1:]
    req = Request(stream(data))
    req._read()
    assert req.profile_number is ProfileNumber[member]
    req._check()
    assert write(req, 13) == data


@pytest.mark.parametrize("how", ["read", "set"])
def test_request_plain_number_fails_on_write_only(how):
    if how == "read":
        req = Request(stream(b"\x02" + WORKED[1:]))
        req._read()
        assert req.profile_number == 2 and type(req.profile_number) is int
    else:
        req = Request(stream(WORKED))
        req._read()
        req.profile_number = 1
    req._check()
    out = out_stream(13)
    with pytest.raises(AttributeError):
        req._write__seq(out)
    assert req._io is out
    assert out.pos() == 0 and out.to_byte_array() == bytes(13)


def build_request(mod=request_mod, **kw):
    req = mod.VornProfileThreePhaseIntervalsRequest()
    req.profile_number = mod.VornProfileThreePhaseIntervalsRequest.ProfileNumber.profile_0
    req.start_time, req.end_time, req.trailing_fixed = 258, 100, b"\x00" * 4
    for k, v in kw.items():
        setattr(req, k, v)
    return req


def test_request_build_and_write():
    for mod in (request_mod, py_request):
        req = build_request(mod)
        req._check()
        # big-endian times; a start after the end passes
        assert write(req, 13) == bytes.fromhex("00 00000102 00000064 00000000")


@pytest.mark.parametrize("trailing", [b"abc", b"abcde", b""])
def test_request_trailing_length_rule(trailing):
    req = build_request(trailing_fixed=trailing)
    with pytest.raises(ConsistencyError) as e:
        req._check()
    assert error_args(e) == ("trailing_fixed", len(trailing), 4)


def test_request_write_runs_no_check():
    req = unchecked(build_request(trailing_fixed=b"12345"))
    assert write(req, 14) == bytes.fromhex("00 00000102 00000064") + b"12345"


def test_request_time_out_of_range_reaches_the_stream():
    req = build_request(end_time=2 ** 32)
    req._check()
    out = out_stream(13)
    with pytest.raises(struct.error):
        req._write__seq(out)
    assert out.to_byte_array()[:5] == bytes.fromhex("00 00000102")


def test_request_read_leaves_rest_of_stream():
    s = stream(WORKED + bytes(7))
    Request(s)._read()
    assert s.pos() == 13


@pytest.mark.parametrize("size,present", [
    (0, []), (1, ["profile_number"]), (4, ["profile_number"]),
    (5, ["profile_number", "start_time"]), (8, ["profile_number", "start_time"]),
    (9, ["profile_number", "start_time", "end_time"]),
    (12, ["profile_number", "start_time", "end_time"]),
])
def test_request_short_read(size, present):
    req = Request(stream(WORKED[:size]))
    with pytest.raises(EndOfStreamError):
        req._read()
    assert [k for k in ("profile_number", "start_time", "end_time", "trailing_fixed") if hasattr(req, k)] == present


def test_request_unset_fields():
    with pytest.raises(AttributeError):
        Request()._check()
    req = unchecked(Request())
    with pytest.raises(AttributeError):
        req._write__seq(out_stream(13))


@pytest.mark.parametrize("root,is_self", [(None, True), (False, True), (0, True), ([], True),
                                          ("r", False), ([1], False)])
def test_request_construction(root, is_self):
    s = stream(b"")
    req = Request(s, "parent", root)
    assert req._io is s and req._parent == "parent"
    assert (req._root is req) if is_self else (req._root is root)
    assert not hasattr(req, "profile_number")


def test_request_enumeration():
    assert ProfileNumber.__qualname__ == "VornProfileThreePhaseIntervalsRequest.ProfileNumber"
    assert [(m.name, m.value) for m in ProfileNumber] == [("profile_0", 0), ("profile_1", 1), ("reset", 255)]
    assert ProfileNumber.profile_1 != 1
    assert "0x14" in Request.__doc__ and "VornData" in Request.__doc__


# ---------------------------------------------------------------- argument binding, names

BINDING_CALLS = [
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock()),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1, None, None, None, None)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1, len_data=2)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1, _ioo=2)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1)._read(1)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1)._check(1)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1)._fetch_instances(1)),
    ("block", lambda m: m.VornProfileThreePhaseIntervalsResponseBlock(1)._write__seq(1, 2)),
    ("request", lambda m: m.VornProfileThreePhaseIntervalsRequest(1, 2, 3, 4)),
    ("request", lambda m: m.VornProfileThreePhaseIntervalsRequest()._write__seq(None, None)),
    ("request", lambda m: m.VornProfileThreePhaseIntervalsRequest()._read(None)),
    ("record", lambda m: m.VornProfileThreePhaseIntervalRecord()),
    ("header", lambda m: m.VornProfileThreePhaseIntervalsBlockHeader(1, 2, 3, 4)),
]


@pytest.mark.parametrize("name,call", BINDING_CALLS)
def test_argument_binding_errors_match_python(name, call):
    assert_same_type_error(call, *CODECS[name])


def test_keyword_construction_and_qualnames():
    blk = Block(_io=stream(block_bytes(3, 1)), len_data=29)
    blk._read()
    assert len(blk.intervals) == 1
    for cls in (Block, Request, Header, Record, Status, Frame):
        for op in ("__init__", "_read", "_fetch_instances", "_write__seq", "_check"):
            assert getattr(cls, op).__qualname__ == f"{cls.__name__}.{op}"
        assert cls.__module__ == "vorn_frame_protocol.generated." + {
            Block: "vorn_profile_three_phase_intervals_response_block",
            Request: "vorn_profile_three_phase_intervals_request",
            Header: "vorn_profile_three_phase_intervals_block_header",
            Record: "vorn_profile_three_phase_interval_record",
            Status: "vorn_profile_three_phase_interval_record_status",
            Frame: "vorn_profile_three_phase_intervals_response_frame"}[cls]
    assert "block header" in Block.__doc__


# ---------------------------------------------------------------- module loading

CODEC_MODULES = ["vorn_frame_protocol.generated." + n for n in (
    "vorn_profile_three_phase_intervals_response_block", "vorn_profile_three_phase_intervals_request",
    "vorn_profile_three_phase_intervals_block_header", "vorn_profile_three_phase_interval_record",
    "vorn_profile_three_phase_interval_record_status", "vorn_profile_three_phase_intervals_response_frame")]
PRINT_MODULES = ["vorn_frame_protocol." + n for n in (
    "vorn_profile_three_phase_intervals_block_header", "vorn_profile_three_phase_interval_record",
    "vorn_profile_three_phase_interval_record_status", "vorn_profile_three_phase_intervals_response_frame")]


@pytest.mark.parametrize("module", CODEC_MODULES)
def test_api_gate(module):
    out = run_python(f"""
import kaitaistruct, importlib
kaitaistruct.API_VERSION = (0, 8)
kaitaistruct.__version__ = "0.8.test"
try:
    importlib.import_module({module!r})
except Exception as e:
    print(type(e).__name__, e.args)
kaitaistruct.API_VERSION = (0, 9)
importlib.import_module({module!r})
del kaitaistruct.API_VERSION
import sys; del sys.modules[{module!r}]
importlib.import_module({module!r})
print("loaded")
""")
    assert out == ("Exception ('Incompatible Kaitai Struct Python API: 0.9 or later is required, "
                   "but you have 0.8.test',)\nloaded")


BOUND_NAMES = {
    "vorn_profile_three_phase_intervals_block_header": [
        "VornProfileThreePhaseIntervalsBlockHeaderGenerated", "vorn_epoch_seconds_to_datetime",
        "VornProfileThreePhaseIntervalsBlockHeader", "vorn_profile_three_phase_intervals_block_header_pretty_print"],
    "vorn_profile_three_phase_interval_record": [
        "VornProfileThreePhaseIntervalRecordGenerated", "vorn_profile_three_phase_interval_record_status_pretty_print",
        "VornProfileThreePhaseIntervalRecord", "vorn_profile_three_phase_interval_record_pretty_print"],
    "vorn_profile_three_phase_interval_record_status": [
        "VornProfileThreePhaseIntervalRecordStatusGenerated", "VornProfileThreePhaseIntervalRecordStatus",
        "vorn_profile_three_phase_interval_record_status_pretty_print"],
    "vorn_profile_three_phase_intervals_response_frame": [
        "VornProfileThreePhaseIntervalsResponseFrameGenerated", "VornProfileThreePhaseIntervalsResponseFrame",
        "vorn_profile_three_phase_intervals_response_frame_pretty_print"],
}


@pytest.mark.parametrize("module", PRINT_MODULES)
def test_printing_modules_bind_in_order_without_gate(module):
    # the codecs load first under the real runtime; the printing module then loads under a
    # runtime that declares too low an API level
    out = run_python(f"""
import kaitaistruct, importlib
for gen in {CODEC_MODULES!r}:
    importlib.import_module(gen)
kaitaistruct.API_VERSION = (0, 1)
m = importlib.import_module({module!r})
print([k for k in vars(m) if not k.startswith("__")])
""")
    assert out == repr(BOUND_NAMES[module.split(".")[-1]])


@pytest.mark.parametrize("module,blocked", [
    (CODEC_MODULES[0], "vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record"),
    (CODEC_MODULES[0], "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_block_header"),
    (PRINT_MODULES[0], "vorn_frame_protocol.util"),
    (PRINT_MODULES[0], "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_block_header"),
    (PRINT_MODULES[1], "vorn_frame_protocol.vorn_profile_three_phase_interval_record_status"),
    (PRINT_MODULES[3], "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_response_frame"),
])
def test_missing_dependency_fails_import(module, blocked):
    out = run_python(f"""
import sys, importlib
sys.modules[{blocked!r}] = None
try:
    importlib.import_module({module!r})
except ImportError as e:
    print("ImportError")
""")
    assert out == "ImportError"


def test_block_module_imports_record_then_header():
    names = [k for k in vars(block_mod) if not k.startswith("__")]
    assert names == ["kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO",
                     "vorn_profile_three_phase_interval_record",
                     "vorn_profile_three_phase_intervals_block_header",
                     "VornProfileThreePhaseIntervalsResponseBlock"]
    assert block_mod.vorn_profile_three_phase_interval_record is record_mod
    req_names = [k for k in vars(request_mod) if not k.startswith("__")]
    assert req_names == ["kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO", "Enum",
                         "VornProfileThreePhaseIntervalsRequest"]


# ---------------------------------------------------------------- the outside codecs

@pytest.mark.parametrize("n", [0, 1, 3, 7])
def test_header_and_record_sizes(n):
    hdr_data = header_bytes(n, start=0x01020304, duration=15)
    s = stream(hdr_data + b"rest")
    hdr = Header(s)
    hdr._read()
    assert s.pos() == 6 + 3 * n
    assert (hdr.block_start_time, hdr.interval_duration, hdr.num_channel_ids) == (0x01020304, 15, n)
    assert hdr.channel_ids == [bytes([i + 1, 8, 0]) for i in range(n)]
    rec_data = record_bytes(range(10, 10 + n), b"\xff\x80")
    s = stream(rec_data + b"rest")
    rec = Record(n, s)
    rec._read()
    assert s.pos() == 2 + 4 * n
    for obj, data in ((hdr, hdr_data), (rec, rec_data)):
        obj._check()
        if obj is rec:
            rec.status._check()
        assert write(obj, len(data)) == data


@pytest.mark.parametrize("raw", [b"\x00\x00", b"\xff\xff", b"\x80\x00", b"\x00\x80", b"\xa5\x3c", b"\x01\x7f"])
def test_status_flags(raw):
    st = Status(stream(raw))
    st._read()
    bits = int.from_bytes(raw, "big")
    names = ["valid_data", "power_fail", "phase_1_voltage_failure", "phase_2_voltage_failure",
             "phase_3_voltage_failure", "security_access", "md_reset", "time_update", "log_reset"]
    assert [getattr(st, k) for k in names] == [bool(bits >> (15 - i) & 1) for i in range(9)]
    assert st.reserved == bits & 0x7F
    py = py_status.VornProfileThreePhaseIntervalRecordStatus(stream(raw))
    py._read()
    assert fields(st) == fields(py)
    st._check()
    assert write(st, 2) == raw


@pytest.mark.parametrize("raw", [b"\x03\x05abc", b"\xfe\x00", b"\x01\xff\x0a\xff"])
def test_response_frame(raw):
    fr = Frame(stream(raw))
    fr._read()
    py = py_frame.VornProfileThreePhaseIntervalsResponseFrame(stream(raw))
    py._read()
    assert fields(fr) == fields(py)
    assert (fr.block_number, fr.block_is_last_flag) == (raw[0] >> 1, bool(raw[0] & 1))
    assert (fr.frame_number, fr.frame_is_last_flag, fr.frame_data) == (raw[1] >> 1, bool(raw[1] & 1), raw[2:])
    fr._check()
    assert write(fr, len(raw)) == raw
    with pytest.raises(ConsistencyError) as e:
        write(fr, len(raw) + 3)
    assert error_args(e) == ("frame_data", 3, 0)


@pytest.mark.parametrize("mutate,args", [
    (lambda h, r: setattr(h, "channel_ids", h.channel_ids[:1]), ("channel_ids", 1, 2)),
    (lambda h, r: h.channel_ids.__setitem__(1, b"ab"), ("channel_ids", 2, 3)),
    (lambda h, r: setattr(r, "channel_data", [1, 2, 3]), ("channel_data", 3, 2)),
])
def test_outside_codec_checks(mutate, args):
    blk = read_block(block_bytes(2, 1))
    hdr, rec = blk.block_header, blk.intervals[0]
    mutate(hdr, rec)
    with pytest.raises(ConsistencyError) as e:
        (hdr if args[0] == "channel_ids" else rec)._check()
    assert error_args(e) == args


# ---------------------------------------------------------------- time conversion

@pytest.mark.parametrize("seconds,text", [
    (0, "1970-01-01 00:00:00+00:00"), (1709251200, "2024-03-01 00:00:00+00:00"),
    (0xFFFFFFFF, "2106-02-07 06:28:15+00:00"), (90.5, "1970-01-01 00:01:30.500000+00:00"),
])
def test_epoch_seconds_to_datetime(seconds, text):
    dt = util.vorn_epoch_seconds_to_datetime(seconds)
    assert isinstance(dt, datetime.datetime) and dt.tzinfo is datetime.timezone.utc
    assert str(dt) == text
    assert dt == util.VORN_EPOCH + datetime.timedelta(seconds=seconds)


def test_epoch_seconds_to_datetime_errors():
    with pytest.raises(TypeError):
        util.vorn_epoch_seconds_to_datetime(b"1")
    with pytest.raises(TypeError):
        util.vorn_epoch_seconds_to_datetime()
    with pytest.raises(OverflowError):
        util.vorn_epoch_seconds_to_datetime(10 ** 20)


# ---------------------------------------------------------------- printers: texts

def status_obj(values):
    names = ["valid_data", "power_fail", "phase_1_voltage_failure", "phase_2_voltage_failure",
             "phase_3_voltage_failure", "security_access", "md_reset", "time_update", "log_reset"]
    return types.SimpleNamespace(**dict(zip(names, values)))


STATUS_TEXT = ("VornProfileThreePhaseIntervalRecordStatus(valid_data={}, power_fail={}, "
               "phase_1_voltage_failure={}, phase_2_voltage_failure={}, phase_3_voltage_failure={}, "
               "security_access={}, md_reset={}, time_update={}, log_reset={}, )")


@pytest.mark.parametrize("values,shown", [
    ([True, False] * 4 + [True], ["True", "False"] * 4 + ["True"]),
    ([1, 0] * 4 + [1], ["1", "0"] * 4 + ["1"]),
    ([None, -3, 2.5, 1e20, "x", b"\x01", 0.1, True, ProfileNumber.reset],
     ["None", "-3", "2.5", "1e+20", "x", "b'\\x01'", "0.1", "True", "ProfileNumber.reset"]),
])
def test_status_text(values, shown):
    assert status_print(status_obj(values)) == STATUS_TEXT.format(*shown)


def test_fixed_piece_lengths():
    blank = status_obj([""] * 9)
    assert len(status_print(blank)) == 202
    assert len(header_print(types.SimpleNamespace(channel_ids=[], block_start_time=0,
                                                  interval_duration="", num_channel_ids=""))) \
        == 114 + len("1970-01-01 00:00:00+00:00")
    assert len(record_print(types.SimpleNamespace(channel_data=[], status=blank))) == 55 + 202
    frame = types.SimpleNamespace(block_number="", block_is_last_flag="", frame_number="",
                                  frame_is_last_flag="", frame_data=b"")
    assert len(frame_print(frame)) == 128


@pytest.mark.parametrize("values,text", [
    ([], ""), ([7], "7"), ([1, -2, 3.5], "1, -2, 3.5"), ((x for x in (4, 5)), "4, 5"),
    (["a", None, True], "a, None, True"),
])
def test_record_text(values, text):
    st = status_obj([True] * 9)
    rec = types.SimpleNamespace(channel_data=values, status=st)
    assert record_print(rec) == f"VornProfileThreePhaseIntervalRecord(values=({text}), status={status_print(st)})"
    assert record_print(rec).endswith(", ))")


@pytest.mark.parametrize("ids,text", [
    ([], ""), ([b"\x0a\xff"], "0aff"), ([b"\x01\x08\x00", b"\xab\xcd\xef"], "010800, abcdef"),
    ([bytearray(b"\x00")], "00"),
])
def test_header_text(ids, text):
    hdr = types.SimpleNamespace(channel_ids=ids, block_start_time=1709251200, interval_duration=30,
                                num_channel_ids=9)
    assert header_print(hdr) == (
        "VornProfileThreePhaseIntervalsBlockHeader(block_start_time=2024-03-01 00:00:00+00:00, "
        f"interval_duration=30, num_channel_ids=9, channel_ids=({text}))")


@pytest.mark.parametrize("data,flags,text", [
    (b"", (1, True, 2, False), "block_number=1, block_is_last_flag=True, frame_number=2, "
                               "frame_is_last_flag=False, frame_data="),
    (b"\x0a\xff", (-1, 0, 3.0, 1), "block_number=-1, block_is_last_flag=0, frame_number=3.0, "
                                   "frame_is_last_flag=1, frame_data=0aff"),
])
def test_frame_text(data, flags, text):
    fr = types.SimpleNamespace(block_number=flags[0], block_is_last_flag=flags[1], frame_number=flags[2],
                               frame_is_last_flag=flags[3], frame_data=data)
    assert frame_print(fr) == f"VornProfileThreePhaseIntervalsResponseFrame({text})"


def test_printers_match_baseline_on_a_decoded_block():
    data = block_bytes(3, 3)
    blk, pyblk = read_block(data), read_block(data, mod=py_block)
    assert header_print(blk.block_header) == py_header_text.vorn_profile_three_phase_intervals_block_header_pretty_print(pyblk.block_header)
    for r, pr in zip(blk.intervals, pyblk.intervals):
        assert record_print(r) == py_record_text.vorn_profile_three_phase_interval_record_pretty_print(pr)
    raw = b"\x03\x04" + data[:10]
    fr = Frame(stream(raw))
    fr._read()
    pyfr = py_frame_text.VornProfileThreePhaseIntervalsResponseFrame(stream(raw))
    pyfr._read()
    assert frame_print(fr) == str(pyfr)


# ---------------------------------------------------------------- printers: classes and __str__

@pytest.mark.parametrize("cls_name,base,data,args", [
    ("VornProfileThreePhaseIntervalRecordStatus", Status, b"\xa0\x80", ()),
    ("VornProfileThreePhaseIntervalRecord", Record, record_bytes([1, 2]), (2,)),
    ("VornProfileThreePhaseIntervalsBlockHeader", Header, header_bytes(2), ()),
    ("VornProfileThreePhaseIntervalsResponseFrame", Frame, b"\x02\x03xy", ()),
])
def test_printing_classes(cls_name, base, data, args):
    mod = {Status: status_text, Record: record_text, Header: header_text, Frame: frame_text}[base]
    cls = getattr(mod, cls_name)
    assert cls.__bases__ == (base,) and getattr(mod, cls_name + "Generated") is base
    assert cls.__module__ == mod.__name__ and cls.__qualname__ == cls_name
    assert set(vars(cls)) - {"__module__", "__qualname__", "__doc__", "__static_attributes__",
                             "__firstlineno__"} == {"__str__"}
    assert cls.__str__.__qualname__ == cls_name + ".__str__"
    assert cls.__str__.__annotations__ == {"return": "str"}
    obj = cls(*args, stream(data))
    obj._read()
    printer = getattr(mod, mod.__name__.split(".")[-1] + "_pretty_print")
    assert str(obj) == printer(obj) == obj.__str__()
    with pytest.raises(TypeError):
        obj.__str__(1)


@pytest.mark.parametrize("module,py_module,fname", PRINTERS)
def test_printer_binding_and_annotations(module, py_module, fname):
    fn, pyfn = getattr(module, fname), getattr(py_module, fname)
    assert fn.__qualname__ == fn.__name__ == fname and fn.__module__ == module.__name__
    assert fn.__annotations__ == pyfn.__annotations__
    assert str(inspect.signature(fn)) == str(inspect.signature(pyfn))
    for call in (lambda f: f(), lambda f: f(1, 2), lambda f: f(1, rec=1), lambda f: f(record=1),
                 lambda f: f(rec=1, other=2)):
        assert_same_type_error(call, fn, pyfn)


def test_printer_by_keyword():
    st = status_obj([False] * 9)
    assert status_print(rec=st) == status_print(st)


def test_str_looks_up_printer_at_call_time(monkeypatch):
    st = status_text.VornProfileThreePhaseIntervalRecordStatus(stream(b"\x00\x00"))
    st._read()
    name = "vorn_profile_three_phase_interval_record_status_pretty_print"
    monkeypatch.setattr(status_text, name, lambda rec: "custom")
    assert str(st) == "custom"
    monkeypatch.setattr(status_text, name, lambda rec: None)
    assert st.__str__() is None
    with pytest.raises(TypeError):
        str(st)

    class S(str):
        pass
    for bad, type_name in ((5, "int"), (S("x"), "S"), (b"x", "bytes")):
        monkeypatch.setattr(status_text, name, lambda rec, bad=bad: bad)
        with pytest.raises(TypeError, match=f"^Expected str, got {type_name}$"):
            st.__str__()


def test_record_printer_uses_its_own_status_binding(monkeypatch):
    rec = types.SimpleNamespace(channel_data=[1], status="S")
    seen = []
    monkeypatch.setattr(record_text, "vorn_profile_three_phase_interval_record_status_pretty_print",
                        lambda st: seen.append(st) or 42)
    monkeypatch.setattr(status_text, "vorn_profile_three_phase_interval_record_status_pretty_print",
                        lambda st: pytest.fail("status module binding used"))
    assert record_print(rec) == "VornProfileThreePhaseIntervalRecord(values=(1), status=42)"
    assert seen == ["S"]


def test_header_printer_uses_its_own_time_binding(monkeypatch):
    seen = []
    monkeypatch.setattr(header_text, "vorn_epoch_seconds_to_datetime", lambda s: seen.append(s) or s * 2)
    hdr = types.SimpleNamespace(channel_ids=[], block_start_time=21, interval_duration=1, num_channel_ids=0)
    assert header_print(hdr).startswith("VornProfileThreePhaseIntervalsBlockHeader(block_start_time=42,")
    assert seen == [21]


# ---------------------------------------------------------------- printers: order and errors

class Logged:
    """Logs attribute reads and the calls made on the values it hands out."""

    def __init__(self, log, **values):
        self._log, self._values = log, values

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        self._log.append(name)
        if name not in self._values:
            raise AttributeError(name, name=name, obj=self)
        return self._values[name]


class LoggedId(bytes):
    log = None

    def hex(self):
        LoggedId.log.append("hex " + super().hex())
        return super().hex()


def test_reading_order(monkeypatch):
    log = []
    LoggedId.log = log
    monkeypatch.setattr(header_text, "vorn_epoch_seconds_to_datetime", lambda s: log.append("time") or s)
    hdr = Logged(log, channel_ids=[LoggedId(b"\x01"), LoggedId(b"\x02")], block_start_time=1,
                 interval_duration=2, num_channel_ids=3)
    header_print(hdr)
    assert log == ["channel_ids", "hex 01", "hex 02", "block_start_time", "time", "interval_duration",
                   "num_channel_ids"]
    log.clear()
    monkeypatch.setattr(record_text, "vorn_profile_three_phase_interval_record_status_pretty_print",
                        lambda st: log.append("status text") or "s")
    record_print(Logged(log, channel_data=[1], status=0))
    assert log == ["channel_data", "status", "status text"]
    log.clear()
    frame_print(Logged(log, block_number=1, block_is_last_flag=1, frame_number=1, frame_is_last_flag=1,
                       frame_data=LoggedId(b"\x05")))
    assert log == ["block_number", "block_is_last_flag", "frame_number", "frame_is_last_flag",
                   "frame_data", "hex 05"]


@pytest.mark.parametrize("printer,values,missing", [
    (header_print, {}, "channel_ids"),
    (header_print, {"channel_ids": []}, "block_start_time"),
    (header_print, {"channel_ids": [], "block_start_time": 0, "interval_duration": 0}, "num_channel_ids"),
    (record_print, {}, "channel_data"),
    (record_print, {"channel_data": [1]}, "status"),
    (status_print, {"valid_data": 1, "power_fail": 1}, "phase_1_voltage_failure"),
    (frame_print, {"block_number": 1, "block_is_last_flag": 1, "frame_number": 1,
                   "frame_is_last_flag": 1}, "frame_data"),
])
def test_missing_attribute(printer, values, missing):
    log = []
    with pytest.raises(AttributeError) as e:
        printer(Logged(log, **values))
    assert e.value.name == missing and log[-1] == missing


@pytest.mark.parametrize("printer,rec,exc", [
    (record_print, types.SimpleNamespace(channel_data=5, status=None), TypeError),
    (header_print, types.SimpleNamespace(channel_ids=5), TypeError),
    (header_print, types.SimpleNamespace(channel_ids=[1]), AttributeError),
    (header_print, types.SimpleNamespace(channel_ids=[types.SimpleNamespace(hex=lambda: 1)]), TypeError),
    (frame_print, types.SimpleNamespace(block_number=1, block_is_last_flag=1, frame_number=1,
                                        frame_is_last_flag=1, frame_data=7), AttributeError),
    (header_print, types.SimpleNamespace(channel_ids=[], block_start_time="x"), TypeError),
    (header_print, types.SimpleNamespace(channel_ids=[], block_start_time=10 ** 20), OverflowError),
])
def test_printer_errors(printer, rec, exc):
    with pytest.raises(exc):
        printer(rec)


def test_value_and_item_errors_pass_unchanged():
    class Boom(Exception):
        pass

    class Bad:
        def __format__(self, fmt):
            raise Boom("format")

        def __str__(self):
            raise Boom("str")

    with pytest.raises(Boom, match="format"):
        status_print(status_obj([Bad()] + [1] * 8))
    with pytest.raises(Boom, match="str"):
        record_print(types.SimpleNamespace(channel_data=[Bad()], status=status_obj([1] * 9)))

    def items():
        yield 1
        raise Boom("iteration")
    with pytest.raises(Boom, match="iteration"):
        record_print(types.SimpleNamespace(channel_data=items(), status=status_obj([1] * 9)))
