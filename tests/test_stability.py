"""Reference and memory stability: every read, check, write and print operation, on its success
and its error paths, run thousands of times must leave the live objects, the traced memory and
the reference counts of the objects involved where they were; and trees that hold themselves
through streams, write-back handlers, parents and roots must be collected.

VORN_STABILITY_ROUNDS sets the rounds of each operation (`make stability` runs 20000).
"""
import gc
import os
import struct
import sys
import tracemalloc
import weakref

import kaitaistruct
import pytest
from kaitaistruct import (ConsistencyError, EndOfStreamError, InvalidArgumentError,
                          ValidationNotEqualError)

from conftest import out_stream, stream, unchecked, write
from vorn_frame_protocol import util
from vorn_frame_protocol import vorn_profile_log_1_record as log_1_text
from vorn_frame_protocol import vorn_profile_log_1_response as decode_1
from vorn_frame_protocol import vorn_profile_log_2_record as log_2_text
from vorn_frame_protocol import vorn_profile_log_2_response as decode_2
from vorn_frame_protocol import vorn_profile_three_phase_interval_record as record_text
from vorn_frame_protocol import vorn_profile_three_phase_interval_record_status as status_text
from vorn_frame_protocol import vorn_profile_three_phase_intervals_block_header as header_text
from vorn_frame_protocol import vorn_profile_three_phase_intervals_response_frame as frame_text
from vorn_frame_protocol.generated import vorn_data, vorn_default_request_response
from vorn_frame_protocol.generated import vorn_event_log_request, vorn_event_log_response
from vorn_frame_protocol.generated import vorn_frame, vorn_message
from vorn_frame_protocol.generated import vorn_profile_log_1_record as log_1
from vorn_frame_protocol.generated import vorn_profile_log_2_record as log_2
from vorn_frame_protocol.generated import vorn_profile_log_record_status as log_status
from vorn_frame_protocol.generated import vorn_profile_log_request, vorn_profile_log_response
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_request as tp_request
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_response_block as tp_block

ROUNDS = int(os.environ.get("VORN_STABILITY_ROUNDS", "3000"))
WARMUP = 100

VornFrame = vorn_frame.VornFrame
VornMessage = vorn_message.VornMessage
O = VornMessage.ObjectIdType
Body = vorn_default_request_response.VornDefaultRequestResponse
EventLog = vorn_event_log_response.VornEventLogResponse
Block = tp_block.VornProfileThreePhaseIntervalsResponseBlock

# ---------------------------------------------------------------- sample data

FRAME = bytes.fromhex("7e 18 02 000002 01 000001 01 01 800800 00 180c1f173b3b06 0000")
EVENTS = bytes.fromhex("ffff4901") + b"".join(struct.pack("<IBB", 1000 + i, c, i)
                                              for i, c in enumerate([1, 11, 15, 33, 34, 61, 85,
                                                                     98, 104, 105]))
LOG_1 = struct.pack(">I", 1717200000) + b"".join(
    struct.pack("<I", 1717200000 + 1800 * i) + b"\x80\x01" + struct.pack("<II", i, 2 * i)
    for i in range(4)) + bytes(24)
LOG_2 = struct.pack(">I", 1717200000) + b"".join(
    struct.pack("<I", 1717200000 + 1800 * i) + b"\x80\x01" + struct.pack("<IIIIIII", *range(7))
    for i in range(2)) + bytes(8)
BLOCK = struct.pack(">IBB", 1709251200, 30, 3) + bytes.fromhex("010800020800030800") + b"".join(
    struct.pack("<III", 1500 + k, 1400 + k, 1600 - k) + bytes([0x80 | k, 0]) for k in range(4))
REQUEST = bytes.fromhex("0165e11a8065e26c0000000000")


def expect(error, fn, *args, **kwargs):
    """Runs a call that must fail with `error`."""
    try:
        fn(*args, **kwargs)
    except error:
        return
    raise AssertionError(f"{fn} did not raise {error.__name__}")


def read(cls, data, *params):
    obj = cls(*params, stream(data))
    obj._read()
    return obj


