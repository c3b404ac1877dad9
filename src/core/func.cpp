// Native function objects that bind and describe themselves like Python functions.
#include <pthread.h>

#include <new>

#include "vorn.hpp"

namespace vorn {

namespace {

// Stack kept free below the deepest native call: a quarter of the thread's stack, at most 1 MiB.
constexpr uintptr_t STACK_MARGIN_MAX = 1024 * 1024;

// ---------------------------------------------------------------- argument binding

// The interpreter's own messages, word for word.
void too_many_positional(Func* f, Py_ssize_t given) {
    Py_ssize_t ndef = f->nparams - f->nrequired;
    if (ndef) {
        PyErr_Format(PyExc_TypeError,
                     "%U() takes from %d to %d positional arguments but %zd %s given",
                     f->qualname, f->nrequired, f->nparams, given, given == 1 ? "was" : "were");
    } else {
        PyErr_Format(PyExc_TypeError, "%U() takes %d positional argument%s but %zd %s given",
                     f->qualname, f->nparams, f->nparams == 1 ? "" : "s", given,
                     given == 1 ? "was" : "were");
    }
}

void missing_arguments(Func* f, PyObject* const* bound) {
    Ref list(PyList_New(0));
    if (!list) return;
    for (int i = 0; i < f->nrequired; i++) {
        if (bound[i]) continue;
        Ref r(PyObject_Repr(PyTuple_GET_ITEM(f->params, i)));
        if (!r || PyList_Append(list.get(), r.get()) < 0) return;
    }
    Py_ssize_t n = PyList_GET_SIZE(list.get());
    Ref text;
    if (n == 1) {
        text = Ref::borrow(PyList_GET_ITEM(list.get(), 0));
    } else if (n == 2) {
        text = Ref(PyUnicode_FromFormat("%U and %U", PyList_GET_ITEM(list.get(), 0),
                                        PyList_GET_ITEM(list.get(), 1)));
    } else {
        Ref tail(PyUnicode_FromFormat(", %U, and %U", PyList_GET_ITEM(list.get(), n - 2),
                                      PyList_GET_ITEM(list.get(), n - 1)));
        if (!tail || PyList_SetSlice(list.get(), n - 2, n, nullptr) < 0) return;
        Ref comma(PyUnicode_FromString(", "));
        if (!comma) return;
        Ref head(PyUnicode_Join(comma.get(), list.get()));
        if (!head) return;
        text = Ref(PyUnicode_Concat(head.get(), tail.get()));
    }
    if (!text) return;
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %U",
                 f->qualname, n, n == 1 ? "" : "s", text.get());
}

// The interpreter offers a close parameter name for an unknown keyword.
void unexpected_keyword(Func* f, PyObject* key) {
    Ref suggestion;
    Ref mod(PyImport_ImportModule("_suggestions"));
    if (mod) {
        Ref candidates(PySequence_List(f->params));
        if (candidates) {
            suggestion = Ref(PyObject_CallMethod(mod.get(), "_generate_suggestions", "OO",
                                                 candidates.get(), key));
        }
    }
    PyErr_Clear();
    if (suggestion && PyUnicode_Check(suggestion.get())) {
        PyErr_Format(PyExc_TypeError,
                     "%U() got an unexpected keyword argument '%S'. Did you mean '%S'?",
                     f->qualname, key, suggestion.get());
    } else {
        PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'",
                     f->qualname, key);
    }
}

// Fills bound[0..nparams) with borrowed references; nothing is touched on failure.
int bind(Func* f, PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** bound) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    int np = f->nparams;
    Py_ssize_t npos = nargs < np ? nargs : np;
    for (int i = 0; i < np; i++) bound[i] = i < npos ? args[i] : nullptr;
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; k++) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
                return -1;
            }
            int j = -1;
            for (int i = 0; i < np; i++) {
                if (PyTuple_GET_ITEM(f->params, i) == key) {
                    j = i;
                    break;
                }
            }
            if (j < 0) {
                for (int i = 0; i < np; i++) {
                    int eq = PyUnicode_Compare(PyTuple_GET_ITEM(f->params, i), key) == 0;
                    if (eq) {
                        j = i;
                        break;
                    }
                }
                if (PyErr_Occurred()) return -1;
            }
            if (j < 0) {
                unexpected_keyword(f, key);
                return -1;
            }
            if (bound[j]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'",
                             f->qualname, key);
                return -1;
            }
            bound[j] = args[nargs + k];
        }
    }
    if (nargs > np) {
        too_many_positional(f, nargs);
        return -1;
    }
    for (int i = 0; i < f->nrequired; i++) {
        if (!bound[i]) {
            missing_arguments(f, bound);
            return -1;
        }
    }
    for (int i = f->nrequired; i < np; i++) {
        if (!bound[i]) bound[i] = f->defaults ? PyTuple_GET_ITEM(f->defaults, i - f->nrequired) : Py_None;
    }
    return 0;
}

