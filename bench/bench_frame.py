"""Frames: read (with the default body) and write."""
from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_frame as py_frame
from vorn_frame_protocol.generated import vorn_frame

BODY = bytes([0x01, 0x80, 0x08, 0x00, 0x01]) + bytes([24, 12, 31, 23, 59, 59, 6])
FRAME = bytes([0x7E, 12 + len(BODY), 0x01, 0x11, 0x22, 0x33, 0x02, 0x44, 0x55, 0x66, 0x01]) + BODY + b"\xab\xcd"


def reader(mod):
    def run():
        f = mod.VornFrame(KaitaiStream(BytesIO(FRAME)))
        f._read()
        return f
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


def cases():
    assert writer(vorn_frame)() == FRAME == writer(py_frame)()
    return [("frame read", reader(vorn_frame), reader(py_frame)),
            ("frame check+write", writer(vorn_frame), writer(py_frame))]