def tree(obj):
    """The codecs of a tree, parent first."""
    out, todo = [], [obj]
    while todo:
        o = todo.pop(0)
        if any(o is x for x in out):
            continue
        out.append(o)
        for k, v in vars(o).items():
            if k in ("_io", "_parent", "_root"):
                continue
            items = v if isinstance(v, list) else [v]
            todo.extend(x for x in items if isinstance(x, kaitaistruct.KaitaiStruct))
    return out


def check_all(obj):
    for o in tree(obj):
        o._check()
    return obj


def frame_tree():
    return check_all(read(VornFrame, FRAME))


def message(object_id, payload):
    return read(VornMessage, payload, len(payload), object_id)


# ---------------------------------------------------------------- the operations

def frame_ops():
    f = frame_tree()
    bad_crc = frame_tree()
    bad_crc.crc16 = b"\x00"
    moved = frame_tree()

    def props():
        values = f.len_data, f.seq_num, f.ack_nak_code
        f._invalidate_len_data()
        f._invalidate_seq_num()
        f._invalidate_ack_nak_code()
        return values

    def write_back_error():
        # the length changes between the write and the write-back: the region no longer fits
        out = out_stream(len(FRAME))
        moved._write__seq(out)
        moved.frame_length = 30
        moved._invalidate_len_data()
        expect(ConsistencyError, out.write_back_child_streams)
        moved.frame_length = FRAME[1]
        moved._invalidate_len_data()
        unchecked(moved)

    return {
        "frame read": lambda: read(VornFrame, FRAME),
        "frame read, bad delimiter": lambda: expect(ValidationNotEqualError, read, VornFrame,
                                                    b"!" + FRAME[1:]),
        "frame read, truncated": lambda: expect(EndOfStreamError, read, VornFrame, FRAME[:20]),
        "frame properties": props,
        "frame fetch": f._fetch_instances,
        "frame check": lambda: check_all(f),
        "frame check, error": lambda: expect(ConsistencyError, bad_crc._check),
        "frame write": lambda: write(f, len(FRAME)),
        "frame write, no room": lambda: expect(EndOfStreamError, write, f, 10),
        "frame write-back, error": write_back_error,
        "frame call, wrong arguments": lambda: (expect(TypeError, VornFrame, 1, 2, 3, 4),
                                                expect(TypeError, VornFrame, _ioo=1),
                                                expect(TypeError, f._read, 1)),
        "frame cached value, none": lambda: expect(AttributeError, VornFrame()._invalidate_seq_num),
    }


def body_ops():
    body = check_all(read(Body, FRAME[12:-2], len(FRAME) - 14))
    data = read(vorn_data.VornData, FRAME[11:-2], len(FRAME) - 13)
    check_all(data)
    return {
        "default body read": lambda: read(Body, FRAME[12:-2], len(FRAME) - 14),
        "default body read, negative length": lambda: expect(InvalidArgumentError, read, Body,
                                                             b"abcd", 2),
        "default body check": body._check,
        "default body write": lambda: write(body, len(FRAME) - 14),
        "data read": lambda: read(vorn_data.VornData, FRAME[11:-2], len(FRAME) - 13),
        "data write": lambda: write(data, len(FRAME) - 13),
    }


def message_ops():
    clock = message(O.time, bytes.fromhex("180c1f173b3b06"))
    check_all(clock)
    serial = message(O.serial, b"VRN0001")
    check_all(serial)
    plain = message(O.backlight, b"\x42")  # no member: the setting stays a plain number
    check_all(plain)
    orphan = message(O.prepay_balance, b"\x01\x02\x03\x04")
    orphan.message._parent = None
    token = message(O.prepay_token_send, b"A" * 20)
    token.message.token = "\u00e9" * 20
    grid = O.tariff_active_block_8_rate_8
    return {
        "message read": lambda: [message(o, data) for o, data in (
            (O.time, b"\x18\x0c\x1f\x17;;\x06"), (grid, b"\x01\x02\x03\x04"), (O.serial, b"VRN"),
            (O.firmware_version, b"\x01\x02"), (O.event_log, b"\xff"), (O.load_switch, b"\x66"))],
        "message read, not a member": lambda: message(0x800800, b"\x01\x02"),
        "message read, truncated": lambda: expect(EndOfStreamError, message, O.time, b"\x18"),
        "message read, not text": lambda: expect(UnicodeDecodeError, message, O.serial, b"\xff"),
        "message fetch": clock._fetch_instances,
        "message check": lambda: check_all(clock),
        "message check, wrong parent": lambda: expect(ConsistencyError, orphan._check),
        "message check, not text": lambda: expect(UnicodeEncodeError, token.message._check),
        "message write": lambda: (write(clock, 7), write(serial, 7)),
        "message write, bytes left": lambda: expect(ConsistencyError, write, serial, 9),
        "message write, plain number": lambda: expect(AttributeError, write, plain, 1),
    }


