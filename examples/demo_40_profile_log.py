"""Half-hourly profile logs: decodes a log 1 response and both forms of a log 2 response,
prints their one-line texts, and builds a profile log request."""
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from frames import write
from tree import show
from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_profile_log_request import VornProfileLogRequest
from vorn_frame_protocol.generated.vorn_profile_log_response import VornProfileLogResponse
from vorn_frame_protocol.vorn_profile_log_1_response import vorn_decode_profile_log_1_response
from vorn_frame_protocol.vorn_profile_log_2_response import vorn_decode_profile_log_2_response

SAMPLES = pathlib.Path(__file__).resolve().parent / "samples"


def sample(name):
    return (SAMPLES / name).read_bytes()


def run():
    print("== Half-hourly profile logs ==")

    log1_bytes = sample("profile_log_1_response.bin")
    log1 = vorn_decode_profile_log_1_response(log1_bytes)
    print(f"\nprofile log 1 response ({len(log1_bytes)} bytes), "
          f"request_timestamp={log1.request_timestamp}, {len(log1.records)} records:")
    print(log1)
    show(log1.records[2], "third record, as a tree")

    for name, twin in (("profile_log_2_single_response.bin", False),
                       ("profile_log_2_twin_response.bin", True)):
        data = sample(name)
        log2 = vorn_decode_profile_log_2_response(twin, data)
        form = "twin-element" if twin else "single-element"
        print(f"\nprofile log 2 response, {form} meter ({len(data)} bytes), "
              f"{len(log2.records)} records:")
        print(log2)

    # The same bytes read coarsely by the response codec: its timestamp is little-endian.
    coarse = VornProfileLogResponse(len(log1_bytes), KaitaiStream(BytesIO(log1_bytes)))
    coarse._read()
    print(f"\nresponse codec on the log 1 bytes: timestamp={coarse.timestamp} (little-endian) "
          f"vs request_timestamp={log1.request_timestamp} (big-endian), "
          f"payload of {len(coarse.payload)} bytes")

    # A request for the records from 2024-06-01 00:00 UTC on, in a data body of format 0x03.
    request = VornProfileLogRequest()
    request.timestamp = 1717200000
    request._check()
    body = write(request, 4)
    print(f"\nprofile log request, timestamp={request.timestamp}: {body.hex(' ')}")
    data = VornData(1 + len(body))
    data.format = 0x03
    data.body = body
    data._check()
    print(f"in its data body (format 0x03): {write(data, data.len_data).hex(' ')}")


if __name__ == "__main__":
    run()
