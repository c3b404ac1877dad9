"""The benchmark's floor routines leave what the package leaves: the same objects of the same
classes, attributes in the same order with the same values, the same sharing and cycles, the
streams in the same state."""
import enum
import gc
import io
import pathlib
import sys
import weakref

import pytest
from kaitaistruct import BytesIO, KaitaiStream, ReadWriteKaitaiStruct

BENCH = str(pathlib.Path(__file__).resolve().parents[1] / "bench")
if BENCH not in sys.path:
    sys.path.insert(0, BENCH)

import bench_event_log  # noqa: E402
import bench_frame  # noqa: E402
import floor  # noqa: E402
from vorn_frame_protocol.generated import (vorn_data, vorn_default_request_response,  # noqa: E402
                                           vorn_event_log_response, vorn_frame, vorn_message)

from conftest import INSTALLED, NOT_INSTALLED  # noqa: E402

if INSTALLED:
    pytest.skip(f"needs the floor module, {NOT_INSTALLED}", allow_module_level=True)
if floor.path() is None:
    pytest.skip("the floor module is not built (make build builds it, option VORN_BENCH_FLOORS)",
                allow_module_level=True)

F = floor.load()


class Differ(AssertionError):
    pass


def same_tree(a, b):
    """Walks the two trees side by side: raises Differ at the first difference. Objects,
    streams, lists and buffers must pair one to one, so sharing and cycles match too."""
    pairs, back = {}, {}

    def pair(x, y, path):
        if id(x) in pairs or id(y) in back:
            if pairs.get(id(x)) is not y or back.get(id(y)) is not x:
                raise Differ(f"{path}: shared differently")
            return False
        pairs[id(x)], back[id(y)] = y, x
        return True

    def keys(x, y, path):
        kx, ky = list(vars(x)), list(vars(y))
        if kx != ky:
            raise Differ(f"{path}: attributes {kx} != {ky}")
        return kx

    def walk(x, y, path):
        if type(x) is not type(y):
            raise Differ(f"{path}: {type(x).__qualname__} != {type(y).__qualname__}")
        if isinstance(x, (ReadWriteKaitaiStruct, KaitaiStream, KaitaiStream.WriteBackHandler)):
            if pair(x, y, path):
                for k in keys(x, y, path):
                    if k == "handler":  # the write-back function: compared by what it does
                        if not (callable(x.handler) and callable(y.handler)):
                            raise Differ(f"{path}.handler: not callable")
                        continue
                    walk(getattr(x, k), getattr(y, k), f"{path}.{k}")
        elif isinstance(x, list):
            if pair(x, y, path):
                if len(x) != len(y):
                    raise Differ(f"{path}: {len(x)} items != {len(y)}")
                for i, (u, v) in enumerate(zip(x, y)):
                    walk(u, v, f"{path}[{i}]")
        elif isinstance(x, io.BytesIO):
            if pair(x, y, path) and (x.getvalue(), x.tell()) != (y.getvalue(), y.tell()):
                raise Differ(f"{path}: buffer {x.getvalue()!r}@{x.tell()} != "
                             f"{y.getvalue()!r}@{y.tell()}")
        elif isinstance(x, enum.Enum):
            if x is not y:
                raise Differ(f"{path}: {x!r} != {y!r}")
        elif x != y:
            raise Differ(f"{path}: {x!r} != {y!r}")

    walk(a, b, "tree")


def handlers(tree):
    """The write-back handlers reachable from the tree's objects' streams."""
    found, seen, todo = [], set(), [tree]
    while todo:
        x = todo.pop()
        if id(x) in seen or not isinstance(x, (ReadWriteKaitaiStruct, KaitaiStream, list)):
            continue
        seen.add(id(x))
        if isinstance(x, list):
            todo.extend(x)
            continue
        if isinstance(x, KaitaiStream) and x.write_back_handler is not None:
            found.append(x.write_back_handler)
        todo.extend(vars(x).values())
    return found


