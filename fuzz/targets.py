"""The fuzz targets: every decoding entry point, with what is done to the objects it yields.

A codec target builds the codec over the input (with parameters and a constructor form that
the control bytes choose, wrong types included), reads it, takes its properties, forces its
instances, changes its tree as a caller could (fields unset, of the wrong length or type,
lists of the wrong size, links to the wrong parent or root), runs the check of every object,
writes the tree (checked or not) into a stream that may be too small or too large, runs the
write-back and prints every object that has a printer. `harness.run_input` runs each input
through the three environments and judges the traces.
"""
import random

from harness import FAILED, HOSTILE, ODD_VALUES, ROOT, Hostile, Other, walk

# ---------------------------------------------------------------- values the controls pick

PLAIN_FLAGS = [True, False] * 4 + [0, 1, None, "", "x", Hostile("bool"), 2, []]
# Names whose value becomes the size of a buffer the write allocates.
SIZE_NAMES = {"frame_length", "_m_len_data", "len_data"}


def length_param(ctl, payload):
    n = len(payload)
    return ctl.choose([n] * 12 + [n - 1, n + 1, n - 2, n + 2, n - 4, -1, 0, 1, 3, 4, 5, 6, 12,
                                  13, 84, 85, 255, 2**31, None, "5", 5.0, True, False,
                                  Hostile("eq"), Hostile("bool"), Hostile("index"), 2**63,
                                  -2**63, Other.one])


def count_param(ctl, payload):
    return ctl.choose([0, 1, 2, 3, 4, 5, 8] * 2 + [-1, 100, None, 2.0, "3", True, Hostile("index"),
                                                   Hostile("eq"), 2**63])


def flag_param(ctl, payload):
    return ctl.choose(PLAIN_FLAGS)


class Marker:
    """A parent or root that is not a codec."""

    def __repr__(self):
        return "Marker()"


MARKER = Marker()

# Constructor forms: the plain form most often.
CTOR_FORMS = ["plain"] * 10 + ["keyword_io", "parent_root", "io_none", "io_bytes", "extra_arg",
                               "missing_arg", "bad_keyword", "dup_keyword", "root_hostile",
                               "root_falsy"]


def construct(t, env, ctl, cls, params, payload):
    """Builds `cls` over a stream of `payload` in a form the controls choose; a form that fails
    is followed by the plain form. Returns (object, stream)."""
    io = env.stream(payload)
    form = ctl.choose(CTOR_FORMS)
    t.note("ctor form", form)
    calls = {
        "plain": lambda: cls(*params, io),
        "keyword_io": lambda: cls(*params, _io=io),
        "parent_root": lambda: cls(*params, io, MARKER, MARKER),
        "io_none": lambda: cls(*params),
        "io_bytes": lambda: cls(*params, payload),
        "extra_arg": lambda: cls(*params, io, None, None, None),
        "missing_arg": lambda: cls(),
        "bad_keyword": lambda: cls(*params, io, _ioo=io),
        "dup_keyword": lambda: cls(*params, io, _io=io),
        "root_hostile": lambda: cls(*params, io, None, Hostile("bool")),
        "root_falsy": lambda: cls(*params, io, None, 0),
    }
    obj = t.call("ctor", calls[form])
    if obj is FAILED:
        obj = t.call("ctor", calls["plain"])
    return obj, io


# A call of an operation in a wrong form, before the plain call.
def probe(t, ctl, fn, *extra):
    if ctl.chance(24):
        form = ctl.choose(["extra", "keyword"])
        if form == "extra":
            t.call("bind", fn, *extra, 1)
        else:
            t.call("bind", fn, *extra, bogus=1)


# ---------------------------------------------------------------- changing a tree

def odd_value(ctl, name):
    v = ctl.choose(ODD_VALUES)
    if name in SIZE_NAMES and isinstance(v, int) and 2**16 < abs(v) < 2**62:
        return 2**63  # no buffer of gigabytes: a size past the index range fails at once
    return v


