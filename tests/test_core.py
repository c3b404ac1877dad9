"""The native function objects and the conventions every codec shares: argument binding, names
looked up at call time, Python's order of evaluation."""
import inspect
import os
import runpy
import textwrap
import types
import weakref

import kaitaistruct
import pytest

from conftest import out_stream, package_root, run_child, run_python, stream, unchecked
from vorn_frame_protocol.generated import vorn_default_request_response as body_module
from vorn_frame_protocol.generated.vorn_default_request_response import VornDefaultRequestResponse as Body
from vorn_frame_protocol.generated.vorn_frame import VornFrame

FUNCTIONS = [Body.__init__, Body._read, Body._write__seq, Body._check, VornFrame.__init__,
             VornFrame._invalidate_len_data, VornFrame.len_data.fget]


def python_twin(fn):
    """A Python function with the same parameters, defaults and qualified name."""
    sig = inspect.signature(fn)
    ns = {}
    exec(f"def {fn.__name__}{sig}: pass", ns)
    twin = ns[fn.__name__]
    twin.__qualname__ = fn.__qualname__
    return twin


def type_error(fn, args, kwargs):
    with pytest.raises(TypeError) as ei:
        fn(*args, **kwargs)
    return str(ei.value)


CALL_FORMS = [
    ((), {}),
    ((1,) * 7, {}),
    ((1, 2), {"self": 1}),
    ((1,), {"_io": 1, "_parent": 2, "_root": 3, "io": 4, "len_data": 5}),
    ((), {"slef": 1}),
    ((), {"_root": 1}),
    ((1,) * 3, {"_ioo": 1}),
    ((), {"x": 1, "y": 2}),
]


@pytest.mark.parametrize("fn", FUNCTIONS, ids=lambda f: f.__qualname__)
@pytest.mark.parametrize("args, kwargs", CALL_FORMS)
def test_binding_errors_match_python(fn, args, kwargs):
    twin = python_twin(fn)
    try:
        twin(*args, **kwargs)
    except TypeError as e:
        assert type_error(fn, args, kwargs) == str(e)
    else:
        pytest.skip("a valid call form for this function")


def test_non_string_keyword_is_refused():
    with pytest.raises(TypeError, match="keywords must be strings"):
        Body._check(**{1: 2})


def test_binding_does_not_touch_anything_on_error():
    b = Body(4)
    with pytest.raises(TypeError):
        Body.__init__(b, 9, None, None, None, None)
    assert b.len_data == 4


@pytest.mark.parametrize("fn", FUNCTIONS, ids=lambda f: f.__qualname__)
def test_function_attributes(fn):
    twin = python_twin(fn)
    assert inspect.signature(fn) == inspect.signature(twin)
    assert fn.__defaults__ == twin.__defaults__
    assert fn.__kwdefaults__ is None
    assert fn.__name__ == fn.__qualname__.rsplit(".", 1)[1]
    assert fn.__module__.startswith("vorn_frame_protocol.generated.")
    assert repr(fn).startswith(f"<function {fn.__qualname__} at 0x")
    assert fn.__annotations__ == {}
    assert weakref.ref(fn)() is fn


def test_methods_bind_like_python_functions():
    b = Body(4)
    bound = b._check
    assert isinstance(bound, types.MethodType) and bound.__self__ is b
    assert bound.__func__ is Body.__dict__["_check"]
    assert Body.__dict__["_check"].__get__(None, Body) is Body._check
    b.object_id, b.read_write, b.payload = b"abc", Body.ReadWriteFlags.read, b""
    assert Body._check(b) is None and Body._check(self=b) is None and b._check() is None


def test_function_type_is_immutable_like_pythons():
    # as for types.FunctionType; it also lets the interpreter specialise method loads on it
    for t in (type(Body._check), types.FunctionType):
        with pytest.raises(TypeError, match="immutable type"):
            t.note = "kept"


def test_function_dict_is_writable():
    fn = Body._check
    fn.note = "kept"
    assert fn.note == "kept" and fn.__dict__ == {"note": "kept"}
    del fn.note


# ---------------------------------------------------------------- names at call time

@pytest.fixture
def namespace():
    """The default body module's namespace, restored afterwards in its original order."""
    ns = vars(body_module)
    saved = dict(ns)
    yield ns
    ns.clear()
    ns.update(saved)


def test_runtime_names_are_looked_up_at_call_time(namespace):
    seen = []

    class Stream:
        @staticmethod
        def resolve_enum(enum, value):
            seen.append((enum, value))
            return "resolved"

    namespace["KaitaiStream"] = Stream
    b = Body(4, stream(b"abc\x01"))
    b._read()
    assert b.read_write == "resolved" and seen == [(Body.ReadWriteFlags, 1)]


