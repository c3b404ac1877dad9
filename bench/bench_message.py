"""Messages: payload record reads and writes, and message decode (dispatch + record).

Each call handles one record or message; successive calls cycle through a mix, so the rates are
records or messages per second.
"""
import itertools

from kaitaistruct import BytesIO, KaitaiStream

from baseline import vorn_message as py_message
from vorn_frame_protocol.generated import vorn_message

RECORDS = [
    ("TimeRec", bytes([24, 12, 31, 23, 59, 59, 6])),
    ("U4leValueRec", (1530).to_bytes(4, "little")),
    ("ReadingRec", bytes(range(16))),
    ("SerialRec", b"VRN0012345"),
    ("FirmwareRec", bytes([3, 2, 17])),
    ("TariffThresholdMaskRec", b"\x81"),
    ("ThreePhaseHardwareConfigurationRec", b"\xb4\x00\x00\x00"),
    ("PrepayTokenSendRec", b"12345678901234567890"),
]

# a spread over the case list, with members that select no record
MESSAGES = [
    ("time", bytes([24, 12, 31, 23, 59, 59, 6])),
    ("serial", b"VRN0012345"),
    ("read_element_a", bytes(range(16))),
    ("tariff_active_block_3_rate_5", (1530).to_bytes(4, "little")),
    ("tariff_active_block_8_rate_7", (99).to_bytes(4, "little")),
    ("tariff_future_block_1_rate_1", (7).to_bytes(4, "little")),
    ("backlight", b"\x77"),
    ("firmware_version", bytes([3, 2, 17])),
    ("csq_net_op", b"\x5f"),
    ("element_b_instantaneous_active_power_import", b"\x10\x27"),
    ("event_log", bytes(8)),
    ("instantaneous_current", bytes(4)),
]


def stream(data):
    return KaitaiStream(BytesIO(data))


def record_reader(mod):
    M = mod.VornMessage
    items = itertools.cycle([(getattr(M, name), data) for name, data in RECORDS])

    def run():
        cls, data = next(items)
        r = cls(stream(data), None, None)
        r._read()
        return r
    return run


def record_writer(mod):
    M = mod.VornMessage
    recs = []
    for name, data in RECORDS:
        r = getattr(M, name)(stream(data), None, None)
        r._read()
        recs.append((r, len(data)))
    items = itertools.cycle(recs)

    def run():
        r, size = next(items)
        r._check()
        out = KaitaiStream(BytesIO(bytearray(size)))
        r._write__seq(out)
        return out.to_byte_array()
    return run


def decoder(mod, messages):
    M = mod.VornMessage
    items = itertools.cycle([(getattr(M.ObjectIdType, name) if isinstance(name, str) else name,
                              data) for name, data in messages])

    def run():
        oid, data = next(items)
        m = M(len(data), oid, stream(data))
        m._read()
        return m
    return run


def cases():
    native, python = record_writer(vorn_message), record_writer(py_message)
    for _, data in RECORDS:  # every record writes back its own bytes
        assert native() == data == python()
    bare = [(0x800800, bytes(7))]  # a plain number: every test of the walk runs
    return [
        ("message record read", record_reader(vorn_message), record_reader(py_message)),
        ("message record check+write", record_writer(vorn_message), record_writer(py_message)),
        ("message decode (spread of ids)", decoder(vorn_message, MESSAGES),
         decoder(py_message, MESSAGES)),
        ("message decode (plain-number id)", decoder(vorn_message, bare),
         decoder(py_message, bare)),
    ]