def sized_like(current, delta):
    """A value of the same kind as `current` (bytes, text) with its length changed."""
    if isinstance(current, (bytes, bytearray)):
        n = max(0, len(current) + delta)
        return bytes((i * 37 + 11) % 256 for i in range(n))
    if isinstance(current, str):
        n = max(0, len(current) + delta)
        return "".join(chr(0x41 + i % 26) for i in range(n))
    return bytes(max(0, 3 + delta))


def changed_list(ctl, current, objs):
    if not isinstance(current, list):
        return [current, current]
    how = ctl.choose(["drop_last", "dup_last", "empty", "none_items", "int_items", "tuple",
                      "reverse", "add_root", "pop_in_place"])
    if how == "drop_last":
        return current[:-1]
    if how == "dup_last":
        return current + current[-1:]
    if how == "empty":
        return []
    if how == "none_items":
        return [None] * len(current)
    if how == "int_items":
        return list(range(len(current)))
    if how == "tuple":
        return tuple(current)
    if how == "reverse":
        return current[::-1]
    if how == "add_root":
        return current + [objs[0][1]]
    if current:
        current.pop()
    return current


def mutate(t, ctl):
    """Changes one attribute of one object of the tree."""
    objs = walk(t.root)
    if not objs:
        return
    path, obj = objs[ctl.byte() % len(objs)]
    keys = [k for k in vars(obj) if k != "_dirty"]
    if not keys:
        return
    key = keys[ctl.byte() % len(keys)]
    current = vars(obj)[key]
    action = ctl.choose(["delete", "odd", "odd", "hostile", "resize", "resize", "list", "list",
                         "plain_enum", "tree_obj", "other_enum"])
    if action == "delete" and key == "_io":
        action = "odd"  # a constructed codec always has a stream attribute, None at least
    if action == "delete":
        t.note("mutate", path, key, "delete")
        delattr(obj, key)
        return
    if action == "odd":
        value = odd_value(ctl, key)
    elif action == "hostile":
        value = ctl.choose(HOSTILE)
    elif action == "resize":
        value = sized_like(current, ctl.choose([-1, 1, -2, 2, -100, 5]))
    elif action == "list":
        value = changed_list(ctl, current, objs)
    elif action == "plain_enum":
        value = getattr(current, "value", current)
        if key in SIZE_NAMES and isinstance(value, int) and value > 2**16:
            value = 2**63
    elif action == "tree_obj":
        value = objs[ctl.byte() % len(objs)][1]
    else:
        value = ctl.choose(list(Other))
    t.note("mutate", path, key, action)
    setattr(obj, key, value)


# ---------------------------------------------------------------- printers

# Class name -> (module, printing function) of the package root's printing modules.
PRINTERS = {
    "VornProfileLog1Record": ("pl_record_1_text", "vorn_profile_log_1_record_pretty_print"),
    "VornProfileLog2Record": ("pl_record_2_text", "vorn_profile_log_2_record_pretty_print"),
    "VornProfileThreePhaseIntervalsBlockHeader": (
        "tp_header_text", "vorn_profile_three_phase_intervals_block_header_pretty_print"),
    "VornProfileThreePhaseIntervalRecord": (
        "tp_record_text", "vorn_profile_three_phase_interval_record_pretty_print"),
    "VornProfileThreePhaseIntervalRecordStatus": (
        "tp_status_text", "vorn_profile_three_phase_interval_record_status_pretty_print"),
    "VornProfileThreePhaseIntervalsResponseFrame": (
        "tp_frame_text", "vorn_profile_three_phase_intervals_response_frame_pretty_print"),
}


def printer(env, name):
    mod, fn = PRINTERS[name]
    return getattr(env[mod], fn)


def print_all(t, env, ctl):
    """The printers of every object of the tree, and its own text where its class has one."""
    for _, obj in walk(t.root):
        name = type(obj).__name__
        if name in PRINTERS:
            fn = printer(env, name)
            if ctl.chance(16):
                t.call("bind", fn)
                t.call("bind", fn, obj, obj)
                t.call("bind", fn, record=obj)
            t.call("print", fn, obj)
        if type(obj).__str__ is not object.__str__:
            if ctl.chance(16):
                t.call("bind", type(obj).__str__, obj, 1)
            t.call("print", str, obj)
    if ctl.chance(24):  # a printer given an object of another kind
        fn = printer(env, ctl.choose(sorted(PRINTERS)))
        t.call("print", fn, ctl.choose([t.root, None, 5, b"\x00\x01"]))


