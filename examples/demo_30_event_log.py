"""Event log: decodes a sample response of ten events and builds a request for one log index."""
import enum
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from tree import show
from vorn_frame_protocol.generated.vorn_event_log_request import VornEventLogRequest
from vorn_frame_protocol.generated.vorn_event_log_response import VornEventLogResponse

SAMPLE = pathlib.Path(__file__).resolve().parent / "samples" / "event_log_response.bin"
EVENT_LOG_OBJECT_ID = b"\xff\xff\x49"


def code_text(code):
    if isinstance(code, enum.Enum):
        return f"{code.value:#04x} {code.name}"
    return f"{code:#04x} (no member)"


def decode_response():
    data = SAMPLE.read_bytes()
    resp = VornEventLogResponse(KaitaiStream(BytesIO(data)))
    resp._read()
    rw = resp.read_write
    print(f"event log response, {len(data)} bytes from {SAMPLE.name}")
    print(f"  object_id  = {resp.object_id.hex(' ')}")
    print(f"  read_write = {rw.name if isinstance(rw, enum.Enum) else rw}")
    print(f"  {'#':>2}  {'timestamp':>10}  {'event_set':>9}  event_id")
    for i, ev in enumerate(resp.events):
        print(f"  {i:>2}  {ev.timestamp:>10}  {ev.event_set:>9}  {code_text(ev.event_id)}")
    for obj in [resp, *resp.events]:
        obj._check()
    print("  check: passed")
    try:
        out = KaitaiStream(BytesIO(bytearray(64)))
        resp._write__seq(out)
        print(f"  written back: {out.to_byte_array() == data}")
    except AttributeError:
        # codes without a member are held as plain numbers and cannot be written back
        print(f"  write back: stops after {out.pos()} bytes, at the first code without a member")


def build_request(log_idx):
    req = VornEventLogRequest()
    req.object_id = EVENT_LOG_OBJECT_ID
    req.log_idx = log_idx
    req._check()
    out = KaitaiStream(BytesIO(bytearray(4)))
    req._write__seq(out)
    show(req, f"event log request for log index {log_idx} (body of data format 0x05)")
    print(f"  bytes: {out.to_byte_array().hex(' ')}")


def run():
    print("== Event log ==")
    decode_response()
    build_request(3)
    print()


if __name__ == "__main__":
    run()
