"""A realistic mix of a head-end's work, the figures the package is judged by.

decode mix: response frames with default bodies decoded down to their message records over a
spread of object ids, an event log response, profile log 1 and 2 responses decoded and printed,
and a three-phase block decoded and printed.
write mix: request frames built around messages that carry values (clock, tariff value,
backlight, token) and default bodies, every object checked, then written.
One call of each mix does all of its items; the rates are mixes per second.
"""
import enum
import struct

from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_data as py_data
from baseline import vorn_default_request_response as py_body
from baseline import vorn_event_log_response as py_event_log
from baseline import vorn_frame as py_frame
from baseline import vorn_message as py_message
from baseline import vorn_profile_three_phase_intervals_response_block as py_block
from baseline.toplevel import vorn_profile_log_1_response as py_log1
from baseline.toplevel import vorn_profile_log_2_response as py_log2
from baseline.toplevel import vorn_profile_three_phase_interval_record as py_record_text
from baseline.toplevel import vorn_profile_three_phase_intervals_block_header as py_header_text
from vorn_frame_protocol import vorn_profile_log_1_response as log1
from vorn_frame_protocol import vorn_profile_log_2_response as log2
from vorn_frame_protocol import vorn_profile_three_phase_interval_record as record_text
from vorn_frame_protocol import vorn_profile_three_phase_intervals_block_header as header_text
from vorn_frame_protocol.generated import (vorn_data, vorn_default_request_response,
                                           vorn_event_log_response, vorn_frame, vorn_message,
                                           vorn_profile_three_phase_intervals_response_block)

# object id, payload: responses spread over the case list, two without a record of their own
RESPONSES = [
    (0x800800, bytes([24, 12, 31, 23, 59, 59, 6])),     # time
    (0x600100, b"VRN0012345"),                           # serial
    (0xFFFFFC, bytes(range(16))),                        # read_element_a
    (0xFFF915, (1530).to_bytes(4, "little")),            # tariff_active_block_3_rate_5
    (0xFFF93F, (99).to_bytes(4, "little")),              # tariff_active_block_8_rate_7
    (0xFFFF10, b"\x77"),                                 # backlight
    (0x000201, bytes([3, 2, 17])),                       # firmware_version
    (0xFFFD1D, b"\x5f"),                                 # csq_net_op
    (0x290700, b"\x10\x27"),                             # element_b_instantaneous_active_power_import
    (0xFFC802, (-250).to_bytes(4, "little", signed=True)),  # prepay_balance
    (0xFFFF20, b"\x81"),                                 # tariff_active_threshold_mask
    (0xFFFF49, bytes(8)),                                # event_log: no record
]


def frame_bytes(object_id, payload, seq=0):
    body = bytes([0x01]) + object_id.to_bytes(3, "big") + b"\x00" + payload
    return (bytes([0x7E, 12 + len(body), 0x02, 0, 0, 2, 0x01, 0, 0, 1, seq]) + body
            + b"\x12\x34")


FRAMES = [frame_bytes(oid, payload, i & 1) for i, (oid, payload) in enumerate(RESPONSES)]
EVENT_LOG = bytes.fromhex("ffff49 00") + b"".join(
    struct.pack("<IBB", 1717200000 + 60 * k, k * 7 % 110, k) for k in range(10))
LOG1 = struct.pack(">I", 1717200000) + b"".join(
    struct.pack("<I", 1717200000 + 1800 * k) + b"\x00\x80" + struct.pack("<II", 1000 + k, 2000 + k)
    for k in range(4)) + bytes(24)
LOG2 = struct.pack(">I", 1717200000) + b"".join(
    struct.pack("<I", 1717200000 + 1800 * k) + b"\x00\x80" + struct.pack("<IIII", 10, 20, 30, 230)
    for k in range(3)) + bytes(14)
BLOCK = struct.pack(">IBB", 1709251200, 30, 3) + bytes.fromhex("010800 020800 030800") + b"".join(
    struct.pack("<III", 1500 + k, 1400 + k, 1600 - k) + b"\x80\x00" for k in range(8))


class Package:
    """The pieces of one implementation, under the same names."""

    def __init__(self, frame, data, body, message, event_log, dec1, dec2, block, header_print,
                 record_print):
        self.VornFrame = frame.VornFrame
        self.VornData = data.VornData
        self.Body = body.VornDefaultRequestResponse
        self.VornMessage = message.VornMessage
        self.EventLog = event_log.VornEventLogResponse
        self.decode_log1 = dec1.vorn_decode_profile_log_1_response
        self.decode_log2 = dec2.vorn_decode_profile_log_2_response
        self.Block = block.VornProfileThreePhaseIntervalsResponseBlock
        self.header_print = header_print.vorn_profile_three_phase_intervals_block_header_pretty_print
        self.record_print = record_print.vorn_profile_three_phase_interval_record_pretty_print


