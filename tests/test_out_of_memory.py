"""Out of memory: an allocation made to fail anywhere in an operation ends as MemoryError from
that call, or the call succeeds with the right result; either way the engine works afterwards.

Every operation is swept over each allocation it makes: the interpreter's (through _testcapi's
failing allocator hooks) and the engine's own (through the counter module), on its first use in
a process (every lazily made name and cache made under the failure) and on a later use. A child
interpreter imports the modules and forks once per failing index; each fork runs the operation
under the failure, then, with the hooks removed, the same operation on fresh inputs twice and
every other operation once, comparing each result with the one this process computed."""
import ctypes
import faulthandler
import gc
import glob
import json
import os
import signal
import struct
import sys
import tempfile
import textwrap
import traceback

import pytest
from kaitaistruct import BytesIO, KaitaiStream

from conftest import _probe_module, run_child, snapshot, tree_state, write
import vorn_frame_protocol
from vorn_frame_protocol.generated.vorn_data import VornData
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse
from vorn_frame_protocol.generated.vorn_event_log_response import VornEventLogResponse
from vorn_frame_protocol.generated.vorn_frame import VornFrame
from vorn_frame_protocol.generated.vorn_message import VornMessage
from vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_response_block import (
    VornProfileThreePhaseIntervalsResponseBlock as Block)
from vorn_frame_protocol.vorn_profile_log_1_response import vorn_decode_profile_log_1_response
from vorn_frame_protocol.vorn_profile_log_2_response import vorn_decode_profile_log_2_response
from vorn_frame_protocol.vorn_profile_three_phase_interval_record import (
    VornProfileThreePhaseIntervalRecord as PrintingRecord)
from vorn_frame_protocol.vorn_profile_three_phase_intervals_block_header import (
    vorn_profile_three_phase_intervals_block_header_pretty_print as header_text)

# ---------------------------------------------------------------- inputs (plain bytes only: the
# child imports this module, and nothing of the package may run before its sweep starts)


def u4le(*values):
    return b"".join(struct.pack("<I", v) for v in values)


FRAME = bytes.fromhex("7e1802000002010000010101800800" "00180c1f173b3b06" "0000")
TIME = bytes.fromhex("180c1f173b3b06")
EVENTS = bytes.fromhex("ffff4901") + b"".join(
    struct.pack("<IBB", 0x5F000000 + 1800 * i, code, i)
    for i, code in enumerate([1, 11, 15, 33, 34, 61, 85, 98, 104, 105]))
LOG1 = bytes.fromhex("11223344") + b"".join(
    u4le(1700000000 + 1800 * i) + bytes([i & 1, 0x80]) + u4le(1000 + i, 2000 + i)
    for i in range(4)) + b"\xee" * 24
LOG2_TWIN = bytes.fromhex("00000002") + b"".join(
    u4le(200 + i) + b"\x00\x08" + u4le(1, 2, 3, 240, 4 + i, 5 + i, 6 + i)
    for i in range(2)) + b"\xee" * 12
INTERVAL = u4le(1500, 7) + b"\x81\x00"
BLOCK = (struct.pack(">IBB", 1709251200, 30, 2) + b"\x01\x08\x00\x02\x08\x00"
         + b"".join(u4le(100 * k, 100 * k + 1) + bytes([0x80 | k, 0]) for k in range(3)))
REQUEST = bytes.fromhex("7e 11 01 000001 02 000002 00 01 600100 00 0000")

# ---------------------------------------------------------------- operations
# name: (prepare, act, result). `prepare` builds the inputs, `act(inputs)` is the operation run
# under the failure, `result(inputs, returned)` the plain value it must give.
OPS = {}


def op(name, prepare=lambda: None, result=lambda _, ret: snapshot(ret)):
    def register(act):
        OPS[name] = (prepare, act, result)
        return act
    return register


def read_frame():
    f = VornFrame(KaitaiStream(BytesIO(FRAME)))
    f._read()
    return f


def read_message(oid, payload):
    m = VornMessage(len(payload), oid, KaitaiStream(BytesIO(payload)))
    m._read()
    return m


def request_frame():
    body = VornDefaultRequestResponse(4)
    body.object_id, body.payload = b"\x60\x01\x00", b""
    body.read_write = VornDefaultRequestResponse.ReadWriteFlags.read
    data = VornData(5)
    data.format, data.body = 1, body
    frame = VornFrame()
    frame.frame_delimeter, frame.frame_length, frame.control = b"~", 17, 0
    frame.destination_device_type, frame.destination_address = b"\x01", b"\x00\x00\x01"
    frame.source_device_type, frame.source_address = b"\x02", b"\x00\x00\x02"
    frame.data, frame.crc16 = data, b"\x00\x00"
    for obj in (frame, data, body):
        obj._check()
    return frame