def event_log_ops():
    r = check_all(read(EventLog, EVENTS))
    short = check_all(read(EventLog, EVENTS))
    short.events.pop()
    req = check_all(read(vorn_event_log_request.VornEventLogRequest, b"\xff\xff\x49\x03"))
    return {
        "event log read": lambda: read(EventLog, EVENTS),
        "event log read, truncated": lambda: expect(EndOfStreamError, read, EventLog, EVENTS[:63]),
        "event log fetch": r._fetch_instances,
        "event log check": lambda: check_all(r),
        "event log check, nine events": lambda: expect(ConsistencyError, short._check),
        "event log write": lambda: write(r, 64),
        "event log request read and write": lambda: (
            read(vorn_event_log_request.VornEventLogRequest, b"\xff\xff\x49\x03"), write(req, 4)),
    }


def profile_log_ops():
    rec_1 = check_all(read(log_1.VornProfileLog1Record, LOG_1[4:18]))
    rec_2 = check_all(read(log_2.VornProfileLog2Record, LOG_2[4:38], True))
    broken_status = read(log_status.VornProfileLogRecordStatus, b"\x80\x01")
    broken_status.reset = None
    unchecked(broken_status)
    resp_1 = decode_1.vorn_decode_profile_log_1_response(LOG_1)
    resp_2 = decode_2.vorn_decode_profile_log_2_response(True, LOG_2)
    response = check_all(read(vorn_profile_log_response.VornProfileLogResponse, LOG_1, 85))
    request = check_all(read(vorn_profile_log_request.VornProfileLogRequest, LOG_1[:4]))
    return {
        "profile log records read": lambda: (read(log_1.VornProfileLog1Record, LOG_1[4:18]),
                                             read(log_2.VornProfileLog2Record, LOG_2[4:38], True),
                                             read(log_2.VornProfileLog2Record, LOG_2[4:26], False)),
        "profile log records write": lambda: (write(rec_1, 14), write(rec_2, 34)),
        "profile log status write, no number": lambda: expect(TypeError, write, broken_status, 2),
        "profile log decode": lambda: (decode_1.vorn_decode_profile_log_1_response(LOG_1),
                                       decode_2.vorn_decode_profile_log_2_response(0, LOG_2)),
        "profile log decode, not bytes": lambda: (
            expect(TypeError, decode_1.vorn_decode_profile_log_1_response, bytearray(LOG_1)),
            expect(TypeError, decode_2.vorn_decode_profile_log_2_response, True, None)),
        "profile log decode, truncated": lambda: expect(
            EndOfStreamError, decode_2.vorn_decode_profile_log_2_response, False, LOG_2[:40]),
        "profile log print": lambda: (str(resp_1), str(resp_2),
                                      log_1_text.vorn_profile_log_1_record_pretty_print(rec_1),
                                      log_2_text.vorn_profile_log_2_record_pretty_print(rec_2)),
        "profile log print, missing field": lambda: expect(
            AttributeError, log_1_text.vorn_profile_log_1_record_pretty_print, response),
        "profile log response and request": lambda: (
            read(vorn_profile_log_response.VornProfileLogResponse, LOG_1, 85), write(response, 84),
            read(vorn_profile_log_request.VornProfileLogRequest, LOG_1[:4]), write(request, 4)),
    }


