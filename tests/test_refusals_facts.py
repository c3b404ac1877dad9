"""The runtime's own code replaced before the codecs are used: a method of the stream class, a
class attribute, a global of the runtime's modules, a builtin. The engine may do the runtime's
work itself only while that code is the runtime's; each case compares what a caller observes
(results, calls logged by the replacement) with the pure-Python codecs. Every such case runs in
fresh interpreters: it changes the runtime for good. The caller's own classes (a record class, an
enumeration's stand-in or copy) are compared in process."""
import enum
import textwrap

import pytest

import test_caller_code as t
import test_refusals_trees as trees

# Makes a function that passes for the runtime's `qualname` in most respects but one: it is
# given the runtime's file, globals and no closure or defaults unless told otherwise.
HELPERS = """
import builtins, ctypes, enum, gc, struct, types, kaitaistruct
from kaitaistruct import KaitaiStream
RW = kaitaistruct.ReadWriteKaitaiStruct
G = kaitaistruct.__dict__

def disguise(fn, qualname, globals_=G, file=kaitaistruct.__file__, defaults=None):
    code = fn.__code__.replace(co_filename=file, co_qualname=qualname)
    return types.FunctionType(code, globals_, fn.__name__, defaults, fn.__closure__)

def logged_with_cell(orig):
    # (one free variable, as a method of a class that names __class__ has)
    def method(self, *a):
        LOG.append(orig.__name__)
        return orig(self, *a)
    return method

def c_function(name, like, module):
    # a function of the C kind named `name` that runs the C code of the builtin `like`, bound
    # to `module`
    class Def(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("meth", ctypes.c_void_p),
                    ("flags", ctypes.c_int), ("doc", ctypes.c_char_p)]
    src = Def.from_address(ctypes.c_void_p.from_address(id(like) + 16).value)
    d = Def(name.encode(), src.meth, src.flags, None)
    KEEP.append(d)
    new = ctypes.pythonapi.PyCFunction_NewEx
    new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.py_object, ctypes.c_void_p]
    return new(ctypes.addressof(d), module, None)

class PlantedKey(str):
    # hashes like `name`; its comparisons are logged (and look no global up: a planted builtins
    # dict is emptied while it is filled again)
    def __new__(cls, name, tag):
        k = super().__new__(cls, "~" + name)
        k.h, k.tag = hash(name), tag
        return k
    def __hash__(self):
        return self.h
    def __eq__(self, other, _eq=str.__eq__, _log=LOG):
        _log.append(self.tag)
        return _eq(self, other)

def plant_key(d, name, tag):
    # put first in `d`: a look-up of `name` there compares it
    k = PlantedKey(name, tag)
    items = list(d.items())
    d.clear()
    d[k] = None
    d.update(items)

def harness_len():
    # the codecs imported, and the tests' own code kept on the real len
    import conftest
    t.codecs(KIND)
    t.len = conftest.len = len

def logged_value(orig):
    def value(self):
        LOG.append(("value", self.name))
        return orig(self)
    return value

def plant_in_class(cls, name, tag):
    # plant_key in the class's own dict, the class's look-ups made afresh
    plant_key(gc.get_referents(vars(cls))[0], name, tag)
    ctypes.pythonapi.PyType_Modified(ctypes.py_object(cls))

def write_time_once():
    # the codecs used once (the runtime recognised, the classes' facts made) before the change
    M = t.codecs(KIND).message.VornMessage
    msg = M(7, M.ObjectIdType.time)
    msg.message = M.TimeRec(None, msg, msg._root)
    for name in ("year", "month", "date", "hour", "minute", "second"):
        setattr(msg.message, name, 1)
    msg.message.day_of_week = M.DayOfWeekType.friday
    for o in (msg, msg.message):
        o._check()
    msg._write__seq(t.wr(7))

def two_cells(orig, first):
    # a method of two free variables, the first cell holding `first`
    a = first
    def method(self, *args):
        a
        LOG.append(orig.__name__)
        return orig(self, *args)
    return method

def empty_cell():
    # a method whose one free variable was never bound: calling it raises NameError
    def method(self, *args):
        LOG.append("empty cell")
        return unbound(self, *args)
    return method
    unbound = None

KEEP = []
LEN = len
EARLY = []  # what a case logged before the operations
"""


