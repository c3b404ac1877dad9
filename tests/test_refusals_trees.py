"""What refuses the one-pass tree reads and writes, the direct calls and the cached look-ups,
seen from the caller: each case is a caller's class, patch or value that one of those refusals
protects, compared with the pure-Python codec (the same result or error, tree, stream and calls
into the caller's code)."""
import pytest
from kaitaistruct import BytesIO, KaitaiStream

from conftest import stream_state
from conftest import tree_state as state
from test_caller_code import (EVENTS, TIME, Key, Once, codecs, decoded, events_rec, frame_rec,
                              outcome, rd, ready, time_rec, wr)


def same(scenario):
    native, python = scenario(codecs("native")), scenario(codecs("python"))
    assert native == python


def first_key(d, key, value):
    """Puts `key` first in the dict `d` (so that a look-up of a name hashing like it compares
    with it before finding the name); returns a function that takes it out again."""
    items = list(d.items())
    d.clear()
    d[key] = value
    d.update(items)

    def undo():
        rest = [(k, v) for k, v in d.items() if k is not key]
        d.clear()
        d.update(rest)
    return undo


# ---------------------------------------------------------------- names looked up

def nested_class_on_a_hashing_owner(c):
    """The module's top-level class rebound to a subclass whose dict holds a key hashing like
    the nested record class: looking the record class up compares with it, where the Python code
    looks it up (the hook notes the stream's position then)."""
    s = rd(EVENTS)
    seen = []
    hook = Once(lambda: seen.append(s.pos()), at=1)
    hook.armed = False
    top = c.events.VornEventLogResponse
    sub = type("VornEventLogResponse", (top,), {Key("EventRec", hook): 1})
    c.events.VornEventLogResponse = sub
    try:
        obj = top(s)
        hook.armed = True
        r = outcome(obj._read)
        hook.armed = False
        return r, seen, state(obj), stream_state(s)
    finally:
        c.events.VornEventLogResponse = top


def module_key_hashing_like_the_top_class(c):
    """A key in the message module's namespace hashing like `VornMessage`: every look-up of the
    class by the switch's case values compares with it, as often as the Python code does."""
    calls = []
    hook = Once(lambda: calls.append(1), at=0)
    hook.armed = False
    g = vars(c.message)
    undo = first_key(g, Key("VornMessage", hook), 1)
    try:
        M = c.message.VornMessage
        obj = M(7, M.ObjectIdType.serial, rd(b"AB12\x00\x00\x00"))
        hook.armed = True
        r = outcome(obj._read)
        hook.armed = False
        return r, len(calls) > 0, hook.calls, state(obj)
    finally:
        hook.armed = False
        undo()


LOOKUPS = [
    ("nested class on a owner with a key hashing like it", nested_class_on_a_hashing_owner),
    ("module key hashing like the top class", module_key_hashing_like_the_top_class),
]


@pytest.mark.parametrize("scenario", [s for _, s in LOOKUPS], ids=[n for n, _ in LOOKUPS])
def test_names_looked_up_as_python_does(scenario):
    same(scenario)