def test_consistency_error_class_is_looked_up_at_call_time(namespace):
    class Raised(Exception):
        pass

    namespace["kaitaistruct"] = types.SimpleNamespace(ConsistencyError=Raised)
    b = Body(4)
    b.object_id, b.payload = b"ab", b""
    with pytest.raises(Raised) as ei:
        b._check()
    assert ei.value.args == ("object_id", 2, 3)


def test_missing_global_raises_name_error(namespace):
    del namespace["kaitaistruct"]
    b = Body(4)
    b.object_id, b.payload = b"abc", b""
    assert b._check() is None  # a rule that holds looks nothing up
    b.object_id = b"ab"
    with pytest.raises(NameError, match="^name 'kaitaistruct' is not defined$") as ei:
        b._check()
    assert ei.value.name == "kaitaistruct"


def test_error_object_that_is_not_an_exception(namespace):
    namespace["kaitaistruct"] = types.SimpleNamespace(ConsistencyError=lambda *a: "not an exception")
    b = Body(4)
    b.object_id, b.payload = b"ab", b""
    with pytest.raises(TypeError, match="exceptions must derive from BaseException"):
        b._check()


def test_module_level_super_replaces_the_builtin(namespace):
    namespace["super"] = lambda *a: 1 / 0
    b = Body(4)
    b.object_id, b.read_write, b.payload = b"abc", Body.ReadWriteFlags.write, b""
    b._check()
    out = out_stream(4)
    with pytest.raises(ZeroDivisionError):
        b._write__seq(out)
    assert out.to_byte_array() == bytes(4)


def test_class_is_looked_up_by_name_for_the_base_step(namespace):
    class Other(kaitaistruct.ReadWriteKaitaiStruct):
        pass

    namespace["VornDefaultRequestResponse"] = Other
    b = unchecked(Body(4))
    with pytest.raises(TypeError, match="super"):
        b._write__seq(out_stream(4))


# ---------------------------------------------------------------- order of evaluation

def test_stream_is_fetched_before_the_value():
    b = unchecked(Body(4))  # no stream, no fields
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'write_bytes'"):
        b._write__seq()


def test_value_is_fetched_after_the_stream_method():
    b = unchecked(Body(4))
    with pytest.raises(AttributeError, match="object_id"):
        b._write__seq(out_stream(4))


def test_subclass_setattr_sees_every_store():
    stores = []

    class Recording(Body):
        def __setattr__(self, key, value):
            stores.append(key)
            super().__setattr__(key, value)

    r = Recording(7, stream(b"\x12\x34\x56\x01abc"))
    r._read()
    assert stores == ["_io", "_parent", "_root", "len_data", "object_id", "read_write", "payload"]


# ---------------------------------------------------------------- child interpreters

def test_child_interpreter_imports_the_build_under_test():
    import vorn_frame_protocol.generated.vorn_frame as native
    out = run_python("import vorn_frame_protocol.generated.vorn_frame as m\n"
                     "print(m.__file__)")
    assert os.path.realpath(out) == os.path.realpath(native.__file__)
    assert os.path.dirname(os.path.dirname(os.path.realpath(out))) == os.path.join(
        package_root(), "vorn_frame_protocol")


def test_child_interpreter_refuses_another_copy_of_the_package(tmp_path):
    (tmp_path / "vorn_frame_protocol").mkdir()
    (tmp_path / "vorn_frame_protocol" / "__init__.py").write_text("")
    with pytest.raises(AssertionError, match="child imports .*, not the package under"):
        run_python(f"import sys\nsys.path.insert(0, {str(tmp_path)!r})\n"
                   "import vorn_frame_protocol")


# ---------------------------------------------------------------- the standard library's tools

import copy  # noqa: E402
import functools  # noqa: E402
import pickle  # noqa: E402
import re  # noqa: E402
import sys  # noqa: E402
from unittest import mock  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from baseline import vorn_frame as py_frame  # noqa: E402
from vorn_frame_protocol.generated import vorn_frame as native_frame  # noqa: E402

FRAME_BYTES = bytes.fromhex("7e180200000201000001010180080000180c1f173b3b060000")
FRAMES = pytest.mark.parametrize("mod", [native_frame, py_frame], ids=["native", "python"])


def written_frame(mod):
    """A frame read, checked and written again: its stream holds the body's child stream and
    that stream's write-back handler."""
    f = mod.VornFrame(stream(FRAME_BYTES))
    f._read()
    for o in (f, f.data, f.data.body):
        o._check()
    out = out_stream(len(FRAME_BYTES))
    f._write__seq(out)
    return f, out, out.child_streams[0].write_back_handler.handler