# the message's ObjectIdType made again under the metaclass `Meta` (a case's code)
OBJECT_IDS_UNDER_META = """
        ns = Meta.__prepare__("ObjectIdType", (enum.Enum,))
        for m in M.ObjectIdType:
            ns[m.name] = m.value
        M.ObjectIdType = Meta("ObjectIdType", (enum.Enum,), ns)"""

# a bytearray whose constructions are logged (a case's code: its lines indented as the cases')
LOGGED_BYTEARRAY = """
        class Logged(bytearray):
            def __init__(self, *a):
                LOG.append("bytearray")
                super().__init__(*a)"""

PATCHES = {
    # the stream class's methods: a replacement that passes for the runtime's in all but one way
    "read_u1 over other globals": """
        orig = KaitaiStream.read_u1
        def read_u1(self):
            LOG.append("u1")
            return ORIG(self)
        KaitaiStream.read_u1 = disguise(read_u1, "KaitaiStream.read_u1",
                                        globals_={"ORIG": orig, "LOG": LOG})
    """,
    "read_u1 with a closure": """
        KaitaiStream.read_u1 = disguise(logged_with_cell(KaitaiStream.read_u1),
                                        "KaitaiStream.read_u1")
    """,
    "read_u1 with an empty cell": """
        KaitaiStream.read_u1 = disguise(empty_cell(), "KaitaiStream.read_u1")
    """,
    "runtime __setattr__ with a free variable more": """
        RW.__setattr__ = disguise(two_cells(RW.__setattr__, RW), "ReadWriteKaitaiStruct.__setattr__")
    """,
    "read_u1 with defaults": """
        def read_u1(self, orig=KaitaiStream.read_u1):
            LOG.append("u1")
            return orig(self)
        KaitaiStream.read_u1 = disguise(read_u1, "KaitaiStream.read_u1",
                                        defaults=read_u1.__defaults__)
    """,
    "read_u1 from another file": """
        G["ORIG_U1"] = KaitaiStream.read_u1
        def read_u1(self):
            LOG.append("u1")
            return ORIG_U1(self)
        KaitaiStream.read_u1 = disguise(read_u1, "KaitaiStream.read_u1", file="elsewhere.py")
    """,
    "read_u1 under another name": """
        G["ORIG_U1"] = KaitaiStream.read_u1
        def read_u1(self):
            LOG.append("u1")
            return ORIG_U1(self)
        KaitaiStream.read_u1 = disguise(read_u1, "KaitaiStream.read_u1_logged")
    """,
    "runtime __setattr__ whose cell is not its class": """
        RW.__setattr__ = disguise(logged_with_cell(RW.__setattr__),
                                  "ReadWriteKaitaiStruct.__setattr__")
    """,
    "runtime _write__seq whose cell is not its class": """
        RW._write__seq = disguise(logged_with_cell(RW._write__seq),
                                  "ReadWriteKaitaiStruct._write__seq")
    """,
    "write_u1 replaced": """
        orig = KaitaiStream.write_u1
        KaitaiStream.write_u1 = lambda self, v: LOG.append("w1") or orig(self, v)
    """,
    "read_bytes replaced": """
        orig = KaitaiStream.read_bytes
        KaitaiStream.read_bytes = lambda self, n: LOG.append("bytes") or orig(self, n)
    """,
    # the stream class itself
    "stream class with __getattribute__": """
        def getattribute(self, name):
            LOG.append(("get", name))
            return object.__getattribute__(self, name)
        KaitaiStream.__getattribute__ = getattribute
    """,
    "stream class with __setattr__": """
        def setattr_(self, name, v):
            LOG.append(("set", name))
            object.__setattr__(self, name, v)
        KaitaiStream.__setattr__ = setattr_
    """,
    "stream class of another metaclass": """
        class Meta(type):
            def __getattribute__(cls, name):
                if not name.startswith("__"):
                    LOG.append(("class", name))
                return type.__getattribute__(cls, name)
        kaitaistruct.KaitaiStream = Meta("KaitaiStream", KaitaiStream.__bases__, {
            k: v for k, v in vars(KaitaiStream).items() if k not in ("__dict__", "__weakref__")})
    """,
    "struct packer of another format": """
        KaitaiStream.packer_u1 = struct.Struct("<H")
    """,
    "struct packer of another class": """
        class Packer:
            format = "B"
            def pack(self, v):
                LOG.append("pack")
                return struct.pack("B", v)
            def unpack(self, b):
                LOG.append("unpack")
                return struct.unpack("B", b)
        KaitaiStream.packer_u1 = Packer()
    """,
    "write-back handler with __getattribute__": """
        def getattribute(self, name):
            LOG.append(("handler", name))
            return object.__getattribute__(self, name)
        KaitaiStream.WriteBackHandler.__getattribute__ = getattribute
    """,
    "write-back handler with __new__": """
        def new(cls, *a):
            LOG.append(("handler new", len(a)))
            return object.__new__(cls)
        KaitaiStream.WriteBackHandler.__new__ = new
    """,
    "write-back handler __init__ replaced": """
        orig = KaitaiStream.WriteBackHandler.__init__
        def init(self, pos, handler):
            LOG.append("handler init")
            orig(self, pos, handler)
        KaitaiStream.WriteBackHandler.__init__ = init
    """,
    # the runtime module's globals and the builtins
    "PY2 an object asked for its truth": """
        class Flag:
            def __bool__(self):
                LOG.append("PY2")
                return False
        kaitaistruct.PY2 = Flag()
    """,
    "SEEK_END the current position": """
        kaitaistruct.SEEK_END = 1
    """,
    "len in the runtime's module": """
        kaitaistruct.len = lambda v: LOG.append("len") or builtins.len(v)
    """,
    "len the builtin abs": """
        harness_len()
        builtins.len = abs
    """,
    "len a C function of another module named len": """
        harness_len()
        builtins.len = c_function("len", abs, types.ModuleType("other"))
    """,
    "bytearray in the runtime's module": LOGGED_BYTEARRAY + """
        kaitaistruct.bytearray = Logged
    """,
    "bytearray a subclass in builtins": LOGGED_BYTEARRAY + """
        builtins.bytearray = Logged
    """,
    "key in the runtime's module compared": """
        plant_key(G, "len", "len compared")
    """,
    "key in builtins compared": """
        plant_key(builtins.__dict__, "len", "len compared")
    """,
    # enum
    "key in enum's module compared": """
        plant_key(enum.__dict__, "_not_given", "enum global compared")
    """,
    "Enum.__new__ replaced": """
        orig = enum.Enum.__new__
        def new(cls, value):
            LOG.append(("enum new", value))
            return orig(cls, value)
        enum.Enum.__new__ = staticmethod(new)
    """,
    "Enum._missing_ replaced": """
        def missing(cls, value):
            LOG.append(("missing", value))
            return None
        enum.Enum._missing_ = classmethod(missing)
    """,
    "enum property __get__ replaced": """
        orig = enum.property.__get__
        def get(self, instance, ownerclass=None):
            LOG.append(("get", self.name))
            return orig(self, instance, ownerclass)
        enum.property.__get__ = get
    """,
    "Enum.value a property of another class": """
        class Prop(builtins.property):
            def __get__(self, instance, owner=None):
                if instance is not None:
                    LOG.append("value")
                return super().__get__(instance, owner)
        enum.Enum.value = Prop(vars(enum.Enum)["value"].fget)
    """,
    "Enum.value's fget set after a first write": """
        write_time_once()
        prop = vars(enum.Enum)["value"]
        prop.fget = logged_value(prop.fget)
    """,
    "Enum.value's property __init__ run again after a first write": """
        write_time_once()
        prop = vars(enum.Enum)["value"]
        types.DynamicClassAttribute.__init__(prop, logged_value(prop.fget))
    """,
    "Enum.value's attributes replaced after a first write": """
        write_time_once()
        prop = vars(enum.Enum)["value"]
        KEEP.append(vars(prop))
        prop.__dict__ = dict(vars(prop), fget=logged_value(prop.fget))
    """,
    "Enum.value over another function": """
        orig = vars(enum.Enum)["value"].fget
        def value(self):
            LOG.append("value")
            return orig(self)
        vars(enum.Enum)["value"].fget = value
    """,
    # the codecs' own namespaces and classes, changed once they are imported
    "key in a codec module's namespace compared": """
        plant_key(vars(t.codecs(KIND).message), "VornMessage", "module global compared")
    """,
    "key in a codec module's namespace compared, a builtin's name": """
        plant_key(vars(t.codecs(KIND).frame), "len", "module len compared")
    """,
    "key in builtins compared, a name the codecs use": """
        plant_key(builtins.__dict__, "hasattr", "hasattr compared")
    """,
    "key in an enumeration's dict compared, a name its resolution never looks up": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        plant_in_class(En, "value", "enumeration key compared")
    """,
    "key in the runtime's record class compared, once the codecs are loaded": """
        M = t.codecs(KIND).message.VornMessage
        plant_in_class(RW, "__setattr__", "record base key compared")
        LOG.clear()
        M.TimeRec(None, None, None)
        EARLY.extend(LOG)
    """,
    "enumeration with __getattribute__": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        def getattribute(self, name):
            LOG.append(("member", name))
            return object.__getattribute__(self, name)
        En.__getattribute__ = getattribute
    """,
    "enumeration with a metaclass __call__": """
        M = t.codecs(KIND).message.VornMessage
        class Meta(enum.EnumType):
            def __call__(cls, *a, **kw):
                LOG.append(("call", a))
                return super().__call__(*a, **kw)
        ns = Meta.__prepare__("DayOfWeekType", (enum.Enum,))
        for m in M.DayOfWeekType:
            ns[m.name] = m.value
        M.DayOfWeekType = Meta("DayOfWeekType", (enum.Enum,), ns)
    """,
    "enumeration with its own __new__": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        orig = En.__new__
        def new(cls, value):
            LOG.append(("new", value))
            return orig(cls, value)
        En.__new__ = new
    """,
    "enumeration with its own value": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En.value = builtins.property(lambda self: LOG.append("value") or self._value_)
    """,
    "enumeration with a _value_ property": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En._value_ = builtins.property(lambda self: LOG.append("_value_") or vars(self)["_value_"])
    """,
    "enumeration whose value map is a dict subclass": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        class Map(dict):
            def __getitem__(self, k):
                LOG.append(("map", k))
                return dict.__getitem__(self, k)
        En._value2member_map_ = Map(En._value2member_map_)
    """,
    "enumeration whose member map is a dict subclass": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        class Members(dict):
            def __len__(self):
                LOG.append("members")
                return dict.__len__(self)
        En._member_map_ = Members(En._member_map_)
    """,
    "enumeration whose member map is empty": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En._member_map_ = {}
    """,
    "enumeration's value map with a key that compares": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        class Nine:
            def __hash__(self):
                return 9
            def __eq__(self, other):
                LOG.append(("compared", other))
                return False
        En._value2member_map_[Nine()] = En.friday
    """,
    "enumeration whose member and value maps are both emptied": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En._member_map_ = {}
        En._value2member_map_ = {}
    """,
    "enumeration's value map keyed by an int subclass that compares": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        class Five(int):
            def __eq__(self, other):
                LOG.append(("compared", other))
                return int.__eq__(self, other)
            __hash__ = int.__hash__
        values = En._value2member_map_
        values[Five(5)] = values.pop(5)
    """,
    "enumeration with its own _missing_": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En._missing_ = classmethod(lambda cls, v: LOG.append(("missing", v)))
    """,
    "enumeration's value map with a value more": """
        En = t.codecs(KIND).message.VornMessage.DayOfWeekType
        En._value2member_map_[9] = En.friday
    """,
    "switch enumeration's metaclass changed after a first use": """
        M = t.codecs(KIND).message.VornMessage
        class Meta(enum.EnumType):
            pass""" + OBJECT_IDS_UNDER_META + """
        msg = M(7, M.ObjectIdType.time)
        msg.message = M.TimeRec(None, msg, msg._root)
        msg.message.year = msg.message.month = msg.message.date = msg.message.hour = 1
        msg.message.minute = msg.message.second = 1
        msg.message.day_of_week = M.DayOfWeekType.friday
        for o in (msg, msg.message):
            o._check()
        msg._write__seq(t.wr(7))
        def getattribute(cls, name):
            if not name.startswith("_"):
                LOG.append(("class", name))
            return type.__getattribute__(cls, name)
        Meta.__getattribute__ = getattribute
    """,
    "switch enumeration of a metaclass with __getattribute__": """
        M = t.codecs(KIND).message.VornMessage
        class Meta(enum.EnumType):
            def __getattribute__(cls, name):
                if not name.startswith("_"):
                    LOG.append(("class", name))
                return super().__getattribute__(name)""" + OBJECT_IDS_UNDER_META + """
    """,
    "switch enumeration's metaclass with a member's name": """
        M = t.codecs(KIND).message.VornMessage
        class Meta(enum.EnumType):
            pass""" + OBJECT_IDS_UNDER_META + """
        def time(cls):
            LOG.append("time of the metaclass")
            return cls._member_map_["time"]
        Meta.time = builtins.property(time)
    """,
    "switch member a descriptor": """
        M = t.codecs(KIND).message.VornMessage
        class Time:
            def __get__(self, obj, owner=None):
                LOG.append("time got")
                return owner._member_map_["time"]
        type.__setattr__(M.ObjectIdType, "time", Time())
    """,
    "switch member an instance of another class": """
        M = t.codecs(KIND).message.VornMessage
        class Other:
            def __eq__(self, other):
                LOG.append("compared")
                return other is M.ObjectIdType._member_map_["time"]
            __hash__ = object.__hash__
        type.__setattr__(M.ObjectIdType, "time", Other())
    """,
    "write-back handler with __setattr__": """
        def setattr_(self, name, v):
            LOG.append(("handler set", name))
            object.__setattr__(self, name, v)
        KaitaiStream.WriteBackHandler.__setattr__ = setattr_
    """,
    "write-back handler of another metaclass": """
        class Meta(type):
            def __call__(cls, *a):
                LOG.append("handler made")
                return super().__call__(*a)
        W = KaitaiStream.WriteBackHandler
        KaitaiStream.WriteBackHandler = Meta("WriteBackHandler", W.__bases__, {
            k: v for k, v in vars(W).items() if k not in ("__dict__", "__weakref__")})
    """,
}