def bare_frame():
    # control 0x01: ack_nak_code resolves to a member. For a code without one, resolve_enum
    # catches the enumeration's ValueError, and a failure of the frame object the interpreter
    # makes while that exception unwinds (take_ownership in Python/frame.c) clears the
    # exception in flight: a SystemError of the interpreter's, whatever the package does.
    f = VornFrame()
    f.frame_length, f.control = 17, 0x01
    return f


def time_record():
    return read_message(VornMessage.ObjectIdType.time, TIME).message


def cached(obj):
    return [(k, snapshot(v)) for k, v in vars(obj).items() if k.startswith("_m_")]


def record_state(rec, _):
    return snapshot(rec), vars(rec).get("_dirty")


op("frame read")(lambda _: read_frame())
op("message: TimeRec")(lambda _: read_message(VornMessage.ObjectIdType.time, TIME))
op("message: SerialRec")(lambda _: read_message(VornMessage.ObjectIdType.serial, b"AB\x00\x01"))
op("message: DefaultRec")(lambda _: read_message(0x800800, TIME))


@op("event log read")
def _(_):
    r = VornEventLogResponse(KaitaiStream(BytesIO(EVENTS)))
    r._read()
    return r


op("profile log 1 decoder")(lambda _: vorn_decode_profile_log_1_response(LOG1))
op("profile log 2 decoder")(lambda _: vorn_decode_profile_log_2_response(True, LOG2_TWIN))


@op("three-phase block read")
def _(_):
    b = Block(len(BLOCK), KaitaiStream(BytesIO(BLOCK)))
    b._read()
    return b


@op("_check of a frame tree", prepare=read_frame, result=lambda f, _: write(f, len(FRAME)))
def _(f):
    for obj in (f, f.data, f.data.body):
        obj._check()


@op("request frame write", prepare=request_frame, result=lambda _, ret: ret)
def _(frame):
    out = KaitaiStream(BytesIO(bytearray(len(REQUEST))))
    frame._write__seq(out)
    out.write_back_child_streams()
    return out.to_byte_array()


@op("store rec.year", prepare=time_record, result=record_state)
def _(rec):
    rec.year = 2


@op("del rec.year", prepare=time_record, result=record_state)
def _(rec):
    del rec.year


op("class call", result=lambda _, r: tree_state(r))(
    lambda _: VornMessage.TimeRec(None, None, None))
op("class call with keywords", result=lambda _, r: tree_state(r))(
    lambda _: VornMessage.TimeRec(_parent=None, _io=KaitaiStream(BytesIO(TIME))))


def printing_record():
    rec = PrintingRecord(2, KaitaiStream(BytesIO(INTERVAL)))
    rec._read()
    return rec


def read_block():
    b = Block(len(BLOCK), KaitaiStream(BytesIO(BLOCK)))
    b._read()
    return b


op("str of a three-phase record", prepare=printing_record, result=lambda _, t: t)(str)
op("str of a profile log response", result=lambda _, t: t,
   prepare=lambda: vorn_decode_profile_log_2_response(True, LOG2_TWIN))(str)
op("printing function", prepare=read_block, result=lambda _, t: t)(
    lambda b: header_text(b.block_header))
op("cached properties", prepare=bare_frame, result=lambda f, r: (snapshot(list(r)), cached(f)))(
    lambda f: (f.len_data, f.ack_nak_code))


def frame_with_len_data():
    f = bare_frame()
    assert f.len_data == 5
    return f


op("_invalidate_len_data", prepare=frame_with_len_data,
   result=lambda f, r: (r, cached(f), f.len_data))(lambda f: f._invalidate_len_data())
op("_fetch_instances", prepare=read_frame, result=lambda f, r: (r, snapshot(f)))(
    lambda f: f._fetch_instances())


def full_run(name):
    prepare, act, result = OPS[name]
    inputs = prepare()
    return repr(result(inputs, act(inputs)))


# ---------------------------------------------------------------- failing allocations

INJECTORS = ["interpreter", "engine"]
CHILD_TIMEOUT = 60   # seconds a fork may take: beyond it, a hang
LIMIT = 20000        # indices at most: an operation with more allocations fails the sweep


class Interpreter:
    """The interpreter's allocations (raw, mem and object domains): only the index-th fails."""

    def __init__(self):
        import _testcapi
        self.capi = _testcapi

    def arm(self, index):
        self.capi.set_nomemory(index, index + 1)

    def pending(self):
        """Whether the failure is yet to come (called armed, right after the operation): some
        allocations made here, one of them failing if it is."""
        try:
            for _ in range(256):
                object()
        except MemoryError:
            return True
        return False

    def disarm(self):
        self.capi.remove_mem_hooks()