def three_phase_ops():
    block = check_all(read(Block, BLOCK, len(BLOCK)))
    short = read(Block, BLOCK, len(BLOCK))
    short.intervals.pop()
    request = check_all(read(tp_request.VornProfileThreePhaseIntervalsRequest, REQUEST))
    plain = check_all(read(tp_request.VornProfileThreePhaseIntervalsRequest, b"\x07" + REQUEST[1:]))
    frame = read(frame_text.VornProfileThreePhaseIntervalsResponseFrame, b"\x03\x05abc")
    return {
        "three-phase block read": lambda: read(Block, BLOCK, len(BLOCK)),
        "three-phase block read, truncated": lambda: expect(EndOfStreamError, read, Block,
                                                            BLOCK[:20], len(BLOCK)),
        "three-phase block check and write": lambda: (check_all(block), write(block, len(BLOCK))),
        "three-phase block check, wrong count": lambda: expect(ConsistencyError, short._check),
        "three-phase print": lambda: (
            header_text.vorn_profile_three_phase_intervals_block_header_pretty_print(
                block.block_header),
            [record_text.vorn_profile_three_phase_interval_record_pretty_print(r)
             for r in block.intervals],
            status_text.vorn_profile_three_phase_interval_record_status_pretty_print(
                block.intervals[0].status),
            str(frame)),
        "three-phase print, bad time": lambda: expect(OverflowError,
                                                      util.vorn_epoch_seconds_to_datetime, 2**60),
        "three-phase request read and write": lambda: (
            read(tp_request.VornProfileThreePhaseIntervalsRequest, REQUEST), write(request, 13)),
        "three-phase request write, plain number": lambda: expect(AttributeError, write, plain, 13),
    }


def recursion_ops():
    rec = read(log_1.VornProfileLog1Record, LOG_1[4:18])
    rec.status = rec
    return {"tree holding itself, fetch": lambda: expect(RecursionError, rec._fetch_instances)}


OPS = {}
for make in (frame_ops, body_ops, message_ops, event_log_ops, profile_log_ops, three_phase_ops,
             recursion_ops):
    OPS.update({name: (make, name) for name in make()})


# ---------------------------------------------------------------- what is watched

def watched():
    """Objects whose reference counts a leak in the native code would raise: the classes, the
    enumeration members, the module functions, the runtime's errors and the sample data."""
    objs = [FRAME, EVENTS, LOG_1, LOG_2, BLOCK, REQUEST, kaitaistruct.KaitaiStream,
            kaitaistruct.BytesIO, kaitaistruct.ConsistencyError, kaitaistruct.EndOfStreamError,
            kaitaistruct.ValidationNotEqualError, kaitaistruct.InvalidArgumentError,
            kaitaistruct.ConsistencyNotCheckedError, kaitaistruct.KaitaiStream.WriteBackHandler]
    mods = [vorn_frame, vorn_data, vorn_default_request_response, vorn_message, vorn_event_log_request,
            vorn_event_log_response, log_1, log_2, log_status, vorn_profile_log_request,
            vorn_profile_log_response, tp_request, tp_block, util, log_1_text, log_2_text, decode_1,
            decode_2, record_text, status_text, header_text, frame_text]
    for mod in mods:
        for v in vars(mod).values():
            if isinstance(v, type) and v.__module__ == mod.__name__:
                objs.append(v)
                for inner in vars(v).values():
                    if isinstance(inner, type):
                        objs.append(inner)
                        if issubclass(inner, __import__("enum").Enum):
                            objs.extend(inner)
            elif callable(v) and getattr(v, "__module__", None) == mod.__name__:
                objs.append(v)
    return objs


def held_by(fn, depth=0):
    """The objects an operation works on: what its closure holds, trees and their public
    fields (a write replaces the stream and the raw bytes it holds)."""
    out = []
    for cell in getattr(fn, "__closure__", None) or ():
        v = cell.cell_contents
        if isinstance(v, kaitaistruct.KaitaiStruct):
            for o in tree(v):
                out.append(o)
                out.extend(x for k, x in vars(o).items() if not k.startswith("_"))
        elif callable(v) and depth < 3:
            out.extend(held_by(v, depth + 1))
    return out


