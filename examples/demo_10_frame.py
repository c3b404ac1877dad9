"""Frames: decode the sample frames, then build and write a request frame."""
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from tree import show
from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse
from vorn_frame_protocol.generated.vorn_frame import VornFrame

SAMPLES = pathlib.Path(__file__).resolve().parent / "samples" / "frames.hex"


def sample_frames():
    for line in SAMPLES.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            yield bytes.fromhex(line)


def decode(raw):
    frame = VornFrame(KaitaiStream(BytesIO(raw)))
    frame._read()
    frame._fetch_instances()
    return frame


def build_request(object_id: bytes, seq: int) -> bytes:
    """A read request for one object, written into exactly 1 + frame_length bytes."""
    body = VornDefaultRequestResponse(4)
    body.object_id = object_id
    body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
    body.payload = b""
    data = VornData(1 + body.len_data)
    data.format = 0x01
    data.body = body
    frame = VornFrame()
    frame.frame_delimeter = b"~"
    frame.frame_length = 12 + data.len_data
    frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
    frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
    frame.control = seq & 1
    frame.data = data
    frame.crc16 = b"\x00\x00"  # the caller computes the check field
    for obj in (frame, data, body):
        obj._check()
    out = KaitaiStream(BytesIO(bytearray(1 + frame.frame_length)))
    frame._write__seq(out)
    out.write_back_child_streams()
    return out.to_byte_array()


def run():
    print("== Frames ==")
    for raw in sample_frames():
        frame = decode(raw)
        show(frame, f"VornFrame  ({raw.hex(' ')})")
        print(f"  seq_num = {frame.seq_num}, ack_nak_code = {frame.ack_nak_code!r}")
    request = build_request(bytes.fromhex("600100"), seq=1)
    print("request to read the serial number:", request.hex(" "))
    print()
