"""Robustness of the native code: trees that contain themselves, and the fuzz harness itself run
over fixed inputs of every target (native over exact streams, native over subclassed streams and
the pure-Python baseline must agree, and raise only the errors each operation may raise)."""
import gc
import pathlib
import random
import struct
import sys

import kaitaistruct
import pytest

from conftest import out_stream, stream, unchecked
from vorn_frame_protocol import vorn_profile_three_phase_interval_record as record_text
from vorn_frame_protocol.vorn_profile_log_1_response import vorn_decode_profile_log_1_response
from vorn_frame_protocol.generated import vorn_data, vorn_event_log_response, vorn_frame, vorn_message
from vorn_frame_protocol.generated import vorn_profile_log_1_record as log_1

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "fuzz"))
sys.path.insert(0, str(ROOT / "bench"))
import harness  # noqa: E402
import targets  # noqa: E402
import caller  # noqa: E402
from baseline import vorn_data as py_data  # noqa: E402
from baseline import vorn_frame as py_frame  # noqa: E402
from baseline import vorn_message as py_message  # noqa: E402
from baseline import vorn_profile_log_1_record as py_log_1  # noqa: E402
from baseline.toplevel import vorn_profile_three_phase_interval_record as py_record_text  # noqa: E402
from baseline.toplevel.vorn_profile_log_1_response import \
    vorn_decode_profile_log_1_response as py_decode_1  # noqa: E402

# ---------------------------------------------------------------- trees that contain themselves


def log_record(mod):
    r = mod.VornProfileLog1Record(stream(bytes(range(14))))
    r._read()
    r.status = r
    return unchecked(r)


def interval_record(mod):
    r = mod.VornProfileThreePhaseIntervalRecord(1, stream(bytes(range(6))))
    r._read()
    r.status.time_update = r  # the status text prints the record, which prints the status
    return r


def log_response(decode):
    r = decode(bytes(84))
    r.records[2].import_a = r  # the response text prints the record, which prints the response
    return r


def message_holding_itself(_):
    m = vorn_message.VornMessage(7, vorn_message.VornMessage.ObjectIdType.time,
                                 stream(bytes(7)))
    m._read()
    m.message = m
    return unchecked(m)


def event_log_holding_itself(_):
    r = vorn_event_log_response.VornEventLogResponse(stream(bytes(64)))
    r._read()
    r.events[3] = r
    return unchecked(r)


def printing_module(r):
    return sys.modules[type(r).__module__]


# (what is built, how it is used, the baseline module or None)
SELF_HOLDING = {
    "record fetch": (log_record, lambda r: r._fetch_instances(), py_log_1),
    "record write": (log_record, lambda r: r._write__seq(out_stream(100000)), py_log_1),
    "record text": (interval_record, str, py_record_text),
    "record printer": (interval_record, lambda r: printing_module(r)
                       .vorn_profile_three_phase_interval_record_pretty_print(r), py_record_text),
    "log response text": (log_response, str, py_decode_1),
    "message fetch": (message_holding_itself, lambda m: m._fetch_instances(), None),
    "message write": (message_holding_itself, lambda m: m._write__seq(out_stream(100000)), None),
    "event log fetch": (event_log_holding_itself, lambda r: r._fetch_instances(), None),
}
NATIVE = {log_record: log_1, interval_record: record_text,
          log_response: vorn_decode_profile_log_1_response}


@pytest.mark.parametrize("case", SELF_HOLDING)
def test_tree_holding_itself_ends_in_recursion_error_as_python_does(case):
    build, use, baseline = SELF_HOLDING[case]
    native = NATIVE.get(build)
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded"):
        use(build(native))
    if baseline is not None:
        with pytest.raises(RecursionError):
            use(build(baseline))


def test_recursion_depth_follows_the_interpreter_limit():
    """Native calls count against sys.getrecursionlimit(): a low limit stops the recursion
    sooner, and ordinary trees still work under it."""
    limit = sys.getrecursionlimit()
    writes = {}
    try:
        for n in (limit, 200):
            sys.setrecursionlimit(n)
            r = log_record(log_1)
            out = out_stream(100000)
            with pytest.raises(RecursionError):
                r._write__seq(out)
            writes[n] = out.pos()
        m = vorn_message.VornMessage(7, vorn_message.VornMessage.ObjectIdType.time,
                                     stream(bytes(7)))
        m._read()
        m._fetch_instances()
    finally:
        sys.setrecursionlimit(limit)
    assert 0 < writes[200] < writes[limit]