// Native calls nest as deep as Python frames may: a tree that contains itself ends in
// RecursionError, as the Python code would, instead of overflowing the C stack. Deep native
// calls also stop well before the thread's stack runs out, whatever its size. One thread-local
// block, so that a call reaches it once; in the static block the loader keeps for libraries
// opened later (it is small), so that reaching it calls nothing.
struct CallState {
    int depth = 0;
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

// Runs a function on its bound arguments.
PyObject* run(Func* f, PyObject* const* bound) {
    CallState& c = calls;
    if (c.depth >= Py_GetRecursionLimit() || stack_nearly_full(c)) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded");
        return nullptr;
    }
    c.depth++;
    PyObject* r = guarded([&] { return f->impl(f, bound); });
    c.depth--;
    return r;
}

PyObject* func_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Func* f = (Func*)self;
    PyObject* bound[MAX_PARAMS];
    if (bind(f, args, nargsf, kwnames, bound) < 0) return nullptr;
    return run(f, bound);
}

// ---------------------------------------------------------------- type slots

int func_traverse(PyObject* self, visitproc visit, void* arg) {
    Func* f = (Func*)self;
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->params);
    Py_VISIT(f->defaults);
    Py_VISIT(f->globals);
    Py_VISIT(f->builtins);
    Py_VISIT(f->closure);
    Py_VISIT(f->annotations);
    Py_VISIT(f->dict);
    return 0;
}

int func_clear(PyObject* self) {
    Func* f = (Func*)self;
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->params);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->builtins);
    Py_CLEAR(f->closure);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->dict);
    return 0;
}

void func_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    Func* f = (Func*)self;
    if (f->weaklist) PyObject_ClearWeakRefs(self);
    func_clear(self);
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* func_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* func_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", ((Func*)self)->qualname, self);
}

PyObject* get_defaults(PyObject* self, void*) {
    Func* f = (Func*)self;
    return Py_NewRef(f->defaults ? f->defaults : Py_None);
}

PyObject* get_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_annotations(PyObject* self, void*) {
    Func* f = (Func*)self;
    if (!f->annotations) {
        f->annotations = PyDict_New();
        if (!f->annotations) return nullptr;
    }
    return Py_NewRef(f->annotations);
}

// inspect.Signature built on request from the parameters, defaults and annotations.
PyObject* get_signature(PyObject* self, void*) {
    Func* f = (Func*)self;
    Ref inspect(PyImport_ImportModule("inspect"));
    if (!inspect) return nullptr;
    Ref param_cls(PyObject_GetAttrString(inspect.get(), "Parameter"));
    Ref sig_cls(param_cls ? PyObject_GetAttrString(inspect.get(), "Signature") : nullptr);
    if (!sig_cls) return nullptr;
    Ref kind(PyObject_GetAttrString(param_cls.get(), "POSITIONAL_OR_KEYWORD"));
    if (!kind) return nullptr;
    Ref plist(PyList_New(0));
    if (!plist) return nullptr;
    for (int i = 0; i < f->nparams; i++) {
        PyObject* pname = PyTuple_GET_ITEM(f->params, i);
        Ref kw(PyDict_New());
        if (!kw) return nullptr;
        if (i >= f->nrequired) {
            PyObject* d = f->defaults ? PyTuple_GET_ITEM(f->defaults, i - f->nrequired) : Py_None;
            if (PyDict_SetItemString(kw.get(), "default", d) < 0) return nullptr;
        }
        if (f->annotations) {
            PyObject* ann = nullptr;
            if (PyDict_GetItemRef(f->annotations, pname, &ann) < 0) return nullptr;
            if (ann) {
                int rc = PyDict_SetItemString(kw.get(), "annotation", ann);
                Py_DECREF(ann);
                if (rc < 0) return nullptr;
            }
        }
        Ref args(PyTuple_Pack(2, pname, kind.get()));
        if (!args) return nullptr;
        Ref p(PyObject_Call(param_cls.get(), args.get(), kw.get()));
        if (!p || PyList_Append(plist.get(), p.get()) < 0) return nullptr;
    }
    Ref kw(PyDict_New());
    if (!kw) return nullptr;
    if (f->annotations) {
        PyObject* ret = nullptr;
        if (PyDict_GetItemStringRef(f->annotations, "return", &ret) < 0) return nullptr;
        if (ret) {
            int rc = PyDict_SetItemString(kw.get(), "return_annotation", ret);
            Py_DECREF(ret);
            if (rc < 0) return nullptr;
        }
    }
    Ref args(PyTuple_Pack(1, plist.get()));
    if (!args) return nullptr;
    return PyObject_Call(sig_cls.get(), args.get(), kw.get());
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(((Func*)self)->name); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(((Func*)self)->qualname); }

PyMemberDef func_members[] = {
    {"__module__", Py_T_OBJECT_EX, offsetof(Func, module), 0, nullptr},
    {"__doc__", Py_T_OBJECT_EX, offsetof(Func, doc), 0, nullptr},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(Func, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(Func, weaklist), Py_READONLY, nullptr},
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Func, vectorcall), Py_READONLY, nullptr},
    {nullptr}};