# ---------------------------------------------------------------- the operations

WRITE_DELTAS = [0] * 8 + [-1, 1, -2, 2, -8, 8, -64]


def read_size(io, payload):
    try:
        return io.pos()
    except Exception:  # noqa: BLE001 - a stream left unusable: fall back to the input's size
        return len(payload)


def exercise(t, env, ctl, obj, io, payload, size=None, props=()):
    """Read, properties, instances, changes, checks, write and print of `obj`."""
    t.root = obj
    probe(t, ctl, obj._read)
    t.call("read", obj._read)
    t.state("read")
    for name in props:
        t.call("prop", getattr, obj, name)
        if ctl.chance(24):
            t.call("prop", getattr(obj, "_invalidate_" + name))
    if not ctl.chance(32):
        probe(t, ctl, obj._fetch_instances)
        t.call("fetch", obj._fetch_instances)
    changes = ctl.choose([0, 0, 0, 0, 1, 1, 2, 3])
    for _ in range(changes):
        mutate(t, ctl)
    if changes:
        t.state("changed")
    for path, o in walk(obj):
        if ctl.chance(12):
            t.note("check skipped", path)
            continue
        probe(t, ctl, o._check)
        t.call("check", o._check)
    t.state("checked")
    if ctl.chance(96):
        t.note("unchecked")
        for _, o in walk(obj):
            o._dirty = False
    n = size(obj) if size else None
    if n is None:
        n = read_size(io, payload)
    n = max(0, n + ctl.choose(WRITE_DELTAS))
    out = env.out(n)
    form = ctl.choose(["plain"] * 6 + ["keyword", "own_io", "not_a_stream"])
    t.note("write", n, form)
    probe(t, ctl, obj._write__seq, out)
    if form == "plain":
        t.call("write", obj._write__seq, out)
    elif form == "keyword":
        t.call("write", obj._write__seq, io=out)
    elif form == "own_io":
        t.call("write", obj._write__seq)
        out = getattr(obj, "_io", None)
    else:
        t.call("write", obj._write__seq, bytearray(n))
        out = None
    if hasattr(out, "write_back_child_streams"):
        t.call("writeback", out.write_back_child_streams)
        t.call("writeback", out.to_byte_array)
    t.state("written")
    print_all(t, env, ctl)


class Codec:
    """A codec read from the input: `cls(env, ctl)` picks the class, `params` make its own
    constructor parameters."""

    def __init__(self, cls, params=(), size=None, props=(), seeds=None, weight=1):
        self.cls = cls
        self.params = params
        self.size = size
        self.props = props
        self.seeds = seeds or (lambda: [b""])
        self.weight = weight

    def __call__(self, env, ctl, payload, t):
        cls = self.cls(env, ctl)
        params = [p(ctl, payload) for p in self.params]
        obj, io = construct(t, env, ctl, cls, params, payload)
        if obj is FAILED:
            return
        exercise(t, env, ctl, obj, io, payload, self.size, self.props)


def cls_of(mod, *path):
    def get(env, ctl):
        c = env[mod]
        for p in path:
            c = getattr(c, p)
        return c
    return get


def one_of(*choices):
    """The class is one of several (module, class) pairs, the first control byte picks."""
    def get(env, ctl):
        mod, name = choices[ctl.byte() % len(choices)]
        return getattr(env[mod], name)
    return get


# ---------------------------------------------------------------- per-target parts

def frame_size(obj):
    n = getattr(obj, "frame_length", None)
    return 1 + n if type(n) is int and 0 <= n <= 1024 else None


def message_class(env, ctl):
    return env["message"].VornMessage


def _object_id_names():
    from vorn_frame_protocol.generated.vorn_message import VornMessage
    return [m.name for m in VornMessage.ObjectIdType]


OBJECT_ID_NAMES = _object_id_names()