def test_recursion_through_several_modules_stops_before_the_stack_runs_out():
    """A response whose record holds the response, printed with a recursion limit far above
    what the C stack can hold: each module counts only its own calls, so the stack check is
    what stops it, with RecursionError instead of a crash."""
    limit = sys.getrecursionlimit()
    try:
        sys.setrecursionlimit(1_000_000)
        with pytest.raises(RecursionError):
            str(log_response(vorn_decode_profile_log_1_response))
    finally:
        sys.setrecursionlimit(limit)


# ---------------------------------------------------------------- rebound object ids

@pytest.mark.parametrize("mod", [vorn_message, py_message], ids=["native", "python"])
def test_dispatch_follows_object_ids_rebound_on_a_rebound_enumeration(mod, monkeypatch):
    """The read compares the object id with the members as they are at each call: a class put
    in place of ObjectIdType whose member attributes are rebound later dispatches by the
    current attributes (the native dispatch kept the first ones)."""
    VornMessage = mod.VornMessage

    class Ids:
        __slots__ = ()

    for m in VornMessage.ObjectIdType:
        setattr(Ids, m.name, Ids())
    monkeypatch.setattr(VornMessage, "ObjectIdType", Ids)

    def record_for(object_id):
        m = VornMessage(7, object_id, stream(bytes(7)))
        m._read()
        return type(m.message).__name__

    old = Ids.time
    assert record_for(Ids.time) == "TimeRec"
    Ids.time = Ids()
    assert record_for(Ids.time) == "TimeRec"
    assert record_for(old) == "DefaultRec"
    Ids.serial, Ids.time = Ids.time, Ids.serial  # the objects swap names: so do their cases
    assert record_for(Ids.time) == "TimeRec"
    assert record_for(Ids.serial) == "SerialRec"


def _ids_class(names, value_of, meta=type):
    """A class holding `value_of(the class, number)` under each member's name."""
    ids = meta("Ids", (), {})
    for name, value in names:
        setattr(ids, name, value_of(ids, value))
    return ids


class _Equal:
    """Equal to its number: an object of another class than the one holding it."""

    def __init__(self, value):
        self.value = value

    def __eq__(self, other):
        return other == self.value

    __hash__ = object.__hash__


def _float_ids(names):
    """Plain attributes, the numbers as floats: 513 == 513.0."""
    return _ids_class(names, lambda ids, v: float(v)), lambda: None


def _equal_ids(names):
    return _ids_class(names, lambda ids, v: _Equal(v)), lambda: None


def _metaclass_ids(names):
    """Objects compared by identity, until the metaclass gains a property of the first name."""
    class Meta(type):
        pass

    def change():
        Meta.firmware_version = property(lambda cls: 513)
    return _ids_class(names, lambda ids, v: ids(), Meta), change


ID_CLASSES = {"floats": _float_ids, "equal objects": _equal_ids, "metaclass property": _metaclass_ids}


@pytest.mark.parametrize("make", ID_CLASSES.values(), ids=ID_CLASSES.keys())
def test_dispatch_on_ids_that_are_not_plain_members_compares_as_python_does(make, monkeypatch):
    """Case values that compare equal to numbers, or that a metaclass changes after the first
    read, are compared as Python compares them (a dispatch by identity gave DefaultRec)."""
    names = [(m.name, m.value) for m in py_message.VornMessage.ObjectIdType]
    seen = []
    for mod in (vorn_message, py_message):
        VornMessage = mod.VornMessage
        ids, change = make(names)
        monkeypatch.setattr(VornMessage, "ObjectIdType", ids)

        def records():
            out = []
            for _, value in names[:3]:
                m = VornMessage(64, value, stream(bytes(64)))
                m._read()
                out.append(type(m.message).__name__)
            return out
        before = records()
        change()
        seen.append((before, records()))
    assert seen[1][1][0] == "FirmwareRec"
    assert seen[0] == seen[1]


# ---------------------------------------------------------------- look-alike functions

@pytest.mark.parametrize("frame_mod, data_mod", [(vorn_frame, vorn_data), (py_frame, py_data)],
                         ids=["native", "python"])
