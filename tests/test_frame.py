"""VornFrame: module loading, read, cached values, write with write-back, and the check."""
import gc
import importlib
import sys
import types
import weakref

import kaitaistruct
import pytest
from kaitaistruct import BytesIO, ConsistencyError, KaitaiStream, ValidationNotEqualError

from conftest import error_args, out_stream, stream, unchecked, write
from vorn_frame_protocol.generated import vorn_data, vorn_frame
from vorn_frame_protocol.generated.vorn_frame import VornFrame

# 0x7E, length 13, dest 01 112233, source 02 445566, control 0, body AB, crc CD EF
EXAMPLE = bytes([0x7E, 0x0D, 0x01, 0x11, 0x22, 0x33, 0x02, 0x44, 0x55, 0x66, 0x00, 0xAB, 0xCD, 0xEF])
HEADER_FIELDS = ["frame_delimeter", "frame_length", "destination_device_type",
                 "destination_address", "source_device_type", "source_address", "control"]


def read(data):
    f = VornFrame(stream(data))
    f._read()
    return f


def frame_for_write(body=b"\xab", frame_length=None, **fields):
    """A frame set up for writing, with a VornData body holding `body` (format byte first)."""
    f = VornFrame()
    f.frame_delimeter = b"~"
    f.frame_length = 12 + len(body) if frame_length is None else frame_length
    f.destination_device_type = b"\x01"
    f.destination_address = b"\x11\x22\x33"
    f.source_device_type = b"\x02"
    f.source_address = b"\x44\x55\x66"
    f.control = 0
    d = vorn_data.VornData(len(body), stream(body))
    d._read()
    f.data = d
    f.crc16 = b"\xcd\xef"
    for k, v in fields.items():
        setattr(f, k, v)
    return f


def checked(f):
    f._check()
    f.data._check()
    if hasattr(f.data, "body") and not isinstance(f.data.body, bytes):
        f.data.body._check()
    return f


# ---------------------------------------------------------------- module and class shape

def test_module_namespace_in_loading_order():
    names = [n for n in vars(vorn_frame) if not n.startswith("__")]
    assert names == ["kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO", "Enum",
                     "vorn_data", "VornFrame"]
    assert vorn_frame.kaitaistruct is kaitaistruct
    assert vorn_frame.vorn_data is vorn_data
    assert vorn_frame.VornFrame.__bases__ == (kaitaistruct.ReadWriteKaitaiStruct,)


def test_class_members_names_and_documentation():
    own = [n for n in vars(VornFrame) if not n.startswith("__") or n == "__init__"]
    assert own == ["AckNakCodes", "__init__", "_read", "_fetch_instances", "_write__seq", "_check",
                   "len_data", "_invalidate_len_data", "seq_num", "_invalidate_seq_num",
                   "ack_nak_code", "_invalidate_ack_nak_code"]
    assert VornFrame.__module__ == "vorn_frame_protocol.generated.vorn_frame"
    assert VornFrame.__qualname__ == "VornFrame"
    assert "fixed format" in VornFrame.__doc__
    assert VornFrame._read.__qualname__ == "VornFrame._read"
    assert VornFrame.len_data.fget.__qualname__ == "VornFrame.len_data"
    assert VornFrame._invalidate_ack_nak_code.__qualname__ == "VornFrame._invalidate_ack_nak_code"
    assert VornFrame._check.__module__ == VornFrame.__module__


def test_ack_nak_codes_enumeration():
    E = VornFrame.AckNakCodes
    assert [(m.name, m.value) for m in E] == [
        ("ok", 0), ("fcs_error", 1), ("format_error", 2), ("frame_len_incorrect", 3),
        ("max_data_payload_exceeded", 4), ("uknown_object_id", 5), ("security_not_granted", 6),
        ("frame_addr_incorrect", 7)]
    assert E.__qualname__ == "VornFrame.AckNakCodes"
    assert E.__module__ == "vorn_frame_protocol.generated.vorn_frame"
    assert E.ok != 0 and E(0) is E.ok


