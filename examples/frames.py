"""What every demo does around a body: write a checked codec into bytes, and put a body into a
request frame (VornData with its format byte, VornFrame around it)."""
from kaitaistruct import BytesIO, KaitaiStream

from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_frame import VornFrame


def write(obj, size):
    """Writes a checked codec into `size` zero bytes and returns them."""
    out = KaitaiStream(BytesIO(bytearray(size)))
    obj._write__seq(out)
    out.write_back_child_streams()
    return out.to_byte_array()


def request_frame(format_byte, body, *, control=0, destination=b"\x01\x00\x00\x01",
                  source=b"\x02\x00\x00\x02"):
    """The bytes of a request frame carrying `body` (raw bytes, or a default body codec whose
    check the caller has run) under `format_byte`. The check field is left zero: the caller
    computes it."""
    length = len(body) if isinstance(body, (bytes, bytearray)) else body.len_data
    data = VornData(1 + length)
    data.format = format_byte
    data.body = body
    frame = VornFrame()
    frame.frame_delimeter = b"~"
    frame.frame_length = 12 + data.len_data
    frame.destination_device_type, frame.destination_address = destination[:1], destination[1:]
    frame.source_device_type, frame.source_address = source[:1], source[1:]
    frame.control = control
    frame.data = data
    frame.crc16 = b"\x00\x00"
    for obj in (frame, data):
        obj._check()
    return write(frame, 1 + frame.frame_length)
