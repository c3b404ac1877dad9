// The engine's functions are Python functions: each one's code calls an entry of the engine
// (an object among the code's constants) with its free variables and parameters. Called as a
// function, it skips the interpreter's frame and runs the entry directly where the call binds
// by position; anything else (keywords, a wrong number of arguments, a changed code) goes through
// the interpreter's own call, which binds, raises its own errors and runs the code.
#include <pthread.h>

#include "engine.hpp"

#include <marshal.h>

#include "precompiled.inc"  // made by precompile.py

namespace vorn {

namespace {

// Stack kept free below the deepest native call: a quarter of the thread's stack, at most 1 MiB.
constexpr uintptr_t STACK_MARGIN_MAX = 1024 * 1024;
// Where a code keeps its entry among its constants.
constexpr Py_ssize_t ENTRY_CONST = 1;

// Native calls nest as deep as Python frames may: a tree that contains itself ends in
// RecursionError, as the Python code would, instead of overflowing the C stack. Deep native
// calls also stop well before the thread's stack runs out, whatever its size. One thread-local
// block, so that a call reaches it once; in the static block the loader keeps for libraries
// opened later (it is small), so that reaching it calls nothing.
struct CallState {
    int depth = 0;
    int limit = 0;  // the interpreter's recursion limit, read at the first nested call of the
                    // outermost one
    uintptr_t stack_floor = 0;
};
[[gnu::tls_model("initial-exec")]] thread_local CallState calls;

bool stack_nearly_full(CallState& c) {
    char here;
    if (!c.stack_floor) {
        pthread_attr_t attr;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size > 0) {
                uintptr_t margin = size / 4 < STACK_MARGIN_MAX ? size / 4 : STACK_MARGIN_MAX;
                c.stack_floor = (uintptr_t)addr + margin;
            }
            pthread_attr_destroy(&attr);
        }
        if (!c.stack_floor) c.stack_floor = 1;  // bounds unknown: the depth count alone guards
    }
    return (uintptr_t)&here < c.stack_floor;
}

// Runs an entry on its bound arguments. The entry is held for the call, as a frame holds its
// code: caller code that runs may give the function another.
PyObject* run(Func& f, PyObject* const* bound) {
    CallState& c = calls;
    if (!c.depth) {
        c.limit = 0;
    } else if (!c.limit) {
        c.limit = Py_GetRecursionLimit();
    }
    if ((c.depth && c.depth >= c.limit) || stack_nearly_full(c))
        return PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded");
    c.depth++;
    Py_INCREF((PyObject*)f.en);
    PyObject* r = guarded([&] { return f.en->impl(&f, bound); });
    Py_DECREF((PyObject*)f.en);
    c.depth--;
    return r;
}

// ---------------------------------------------------------------- entries

PyTypeObject* entry_type = nullptr;
vectorcallfunc python_call = nullptr;  // the interpreter's own call of a function

void entry_dealloc(PyObject* self) {
    Entry* e = (Entry*)self;
    Py_XDECREF(e->params);
    Py_XDECREF(e->inner);
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* entry_repr(PyObject* self) {
    return PyUnicode_FromFormat("<vorn_frame_protocol engine entry at %p>", self);
}

// The entry called by its code's body: the arguments are the code's free variables and
// parameters, its namespace the running frame's.
PyObject* entry_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Entry* e = (Entry*)self;
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if ((kwnames && PyTuple_GET_SIZE(kwnames)) || nargs != PyTuple_GET_SIZE(e->params))
        return PyErr_Format(PyExc_TypeError, "engine entry called with the wrong arguments");
    PyObject* globals = PyEval_GetGlobals();
    if (!globals) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "engine entry called from no code");
        return nullptr;
    }
    Func f{globals, PyEval_GetBuiltins(), e, e->data, nullptr};
    return run(f, args);
}

PyMemberDef entry_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Entry, vectorcall), Py_READONLY, nullptr},
    {nullptr}};

PyType_Slot entry_slots[] = {{Py_tp_dealloc, (void*)entry_dealloc},
                             {Py_tp_repr, (void*)entry_repr},
                             {Py_tp_call, (void*)PyVectorcall_Call},
                             {Py_tp_members, (void*)entry_members},
                             {0, nullptr}};

PyType_Spec entry_spec = {"vorn_frame_protocol.engine_entry", sizeof(Entry), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL |
                              Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
                          entry_slots};