class Message(Codec):
    """The message body: the object id is a member (any of them) or a value that is none."""

    def __call__(self, env, ctl, payload, t):
        mod = env["message"]
        kind = ctl.choose(["member"] * 7 + ["odd"])
        index = ctl.index(len(OBJECT_ID_NAMES))
        if kind == "member":
            object_id = getattr(mod.VornMessage.ObjectIdType, OBJECT_ID_NAMES[index])
        else:
            object_id = [None, 0x800800, "time", Other.one, Hostile("eq"), Hostile("bool"),
                         mod.VornMessage.DayOfWeekType.monday, env["frame"].VornFrame.AckNakCodes.ok,
                         b"\x80\x08\x00"][index % 9]
        t.note("object_id", kind, index)
        params = [length_param(ctl, payload), object_id]
        obj, io = construct(t, env, ctl, mod.VornMessage, params, payload)
        if obj is not FAILED:
            exercise(t, env, ctl, obj, io, payload)


RECORDS = ["MonetaryInfoTransactionCountRec", "ThreePhaseInstantaneousVoltageL1Rec", "SerialRec",
           "PrepayBalanceRec", "ReadingRec", "PrepayTokenSendRec", "U1ValueRec",
           "ThreePhaseHardwareConfigurationRec", "LoadSwitchRec",
           "MonetaryInfoTransactionDetailsRec", "CsqNetOpRec", "TariffThresholdMaskRec",
           "ThreePhaseInstantaneousVoltageL3Rec", "FlagRec", "InstantaneousVoltageRec",
           "FirmwareRec", "ThreePhaseInstantaneousVoltageL2Rec", "U4leValueRec", "HardwareRec",
           "BacklightRec", "TariffTimeSwitchSettingsRec", "TariffThresholdValuesRec", "TimeRec",
           "DefaultRec", "InstantaneousActivePowerRec"]


def record_class(env, ctl):
    return getattr(env["message"].VornMessage, RECORDS[ctl.byte() % len(RECORDS)])


class Decoder:
    """The profile log decoding functions, given bytes or something else."""

    weight = 2

    def seeds(self):
        return decoder_seeds()

    def __call__(self, env, ctl, payload, t):
        log = ctl.choose([1, 2])
        mod = env[f"pl_decode_{log}"]
        fn = getattr(mod, f"vorn_decode_profile_log_{log}_response")
        kind = ctl.choose(["bytes"] * 8 + ["bytearray", "memoryview", "str", "subclass", "none",
                                           "int"])
        data = {"bytes": payload, "bytearray": bytearray(payload), "memoryview": memoryview(payload),
                "str": payload.decode("latin-1"), "subclass": Bytes(payload), "none": None,
                "int": len(payload)}[kind]
        args = [] if log == 1 else [flag_param(ctl, payload)]
        form = ctl.choose(["plain"] * 6 + ["keyword", "missing", "extra", "bad_keyword"])
        t.note("decode", log, kind, form)
        if form == "plain":
            r = t.call("decode", fn, *args, data)
        elif form == "keyword":
            r = t.call("decode", fn, *args, profile_log=data)
        elif form == "missing":
            r = t.call("decode", fn)
        elif form == "extra":
            r = t.call("decode", fn, *args, data, data)
        else:
            r = t.call("decode", fn, *args, profile_logs=data)
        cls = getattr(mod, f"VornProfileLog{log}Response")
        if r is FAILED:
            # the same read with the caller's own stream keeps what was read before the error
            io = env.stream(payload)
            r = t.call("ctor", cls, *args, io) if log == 2 else t.call("ctor", cls, io)
            if r is FAILED:
                return
            exercise(t, env, ctl, r, io, payload)
            return
        t.root = r
        t.state("decoded")
        t.call("print", str, r)
        io = r._io
        for _ in range(ctl.choose([0, 0, 1, 2])):
            mutate(t, ctl)
        t.state("changed")
        t.call("print", str, r)
        r._io = env.stream(payload)  # read again over the caller's kind of stream
        exercise(t, env, ctl, r, r._io, payload)


class Bytes(bytes):
    pass


# ---------------------------------------------------------------- seeds

def _rng(name):
    return random.Random(name)