def plain(text, mod):
    """An error text with addresses and the module's own name left out."""
    return re.sub(r"0x[0-9a-f]+", "0x", text).replace(mod.__name__, "<module>")


@FRAMES
def test_written_tree_deep_copies_with_its_handler(mod):
    f, out, handler = written_frame(mod)
    f2 = copy.deepcopy(f)
    out2 = f2._io
    assert out2 is not out and out2.child_streams[0].write_back_handler.handler is handler
    out.write_back_child_streams()
    assert out.to_byte_array() == FRAME_BYTES
    assert copy.copy(handler) is handler and copy.deepcopy(handler) is handler
    assert copy.copy(mod.VornFrame._read) is mod.VornFrame._read


def pickle_outcome(fn):
    try:
        return "ok", pickle.loads(pickle.dumps(fn)) is fn
    except Exception as e:  # the outcome itself is compared
        return type(e).__name__, plain(str(e), sys.modules[fn.__module__])


def test_functions_pickle_as_pythons_do():
    """Methods by their qualified names; a property's getter and a closure are refused, with
    the errors Python's give."""
    outcomes = []
    for mod in (native_frame, py_frame):
        _, _, handler = written_frame(mod)
        outcomes.append([pickle_outcome(fn) for fn in (
            mod.VornFrame._read, mod.VornFrame.__init__, mod.VornFrame._invalidate_len_data,
            mod.VornFrame.len_data.fget, handler)])
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][:3] == [("ok", True)] * 3 and outcomes[0][4][0] in ("PicklingError", "AttributeError")


@FRAMES
def test_autospec_mock_is_called_with_the_instance(mod):
    with mock.patch.object(mod.VornFrame, "_read", autospec=True) as read:
        f = mod.VornFrame(stream(FRAME_BYTES))
        f._read()
        read.assert_called_once_with(f)
        with pytest.raises(TypeError):
            f._read(1)
    f._read()  # the real one again
    assert f.crc16 == b"\x00\x00"


@FRAMES
def test_function_attributes_python_code_has(mod):
    read, init = mod.VornFrame._read, mod.VornFrame.__init__
    assert isinstance(read, types.FunctionType)
    assert read.__globals__ is vars(mod) and read.__closure__ is None
    assert read.__type_params__ == () and read.__code__.co_varnames[:1] == ("self",)
    assert init.__code__.co_argcount == 4 and init.__code__.co_name == "__init__"
    assert init.__code__.co_qualname == "VornFrame.__init__"
    _, _, handler = written_frame(mod)
    assert handler.__code__.co_freevars == ("self",)
    assert handler.__qualname__ == "VornFrame._write__seq.<locals>.handler"
    assert handler.__globals__ is vars(mod)
    assert list(inspect.signature(handler).parameters) == ["parent", "_io__raw_data"]


def native_functions():
    """Every function of the package's modules: methods, cached values' getters and module
    functions, and a frame's write-back handler."""
    import importlib
    import pkgutil
    import vorn_frame_protocol
    from vorn_frame_protocol import generated
    found = []

    def walk(ns, module, qualname):
        for v in ns.values():
            if isinstance(v, property):
                v = v.fget
            if getattr(v, "__module__", None) != module:
                continue
            if isinstance(v, types.FunctionType) and v.__qualname__.startswith(qualname):
                found.append(v)
            elif isinstance(v, type) and v.__qualname__ == qualname + v.__name__:
                walk(vars(v), module, v.__qualname__ + ".")

    for pkg in (vorn_frame_protocol, generated):
        for m in pkgutil.iter_modules(pkg.__path__, pkg.__name__ + "."):
            if not m.ispkg:
                walk(vars(importlib.import_module(m.name)), m.name, "")
    return found + [written_frame(native_frame)[2]]


