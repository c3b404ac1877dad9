"""Three-phase interval profile: response frames joined into a block, decoded and printed;
a request built, checked and written into a frame."""
import pathlib
from datetime import datetime, timezone

from kaitaistruct import BytesIO, KaitaiStream

from frames import request_frame, write
from vorn_frame_protocol.generated.vorn_frame import VornFrame
from vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_request import (
    VornProfileThreePhaseIntervalsRequest)
from vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_response_block import (
    VornProfileThreePhaseIntervalsResponseBlock)
from vorn_frame_protocol.vorn_profile_three_phase_interval_record import (
    vorn_profile_three_phase_interval_record_pretty_print)
from vorn_frame_protocol.vorn_profile_three_phase_interval_record_status import (
    vorn_profile_three_phase_interval_record_status_pretty_print)
from vorn_frame_protocol.vorn_profile_three_phase_intervals_block_header import (
    vorn_profile_three_phase_intervals_block_header_pretty_print)
from vorn_frame_protocol.vorn_profile_three_phase_intervals_response_frame import (
    VornProfileThreePhaseIntervalsResponseFrame)

SAMPLES = pathlib.Path(__file__).resolve().parent / "samples"
THREE_PHASE_FORMAT = 0x14


def load_frames(name="three_phase_response_frames.hex"):
    """The frames of a sample file: one frame a line in hexadecimal, '#' starts a comment."""
    lines = (SAMPLES / name).read_text().splitlines()
    return [bytes.fromhex(line) for line in lines if line.strip() and not line.startswith("#")]


def read_frame(raw):
    frame = VornFrame(KaitaiStream(BytesIO(raw)))
    frame._read()
    return frame


def decode_response(frames):
    """Prints each response frame and returns the joined data portions of their block."""
    portions = []
    for raw in frames:
        frame = read_frame(raw)
        if frame.data.format != THREE_PHASE_FORMAT:
            raise ValueError(f"not a three-phase frame: data format {frame.data.format:#04x}")
        response = VornProfileThreePhaseIntervalsResponseFrame(KaitaiStream(BytesIO(frame.data.body)))
        response._read()
        print(f"  frame seq {frame.seq_num}, crc16 {frame.crc16.hex()} (carried, not verified)")
        print(f"    {response}")
        portions.append(response.frame_data)
    return b"".join(portions)


def build_request(profile, start, end):
    """A three-phase intervals request body, checked and written: 13 bytes."""
    req = VornProfileThreePhaseIntervalsRequest()
    req.profile_number = profile
    req.start_time = int(start.timestamp())
    req.end_time = int(end.timestamp())
    req.trailing_fixed = bytes(4)
    req._check()
    return write(req, 13)


def build_frame(body):
    """The request body in a VornData of format 0x14 inside a VornFrame, written out."""
    return request_frame(THREE_PHASE_FORMAT, body, destination=bytes.fromhex("02123456"),
                         source=bytes.fromhex("01000001"))


def run():
    print("== Three-phase interval profile ==")
    print("response frames:")
    block_bytes = decode_response(load_frames())
    block = VornProfileThreePhaseIntervalsResponseBlock(len(block_bytes), KaitaiStream(BytesIO(block_bytes)))
    block._read()
    block._fetch_instances()
    print(f"block of {len(block_bytes)} bytes, {len(block.intervals)} interval records:")
    print(f"  {vorn_profile_three_phase_intervals_block_header_pretty_print(block.block_header)}")
    for record in block.intervals:
        print(f"  {vorn_profile_three_phase_interval_record_pretty_print(record)}")
    flagged = [r for r in block.intervals if r.status.phase_1_voltage_failure]
    if flagged:
        print("status of the first record with a phase 1 voltage failure:")
        print(f"  {vorn_profile_three_phase_interval_record_status_pretty_print(flagged[0].status)}")

    start = datetime(2024, 3, 1, tzinfo=timezone.utc)
    end = datetime(2024, 3, 1, 2, tzinfo=timezone.utc)
    body = build_request(VornProfileThreePhaseIntervalsRequest.ProfileNumber.profile_1, start, end)
    print(f"request for profile_1, {start:%Y-%m-%d %H:%M} to {end:%H:%M} UTC:")
    print(f"  body  {body.hex(' ')}")
    print(f"  frame {build_frame(body).hex(' ')}")
    print()


if __name__ == "__main__":
    run()