# ---------------------------------------------------------------- loading and the API gate

@pytest.fixture
def reload_frame(monkeypatch):
    """Imports vorn_frame afresh (and puts the original module back afterwards)."""
    name = "vorn_frame_protocol.generated.vorn_frame"
    original = sys.modules[name]

    def load():
        sys.modules.pop(name, None)
        return importlib.import_module(name)
    yield load
    sys.modules[name] = original


@pytest.mark.parametrize("api, loads", [((0, 8), False), ((0, 8, 9), False), ((0, 9), True),
                                         ((0, 11), True), ((1, 0), True), (None, True)])
def test_api_gate(monkeypatch, reload_frame, api, loads):
    monkeypatch.setattr(kaitaistruct, "__version__", "0.8-test")
    if api is None:
        monkeypatch.delattr(kaitaistruct, "API_VERSION")
    else:
        monkeypatch.setattr(kaitaistruct, "API_VERSION", api)
    if loads:
        assert reload_frame().VornFrame.__name__ == "VornFrame"
    else:
        with pytest.raises(Exception) as ei:
            reload_frame()
        assert type(ei.value) is Exception
        assert ei.value.args == ("Incompatible Kaitai Struct Python API: 0.9 or later is required, "
                                 "but you have 0.8-test",)


def test_missing_data_selector_fails_the_import(monkeypatch, reload_frame):
    monkeypatch.setitem(sys.modules, "vorn_frame_protocol.generated.vorn_data", None)
    with pytest.raises(ImportError):
        reload_frame()


# ---------------------------------------------------------------- construction

@pytest.mark.parametrize("root, expect_self", [(None, True), (0, True), (False, True), ("", True),
                                               ("root", False)])
def test_construction_root_rule(root, expect_self):
    io = stream(b"")
    f = VornFrame(io, "parent", root)
    assert f._io is io and f._parent == "parent"
    assert (f._root is f) if expect_self else (f._root == root)
    assert not hasattr(f, "frame_length")


def test_construction_by_keyword_and_errors():
    f = VornFrame(_root="r", _io="io")
    assert (f._io, f._parent, f._root) == ("io", None, "r")
    with pytest.raises(TypeError, match=r"^VornFrame.__init__\(\) takes from 1 to 4 positional "
                                        r"arguments but 5 were given$"):
        VornFrame(1, 2, 3, 4)
    with pytest.raises(TypeError, match=r"got an unexpected keyword argument 'io'"):
        VornFrame(io=1)


# ---------------------------------------------------------------- read

def test_read_worked_example():
    f = read(EXAMPLE)
    assert (f.frame_delimeter, f.frame_length) == (b"~", 13)
    assert (f.destination_device_type, f.destination_address) == (b"\x01", b"\x11\x22\x33")
    assert (f.source_device_type, f.source_address) == (b"\x02", b"\x44\x55\x66")
    assert f.control == 0 and f._m_len_data == 1
    assert f._raw_data == b"\xab" and f.crc16 == b"\xcd\xef"
    assert isinstance(f.data, vorn_data.VornData)
    assert f.data.len_data == 1 and f.data._io.to_byte_array() == b"\xab"
    assert (f.data._parent, f.data._root) == (None, f.data)
    assert f.seq_num == 0 and f.ack_nak_code is VornFrame.AckNakCodes.ok
    assert f._io.pos() == 14