def test_init_named_like_a_native_function_is_called_as_python_calls_it(frame_mod, data_mod,
                                                                        monkeypatch):
    """A child class's __init__ replaced by an object whose class bears the native functions'
    type name is an ordinary callable, called with the constructor's arguments. Its bytes are
    laid out like a native function's fields (entry point 0x4141..., four parameters, the
    generic __init__ role): taken for one, it would be jumped into."""
    calls = []
    LookAlike = type("vorn_frame_protocol.native_function", (bytes,),
                     {"__call__": lambda self, *args: calls.append(args)})
    fields = bytearray(128)  # a bytes object's data starts 32 bytes into it
    struct.pack_into("<Q", fields, 120 - 32, 0x4141414141414141)
    struct.pack_into("<iii", fields, 136 - 32, 4, 0, 1)
    monkeypatch.setattr(data_mod.VornData, "__init__", LookAlike(bytes(fields)))
    frame = frame_mod.VornFrame(stream(bytes.fromhex("7e1802000002010000010101800800")
                                       + bytes.fromhex("00180c1f173b3b06 0000")))
    with pytest.raises(AttributeError, match="len_data"):
        frame._read()
    # len_data and the child stream, without the instance: the object binds nothing
    assert [(n, type(io).__name__) for n, io in calls] == [(12, "KaitaiStream")]


# ---------------------------------------------------------------- the fuzz harness

def mutated_inputs(name, count):
    """The target's seeds and inputs made from them: control bytes and payload bytes changed,
    payloads cut and grown."""
    rng = random.Random(name)
    seeds = targets.seeds(name)
    out = list(seeds)
    for _ in range(count):
        s = bytearray(rng.choice(seeds))
        for k in range(harness.Controls.SIZE):
            if rng.random() < 0.3:
                s[k] = rng.randrange(256)
        for _ in range(rng.randrange(4)):
            how = rng.randrange(3)
            if how == 0 and len(s) > harness.Controls.SIZE:
                s[rng.randrange(harness.Controls.SIZE, len(s))] ^= 1 << rng.randrange(8)
            elif how == 1:
                del s[rng.randrange(harness.Controls.SIZE, len(s) + 1):]
            else:
                s.insert(rng.randrange(harness.Controls.SIZE, len(s) + 1), rng.randrange(256))
        out.append(bytes(s))
    return out


@pytest.mark.parametrize("name", list(targets.TARGETS))
def test_fuzz_target_agrees_across_implementations_and_streams(name):
    scenario = targets.TARGETS[name]
    kinds = set()
    for data in mutated_inputs(name, 40):
        traces = harness.run_input(scenario, data)  # raises FuzzFailure on any disagreement
        kinds.update(item[0] for item in traces[0].items if len(item) > 2 and item[1] == "error")
    assert "read" in kinds or "write" in kinds or "check" in kinds  # error paths were taken


def shared_state():
    """What the caller-code targets may patch: the runtime's stream class and module, and every
    codec module of both implementations."""
    mods = [kaitaistruct] + [env[m] for env in harness.envs()[1:] for m in harness.MODULES]
    return [dict(vars(m)) for m in mods] + [dict(vars(kaitaistruct.KaitaiStream))]


def caller_inputs(name, count):
    """Seeds of a caller-code target with their control bytes changed, so that the caller's
    code fires at many points of the run."""
    rng = random.Random(name)
    seeds = targets.seeds(name)
    n = targets.TARGETS[name].controls
    out = []
    for _ in range(count):
        s = bytearray(rng.choice(seeds))
        for k in range(n):
            if rng.random() < 0.25:
                s[k] = rng.randrange(256)
        out.append(bytes(s))
    return out


def run_one(scenario, env, data):
    ctl, payload = harness.split(data, scenario.controls)
    t = harness.Trace(env)
    scenario(env, ctl, payload, t)
    return t


@pytest.mark.parametrize("name", list(caller.TARGETS))
def test_caller_targets_are_deterministic_and_undo_their_patches(name):
    """The baseline run of an input gives the same record twice, whatever the caller's code
    patched comes back as it was, and the collector is on again after each run; the native run
    over subclassed streams leaves the shared state as it found it too."""
    scenario = targets.TARGETS[name]
    native_sub, baseline = harness.envs()[1:]
    run_one(scenario, native_sub, targets.seeds(name)[0])  # the modules imported
    before = shared_state()
    fired = set()
    for data in caller_inputs(name, 60):
        first = run_one(scenario, baseline, data)
        assert run_one(scenario, baseline, data).items == first.items
        assert shared_state() == before and gc.isenabled()
        run_one(scenario, native_sub, data)
        assert shared_state() == before and gc.isenabled()
        fired.update(item[1] for item in first.items if item[0] == "action")
    # the caller's code acted, patches and rebinds included
    assert {"seek", "patch", "rebind"} & fired