// The entry of a code of the engine's, or NULL.
inline const Entry* code_entry(PyObject* code) {
    if (!PyCode_Check(code)) return nullptr;
    PyObject* consts = ((PyCodeObject*)code)->co_consts;
    if (PyTuple_GET_SIZE(consts) <= ENTRY_CONST) return nullptr;
    PyObject* e = PyTuple_GET_ITEM(consts, ENTRY_CONST);
    return entry_type && Py_IS_TYPE(e, entry_type) ? (const Entry*)e : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- functions

// Binds a call without keywords of one of the engine's functions (held by the caller) into `b`:
// false where the interpreter's own call must bind it.
bool bind(PyFunctionObject* fo, const Entry* e, PyObject* const* args, Py_ssize_t nargs, Bound& b) {
    PyCodeObject* co = (PyCodeObject*)fo->func_code;
    int argc = co->co_argcount;
    PyObject* defs = fo->func_defaults;
    Py_ssize_t ndef = defs ? PyTuple_GET_SIZE(defs) : 0;
    if (nargs > argc || nargs + ndef < argc || !positional(co, e)) return false;
    // the cells free_var() reads
    if (e->nfree && (!fo->func_closure || PyTuple_GET_SIZE(fo->func_closure) != e->nfree))
        return false;
    for (Py_ssize_t i = 0; i < nargs; i++) b.a[i] = args[i];
    for (Py_ssize_t i = nargs; i < argc; i++) b.a[i] = b.hold(PyTuple_GET_ITEM(defs, ndef - (argc - i)));
    return true;
}

namespace {

PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
    auto* fo = (PyFunctionObject*)callable;
    const Entry* e = code_entry(fo->func_code);
    Bound b;
    bool given = native::call_as_given(fo, e, nargsf, kwnames);
    if (!given && !native::call_by_binder(fo, e, args, nargsf, kwnames, b))
        return python_call(callable, args, nargsf, kwnames);
    Func f{fo->func_globals, fo->func_builtins, e, e->data, callable};
    return run(f, given ? args : b.a);
}

bool ready_types() {
    if (entry_type) return true;
    entry_type = (PyTypeObject*)PyType_FromSpec(&entry_spec);
    if (!entry_type) return false;
    // the interpreter's own call, from a function it made
    Ref globals(PyDict_New());
    Ref code(globals ? (PyObject*)PyCode_NewEmpty("vorn", "probe", 1) : nullptr);
    Ref fn(code ? PyFunction_New(code.get(), globals.get()) : nullptr);
    if (!fn) {
        Py_CLEAR(entry_type);
        return false;
    }
    python_call = ((PyFunctionObject*)fn.get())->vectorcall;
    return true;
}

// compile(src, filename, "exec") with the warnings its calls of a constant give silenced.
PyObject* compile_quietly(const std::string& src, PyObject* filename) {
    Ref warnings(PyImport_ImportModule("warnings"));
    Ref cm(warnings ? PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr) : nullptr);
    Ref entered(cm ? PyObject_CallMethod(cm.get(), "__enter__", nullptr) : nullptr);
    if (!entered) return nullptr;
    Ref ignored(PyObject_CallMethod(warnings.get(), "simplefilter", "s", "ignore"));
    Ref code(ignored ? Py_CompileStringObject(src.c_str(), filename, Py_file_input, nullptr, -1)
                     : nullptr);
    PyObject* saved = PyErr_GetRaisedException();
    Ref left(PyObject_CallMethod(cm.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
    if (saved) {
        PyErr_SetRaisedException(saved);
        return nullptr;
    }
    return left ? code.release() : nullptr;
}

// The code object among `consts` (the first one).
PyObject* inner_code(PyObject* consts) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(consts); i++) {
        if (PyCode_Check(PyTuple_GET_ITEM(consts, i))) return PyTuple_GET_ITEM(consts, i);
    }
    return PyErr_Format(PyExc_SystemError, "no code compiled");
}