# what the caller does besides t.OPERATIONS: an enumeration's unknown value read
MORE = """
unknown = t.TIME[:6] + bytes([9])
step("time read, unknown day", lambda: M.TimeRec(t.rd(unknown), None, None)._read())
r = M.TimeRec(t.rd(unknown), None, None)
results.append(("unknown day", t.outcome(r._read), repr(getattr(r, "day_of_week", None))))
results.append(("logged before the operations", EARLY))
builtins.len = LEN  # (the child's exit needs it)
print(repr(results))
"""


def patched_run(patch, kind):
    code = ("import builtins\nLOG = []\nbuiltins.LOG = LOG\nimport test_caller_code as t\n"
            + f"KIND = {kind!r}\n" + HELPERS + textwrap.dedent(PATCHES[patch])
            + t.OPERATIONS.replace("print(repr(results))\n", "") + MORE)
    r = t.run_python(code)
    assert r.returncode == 0, f"{kind}: exit {r.returncode}\n{r.stderr[-3000:]}"
    return r.stdout


@pytest.mark.parametrize("patch", list(PATCHES))
def test_runtime_code_replaced(patch):
    assert patched_run(patch, "native") == patched_run(patch, "python")


# Names the engine may look up on a class once it knows the class keeps str keys only. A class
# standing in for an enumeration (made by `type`, with a __new__ and no __init__ of its own) has
# none of them looked up by Python; a key hashing like one is compared only where it is.
UNLOOKED_NAMES = ["__init__", "_fetch_instances"]