@pytest.mark.parametrize("name", list(OPS))
def test_operation_leaves_objects_memory_and_references_unchanged(name):
    make, key = OPS[name]
    op = make()[key]
    for _ in range(WARMUP):
        op()
    gc.collect()
    objs = watched() + held_by(op)
    refs = [sys.getrefcount(o) for o in objs]
    live = len(gc.get_objects())
    # Traced memory over four windows of rounds: a leak grows it in every window, while the
    # interpreter's own caches (under the sanitizer runtime, some tens of kilobytes kept by
    # text formatting) and the tracer's start fill once and stop.
    window = max(1, ROUNDS // 4)
    growth = []
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(4):
            for _ in range(window):
                op()
            gc.collect()
            now = tracemalloc.get_traced_memory()[0]
            growth.append(now - before)
            before = now
    finally:
        tracemalloc.stop()
    gained = len(gc.get_objects()) - live
    after = [sys.getrefcount(o) for o in objs]
    changed = [(repr(objs[i])[:80], refs[i], after[i]) for i in range(len(objs))
               if after[i] != refs[i]]
    assert not changed, f"reference counts changed over {4 * window} rounds: {changed}"
    assert gained <= 16, f"{gained} more live objects after {4 * window} rounds"
    # an object kept per round is at least 32 bytes a round; the caches grow by less and less
    assert min(growth) < window * 8, f"traced memory grew in every window: {growth}"


# ---------------------------------------------------------------- cycles are collected

def frame_write(write_back=True, region_wrong=False):
    """A written frame and what the write built: the output stream, the child stream of the
    body and its write-back handler, which hold each other and the frame in a cycle."""
    f = frame_tree()
    out = out_stream(len(FRAME))
    f._write__seq(out)
    child = out.child_streams[0]
    handler = child.write_back_handler.handler
    if region_wrong:
        f.frame_length = 30
        f._invalidate_len_data()
    if write_back:
        if region_wrong:
            expect(ConsistencyError, out.write_back_child_streams)
        else:
            out.write_back_child_streams()
    return f, out, child, handler


@pytest.mark.parametrize("case", ["written back", "write-back pending", "write-back failed"])
def test_write_back_cycles_are_collected(case):
    f, out, child, handler = frame_write(write_back=case != "write-back pending",
                                         region_wrong=case == "write-back failed")
    assert child in handler.__defaults__
    refs = [weakref.ref(x) for x in (f, out, child, handler)]
    del f, out, child, handler
    gc.collect()
    assert [r() for r in refs] == [None] * 4


def test_handler_shows_the_collector_what_it_holds():
    """As a Python closure does: the frame in a cell of its closure, the child stream in its
    defaults, both reached by the collector."""
    f, out, child, handler = frame_write()
    held = [x for t in gc.get_referents(handler) if isinstance(t, tuple) for x in t]
    cells = [c for c in held if type(c).__name__ == "cell"]
    assert any(x is child for x in held) and any(x is f for c in cells for x in gc.get_referents(c))
    assert handler.__closure__[0].cell_contents is f and handler.__defaults__ == (child,)


@pytest.mark.parametrize("build", [
    lambda: message(O.time, bytes.fromhex("180c1f173b3b06")),
    lambda: read(EventLog, EVENTS),
    lambda: decode_1.vorn_decode_profile_log_1_response(LOG_1),
    lambda: read(Block, BLOCK, len(BLOCK)),
    lambda: read(VornFrame, FRAME),
], ids=["message", "event log", "profile log", "three-phase block", "frame"])
def test_trees_with_parent_and_root_links_are_collected(build):
    obj = build()
    refs = [weakref.ref(o) for o in tree(obj)]
    assert len(refs) > 1
    del obj
    gc.collect()
    assert [r() for r in refs] == [None] * len(refs)


def test_tree_holding_itself_is_collected_after_the_recursion_error():
    rec = read(log_1.VornProfileLog1Record, LOG_1[4:18])
    rec.status = rec
    expect(RecursionError, rec._fetch_instances)
    ref = weakref.ref(rec)
    del rec
    gc.collect()
    assert ref() is None