def test_codes_are_what_compile_gives_for_their_def():
    """Each function's code, positions included, is the code compile() gives for its def (the
    call of the engine's entry, nested where it has free variables, which it names without
    reading them), only named, filed and given its constants as its own."""
    import warnings
    fields = ("co_code", "co_linetable", "co_exceptiontable", "co_varnames", "co_freevars",
              "co_cellvars", "co_names", "co_flags", "co_argcount", "co_stacksize", "co_name",
              "co_firstlineno")
    functions = native_functions()
    assert len(functions) > 200
    python_code = []
    for fn in functions:
        code = fn.__code__
        if code.co_consts != (None,) and type(code.co_consts[1]).__name__ != "engine_entry":
            python_code.append(fn)  # (the conditions a fetch tests: compared with the Python code's)
            continue
        params = ", ".join(code.co_varnames[:code.co_argcount])
        frees = "".join(f"{v}, " for v in code.co_freevars)
        body = "pass" if code.co_consts == (None,) else f"return 'entry'({params})"
        src = (f"def {code.co_name}({params}):\n    {body}"
               + (f" if True else ({frees})" if frees else "") + "\n")
        if code.co_freevars:
            src = ("def outer():\n" + "".join(f"    {v} = None\n" for v in code.co_freevars)
                   + "".join("    " + line + "\n" for line in src.splitlines())
                   + f"    return {code.co_name}\n")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            made = compile(src, code.co_filename, "exec").co_consts[0]
        if code.co_freevars:
            made = next(c for c in made.co_consts if isinstance(c, types.CodeType))
        assert {f: getattr(code, f) for f in fields} == {f: getattr(made, f) for f in fields}, \
            fn.__qualname__
        assert list(code.co_positions()) == list(made.co_positions()), fn.__qualname__
        assert code.co_qualname == fn.__qualname__ and code.co_filename == fn.__globals__["__file__"]
    assert python_code and {fn.__name__ for fn in python_code} == {"_fetch_instances"}


def entry_source(code):
    """The def the engine makes an entry's code of: its parameters, its call of the entry."""
    params = ", ".join(code.co_varnames[:code.co_argcount])
    src = f"def f({params}):\n    return 'entry'({params})"
    if not code.co_freevars:
        return src + "\n"
    frees = "".join(f"{v}, " for v in code.co_freevars)
    return ("def outer():\n" + "".join(f"    {v} = None\n" for v in code.co_freevars)
            + "".join("    " + line + "\n" for line in f"{src} if True else ({frees})".splitlines())
            + "    return f\n")


def test_no_code_is_compiled_at_import(_probe):
    """The module code of every function's signature comes compiled from the build; a signature
    missing there would be compiled at import (slower): the test names its source, to be added
    to src/core/precompile.py."""
    sources = runpy.run_path(
        os.path.join(os.path.dirname(__file__), "..", "src", "core", "precompile.py"))["SOURCES"]
    entries = {entry_source(fn.__code__) for fn in native_functions()
               if type((fn.__code__.co_consts + (None,))[1]).__name__ == "engine_entry"}
    assert sorted(entries - set(sources)) == []
    r = run_child(textwrap.dedent("""
        import importlib, pkgutil, vorn_frame_protocol
        from conftest import _probe_module
        for m in pkgutil.walk_packages(vorn_frame_protocol.__path__, "vorn_frame_protocol."):
            importlib.import_module(m.name)
        print(_probe_module().compiled_codes())
    """), paths=[os.path.dirname(os.path.abspath(__file__))])
    assert r.returncode == 0, r.stderr[-3000:]
    assert r.stdout.split() == ["0"]


def test_codes_compiled_for_other_bytecode_are_not_used(_probe):
    """Under an interpreter whose bytecode differs from the build's (told by its magic number),
    every signature is compiled at import, and the codes are the same."""
    r = run_child(textwrap.dedent("""
        import importlib._bootstrap_external as bx
        bx._RAW_MAGIC_NUMBER += 1
        from conftest import _probe_module
        import test_core
        f, out, _ = test_core.written_frame(test_core.native_frame)
        out.write_back_child_streams()
        print(_probe_module().compiled_codes(), out.to_byte_array().hex())
        test_core.test_codes_are_what_compile_gives_for_their_def()
    """), paths=[os.path.dirname(os.path.abspath(__file__))])
    assert r.returncode == 0, r.stderr[-3000:]
    compiled, written = r.stdout.split()
    assert int(compiled) > 0 and written == FRAME_BYTES.hex()