@pytest.mark.parametrize("name", UNLOOKED_NAMES)
def test_class_key_never_compared_by_the_facts(name):
    def run(c):
        hook = t.Once(lambda: None)

        def new(cls, v):
            o = object.__new__(cls)
            o.v = v
            return o
        days = type("Days", (), {t.Key(name, hook): 1, "__new__": new})
        M = c.message.VornMessage
        old, M.DayOfWeekType = M.DayOfWeekType, days
        try:
            rec = t.time_rec(c)
            return t.outcome(rec._read), hook.calls, rec.day_of_week.v
        finally:
            M.DayOfWeekType = old
    assert run(t.codecs("native")) == run(t.codecs("python"))


# ---------------------------------------------------------------- record classes of the caller

def io_property_record(c):
    """A time record class whose _io is a property that logs its reads and stores: read, checked
    and written."""
    log = []

    class Time(c.message.VornMessage.TimeRec):
        @property
        def _io(self):
            log.append("get")
            return vars(self)["kept_io"]

        @_io.setter
        def _io(self, v):
            log.append("set")
            vars(self)["kept_io"] = v
    return t.time_round_trip(Time), log


def metaclass_record(c):
    """A time record class of a metaclass of its own that logs what it is asked."""
    log = []

    class Meta(type):
        def __getattribute__(cls, name):
            log.append(name)
            return type.__getattribute__(cls, name)

        def __instancecheck__(cls, obj):
            log.append("instancecheck")
            return type.__instancecheck__(cls, obj)

    Time = Meta("Time", (c.message.VornMessage.TimeRec,), {})
    return t.time_round_trip(Time), log


