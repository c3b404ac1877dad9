"""VornDefaultRequestResponse (format 0x01) and the data body selector VornData around it."""
import kaitaistruct
import pytest
from kaitaistruct import ConsistencyError

from conftest import error_args, stream, unchecked, write
from vorn_frame_protocol.generated import vorn_data, vorn_default_request_response
from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse as Body

Flags = Body.ReadWriteFlags


def read(len_data, data):
    b = Body(len_data, stream(data))
    b._read()
    return b


def test_module_and_class_shape():
    names = [n for n in vars(vorn_default_request_response) if not n.startswith("__")]
    assert names == ["kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO", "Enum",
                     "VornDefaultRequestResponse"]
    own = [n for n in vars(Body) if not n.startswith("__") or n == "__init__"]
    assert own == ["ReadWriteFlags", "__init__", "_read", "_fetch_instances", "_write__seq", "_check"]
    assert Body.__doc__ and "object id" in Body.__doc__
    assert Flags.__qualname__ == "VornDefaultRequestResponse.ReadWriteFlags"
    assert [(m.name, m.value) for m in Flags] == [("read", 0), ("write", 1)]


@pytest.mark.parametrize("len_data, data, object_id, flag, payload, pos", [
    (4, b"\x12\x34\x56\x00", b"\x12\x34\x56", Flags.read, b"", 4),
    (7, b"\x12\x34\x56\x01\xaa\xbb\xcc\xdd", b"\x12\x34\x56", Flags.write, b"\xaa\xbb\xcc", 7),
    (4, b"\x12\x34\x56\x02", b"\x12\x34\x56", 2, b"", 4),
    (5, b"\xff\xff\x49\xff\x00", b"\xff\xff\x49", 255, b"\x00", 5),
])
def test_read(len_data, data, object_id, flag, payload, pos):
    b = read(len_data, data)
    assert (b.object_id, b.read_write, b.payload) == (object_id, flag, payload)
    assert type(b.read_write) is type(flag) and b._io.pos() == pos


def test_round_trip():
    data = b"\x12\x34\x56\x01\xaa\xbb\xcc"
    b = read(7, data)
    b._check()
    assert write(b, 7) == data
    assert read(4, b"\x12\x34\x56\x00")._check() is None


@pytest.mark.parametrize("len_data, data, present, error", [
    (5, b"\x12\x34\x56\x00", ["object_id", "read_write"], EOFError),
    (4, b"\x12\x34\x56", ["object_id"], EOFError),
    (4, b"\x12", [], EOFError),
    (3, b"\x12\x34\x56\x00\x00", ["object_id", "read_write"], kaitaistruct.InvalidArgumentError),
])
def test_read_failures_keep_what_was_read(len_data, data, present, error):
    b = Body(len_data, stream(data))
    with pytest.raises(error):
        b._read()
    for name in ["object_id", "read_write", "payload"]:
        assert hasattr(b, name) == (name in present)


@pytest.mark.parametrize("len_data, object_id, payload, args", [
    (4, b"\x12\x34", b"", ("object_id", 2, 3)),
    (4, b"\x12\x34\x56\x78", b"", ("object_id", 4, 3)),
    (10, b"\x12\x34\x56", b"12345", ("payload", 5, 6)),
    (3, b"\x12\x34\x56", b"", ("payload", 0, -1)),
])
def test_check_rules(len_data, object_id, payload, args):
    b = Body(len_data)
    b.object_id, b.read_write, b.payload = object_id, Flags.read, payload
    with pytest.raises(ConsistencyError) as ei:
        b._check()
    assert error_args(ei) == args


def test_check_uses_the_current_length():
    b = read(7, b"\x12\x34\x56\x01\xaa\xbb\xcc")
    b.len_data = 8
    with pytest.raises(ConsistencyError) as ei:
        b._check()
    assert error_args(ei) == ("payload", 3, 4)


def test_unchecked_write_writes_what_is_stored():
    b = Body(4)
    b.object_id, b.read_write, b.payload = b"\x12\x34", Flags.write, b"\x99"
    assert write(unchecked(b), 4) == b"\x12\x34\x01\x99"


def test_write_of_a_plain_flag_fails_after_the_object_id():
    b = read(4, b"\x12\x34\x56\x02")
    b._check()
    out = kaitaistruct.KaitaiStream(kaitaistruct.BytesIO(bytearray(4)))
    with pytest.raises(AttributeError):
        b._write__seq(out)
    assert out.to_byte_array() == b"\x12\x34\x56\x00" and out.pos() == 3


def test_unset_fields():
    b = Body(4)
    with pytest.raises(AttributeError):
        b._check()
    b.object_id = b"abc"
    unchecked(b)
    out = kaitaistruct.KaitaiStream(kaitaistruct.BytesIO(bytearray(4)))
    with pytest.raises(AttributeError):
        b._write__seq(out)
    assert b._io is out and out.pos() == 3
    assert b._fetch_instances() is None


@pytest.mark.parametrize("root, is_self", [(None, True), (False, True), (0, True), ([], True),
                                           ("r", False)])
def test_root(root, is_self):
    b = Body(4, None, None, root)
    assert (b._root is b) if is_self else (b._root == root)


# ---------------------------------------------------------------- the data body selector

def test_data_selector_reads_the_default_body():
    d = VornData(6, stream(b"\x01\x80\x08\x00\x00\x55"))
    d._read()
    assert d.format == 1 and isinstance(d.body, Body)
    assert (d.body.len_data, d.body.object_id, d.body.read_write, d.body.payload) == \
        (5, b"\x80\x08\x00", Flags.read, b"\x55")
    assert d.body._parent is None and d.body._root is d.body
    d._fetch_instances()
    d._check()
    d.body._check()
    assert write(d, 6) == b"\x01\x80\x08\x00\x00\x55"


def test_data_selector_keeps_other_formats_raw():
    d = VornData(5, stream(b"\x05\x12\x34\x56\x07"))
    d._read()
    assert (d.format, d.body) == (5, b"\x12\x34\x56\x07")
    d._check()
    assert write(d, 5) == b"\x05\x12\x34\x56\x07"


def test_empty_data_body_reads_and_writes_nothing():
    d = VornData(0, stream(b""))
    d._read()
    d._fetch_instances()
    d._check()
    assert not hasattr(d, "format") and not hasattr(d, "body")
    assert write(d, 0) == b""


@pytest.mark.parametrize("make, args", [
    (lambda d: setattr(d, "body", b"\x01"), ("body", 1, 3)),
    (lambda d: setattr(d, "len_data", 5), ("body", 3, 4)),
])
def test_data_selector_check(make, args):
    d = VornData(4, stream(b"\x07\x01\x02\x03"))
    d._read()
    make(d)
    with pytest.raises(ConsistencyError) as ei:
        d._check()
    assert error_args(ei) == args


def test_data_selector_checks_the_default_body_length():
    d = VornData(5, stream(b"\x01\x12\x34\x56\x00"))
    d._read()
    d.body.len_data = 3
    with pytest.raises(ConsistencyError) as ei:
        d._check()
    assert error_args(ei) == ("body", 3, 4)


def test_data_selector_module_imports_the_default_body():
    assert vorn_data.vorn_default_request_response is vorn_default_request_response