def test_body_is_built_with_length_and_substream_then_read(monkeypatch):
    calls = []

    class Spy:
        def __init__(self, *args, **kwargs):
            calls.append(("init", args, kwargs, args[1].to_byte_array() if len(args) > 1 else None))

        def _read(self):
            calls.append(("read", hasattr(frame, "data")))

        def _fetch_instances(self):
            calls.append(("fetch",))

    monkeypatch.setattr(vorn_frame, "vorn_data", types.SimpleNamespace(VornData=Spy))
    frame = VornFrame(stream(EXAMPLE))
    frame._read()
    assert [c[0] for c in calls] == ["init", "read"]
    assert calls[0][1][0] == 1 and calls[0][2] == {} and calls[0][3] == b"\xab"
    assert calls[1][1] is True  # stored before it reads
    frame._fetch_instances()
    assert calls[-1] == ("fetch",)
    assert not hasattr(frame, "_m_seq_num") and not hasattr(frame, "_m_ack_nak_code")


def test_empty_body():
    f = read(bytes([0x7E, 12, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0x12, 0x34]))
    assert f.len_data == 0 and f._raw_data == b"" and f.crc16 == b"\x12\x34"
    assert f.data.len_data == 0 and not hasattr(f.data, "format")


def test_bad_delimiter_stops_the_read():
    f = VornFrame(stream(b"\x7f" + EXAMPLE[1:]))
    with pytest.raises(ValidationNotEqualError) as ei:
        f._read()
    assert error_args(ei) == (b"~", b"\x7f", f._io, "/seq/0")
    assert f.frame_delimeter == b"\x7f" and not hasattr(f, "frame_length")


@pytest.mark.parametrize("cut", range(len(EXAMPLE)))
def test_truncated_frame(cut):
    f = VornFrame(stream(EXAMPLE[:cut]))
    with pytest.raises(EOFError):
        f._read()
    ends = [1, 2, 3, 6, 7, 10, 11, 12, 14]  # byte where each field (and crc16) is complete
    names = HEADER_FIELDS + ["_raw_data", "crc16"]
    for name, end in zip(names, ends):
        assert hasattr(f, name) == (cut >= end), name
    assert hasattr(f, "data") == (cut >= 12)


def test_short_frame_length_refuses_the_negative_body_length():
    f = VornFrame(stream(bytes([0x7E, 11, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0])))
    with pytest.raises(kaitaistruct.InvalidArgumentError):
        f._read()
    assert f.control == 0 and f._m_len_data == -1 and not hasattr(f, "_raw_data")


def test_crc_is_carried_and_trailing_bytes_are_left():
    f = read(EXAMPLE[:-2] + b"\x00\x00" + b"trailing")
    assert f.crc16 == b"\x00\x00" and f._io.pos() == 14


@pytest.mark.parametrize("control, seq, ack", [(0x00, 0, VornFrame.AckNakCodes.ok),
                                               (0x01, 1, VornFrame.AckNakCodes.ok),
                                               (0x07, 1, VornFrame.AckNakCodes.ok),
                                               (0x80, 0, 128), (0xFF, 1, 128)])
def test_control_byte_values(control, seq, ack):
    f = read(EXAMPLE[:10] + bytes([control]) + EXAMPLE[11:])
    assert f.seq_num == seq and f.ack_nak_code == ack and type(f.ack_nak_code) is type(ack)


def test_cached_values_and_invalidation():
    f = read(EXAMPLE)
    assert f.len_data == 1
    f.frame_length = 20
    assert f.len_data == 1
    f._invalidate_len_data()
    assert not hasattr(f, "_m_len_data") and f.len_data == 8
    with pytest.raises(AttributeError):
        f._invalidate_seq_num()
    assert f.seq_num == 0
    f.control = 1
    assert f.seq_num == 0
    assert f._invalidate_seq_num() is None and f.seq_num == 1
    with pytest.raises(AttributeError):
        f.seq_num = 5


def test_cached_value_reads_back_what_was_stored():
    class Frame(VornFrame):
        def __setattr__(self, key, value):
            if key != "_m_len_data":  # a subclass that drops the cache on the floor
                super().__setattr__(key, value)
    f = Frame()
    f.frame_length = 14
    assert f.len_data is None


def test_fetch_instances_before_read_fails():
    with pytest.raises(AttributeError):
        VornFrame()._fetch_instances()