PyGetSetDef func_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr}};

PyType_Slot func_slots[] = {
    {Py_tp_dealloc, (void*)func_dealloc},
    {Py_tp_traverse, (void*)func_traverse},
    {Py_tp_clear, (void*)func_clear},
    {Py_tp_call, (void*)PyVectorcall_Call},
    {Py_tp_descr_get, (void*)func_descr_get},
    {Py_tp_repr, (void*)func_repr},
    {Py_tp_members, (void*)func_members},
    {Py_tp_getset, (void*)func_getset},
    {0, nullptr}};

PyType_Spec func_type_slots = {
    FUNC_TYPE_NAME,
    sizeof(Func),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    func_slots};

PyTypeObject* func_type = nullptr;

PyTypeObject* get_func_type() {
    if (!func_type) func_type = (PyTypeObject*)PyType_FromSpec(&func_type_slots);
    return func_type;
}

}  // namespace

bool is_function(PyObject* o) { return func_type && Py_TYPE(o) == func_type; }

PyObject* call_with_self(PyObject* func, PyObject* self) {
    Func* f = (Func*)func;
    if (f->nparams < 1 || f->nrequired > 1) return PyObject_CallOneArg(func, self);
    PyObject* bound[MAX_PARAMS];
    bound[0] = self;
    for (int i = 1; i < f->nparams; i++)
        bound[i] = f->defaults ? PyTuple_GET_ITEM(f->defaults, i - f->nrequired) : Py_None;
    return run(f, bound);
}

PyObject* make_function(const ModCtx& m, const char* qualname, const FuncDesc& desc, Impl impl,
                        const void* data, PyObject* closure, PyObject* defaults,
                        const char* doc) {
    PyTypeObject* tp = get_func_type();
    if (!tp) return nullptr;
    int np = (int)desc.params.size();
    if (np > MAX_PARAMS) {
        PyErr_SetString(PyExc_SystemError, "too many parameters");
        return nullptr;
    }
    Ref params(PyTuple_New(np));
    if (!params) return nullptr;
    for (int i = 0; i < np; i++) {
        PyObject* s = PyUnicode_InternFromString(desc.params[i]);
        if (!s) return nullptr;
        PyTuple_SET_ITEM(params.get(), i, s);
    }
    Ref defs;
    int ndef = desc.ndefaults;
    if (defaults) {
        ndef = (int)PyTuple_GET_SIZE(defaults);
        defs = Ref::borrow(defaults);
    } else if (ndef) {
        defs = Ref(PyTuple_New(ndef));
        if (!defs) return nullptr;
        for (int i = 0; i < ndef; i++) PyTuple_SET_ITEM(defs.get(), i, Py_NewRef(Py_None));
    }
    Ref name(PyUnicode_InternFromString(desc.name));
    Ref qn(name ? PyUnicode_FromString(qualname) : nullptr);
    if (!qn) return nullptr;
    Func* f = PyObject_GC_New(Func, tp);
    if (!f) return nullptr;
    f->vectorcall = func_vectorcall;
    f->name = name.release();
    f->qualname = qn.release();
    f->module = Py_XNewRef(m.modname);
    f->doc = doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
    f->params = params.release();
    f->defaults = defs.release();
    f->globals = Py_XNewRef(m.dict);
    f->builtins = Py_XNewRef(m.builtins);
    f->closure = Py_XNewRef(closure);
    f->annotations = nullptr;
    f->dict = nullptr;
    f->weaklist = nullptr;
    f->impl = impl;
    f->data = data;
    f->nparams = np;
    f->nrequired = np - ndef;
    f->role = FUNC_OTHER;
    if (!f->doc) {
        Py_DECREF(f);
        return nullptr;
    }
    PyObject_GC_Track((PyObject*)f);
    return (PyObject*)f;
}

PyObject* clone_function(PyObject* proto, PyObject* closure, PyObject* defaults) {
    Func* p = (Func*)proto;
    Func* f = PyObject_GC_New(Func, Py_TYPE(proto));
    if (!f) return nullptr;
    f->vectorcall = p->vectorcall;
    f->name = Py_NewRef(p->name);
    f->qualname = Py_NewRef(p->qualname);
    f->module = Py_XNewRef(p->module);
    f->doc = Py_XNewRef(p->doc);
    f->params = Py_NewRef(p->params);
    f->defaults = Py_XNewRef(defaults ? defaults : p->defaults);
    f->globals = Py_XNewRef(p->globals);
    f->builtins = Py_XNewRef(p->builtins);
    f->closure = Py_XNewRef(closure);
    f->annotations = nullptr;
    f->dict = nullptr;
    f->weaklist = nullptr;
    f->impl = p->impl;
    f->data = p->data;
    f->nparams = p->nparams;
    f->nrequired = p->nrequired;
    f->role = p->role;
    PyObject_GC_Track((PyObject*)f);
    return (PyObject*)f;
}

}  // namespace vorn