RECORD_CLASSES = t.named([
    ("_io a property", io_property_record),
    ("class of another metaclass", metaclass_record),
], globals())


@pytest.mark.parametrize("scenario", RECORD_CLASSES)
def test_record_classes_of_the_caller(scenario):
    t.same_in_process(globals()[scenario])


# ---------------------------------------------------------------- switches on members

def member_shadowed(name):
    """The message's ObjectIdType made again with its member `name` shadowed on the class by an
    object of another class that equals that member (a message whose object id is serial read)."""
    def make_ids(old, log):
        ids = enum.Enum("ObjectIdType", [(m.name, m.value) for m in old])
        member = ids[name]

        class Other:
            def __eq__(self, other):
                log.append(("compared", getattr(other, "name", other)))
                return other is member
            __hash__ = object.__hash__
        type.__setattr__(ids, name, Other())
        return ids
    return trees.message_with_ids(make_ids, lambda ids: ids["serial"])


SHADOWED_MEMBERS = [
    ("the member read", member_shadowed("serial")),
    ("another member", member_shadowed("time")),
]


@pytest.mark.parametrize("scenario", [s for _, s in SHADOWED_MEMBERS],
                         ids=[n for n, _ in SHADOWED_MEMBERS])
def test_switch_member_shadowed_on_its_class(scenario):
    trees.same(scenario)