# (operation, the package's way, the floor's way): each call gives a fresh tree
OPERATIONS = [
    ("event log response read", bench_event_log.reader(vorn_event_log_response),
     bench_event_log.floor_reader(F)),
    ("frame+message decode", bench_frame.decoder(vorn_frame, vorn_message),
     bench_frame.floor_decoder(F)),
    ("request build+check+write",
     bench_frame.request(vorn_frame, vorn_data, vorn_default_request_response),
     bench_frame.floor_request(F)),
]


@pytest.mark.parametrize("package, floor_op", [op[1:] for op in OPERATIONS],
                         ids=[op[0] for op in OPERATIONS])
def test_floor_leaves_the_package_tree(package, floor_op):
    mine, theirs = package(), floor_op()
    same_tree(list(mine) if isinstance(mine, tuple) else mine,
              list(theirs) if isinstance(theirs, tuple) else theirs)


def test_request_write_back_handlers_do_the_same():
    """The frame's write-back, run again into fresh streams, writes the same bytes and leaves
    the same tree (the one part of the floor that is its own function)."""
    request = bench_frame.request(vorn_frame, vorn_data, vorn_default_request_response)
    trees = [request()[0], bench_frame.floor_request(F)()[0]]
    outs = []
    for tree in trees:
        (h,) = handlers(tree)
        out = KaitaiStream(BytesIO(bytearray(len(bench_frame.REQUEST))))
        out.seek(h.pos)
        h.handler(out)
        outs.append(out.to_byte_array())
    assert outs[0] == outs[1] == bytes(11) + bench_frame.REQUEST[11:-2] + bytes(2)
    same_tree(*trees)


def test_floor_trees_are_freed_by_the_collector():
    """The floor keeps the `_root`/`_parent` and stream cycles: freed by the collector, not
    by reference counts, like the package's trees."""
    outcomes = []
    for _, package, floor_op in OPERATIONS:
        row = []
        for op in (package, floor_op):
            gc.collect()
            gc.disable()
            try:
                result = op()
                top = result[0] if isinstance(result, tuple) else result
                ref = weakref.ref(top)
                del result, top
                kept = ref() is not None
                gc.collect()
                row.append((kept, ref() is None))
            finally:
                gc.enable()
        outcomes.append(row)
    assert outcomes == [[(True, True), (True, True)]] * len(OPERATIONS)


def _reorder(t):
    v = t.data.body.object_id
    del t.data.body.object_id
    t.data.body.object_id = v


def _foreign_root(t):
    object.__setattr__(t.data, "_root", bench_frame.floor_decoder(F)()[0].data)


def _moved_stream(t):
    t.data._io._io.seek(0)


def _not_dirty(t):
    object.__setattr__(t.data.body, "_dirty", False)


def _enum_by_value(t):
    object.__setattr__(t.data.body, "read_write", 1)


@pytest.mark.parametrize("spoil", [_reorder, _foreign_root, _moved_stream, _not_dirty,
                                   _enum_by_value])
def test_comparison_catches_a_difference(spoil):
    """Each kind of difference the floors must not have is one the comparison reports."""
    good = bench_frame.floor_decoder(F)()[0]
    same_tree(bench_frame.decoder(vorn_frame, vorn_message)()[0], good)
    spoil(good)
    with pytest.raises(Differ):
        same_tree(bench_frame.decoder(vorn_frame, vorn_message)()[0], good)


def test_floor_refuses_what_it_does_not_model():
    """The floors read only what the benchmark gives them; anything else is an error, never
    a tree that differs silently."""
    with pytest.raises(EOFError):
        F.event_log_read(KaitaiStream(BytesIO(bench_event_log.RESPONSE[:-1])))
    with pytest.raises(ValueError):
        F.frame_read(KaitaiStream(BytesIO(b"\x7f" + bench_frame.FRAME[1:])))
    with pytest.raises(TypeError):
        F.message_read(7, vorn_message.VornMessage.ObjectIdType.serial,
                       KaitaiStream(BytesIO(bytes(7))))