def _hex_lines(name):
    out = []
    for line in (ROOT / "examples" / "samples" / name).read_text().splitlines():
        line = line.split("#", 1)[0]
        if ":" in line:
            line = line.split(":", 1)[1]
        if line.strip():
            out.append(bytes.fromhex(line))
    return out


def _sample(name):
    return (ROOT / "examples" / "samples" / name).read_bytes()


def frame_seeds():
    frames = _hex_lines("frames.hex") + _hex_lines("message_responses.hex") + \
        _hex_lines("three_phase_response_frames.hex")
    rng = _rng("frame")
    for body in (bytes([0x05]) + b"\xff\xff\x49\x03", bytes([0x03, 0x65, 0xe1, 0x1a, 0x80]),
                 bytes([0x14]) + bytes(13), bytes([0x01]) + bytes(rng.randrange(256) for _ in range(40))):
        frames.append(b"~" + bytes([12 + len(body)]) + bytes(8) + body + b"\x00\x00")
    return frames


def body_seeds():
    return [f[11:-2] for f in frame_seeds() if len(f) > 13]


def default_seeds():
    return [b[1:] for b in body_seeds() if b[:1] == b"\x01"] + [b"\x60\x01\x00\x00", b""]


def message_seeds():
    """A payload of each record's size for every object id, the id chosen by the controls."""
    import sys
    sys.path.insert(0, str(ROOT / "bench"))
    from baseline import vorn_message
    from kaitaistruct import BytesIO, KaitaiStream
    rng = _rng("message")
    seeds = []
    for i, name in enumerate(OBJECT_ID_NAMES):
        raw = bytes(rng.randrange(0x20, 0x7f) for _ in range(100))
        m = vorn_message.VornMessage(100, getattr(vorn_message.VornMessage.ObjectIdType, name),
                                     KaitaiStream(BytesIO(raw)))
        m._read()
        n = m._io.pos() if m._io.pos() < 100 else rng.choice([0, 5, 12])
        head = bytes([0, i // 256, i % 256])
        seeds.append((head, raw[:n]))
    return seeds


def record_seeds():
    rng = _rng("record")
    return [(bytes([i]), bytes(rng.randrange(0x20, 0x7f) for _ in range(n)))
            for i in range(len(RECORDS)) for n in (0, 2, 8, 20, 80)]


def event_response_seeds():
    return [_sample("event_log_response.bin")]


def profile_log_seeds():
    return [_sample("profile_log_1_response.bin"), _sample("profile_log_2_single_response.bin"),
            _sample("profile_log_2_twin_response.bin")]


def decoder_seeds():
    logs = profile_log_seeds()
    # controls: the log, the kind of argument (bytes), then log 2's flag (False, True)
    return [(bytes([0]), logs[0]), (bytes([1, 0, 1]), logs[1]), (bytes([1, 0, 0]), logs[2])]


def three_phase_block_seeds():
    import struct
    header = struct.pack(">IBB", 1709251200, 30, 3) + bytes.fromhex("010800020800030800")
    records = b"".join(struct.pack("<III", 1500 + k, 1400 + k, 1600 - k) + bytes([0x80, 0]) for k in range(4))
    return [header + records, header, struct.pack(">IBB", 0, 15, 0)]


def three_phase_header_seeds():
    # controls: the generated class or the printing module's
    return [(bytes([k]), b) for k in (0, 1) for b in three_phase_block_seeds()]


def three_phase_record_seeds():
    # controls: the class, then a channel count of 3 (its index in count_param's choices)
    record = bytes(range(12)) + b"\x80\x01"
    return [(bytes([k, 3]), record) for k in (0, 1)] + [(bytes([k, 0]), b"\x00\x01") for k in (0, 1)]


# ---------------------------------------------------------------- the table

TARGETS = {
    "frame": Codec(cls_of("frame", "VornFrame"), size=frame_size,
                   props=("len_data", "seq_num", "ack_nak_code"), seeds=frame_seeds, weight=3),
    "default_body": Codec(cls_of("default", "VornDefaultRequestResponse"), (length_param,),
                          seeds=default_seeds, weight=2),
    "data": Codec(cls_of("data", "VornData"), (length_param,), seeds=body_seeds, weight=2),
    "message": Message(message_class, seeds=message_seeds, weight=4),
    "message_record": Codec(record_class, seeds=record_seeds, weight=2),
    "event_log_response": Codec(cls_of("event_response", "VornEventLogResponse"),
                                seeds=event_response_seeds, weight=2),
    "event_log_request": Codec(cls_of("event_request", "VornEventLogRequest"),
                               seeds=lambda: [b"\xff\xff\x49\x03", b"\xff\xff"]),
    "profile_log_request": Codec(cls_of("pl_request", "VornProfileLogRequest"),
                                 seeds=lambda: [b"\x65\xe1\x1a\x80"]),
    "profile_log_response": Codec(cls_of("pl_response", "VornProfileLogResponse"), (length_param,),
                                  seeds=profile_log_seeds),
    "profile_log_status": Codec(cls_of("pl_status", "VornProfileLogRecordStatus"),
                                seeds=lambda: [b"\x80\x01", b"\xff"]),
    "profile_log_records": Codec(one_of(("pl_record_1", "VornProfileLog1Record"),
                                        ("pl_record_1_text", "VornProfileLog1Record")),
                                 seeds=lambda: [p[4:18] for p in profile_log_seeds()], weight=2),
    "profile_log_2_records": Codec(one_of(("pl_record_2", "VornProfileLog2Record"),
                                          ("pl_record_2_text", "VornProfileLog2Record")),
                                   (flag_param,),
                                   seeds=lambda: [p[4:38] for p in profile_log_seeds()], weight=2),
    "profile_log_responses": Codec(one_of(("pl_response_1", "VornProfileLog1Response"),
                                          ("pl_decode_1", "VornProfileLog1Response")),
                                   seeds=profile_log_seeds),
    "profile_log_2_responses": Codec(one_of(("pl_response_2", "VornProfileLog2Response"),
                                            ("pl_decode_2", "VornProfileLog2Response")),
                                     (flag_param,), seeds=profile_log_seeds),
    "profile_log_decoders": Decoder(),
    "three_phase_block": Codec(cls_of("tp_block", "VornProfileThreePhaseIntervalsResponseBlock"),
                               (length_param,), seeds=three_phase_block_seeds, weight=2),
    "three_phase_request": Codec(cls_of("tp_request", "VornProfileThreePhaseIntervalsRequest"),
                                 seeds=lambda: [bytes.fromhex("0165e11a8065e26c0000000000")]),
    "three_phase_header": Codec(one_of(("tp_header", "VornProfileThreePhaseIntervalsBlockHeader"),
                                       ("tp_header_text", "VornProfileThreePhaseIntervalsBlockHeader")),
                                seeds=three_phase_header_seeds, weight=2),
    "three_phase_record": Codec(one_of(("tp_record", "VornProfileThreePhaseIntervalRecord"),
                                       ("tp_record_text", "VornProfileThreePhaseIntervalRecord")),
                                (count_param,), seeds=three_phase_record_seeds, weight=2),
    "three_phase_status": Codec(one_of(("tp_status", "VornProfileThreePhaseIntervalRecordStatus"),
                                       ("tp_status_text", "VornProfileThreePhaseIntervalRecordStatus")),
                                seeds=lambda: [b"\x80\x01", b"\xff\xff", b"\x01"]),
    "three_phase_frame": Codec(one_of(("tp_frame", "VornProfileThreePhaseIntervalsResponseFrame"),
                                      ("tp_frame_text", "VornProfileThreePhaseIntervalsResponseFrame")),
                               seeds=lambda: [b"\x03\x05" + bytes(20), b"\x00"]),
}


# The targets whose inputs choose caller code that runs in the middle of an operation.
from caller import TARGETS as CALLER_TARGETS  # noqa: E402

TARGETS.update(CALLER_TARGETS)


def seeds(name):
    """The seed inputs of a target: control bytes (zeros after the given head) and payload."""
    from harness import Controls
    target = TARGETS[name]
    out = []
    for s in target.seeds():
        head, payload = s if isinstance(s, tuple) else (b"", s)
        out.append(head.ljust(getattr(target, "controls", Controls.SIZE), b"\x00") + payload)
    return out
