"""Three-phase interval profile: response blocks decoded and printed, blocks and requests
written."""
import struct

from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_profile_three_phase_intervals_request as py_request
from baseline import vorn_profile_three_phase_intervals_response_block as py_block
from baseline.toplevel import vorn_profile_three_phase_interval_record as py_record_text
from baseline.toplevel import vorn_profile_three_phase_intervals_block_header as py_header_text
from vorn_frame_protocol import vorn_profile_three_phase_interval_record as record_text
from vorn_frame_protocol import vorn_profile_three_phase_intervals_block_header as header_text
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_request as request
from vorn_frame_protocol.generated import vorn_profile_three_phase_intervals_response_block as block

# A day of half-hour intervals on three channels: 15 + 48 x 14 bytes.
CHANNELS, RECORDS = 3, 48
HEADER = struct.pack(">IBB", 1709251200, 30, CHANNELS) + bytes.fromhex("010800 020800 030800")
BLOCK = HEADER + b"".join(struct.pack("<III", 1500 + k, 1400 + k, 1600 - k) + bytes([0x80 | (k & 1), 0])
                          for k in range(RECORDS))
REQUEST = bytes.fromhex("01 65e11a80 65e26c00 00000000")


def decoder(mod):
    def run():
        b = mod.VornProfileThreePhaseIntervalsResponseBlock(len(BLOCK), KaitaiStream(BytesIO(BLOCK)))
        b._read()
        return b
    return run


def printer(mod, header_mod, record_mod):
    decode = decoder(mod)
    header_print = header_mod.vorn_profile_three_phase_intervals_block_header_pretty_print
    record_print = record_mod.vorn_profile_three_phase_interval_record_pretty_print

    def run():
        b = decode()
        return [header_print(b.block_header)] + [record_print(r) for r in b.intervals]
    return run


def block_writer(mod):
    b = decoder(mod)()
    objs = [b, b.block_header] + [o for r in b.intervals for o in (r, r.status)]

    def run():
        for o in objs:
            o._check()
        out = KaitaiStream(BytesIO(bytearray(len(BLOCK))))
        b._write__seq(out)
        return out.to_byte_array()
    return run


def request_writer(mod):
    r = mod.VornProfileThreePhaseIntervalsRequest(KaitaiStream(BytesIO(REQUEST)))
    r._read()

    def run():
        r._check()
        out = KaitaiStream(BytesIO(bytearray(13)))
        r._write__seq(out)
        return out.to_byte_array()
    return run


def cases():
    native_print = printer(block, header_text, record_text)
    python_print = printer(py_block, py_header_text, py_record_text)
    assert native_print() == python_print() and len(native_print()) == RECORDS + 1
    assert block_writer(block)() == BLOCK == block_writer(py_block)()
    assert request_writer(request)() == REQUEST == request_writer(py_request)()
    return [("three-phase block read+print (48 records)", native_print, python_print),
            ("three-phase block read (48 records)", decoder(block), decoder(py_block)),
            ("three-phase block check+write (48 records)", block_writer(block), block_writer(py_block)),
            ("three-phase request check+write", request_writer(request), request_writer(py_request))]