class Engine:
    """The engine's own allocations (its operator new): only the index-th from now fails."""

    def __init__(self):
        self.probe = _probe_module()
        lib = glob.glob(os.path.join(os.path.dirname(vorn_frame_protocol.__file__), ".libs",
                                     "libvorn_engine*.so"))
        try:
            self.left = ctypes.c_longlong.in_dll(ctypes.CDLL(lib[0]),
                                                 "_ZN4vorn5probe21fail_allocation_afterE")
        except (IndexError, OSError, ValueError):
            self.left = None  # unknown: the sweep ends after a run of successes instead
        if self.left is not None:
            self.probe.fail_allocation_after(5)
            if self.left.value != 5:
                self.left = None
            self.probe.fail_allocation_after(0)

    def arm(self, index):
        self.probe.fail_allocation_after(index + 1)

    def pending(self):
        return None if self.left is None else self.left.value > 0

    def disarm(self):
        self.probe.fail_allocation_after(0)


def mark(text):
    os.write(2, f"\n[{text}]\n".encode())


def child(name, use, injector, index, expected, out_path):
    """One failing index, in a fork: reports a JSON outcome on its last line, exits 0. Each
    failure comes with its detail: the exception's traceback or the result expected."""
    fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    signal.alarm(CHILD_TIMEOUT)
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        # (the sanitizer's own report names the native site; a handler before it would hide it)
        faulthandler.enable()
    unraisable = []
    sys.unraisablehook = lambda u: unraisable.append(
        f"{u.err_msg or 'Exception ignored in'}: {u.object!r}: "
        f"{type(u.exc_value).__name__}: {u.exc_value}")
    report = {"phase": "set-up", "failures": [], "details": {}}

    def fail(what, detail=""):
        failure = f"{report['phase']}: {what}"
        report["failures"].append(failure)
        if isinstance(detail, BaseException):
            detail = "".join(traceback.format_exception(detail)).rstrip()
        report["details"].setdefault(failure, "\n".join(detail.split("\n")[-25:]))

    def check(op=None, got=None):
        if op is not None and got != expected[op]:
            fail(f"wrong result {got}", f"expected {expected[op]}")
        if unraisable:
            fail(f"unraisable: {unraisable}")
            unraisable.clear()

    prepare, act, result = OPS[name]
    if use == "later":
        check(name, full_run(name))
    inputs = prepare()
    gc.collect()
    report["phase"] = "under the failure"
    mark(report["phase"])
    injector.arm(index)
    try:
        returned = act(inputs)
        pending = injector.pending()
        injector.disarm()
    except MemoryError:
        injector.disarm()
        report["outcome"] = "MemoryError"
        check()
    except BaseException as e:  # noqa: BLE001 - any other type is the fault under test
        injector.disarm()
        report["outcome"] = "raised"
        fail(f"raised {type(e).__name__}: {e}", e)
    else:
        report["outcome"] = {True: "not reached", False: "succeeded",
                             None: "succeeded, reach unknown"}[pending]
        try:
            check(name, repr(result(inputs, returned)))
        except BaseException as e:  # noqa: BLE001
            fail(f"after success: {type(e).__name__}: {e}", e)
    # the engine afterwards: the same operation on fresh inputs twice, then every other one
    for other in [name, name] + [n for n in OPS if n != name]:
        report["phase"] = f"afterwards: {other}"
        mark(report["phase"])
        try:
            check(other, full_run(other))
        except BaseException as e:  # noqa: BLE001
            fail(f"raised {type(e).__name__}: {e}", e)
    sys.stdout.flush()
    os.write(1, ("\n@@" + json.dumps(report) + "\n").encode())
    os._exit(0)


# where a crash's or a sanitizer's report begins in a child's output
REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "Fatal Python error", "terminate called",
           "Traceback (most recent call last)")


def outcome_of(status, text):
    """The child's report, or what its end shows when it gave none: the phase it died in,
    how, and its output from the first report of a crash on."""
    lines = [ln for ln in text.split("\n") if ln.strip()]
    if lines and lines[-1].startswith("@@"):
        return json.loads(lines[-1][2:])
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        what = ("timeout (hang)" if sig == signal.SIGALRM
                else f"killed by {signal.Signals(sig).name}")
    else:
        what = f"exited with status {os.WEXITSTATUS(status)} before its report"
    marks = [k for k, ln in enumerate(lines) if ln.startswith("[") and ln.endswith("]")]
    phase = lines[marks[-1]][1:-1] if marks else "set-up"
    start = next((k for k, ln in enumerate(lines) if any(r in ln for r in REPORTS)),
                 marks[-1] if marks else 0)
    failure = f"{phase}: {what}"
    return {"outcome": "died", "failures": [failure],
            "details": {failure: "\n".join(lines[start:start + 30])}}


