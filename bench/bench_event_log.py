"""Event log: responses read, responses checked and written, requests built."""
import struct

import floor

from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_event_log_request as py_req
from baseline import vorn_event_log_response as py_resp
from vorn_frame_protocol.generated import vorn_event_log_request, vorn_event_log_response

RESPONSE = b"\xff\xff\x49\x00" + b"".join(
    struct.pack("<IBB", 0x60000000 + 1800 * i, code, i)
    for i, code in enumerate([33, 34, 85, 84, 36, 61, 86, 87, 94, 95]))


def reader(mod):
    def run():
        r = mod.VornEventLogResponse(KaitaiStream(BytesIO(RESPONSE)))
        r._read()
        return r
    return run


def floor_reader(F):
    """reader() with the floor routine in place of the package's constructor and _read."""
    def run():
        return F.event_log_read(KaitaiStream(BytesIO(RESPONSE)))
    return run


def writer(mod):
    r = reader(mod)()
    objs = [r] + r.events

    def run():
        for o in objs:
            o._check()
        out = KaitaiStream(BytesIO(bytearray(64)))
        r._write__seq(out)
        return out.to_byte_array()
    return run


def request(mod):
    def run():
        q = mod.VornEventLogRequest()
        q.object_id = b"\xff\xff\x49"
        q.log_idx = 4
        q._check()
        out = KaitaiStream(BytesIO(bytearray(4)))
        q._write__seq(out)
        return out.to_byte_array()
    return run


def cases():
    assert writer(vorn_event_log_response)() == RESPONSE == writer(py_resp)()
    assert request(vorn_event_log_request)() == request(py_req)() == b"\xff\xff\x49\x04"
    return [("event log response read", reader(vorn_event_log_response), reader(py_resp)),
            ("event log response check+write", writer(vorn_event_log_response), writer(py_resp)),
            ("event log request build+write", request(vorn_event_log_request), request(py_req))]


def floors():
    F = floor.load()
    return {} if F is None else {"event log response read": floor_reader(F)}