NATIVE = Package(vorn_frame, vorn_data, vorn_default_request_response, vorn_message,
                 vorn_event_log_response, log1, log2,
                 vorn_profile_three_phase_intervals_response_block, header_text, record_text)
PYTHON = Package(py_frame, py_data, py_body, py_message, py_event_log, py_log1, py_log2, py_block,
                 py_header_text, py_record_text)


def stream(data):
    return KaitaiStream(BytesIO(data))


def decode_mix(p):
    ids = p.VornMessage.ObjectIdType

    def run():
        out = []
        for raw in FRAMES:
            frame = p.VornFrame(stream(raw))
            frame._read()
            body = frame.data.body
            oid = KaitaiStream.resolve_enum(ids, int.from_bytes(body.object_id, "big"))
            msg = p.VornMessage(len(body.payload), oid, stream(body.payload))
            msg._read()
            out.append(msg.message)
        ev = p.EventLog(stream(EVENT_LOG))
        ev._read()
        out.append(str(p.decode_log1(LOG1)))
        out.append(str(p.decode_log2(False, LOG2)))
        block = p.Block(len(BLOCK), stream(BLOCK))
        block._read()
        out.append(p.header_print(block.block_header))
        out.extend(p.record_print(r) for r in block.intervals)
        return out
    return run


def build_requests(p):
    """Request frames around messages that carry values; returns (objects to check, frame, size)."""
    M = p.VornMessage
    requests = []

    def record(name, **fields):
        msg = M(0, getattr(M.ObjectIdType, name))
        cls = {"time": M.TimeRec, "tariff_active_price": M.U4leValueRec,
               "backlight": M.BacklightRec, "prepay_token_send": M.PrepayTokenSendRec}[name]
        rec = cls(None, msg, msg._root)
        for k, v in fields.items():
            setattr(rec, k, v)
        msg.message = rec
        return msg, rec

    payloads = [
        record("time", year=25, month=3, date=14, hour=9, minute=26, second=53,
               day_of_week=M.DayOfWeekType.friday),
        record("tariff_active_price", value=1530),
        record("backlight", setting=M.BacklightSettingType.always_on_sp),
        record("prepay_token_send", token="12345678901234567890"),
    ]
    sizes = {"time": 7, "tariff_active_price": 4, "backlight": 1, "prepay_token_send": 20}
    for msg, rec in payloads:
        size = sizes[msg.object_id.name]
        body = p.Body(4 + size)
        body.object_id = msg.object_id.value.to_bytes(3, "big")
        body.read_write = p.Body.ReadWriteFlags.write
        data = p.VornData(1 + body.len_data)
        data.format = 1
        data.body = body
        frame = p.VornFrame()
        frame.frame_delimeter = b"~"
        frame.frame_length = 12 + data.len_data
        frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
        frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
        frame.control = 1
        frame.data = data
        frame.crc16 = b"\x00\x00"
        requests.append((msg, rec, body, data, frame, size))
    return requests


def write_mix(p):
    requests = build_requests(p)

    def run():
        out = []
        for msg, rec, body, data, frame, size in requests:
            msg._check()
            rec._check()
            payload = KaitaiStream(BytesIO(bytearray(size)))
            msg._write__seq(payload)
            body.payload = payload.to_byte_array()
            for obj in (body, data, frame):
                obj._check()
            wire = KaitaiStream(BytesIO(bytearray(1 + frame.frame_length)))
            frame._write__seq(wire)
            wire.write_back_child_streams()
            out.append(wire.to_byte_array())
        return out
    return run


def summary(items):
    """Texts as they are, records as class name and fields (members by name)."""
    def value(v):
        return v.name if isinstance(v, enum.Enum) else v
    return [x if isinstance(x, str) else
            (type(x).__qualname__, {k: value(v) for k, v in vars(x).items() if not k.startswith("_")})
            for x in items]


def cases():
    assert summary(decode_mix(NATIVE)()) == summary(decode_mix(PYTHON)())
    assert write_mix(NATIVE)() == write_mix(PYTHON)()
    return [("MIX decode (frames+messages, event log, profile logs, three-phase)",
             decode_mix(NATIVE), decode_mix(PYTHON)),
            ("MIX write (request frames around messages)", write_mix(NATIVE), write_mix(PYTHON))]