// The module code compile() gives for `def f(<params>): return 'entry'(<params>)` (or `pass`
// its own body for a FUNC_PYTHON one), nested where it has free variables, which the code names without
// reading them (the entry reads them where the body would) (borrowed; NULL with an error). It
// is compiled once for each signature: the code of every function of that signature is made
// from it with its own name, file and constants, the rest (positions included) being what
// compile() gives for its def.
PyObject* compiled_module(const CodeDesc& d) {
    static std::vector<std::pair<std::string, PyObject*>> compiled;  // by signature
    std::string key = d.role == FUNC_PYTHON ? d.body + "\n" : "";
    for (const auto* names : {&d.params, &d.freevars}) {
        for (const char* n : *names) key.append(n).push_back(',');
        key.push_back('|');
    }
    for (const auto& [signature, code] : compiled) {
        if (signature == key) return code;
    }
    std::string args, frees;
    for (const char* p : d.params) args += std::string(args.empty() ? "" : ", ") + p;
    for (const char* v : d.freevars) frees += std::string(v) + ", ";
    std::string body = d.role == FUNC_PYTHON ? (d.body.empty() ? "pass" : d.body)
                                             : "return 'entry'(" + args + ")" +
                                                   (frees.empty() ? "" : " if True else (" + frees + ")");
    std::string def = "def f(" + args + "):\n    " + body + "\n";
    std::string src;
    if (!d.freevars.empty()) {
        src = "def outer():\n";
        for (const char* v : d.freevars) src += std::string("    ") + v + " = None\n";
        for (size_t at = 0; at < def.size();) {
            size_t end = def.find('\n', at);
            src += "    " + def.substr(at, end - at + 1);
            at = end + 1;
        }
        src += "    return f\n";
    } else {
        src = def;
    }
    // compiled by the build where it was compiled for this interpreter's bytecode
    static const long magic = [] {
        long n = PyImport_GetMagicNumber();
        if (n == -1) PyErr_Clear();  // (then compiled)
        return n;
    }();
    const Precompiled* pre = nullptr;
    for (const Precompiled& p : PRECOMPILED) {
        if (magic == PRECOMPILED_MAGIC && src == p.src) pre = &p;
    }
#ifdef VORN_PROBES
    probe::compiled_codes += !pre;
#endif
    Ref filename(pre ? nullptr : PyUnicode_FromString("<vorn_frame_protocol>"));
    Ref module_code(pre ? PyMarshal_ReadObjectFromString(pre->data, pre->size)
                        : filename ? compile_quietly(src, filename.get()) : nullptr);
    if (!module_code) return nullptr;
    compiled.emplace_back(std::move(key), module_code.get());
    return module_code.release();
}

// The code of the function `f` of that module code (borrowed).
PyObject* compiled_code(const CodeDesc& d) {
    PyObject* module_code = compiled_module(d);
    PyObject* code = module_code ? inner_code(((PyCodeObject*)module_code)->co_consts) : nullptr;
    if (code && !d.freevars.empty()) code = inner_code(((PyCodeObject*)code)->co_consts);
    return code;
}

// The function of `code`, a FUNC_PYTHON one's, made in `globals` as its def makes it (so that
// calls of it are the interpreter's own, as of any function a def makes).
PyObject* defined(const CodeDesc& d, PyObject* code, PyObject* globals) {
    PyObject* module_code = compiled_module(d);
    if (!module_code) return nullptr;
    // the module code's constants with this code in place of f's
    Ref consts(PySequence_List(((PyCodeObject*)module_code)->co_consts));
    if (!consts) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(consts.get()); i++) {
        if (PyCode_Check(PyList_GET_ITEM(consts.get(), i)))
            PyList_SetItem(consts.get(), i, Py_NewRef(code));
    }
    Ref tuple(PyList_AsTuple(consts.get()));
    Ref replace(tuple ? PyObject_GetAttrString(module_code, "replace") : nullptr);
    Ref kw(replace ? Py_BuildValue("{sO}", "co_consts", tuple.get()) : nullptr);
    Ref empty(kw ? PyTuple_New(0) : nullptr);
    Ref made(empty ? PyObject_Call(replace.get(), empty.get(), kw.get()) : nullptr);
    Ref locals(made ? PyDict_New() : nullptr);
    Ref done(locals ? PyEval_EvalCode(made.get(), globals, locals.get()) : nullptr);
    if (!done) return nullptr;
    PyObject* fn = PyDict_GetItemString(locals.get(), "f");
    if (!fn) PyErr_SetString(PyExc_SystemError, "no function defined");
    return Py_XNewRef(fn);
}