def sweep(name, use, injector_name, expected, jobs):
    """Runs the operation's sweep (in the child interpreter): the outcomes by index, as JSON."""
    injector = (Interpreter if injector_name == "interpreter" else Engine)()
    tmp = tempfile.mkdtemp(prefix="vorn-oom-")
    outcomes, running, end, index = {}, {}, LIMIT, 0

    def done_run():
        # without a way to see whether the failure came, 30 successes in a row end the sweep
        ok = [outcomes.get(i, {}).get("outcome") == "succeeded, reach unknown"
              for i in range(index - 30, index)]
        return index >= 30 and all(ok)

    while running or (index < end and not done_run()):
        while len(running) < jobs and index < end and not done_run():
            path = os.path.join(tmp, f"{index}.txt")
            sys.stdout.flush()
            sys.stderr.flush()
            pid = os.fork()
            if pid == 0:
                try:
                    child(name, use, injector, index, expected, path)
                finally:
                    os._exit(3)
            running[pid] = (index, path)
            index += 1
        pid, status = os.waitpid(-1, 0)
        i, path = running.pop(pid)
        with open(path, errors="replace") as f:
            text = f.read()
        os.unlink(path)
        out = outcome_of(status, text)
        outcomes[i] = out
        if out["outcome"] == "not reached":
            end = min(end, i)
    os.rmdir(tmp)
    # past the end the failure never came: those runs count only where something failed
    swept = {i: o for i, o in outcomes.items() if i < end or o["failures"]}
    return {"end": end if end < LIMIT else None, "outcomes": swept}


def ranges(indices):
    out, start = [], None
    for k, i in enumerate(indices):
        if start is None:
            start = i
        if k + 1 == len(indices) or indices[k + 1] != i + 1:
            out.append(str(start) if start == i else f"{start}-{i}")
            start = None
    return ", ".join(out)


# ---------------------------------------------------------------- the sweeps


@pytest.fixture(scope="module")
def expected():
    return {name: full_run(name) for name in OPS}


@pytest.fixture(scope="module")
def engine_counter():
    try:
        _probe_module()
    except AssertionError as e:
        pytest.skip(str(e))


USES = ["first use", "later use"]
CASES = [(name, use, inj) for inj in INJECTORS for name in OPS for use in USES]


@pytest.mark.parametrize("name, use, injector", CASES,
                         ids=[f"{i}-{n}-{u}".replace(" ", "_") for n, u, i in CASES])
def test_failing_allocation_ends_as_memory_error(request, expected, name, use, injector):
    if injector == "engine":
        request.getfixturevalue("engine_counter")
    code = (f"import json, test_out_of_memory as t\n"
            f"print('@@' + json.dumps(t.sweep({name!r}, {use.split()[0]!r}, {injector!r}, "
            f"{expected!r}, {min(os.cpu_count() or 2, 16)})))")
    r = run_child(code, paths=[os.path.dirname(os.path.abspath(__file__))], timeout=900)
    last = r.stdout.rstrip("\n").split("\n")[-1]
    assert r.returncode == 0 and last.startswith("@@"), f"sweep died: {r.stderr[-3000:]}"
    sweep_result = json.loads(last[2:])
    outcomes = {int(i): o for i, o in sweep_result["outcomes"].items()}
    end = sweep_result["end"]
    assert end is not None or injector == "engine", \
        f"{name}, {use}: more than {LIMIT} allocations, or the end was never seen"
    # failing indices grouped by symptom, all listed, with one child's output per symptom
    groups = {}
    for i in sorted(outcomes):
        for failure in dict.fromkeys(outcomes[i]["failures"]):
            groups.setdefault(failure[:300], []).append((i, outcomes[i]["details"][failure]))
    lines = []
    for symptom, found in groups.items():
        first, detail = found[0]
        lines.append(f"- index {ranges([i for i, _ in found])}: {symptom}\n"
                     f"    at index {first}:\n" + textwrap.indent(detail, " " * 6))
    failing = sum(1 for o in outcomes.values() if o["failures"])
    if groups:
        pytest.fail(f"{name}, {use}, {injector} allocations: {failing} of {len(outcomes)} "
                    f"indices failing\n" + "\n".join(lines), pytrace=False)


def test_every_name_is_made_when_its_module_loads(engine_counter):
    """No name is interned on first use, where a failing allocation would meet it: every
    operation above, run once, makes none after the modules loaded."""
    code = textwrap.dedent("""
        import test_out_of_memory as t
        from conftest import _probe_module
        probe = _probe_module()
        before = probe.late_names()
        for name, (prepare, act, result) in t.OPS.items():
            act(prepare())
        print(before, probe.late_names())
    """)
    r = run_child(code, paths=[os.path.dirname(os.path.abspath(__file__))], timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    assert r.stdout.split() == ["0", "0"]