# ---------------------------------------------------------------- write

def test_write_worked_example_and_write_back():
    f = checked(frame_for_write())
    out = out_stream(14)
    assert f._write__seq(out) is None
    assert f._io is out
    assert out.pos() == 14
    raw = out.to_byte_array()
    assert raw[:11] == EXAMPLE[:11] and raw[11] == 0 and raw[12:] == b"\xcd\xef"
    (child,) = out.child_streams
    assert child.write_back_handler.pos == 11
    out.write_back_child_streams()
    assert out.to_byte_array() == EXAMPLE and f._raw_data == b"\xab"


def test_write_back_handler_is_a_closure():
    f = checked(frame_for_write())
    out = out_stream(14)
    f._write__seq(out)
    (child,) = out.child_streams
    handler = child.write_back_handler.handler
    assert handler.__name__ == "handler"
    assert handler.__qualname__ == "VornFrame._write__seq.<locals>.handler"
    assert handler.__module__ == "vorn_frame_protocol.generated.vorn_frame"
    assert handler.__defaults__ == (child,)
    # another child stream may be given by keyword; the handler writes where the stream stands
    out.seek(11)
    assert handler(out, _io__raw_data=KaitaiStream(BytesIO(b"\x5a"))) is None
    assert out.to_byte_array()[11] == 0x5A and f._raw_data == b"\x5a" and out.pos() == 12


def test_write_back_refuses_a_region_of_another_length():
    f = checked(frame_for_write())
    out = out_stream(14)
    f._write__seq(out)
    handler = out.child_streams[0].write_back_handler.handler
    out.seek(11)
    with pytest.raises(ConsistencyError) as ei:
        handler(out, KaitaiStream(BytesIO(b"\x01\x02")))
    assert error_args(ei) == ("raw(data)", 2, 1)
    assert f._raw_data == b"\x01\x02" and out.to_byte_array()[11] == 0 and out.pos() == 11


def test_short_body_leaves_zeros_in_the_region():
    f = frame_for_write(frame_length=17)
    f.data = vorn_data.VornData(5)
    f.data.format, f.data.body = 5, b"\x01\x02"  # three bytes for a region of five
    f._check()
    unchecked(f.data)
    assert write(f, 18)[11:] == b"\x05\x01\x02\x00\x00\xcd\xef"


def test_unchecked_write_moves_later_fields():
    f = unchecked(frame_for_write(destination_address=b"\x11\x22"))
    unchecked(f.data)
    assert write(f, 14) == EXAMPLE[:3] + b"\x11\x22" + EXAMPLE[6:11] + b"\xab\xcd\xef\x00"
    with pytest.raises(ConsistencyError) as ei:
        f._check()
    assert error_args(ei) == ("destination_address", 2, 3)


def test_write_with_negative_body_length_fails_after_the_header():
    f = unchecked(frame_for_write(frame_length=11))
    out = out_stream(20)
    with pytest.raises(ValueError):
        f._write__seq(out)
    assert out.pos() == 11 and out.child_streams == []


def test_write_stops_at_a_missing_field():
    f = unchecked(frame_for_write())
    del f.source_address
    out = out_stream(14)
    with pytest.raises(AttributeError):
        f._write__seq(out)
    assert out.pos() == 7


def test_body_error_passes_out_before_crc():
    f = frame_for_write()
    f._check()  # the body stays unchecked: the runtime refuses to write it
    out = out_stream(14)
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        f._write__seq(out)
    assert out.pos() == 12  # header written, region skipped, crc16 not written
    assert out.to_byte_array()[12:] == b"\x00\x00"


def test_stale_length_is_used_by_check_and_write():
    f = frame_for_write()
    assert f.len_data == 1
    f.frame_length = 14
    checked(f)  # rule 7 compares with the cached 1
    out = out_stream(15)
    f._write__seq(out)
    assert out.pos() == 14 and len(out.child_streams[0].to_byte_array()) == 1