// `co`, the compiled code of `d`'s signature, with its own name and qualified name, the
// module's file and, where given, `consts` (a new reference).
PyObject* own_code(const ModCtx& m, const CodeDesc& d, PyCodeObject* co, PyObject* consts) {
    PyObject* file = m.module ? PyModule_GetFilenameObject(m.module) : nullptr;
    if (!file) PyErr_Clear();
    Ref filename(file ? file : PyUnicode_FromString("<vorn_frame_protocol>"));
    Ref name(filename ? PyUnicode_InternFromString(d.name) : nullptr);
    Ref qualname(name ? PyUnicode_FromString(d.qualname) : nullptr);
    // what code.replace() passes on, with no keyword parsing
    Ref bytecode(qualname ? PyCode_GetCode(co) : nullptr);
    Ref varnames(bytecode ? PyCode_GetVarnames(co) : nullptr);
    Ref freevars(varnames ? PyCode_GetFreevars(co) : nullptr);
    Ref cellvars(freevars ? PyCode_GetCellvars(co) : nullptr);
    if (!cellvars) return nullptr;
    return (PyObject*)PyUnstable_Code_NewWithPosOnlyArgs(
        co->co_argcount, co->co_posonlyargcount, co->co_kwonlyargcount, co->co_nlocals,
        co->co_stacksize, co->co_flags, bytecode.get(), consts ? consts : co->co_consts,
        co->co_names, varnames.get(), freevars.get(), cellvars.get(), filename.get(), name.get(),
        qualname.get(), co->co_firstlineno, co->co_linetable, co->co_exceptiontable);
}

}  // namespace

PyObject* make_code(const ModCtx& m, const CodeDesc& d) {
    if (!ready_types()) return nullptr;
    int nparams = (int)d.params.size();
    int nfree = (int)d.freevars.size();
    if (nparams + nfree > MAX_PARAMS) return PyErr_Format(PyExc_SystemError, "too many parameters");
    // the entry and the codes of the functions it defines in place of the constant; its
    // parameters' names those of its signature's compiled code where that has no other locals
    auto* co = (PyCodeObject*)compiled_code(d);
    if (!co) return nullptr;
    bool shared = PyTuple_GET_SIZE(co->co_localsplusnames) == nparams;
    Ref params(shared ? Py_NewRef(co->co_localsplusnames) : PyTuple_New(nparams));
    if (!params) return nullptr;
    for (int i = 0; !shared && i < nparams; i++) {
        PyObject* s = PyUnicode_InternFromString(d.params[i]);
        if (!s) return nullptr;
        PyTuple_SET_ITEM(params.get(), i, s);
    }
    Entry* e = PyObject_New(Entry, entry_type);
    if (!e) return nullptr;
    e->vectorcall = entry_vectorcall;
    e->impl = d.impl;
    e->data = d.data;
    e->data2 = d.data2;
    e->params = params.release();
    e->inner = Py_XNewRef(d.inner);
    e->nfree = nfree;
    e->role = d.role;
    Ref entry((PyObject*)e);
    Py_ssize_t ninner = d.inner ? PyTuple_GET_SIZE(d.inner) : 0;
    Ref consts(PyTuple_New(2 + ninner));
    if (!consts) return nullptr;
    PyTuple_SET_ITEM(consts.get(), 0, Py_NewRef(Py_None));
    PyTuple_SET_ITEM(consts.get(), ENTRY_CONST, entry.release());
    for (Py_ssize_t i = 0; i < ninner; i++)
        PyTuple_SET_ITEM(consts.get(), 2 + i, Py_NewRef(PyTuple_GET_ITEM(d.inner, i)));
    return own_code(m, d, co, consts.get());
}

PyObject* function_from(PyObject* code, PyObject* globals, PyObject* defaults, PyObject* closure) {
    Ref fn(PyFunction_New(code, globals));
    if (!fn) return nullptr;
    auto* fo = (PyFunctionObject*)fn.get();
    // set on the new object directly: the setters would tell the function watchers of a change
    Py_XSETREF(fo->func_defaults, Py_XNewRef(defaults));
    Py_XSETREF(fo->func_closure, Py_XNewRef(closure));
    PyFunction_SetVectorcall(fo, function_vectorcall);
    return fn.release();
}

PyObject* make_function(const ModCtx& m, const char* qualname, const FuncDesc& desc, Impl impl,
                        const void* data, PyObject* annotations, int role, PyObject* inner,
                        const void* data2, const std::string& body) {
    CodeDesc cd{desc.name, qualname, desc.params, {}, impl, data, data2, inner, role, body};
    if (role == FUNC_PYTHON) {
        if (desc.ndefaults || annotations)
            return PyErr_Format(PyExc_SystemError, "a function of Python code takes no defaults");
        auto* co = (PyCodeObject*)compiled_code(cd);
        Ref code(co ? own_code(m, cd, co, nullptr) : nullptr);
        return code ? defined(cd, code.get(), m.dict) : nullptr;
    }
    Ref code(make_code(m, cd));
    if (!code) return nullptr;
    Ref defs;
    if (desc.ndefaults) {
        defs = Ref(PyTuple_New(desc.ndefaults));
        if (!defs) return nullptr;
        for (int i = 0; i < desc.ndefaults; i++) PyTuple_SET_ITEM(defs.get(), i, Py_NewRef(Py_None));
    }
    Ref fn(function_from(code.get(), m.dict, defs.get(), nullptr));
    if (!fn) return nullptr;
    if (annotations && PyFunction_SetAnnotations(fn.get(), annotations) < 0) return nullptr;
    return fn.release();
}