def test_fetch_is_the_python_code_where_it_only_tests_conditions():
    """A record whose _fetch_instances does nothing, or nothing but test the conditions of its
    values, has the interpreter's own code for it, the Python code's bytecode (so that its calls
    are the interpreter's); every other one runs the engine."""
    import importlib
    import pkgutil
    from vorn_frame_protocol import generated
    import baseline  # noqa: F401 - the pure-Python twins (bench/ is on the path)

    def is_pass(fn):
        return fn.__code__.co_code == (lambda self: None).__code__.co_code

    def is_python(fn):
        consts = fn.__code__.co_consts
        return len(consts) < 2 or type(consts[1]).__name__ != "engine_entry"

    seen, interpreted = [], []

    def walk(cls, twin):
        if "_fetch_instances" in vars(cls):
            fn, tw = cls._fetch_instances, twin._fetch_instances
            seen.append((cls.__qualname__, is_pass(fn), is_pass(tw)))
            if is_python(fn):
                interpreted.append(cls.__qualname__)
                code, twin_code = fn.__code__, tw.__code__
                assert (code.co_code, code.co_consts, code.co_names) == \
                    (twin_code.co_code, twin_code.co_consts, twin_code.co_names), cls.__qualname__
            elif "if " in inspect.getsource(tw) and "pass" in inspect.getsource(tw):
                conditions_only = all(line.strip().startswith(("if ", "pass", "def "))
                                      for line in inspect.getsource(tw).splitlines() if line.strip())
                assert not conditions_only, cls.__qualname__
        for k, v in vars(cls).items():
            if isinstance(v, type) and v.__qualname__ == f"{cls.__qualname__}.{k}":
                walk(v, getattr(twin, k))

    for m in pkgutil.iter_modules(generated.__path__):
        native = importlib.import_module(f"vorn_frame_protocol.generated.{m.name}")
        python = importlib.import_module(f"baseline.{m.name}")
        for k, v in vars(native).items():
            if isinstance(v, type) and v.__module__ == native.__name__:
                walk(v, getattr(python, k))
    assert len(seen) > 40 and any(p for _, p, _ in seen) and not all(p for _, p, _ in seen)
    assert [(q, p) for q, p, _ in seen] == [(q, t) for q, _, t in seen]
    assert "VornProfileLogResponse" in interpreted
    assert len(interpreted) > sum(p for _, p, _ in seen)


def defaults_outcome(mod):
    """What a frame's constructor does with its name and defaults changed."""
    init = mod.VornFrame.__init__
    saved = init.__name__, init.__defaults__
    try:
        init.__name__ = "renamed"
        marker = object()
        init.__defaults__ = (None, None, marker)
        root_is_marker = mod.VornFrame()._root is marker
        init.__defaults__ = (None,)
        with pytest.raises(TypeError) as ei:
            mod.VornFrame()
        return init.__name__, init.__qualname__, root_is_marker, plain(str(ei.value), mod)
    finally:
        init.__name__, init.__defaults__ = saved


def test_name_and_defaults_are_writable_and_used():
    native = defaults_outcome(native_frame)
    assert native == defaults_outcome(py_frame)
    assert native[:3] == ("renamed", "VornFrame.__init__", True)
    assert mod_frame_works()


def mod_frame_works():
    f = native_frame.VornFrame(stream(FRAME_BYTES))
    f._read()
    return f._root is f and f.crc16 == b"\x00\x00"


@FRAMES
def test_code_replaced_runs_the_new_code(mod, monkeypatch):
    def _read(self):
        self.seen = True
    monkeypatch.setattr(mod.VornFrame._read, "__code__", _read.__code__)
    f = mod.VornFrame(stream(FRAME_BYTES))
    f._read()
    assert f.seen is True and not hasattr(f, "frame_length")


@FRAMES
def test_wraps_copies_what_python_functions_give(mod):
    @functools.wraps(mod.VornFrame._read)
    def wrapper(*a, **k):
        return mod.VornFrame.__dict__["_read"](*a, **k)
    assert wrapper.__wrapped__ is mod.VornFrame._read
    assert wrapper.__qualname__ == "VornFrame._read" and wrapper.__module__ == mod.__name__
    assert str(inspect.signature(wrapper)) == "(self)"
    f = mod.VornFrame(stream(FRAME_BYTES))
    wrapper(f)
    assert f.crc16 == b"\x00\x00"


def test_isolated_subinterpreters_refuse_the_import_and_legacy_ones_work():
    """The engine's state is process-wide: an isolated sub-interpreter refuses to load a module
    (ImportError), a legacy one reads a frame."""
    out = run_python(textwrap.dedent("""
        import _interpreters
        code = ("from kaitaistruct import KaitaiStream, BytesIO\\n"
                "from vorn_frame_protocol.generated.vorn_frame import VornFrame\\n"
                "f = VornFrame(KaitaiStream(BytesIO(bytes.fromhex("
                "'7e180200000201000001010180080000180c1f173b3b060000'))))\\n"
                "f._read()\\n"
                "assert f.data.body.payload == bytes.fromhex('180c1f173b3b06')\\n")
        isolated = _interpreters.run_string(_interpreters.create(), code)
        print(isolated.type.__name__, "does not support loading in subinterpreters" in isolated.msg)
        print(_interpreters.run_string(_interpreters.create("legacy"), code))
    """))
    assert out.splitlines() == ["ImportError True", "None"]