def test_caller_code_acts_on_the_objects_of_its_own_run():
    """A stream override that moves the stream mid-read changes what the baseline reads, the
    same way each time."""
    scenario = caller.CallerTarget({"streams"}, 1)
    # codec 12 (an interval record), one action on the second call: a seek to 0; a count of 3;
    # one override, of the stream's read_u4le, results unchanged
    head = bytes([12, 0, 1, 0, 0, 0, 0, 0, 0, 1])
    data = head.ljust(scenario.controls, b"\x00") + bytes(range(14))
    baseline = harness.envs()[2]
    items = run_one(scenario, baseline, data).items
    assert ("override", "io", "read_u4le", "same") in items
    assert items.count(("call", "io.read_u4le")) == 3 and ("action", "seek", 0, "ok") in items
    state = next(i for i in items if i[:2] == ("state", "read"))
    assert ("channel_data", ("list", [("int", 0x03020100), ("int", 0x03020100),
                                      ("int", 0x07060504)])) in state[2][0][2]
    assert run_one(scenario, baseline, data).items == items


class Recorded:
    """A fake environment label for judging hand-made traces."""
    label = "test"


def trace(*items, bad=()):
    t = harness.Trace(Recorded())
    t.items = list(items)
    t.bad = list(bad)
    return t


def test_harness_fails_on_disagreement_and_on_errors_no_operation_may_raise():
    same = [("read", "ok", ("NoneType", None))]
    harness.compare([trace(*same), trace(*same), trace(*same)])
    with pytest.raises(harness.FuzzFailure, match="differ"):
        harness.compare([trace(*same), trace(("read", "error", "EOFError", "x")), trace(*same)])
    t = trace()
    t.call("read", lambda: 1 / 0)
    assert t.bad and t.items == [("read", "error", "ZeroDivisionError", "division by zero")]
    with pytest.raises(harness.FuzzFailure, match="ZeroDivisionError"):
        harness.compare([t, trace(*t.items), trace(*t.items)])
    allowed = trace()
    allowed.call("check", lambda: (_ for _ in ()).throw(harness.Boom("mine")))
    assert not allowed.bad


def test_harness_error_texts_compare_without_addresses():
    a = "Check failed: events, expected: <vorn_frame_protocol.generated.x.VornEventLogResponse " \
        "object at 0x7f00aa>, actual: <baseline.x.VornEventLogResponse object at 0x55ee>"
    assert harness.normalise(a) == \
        "Check failed: events, expected: <VornEventLogResponse>, actual: <VornEventLogResponse>"


REGRESSIONS = sorted((pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "regressions").iterdir())


@pytest.mark.parametrize("path", REGRESSIONS, ids=[p.name for p in REGRESSIONS])
def test_inputs_the_fuzzer_once_failed_on_agree(path):
    """Inputs a campaign found the implementations disagreeing on, kept as
    fuzz/regressions/<target>-<what it showed>."""
    target = path.name.split("-", 1)[0]
    harness.run_input(targets.TARGETS[target], path.read_bytes())  # raises on any disagreement


def test_harness_judges_a_keyed_disagreement_in_a_new_interpreter(monkeypatch):
    """A disagreement where a planted key was met stands only if a new interpreter shows it too;
    any other disagreement fails at once."""
    path = next(p for p in REGRESSIONS if p.name.startswith("caller_dicts-key-met"))
    scenario, data = targets.TARGETS["caller_dicts"], path.read_bytes()
    assert harness.agrees_in_a_new_interpreter(scenario, data)

    def disagree(traces):
        raise harness.FuzzFailure("planted disagreement")
    monkeypatch.setattr(harness, "compare", disagree)
    harness.run_input(scenario, data)  # keyed: judged again in a new interpreter, which agrees
    monkeypatch.setattr(harness, "agrees_in_a_new_interpreter", lambda *a: False)
    with pytest.raises(harness.FuzzFailure):
        harness.run_input(scenario, data)
    monkeypatch.setattr(harness, "agrees_in_a_new_interpreter", lambda *a: True)
    monkeypatch.setattr(harness, "keyed", lambda traces: False)
    with pytest.raises(harness.FuzzFailure):
        harness.run_input(scenario, data)


def test_harness_tells_runs_that_met_a_planted_key():
    import types
    met = types.SimpleNamespace(items=[("read", "ok"), ("call", "key message.__eq__", "message")])
    other = types.SimpleNamespace(items=[("read", "ok"), ("call", "value.__index__")])
    assert harness.keyed([other, met]) and not harness.keyed([other])
