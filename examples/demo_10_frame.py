"""Frames: decode the sample frames, then build and write a request frame."""
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from frames import request_frame
from tree import show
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
    """A read request for one object."""
    body = VornDefaultRequestResponse(4)
    body.object_id = object_id
    body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
    body.payload = b""
    body._check()
    return request_frame(0x01, body, control=seq & 1)


def run():
    print("== Frames ==")
    for raw in sample_frames():
        frame = decode(raw)
        show(frame, f"VornFrame  ({raw.hex(' ')})")
        print(f"  seq_num = {frame.seq_num}, ack_nak_code = {frame.ack_nak_code!r}")
    request = build_request(bytes.fromhex("600100"), seq=1)
    print("request to read the serial number:", request.hex(" "))
    print()
