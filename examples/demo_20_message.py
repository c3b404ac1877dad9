"""Messages: decodes the default-body payloads of sample response frames into their payload
records, then builds a request that sets the meter clock, checks it and writes it."""
import enum
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from frames import request_frame, write
from tree import show
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse
from vorn_frame_protocol.generated.vorn_frame import VornFrame
from vorn_frame_protocol.generated.vorn_message import VornMessage

SAMPLES = pathlib.Path(__file__).resolve().parent / "samples" / "message_responses.hex"
ObjectIdType = VornMessage.ObjectIdType


def samples():
    for line in SAMPLES.read_text().splitlines():
        if line and not line.startswith("#"):
            label, hex_bytes = line.split(": ", 1)
            yield label, bytes.fromhex(hex_bytes)


def object_id_member(raw):
    """The ObjectIdType member of three object-id bytes (most significant first), or the
    plain number when no member has that value."""
    return KaitaiStream.resolve_enum(ObjectIdType, int.from_bytes(raw, "big"))


def decode(label, data):
    frame = VornFrame(KaitaiStream(BytesIO(data)))
    frame._read()
    body = frame.data.body  # VornData -> VornDefaultRequestResponse (format 0x01)
    object_id = object_id_member(body.object_id)
    msg = VornMessage(len(body.payload), object_id, KaitaiStream(BytesIO(body.payload)))
    msg._read()
    name = object_id.name if isinstance(object_id, enum.Enum) else f"{object_id:#08x}"
    print(f"{label}: seq_num {frame.seq_num}, object id {body.object_id.hex()} = {name}")
    show(msg.message, indent=1)


def set_clock_request(year, month, date, hour, minute, second, day_of_week):
    """A write request for `time`: frame -> data (format 0x01) -> default body whose payload is
    the written TimeRec."""
    msg = VornMessage(7, ObjectIdType.time)
    rec = VornMessage.TimeRec(None, msg, msg._root)
    rec.year, rec.month, rec.date = year, month, date
    rec.hour, rec.minute, rec.second = hour, minute, second
    rec.day_of_week = day_of_week
    msg.message = rec
    for obj in (msg, rec):
        obj._check()
    payload = write(msg, 7)

    body = VornDefaultRequestResponse(4 + len(payload))
    body.object_id = ObjectIdType.time.value.to_bytes(3, "big")
    body.read_write = VornDefaultRequestResponse.ReadWriteFlags.write
    body.payload = payload
    body._check()
    frame = request_frame(0x01, body, control=0x01, source=b"\x02\x00\x12\x34")
    show(rec, "set the clock: TimeRec")
    print(f"  message payload: {payload.hex(' ')}")
    print(f"  request frame:   {frame.hex(' ')}")


def run():
    print("== Messages ==")
    for label, data in samples():
        decode(label, data)
    set_clock_request(25, 3, 14, 9, 26, 53, VornMessage.DayOfWeekType.friday)
    print()


if __name__ == "__main__":
    run()
