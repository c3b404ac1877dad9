"""Frames: read (with the default body) and write, decoded down to the message, requests built."""
from kaitaistruct import BytesIO, KaitaiStream

import floor
from baseline import vorn_data as py_data
from baseline import vorn_default_request_response as py_body
from baseline import vorn_frame as py_frame
from baseline import vorn_message as py_message
from vorn_frame_protocol.generated import (vorn_data, vorn_default_request_response, vorn_frame,
                                           vorn_message)

BODY = bytes([0x01, 0x80, 0x08, 0x00, 0x01]) + bytes([24, 12, 31, 23, 59, 59, 6])
FRAME = bytes([0x7E, 12 + len(BODY), 0x01, 0x11, 0x22, 0x33, 0x02, 0x44, 0x55, 0x66, 0x01]) + BODY + b"\xab\xcd"
REQUEST = bytes.fromhex("7e 11 01 000001 02 000002 00 01 600100 00 0000")


def reader(mod):
    def run():
        f = mod.VornFrame(KaitaiStream(BytesIO(FRAME)))
        f._read()
        return f
    return run


STREAM_FRAMES = 1000


def stream_reader(mod):
    """Frames read one after another from one stream of many."""
    data = FRAME * STREAM_FRAMES

    def run():
        s = KaitaiStream(BytesIO(data))
        frames = []
        while not s.is_eof():
            f = mod.VornFrame(s)
            f._read()
            frames.append(f)
        return frames
    return run


def writer(mod):
    f = reader(mod)()
    objs = [f, f.data, f.data.body]

    def run():
        for o in objs:
            o._check()
        out = KaitaiStream(BytesIO(bytearray(len(FRAME))))
        f._write__seq(out)
        out.write_back_child_streams()
        return out.to_byte_array()
    return run


def decoder(frame_mod, message_mod):
    """A response frame read, its default body's payload decoded as a message."""
    M = message_mod.VornMessage

    def run():
        frame = frame_mod.VornFrame(KaitaiStream(BytesIO(FRAME)))
        frame._read()
        body = frame.data.body
        oid = KaitaiStream.resolve_enum(M.ObjectIdType, int.from_bytes(body.object_id, "big"))
        msg = M(len(body.payload), oid, KaitaiStream(BytesIO(body.payload)))
        msg._read()
        return frame, msg
    return run


def floor_decoder(F):
    """decoder() with the floor routines in place of the package's constructors and _read."""
    M = vorn_message.VornMessage

    def run():
        frame = F.frame_read(KaitaiStream(BytesIO(FRAME)))
        body = frame.data.body
        oid = KaitaiStream.resolve_enum(M.ObjectIdType, int.from_bytes(body.object_id, "big"))
        msg = F.message_read(len(body.payload), oid, KaitaiStream(BytesIO(body.payload)))
        return frame, msg
    return run


def request(frame_mod, data_mod, body_mod):
    """A request frame built, every object checked, written and the body's bytes written back."""
    VornFrame, VornData = frame_mod.VornFrame, data_mod.VornData
    VornDefaultRequestResponse = body_mod.VornDefaultRequestResponse

    def run():
        body = VornDefaultRequestResponse(4)
        body.object_id, body.payload = b"\x60\x01\x00", b""
        body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
        data = VornData(5)
        data.format, data.body = 0x01, body
        frame = VornFrame()
        frame.frame_delimeter, frame.frame_length, frame.control = b"~", 12 + 5, 0
        frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
        frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
        frame.data, frame.crc16 = data, b"\x00\x00"
        for obj in (frame, data, body):
            obj._check()
        out = KaitaiStream(BytesIO(bytearray(1 + frame.frame_length)))
        frame._write__seq(out)
        out.write_back_child_streams()
        return frame, out.to_byte_array()
    return run


def floor_request(F):
    """request() with the floor routines in place of the package's constructors, checks and
    write; the caller's stores, stream and write-back as they are."""
    VornDefaultRequestResponse = vorn_default_request_response.VornDefaultRequestResponse

    def run():
        body = F.new_body(4)
        body.object_id, body.payload = b"\x60\x01\x00", b""
        body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
        data = F.new_data(5)
        data.format, data.body = 0x01, body
        frame = F.new_frame()
        frame.frame_delimeter, frame.frame_length, frame.control = b"~", 12 + 5, 0
        frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
        frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
        frame.data, frame.crc16 = data, b"\x00\x00"
        F.check(frame, data, body)
        out = KaitaiStream(BytesIO(bytearray(1 + frame.frame_length)))
        F.write(frame, out)
        out.write_back_child_streams()
        return frame, out.to_byte_array()
    return run


NATIVE_DECODE = (vorn_frame, vorn_message)
PYTHON_DECODE = (py_frame, py_message)
NATIVE_REQUEST = (vorn_frame, vorn_data, vorn_default_request_response)
PYTHON_REQUEST = (py_frame, py_data, py_body)
DECODE = "frame+message decode (time)"
BUILD = "request frame build+check+write"


def cases():
    assert writer(vorn_frame)() == FRAME == writer(py_frame)()
    assert request(*NATIVE_REQUEST)()[1] == REQUEST == request(*PYTHON_REQUEST)()[1]
    assert len(stream_reader(vorn_frame)()) == STREAM_FRAMES == len(stream_reader(py_frame)())
    return [("frame read", reader(vorn_frame), reader(py_frame)),
            (f"frames read from one stream ({STREAM_FRAMES})", stream_reader(vorn_frame),
             stream_reader(py_frame)),
            ("frame check+write", writer(vorn_frame), writer(py_frame)),
            (DECODE, decoder(*NATIVE_DECODE), decoder(*PYTHON_DECODE)),
            (BUILD, request(*NATIVE_REQUEST), request(*PYTHON_REQUEST))]


def floors():
    F = floor.load()
    if F is None:
        return {}
    assert floor_request(F)()[1] == REQUEST
    return {DECODE: floor_decoder(F), BUILD: floor_request(F)}