bool empty_function(PyObject* fn) {
    static PyObject* pass = nullptr;  // the bytecode of `def f(self): pass`
    if (!PyFunction_Check(fn)) return false;
    auto* co = (PyCodeObject*)((PyFunctionObject*)fn)->func_code;
    // (any other code of that bytecode binds the one argument and does nothing: a *args,
    // **kwargs, cell, free variable or flag of its own changes nothing the call does, and the
    // call's result is dropped)
    if (co->co_argcount != 1 || co->co_kwonlyargcount) return false;
    if (!pass) {
        PyObject* code = compiled_code(CodeDesc{"f", "f", {"self"}, {}, nullptr, nullptr, nullptr,
                                                nullptr, FUNC_PYTHON});
        pass = code ? PyCode_GetCode((PyCodeObject*)code) : nullptr;
        if (!pass) {
            PyErr_Clear();
            return false;
        }
    }
    Ref bytecode(PyCode_GetCode(co));
    if (!bytecode) PyErr_Clear();
    return bytecode && PyObject_RichCompareBool(bytecode.get(), pass, Py_EQ) == 1;
}

const Entry* entry_of(PyObject* fn) {
    // (a copy made by types.FunctionType too: the interpreter's call of it runs the same entry
    // in the copy's namespace and builtins, with its defaults and closure)
    return PyFunction_Check(fn) ? code_entry(((PyFunctionObject*)fn)->func_code) : nullptr;
}

Func func_of(PyObject* fn) {
    auto* fo = (PyFunctionObject*)fn;
    const Entry* e = code_entry(fo->func_code);
    return Func{fo->func_globals, fo->func_builtins, e, e->data, fn};
}

PyObject* free_var(Func* f, int i, const Name& name) {
    PyObject* v = nullptr;
    if (f->fn) {
        PyObject* cells = ((PyFunctionObject*)f->fn)->func_closure;
        PyObject* cell = cells && i < PyTuple_GET_SIZE(cells) ? PyTuple_GET_ITEM(cells, i) : nullptr;
        v = cell && PyCell_Check(cell) ? Py_XNewRef(PyCell_GET(cell)) : nullptr;
    } else if (name.get()) {
        // the body's frame, running
        PyFrameObject* frame = PyEval_GetFrame();
        if (!frame) return PyErr_NoMemory();
        v = PyFrame_GetVar(frame, name.o);
        if (!v && !PyErr_ExceptionMatches(PyExc_NameError)) return nullptr;
        PyErr_Clear();
    }
    if (v || !name.get()) return v;
    return name_error(
        PyUnicode_FromFormat(
            "cannot access free variable '%U' where it is not associated with a value in enclosing scope",
            name.o),
        name.o);
}

PyObject* call_with_self(PyObject* fn, PyObject* self) {
    // one parameter and nothing else to bind: the entry runs on the object; else it runs on
    // the arguments bound where they bind plainly
    const Entry* e = entry_of(fn);
    auto* co = e ? (PyCodeObject*)((PyFunctionObject*)fn)->func_code : nullptr;
    bool alone = co && co->co_argcount == 1 && positional(co, e);
    Bound b;
    if (!alone && (!e || !bind((PyFunctionObject*)fn, e, &self, 1, b)))
        return PyObject_Vectorcall(fn, &self, 1, nullptr);
    Func f = func_of(fn);
    return run(f, alone ? &self : b.a);
}

bool Prepared::prepare(PyObject* fn) {
    const Entry* e = entry_of(fn);
    if (!e) return false;
    auto* fo = (PyFunctionObject*)fn;
    auto* co = (PyCodeObject*)fo->func_code;
    if (!positional(co, e) || co->co_argcount > MAX_PARAMS) return false;
    f = Func{fo->func_globals, fo->func_builtins, e, e->data, fn};
    argc = co->co_argcount;
    PyObject* d = fo->func_defaults;
    ndef = d ? PyTuple_GET_SIZE(d) : 0;
    defs = d ? &PyTuple_GET_ITEM(d, 0) : nullptr;
    return true;  // (more defaults than parameters bind as the interpreter binds them: the last)
}

}  // namespace vorn