def test_round_trip_is_exact():
    body = bytes([0x01, 0x80, 0x08, 0x00, 0x01, 24, 12, 31, 23, 59, 59, 6])
    data = bytes([0x7E, 12 + len(body), 1, 0, 0, 1, 2, 0, 0, 2, 0x81]) + body + b"\x12\x34"
    f = checked(read(data))
    assert write(f, 1 + f.frame_length) == data


# ---------------------------------------------------------------- check

@pytest.mark.parametrize("changes, error, args", [
    ({"frame_delimeter": b""}, ConsistencyError, ("frame_delimeter", 0, 1)),
    ({"frame_delimeter": b"~~"}, ConsistencyError, ("frame_delimeter", 2, 1)),
    ({"frame_delimeter": b"!"}, ValidationNotEqualError, (b"~", b"!", None, "/seq/0")),
    ({"destination_device_type": b""}, ConsistencyError, ("destination_device_type", 0, 1)),
    ({"destination_address": b"\x11\x22"}, ConsistencyError, ("destination_address", 2, 3)),
    ({"destination_address": b"\x11\x22", "crc16": b"123"}, ConsistencyError,
     ("destination_address", 2, 3)),
    ({"source_device_type": b"ab"}, ConsistencyError, ("source_device_type", 2, 1)),
    ({"source_address": b"1234"}, ConsistencyError, ("source_address", 4, 3)),
    ({"frame_length": 17}, ConsistencyError, ("data", 1, 5)),
    ({"crc16": b"\xcd"}, ConsistencyError, ("crc16", 1, 2)),
])
def test_check_rules(changes, error, args):
    f = frame_for_write(**changes)
    with pytest.raises(error) as ei:
        f._check()
    assert error_args(ei) == args
    assert f._dirty is True


def test_check_of_body_length_against_frame_length():
    f = frame_for_write(body=b"\x05\x01\x02\x03", frame_length=17)
    with pytest.raises(ConsistencyError) as ei:
        f._check()
    assert error_args(ei) == ("data", 4, 5)


def test_validation_in_check_names_the_frame_stream():
    f = read(EXAMPLE)
    f.frame_delimeter = b"\x21"
    with pytest.raises(ValidationNotEqualError) as ei:
        f._check()
    assert error_args(ei) == (b"~", b"\x21", f._io, "/seq/0")


def test_passing_check_allows_the_write():
    f = frame_for_write(crc16=b"\x00\x00")
    assert f._dirty is True
    assert f._check() is None and f._dirty is False
    assert checked(f) and write(f, 14)[-2:] == b"\x00\x00"


@pytest.mark.parametrize("missing", ["frame_delimeter", "source_address", "data", "crc16"])
def test_check_of_an_unset_field(missing):
    f = frame_for_write()
    delattr(f, missing)
    with pytest.raises(AttributeError):
        f._check()


# ---------------------------------------------------------------- calls and lifetime

def test_call_forms():
    f = frame_for_write()
    assert VornFrame._check(self=f) is None
    checked(f)
    out = out_stream(14)
    VornFrame._write__seq(f, io=out)
    VornFrame._write__seq(self=f, io=out_stream(14))
    with pytest.raises(TypeError, match=r"^VornFrame._check\(\) takes 1 positional argument but "
                                        r"2 were given$"):
        f._check(1)
    with pytest.raises(TypeError, match=r"^VornFrame._write__seq\(\) got multiple values for "
                                        r"argument 'io'$"):
        f._write__seq(out, io=out)
    with pytest.raises(TypeError, match=r"^VornFrame._read\(\) missing 1 required positional "
                                        r"argument: 'self'$"):
        VornFrame._read()


def test_frame_stream_handler_cycle_is_collected():
    f = checked(frame_for_write())
    out = out_stream(14)
    f._write__seq(out)
    ref = weakref.ref(f)
    del f, out
    gc.collect()
    assert ref() is None
