"""Profile logs: responses decoded and printed, the response codec's read, the request's write."""
import pathlib

from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_profile_log_request as py_request
from baseline import vorn_profile_log_response as py_response
from baseline.toplevel import vorn_profile_log_1_response as py_dec1
from baseline.toplevel import vorn_profile_log_2_response as py_dec2
from vorn_frame_protocol import vorn_profile_log_1_response as dec1
from vorn_frame_protocol import vorn_profile_log_2_response as dec2
from vorn_frame_protocol.generated import vorn_profile_log_request, vorn_profile_log_response

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples" / "samples"
LOG1 = (SAMPLES / "profile_log_1_response.bin").read_bytes()
LOG2_SINGLE = (SAMPLES / "profile_log_2_single_response.bin").read_bytes()
LOG2_TWIN = (SAMPLES / "profile_log_2_twin_response.bin").read_bytes()


def decode_print_1(mod):
    return lambda: str(mod.vorn_decode_profile_log_1_response(LOG1))


def decode_print_2(mod, twin, data):
    return lambda: str(mod.vorn_decode_profile_log_2_response(twin, data))


def response_read(mod):
    def run():
        r = mod.VornProfileLogResponse(len(LOG1), KaitaiStream(BytesIO(LOG1)))
        r._read()
        return r
    return run


def request_write(mod):
    r = mod.VornProfileLogRequest()
    r.timestamp = 1717200000

    def run():
        r._check()
        out = KaitaiStream(BytesIO(bytearray(4)))
        r._write__seq(out)
        return out.to_byte_array()
    return run


def cases():
    assert decode_print_1(dec1)() == decode_print_1(py_dec1)()
    for twin, data in ((False, LOG2_SINGLE), (True, LOG2_TWIN)):
        assert decode_print_2(dec2, twin, data)() == decode_print_2(py_dec2, twin, data)()
    assert request_write(vorn_profile_log_request)() == request_write(py_request)()
    return [
        ("profile log 1 response decode+print", decode_print_1(dec1), decode_print_1(py_dec1)),
        ("profile log 2 response (single) decode+print",
         decode_print_2(dec2, False, LOG2_SINGLE), decode_print_2(py_dec2, False, LOG2_SINGLE)),
        ("profile log 2 response (twin) decode+print",
         decode_print_2(dec2, True, LOG2_TWIN), decode_print_2(py_dec2, True, LOG2_TWIN)),
        ("profile log response codec read", response_read(vorn_profile_log_response),
         response_read(py_response)),
        ("profile log request check+write", request_write(vorn_profile_log_request),
         request_write(py_request)),
    ]
