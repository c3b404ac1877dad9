// Fast paths; see fast.hpp. Each one mirrors a piece of the runtime's Python code and is taken
// only while that code is the runtime's own, as shipped: recognised by where its code was
// compiled from, and watched for changes (guard.hpp).
#include "fast.hpp"

#include <array>
#include <string>
#include <vector>

#include "guard.hpp"

namespace vorn::fast {

int setattro(PyObject* self, PyObject* name, PyObject* value);
int setattro_unguarded(PyObject* self, PyObject* name, PyObject* value);

namespace {

// ---------------------------------------------------------------- the runtime, recognised

struct Runtime {
    bool loaded = false;
    PyObject* ks_mod_dict = nullptr;  // the modules' namespaces, kept for the process
    PyObject* enum_mod_dict = nullptr;
    PyObject* builtins_mod = nullptr;
    PyObject* builtins = nullptr;
    PyObject* ks_file = nullptr;
    PyObject* enum_file = nullptr;
    PyObject* bytesio = nullptr;  // _io.BytesIO, an immutable type
    PyObject* bio_methods[5] = {};  // BytesIO.read, write, tell, getvalue, seek
    uint64_t epoch = 0;  // the epoch the facts below were established in
    bool ok = false;
    // found at the last inspection (owned)
    PyObject* ks = nullptr;
    PyObject* rwks = nullptr;
    PyObject* rwks_setattr = nullptr;
    PyObject* rwks_write_seq = nullptr;
    PyObject* enum_meta = nullptr;
    PyObject* enum_call = nullptr;
    PyObject* enum_new = nullptr;
    PyObject* enum_value = nullptr;
    PyObject* enum_missing = nullptr;
    PyObject* wbh = nullptr;
    PyObject* read_bytes = nullptr;  // KaitaiStream.read_bytes
};
Runtime rt;

// KaitaiStream's members that the fast paths do the work of.
const char* const ks_mirrored[] = {
    "__init__", "align_to_byte", "size", "pos", "read_bytes", "_read_bytes_not_aligned",
    "read_u1", "read_u2le", "read_u4le", "read_s4le", "read_u4be", "read_bits_int_be",
    "resolve_enum", "write_u1", "write_u2le", "write_u4le", "write_s4le", "write_u4be",
    "write_bytes", "_write_bytes_not_aligned", "write_align_to_byte", "write_bits_int_be",
    "_ensure_bytes_left_to_write", "seek", "add_child_stream", "to_byte_array",
    "read_bytes_full", "is_eof"};
const std::pair<const char*, const char*> ks_packers[] = {
    {"packer_u1", "B"}, {"packer_u2le", "<H"}, {"packer_u4le", "<I"}, {"packer_s4le", "<i"},
    {"packer_u4be", ">I"}};
// The built-in names that code uses: functions of the builtins module, and classes.
const char* const ks_builtin_functions[] = {"len", "callable", "getattr"};
const std::pair<const char*, PyObject*> ks_builtin_classes[] = {
    {"range", (PyObject*)&PyRange_Type},   {"bytearray", (PyObject*)&PyByteArray_Type},
    {"super", (PyObject*)&PySuper_Type},   {"AttributeError", nullptr},
    {"IOError", nullptr},                  {"OSError", nullptr},
    {"ValueError", nullptr}};

PyObject* item(PyObject* d, const char* name) {
    PyObject* v = PyDict_GetItemString(d, name);  // the dicts were found to have str keys only
    return v;
}

// The function `fn` (unwrapped from a staticmethod or classmethod) is the one the module of
// `globals` defines from `file` under `qualname`, with no defaults of its own unless `defaults`
// and no closure but the `__class__` cell of `owner`, where it has one.
bool own_function(PyObject* fn, PyObject* globals, PyObject* file, const std::string& qualname,
                  bool defaults = false, PyObject* owner = nullptr) {
    if (!fn) return false;
    if (Py_IS_TYPE(fn, &PyStaticMethod_Type) || Py_IS_TYPE(fn, &PyClassMethod_Type)) {
        Ref inner(PyObject_GetAttrString(fn, "__func__"));
        PyErr_Clear();
        return inner && own_function(inner.get(), globals, file, qualname, defaults, owner);
    }
    if (!PyFunction_Check(fn)) return false;
    PyFunctionObject* f = (PyFunctionObject*)fn;
    PyCodeObject* co = (PyCodeObject*)f->func_code;
    if (f->func_globals != globals) return false;
    if (f->func_closure) {
        PyObject* c = f->func_closure;
        if (!owner || !PyTuple_Check(c) || PyTuple_GET_SIZE(c) != 1 ||
            !PyCell_Check(PyTuple_GET_ITEM(c, 0)) || PyCell_GET(PyTuple_GET_ITEM(c, 0)) != owner ||
            co->co_nfreevars != 1)
            return false;
    }
    if (!defaults && (f->func_defaults || f->func_kwdefaults)) return false;
    return PyUnicode_Check(co->co_filename) && PyUnicode_Compare(co->co_filename, file) == 0 &&
           PyUnicode_CompareWithASCIIString(co->co_qualname, qualname.c_str()) == 0;
}

bool builtin_function(PyObject* v, const char* name) {
    if (!v || !PyCFunction_Check(v)) return false;
    PyCFunctionObject* f = (PyCFunctionObject*)v;
    return f->m_self == rt.builtins_mod && strcmp(f->m_ml->ml_name, name) == 0;
}

// The interpreter's own class of that name.
PyObject* builtin_class(const char* name, PyObject* known) {
    if (known) return known;
    if (strcmp(name, "AttributeError") == 0) return PyExc_AttributeError;
    if (strcmp(name, "ValueError") == 0) return PyExc_ValueError;
    return PyExc_OSError;  // IOError and OSError
}

bool runtime_class(PyObject* t) {
    if (!t || !PyType_Check(t) || !PyType_CheckExact(t)) return false;
    PyTypeObject* tp = (PyTypeObject*)t;
    return tp->tp_getattro == PyObject_GenericGetAttr && tp->tp_setattro == PyObject_GenericSetAttr &&
           guard::str_keys(tp->tp_dict) && guard::watch_type(t) == 0;
}

void keep(PyObject*& slot, PyObject* v) { Py_XSETREF(slot, Py_XNewRef(v)); }

bool load() {
    if (rt.loaded) return true;
    Ref ks_mod(PyImport_ImportModule("kaitaistruct"));
    Ref enum_mod(ks_mod ? PyImport_ImportModule("enum") : nullptr);
    Ref io_mod(enum_mod ? PyImport_ImportModule("io") : nullptr);
    Ref builtins(io_mod ? PyImport_ImportModule("builtins") : nullptr);
    if (!builtins) return false;
    rt.ks_mod_dict = Py_NewRef(PyModule_GetDict(ks_mod.get()));
    rt.enum_mod_dict = Py_NewRef(PyModule_GetDict(enum_mod.get()));
    rt.builtins_mod = builtins.release();
    rt.builtins = Py_NewRef(PyModule_GetDict(rt.builtins_mod));
    rt.ks_file = PyObject_GetAttrString(ks_mod.get(), "__file__");
    rt.enum_file = rt.ks_file ? PyObject_GetAttrString(enum_mod.get(), "__file__") : nullptr;
    rt.bytesio = rt.enum_file ? PyObject_GetAttrString(io_mod.get(), "BytesIO") : nullptr;
    if (!rt.bytesio || !PyType_Check(rt.bytesio) ||
        !(((PyTypeObject*)rt.bytesio)->tp_flags & Py_TPFLAGS_IMMUTABLETYPE))
        return false;
    const char* bio_names[] = {"read", "write", "tell", "getvalue", "seek"};
    for (int i = 0; i < 5; i++) {
        rt.bio_methods[i] = Py_XNewRef(item(((PyTypeObject*)rt.bytesio)->tp_dict, bio_names[i]));
        if (!rt.bio_methods[i] || !PyObject_TypeCheck(rt.bio_methods[i], &PyMethodDescr_Type))
            return false;
    }
    if (!guard::ready() || guard::watch_dict(rt.ks_mod_dict) < 0 ||
        guard::watch_dict(rt.enum_mod_dict) < 0 || guard::watch_dict(rt.builtins) < 0)
        return false;
    rt.loaded = true;
    return true;
}

bool inspect_ks() {
    PyObject* g = rt.ks_mod_dict;
    if (!guard::str_keys(g) || !guard::str_keys(rt.builtins)) return false;
    keep(rt.ks, item(g, "KaitaiStream"));
    keep(rt.rwks, item(g, "ReadWriteKaitaiStruct"));
    if (!runtime_class(rt.ks) || !PyType_Check(rt.rwks) || guard::watch_type(rt.rwks) < 0 ||
        item(g, "PY2") != Py_False)
        return false;
    PyObject* seek_end = item(g, "SEEK_END");
    if (!seek_end || !PyLong_CheckExact(seek_end) || PyLong_AsLong(seek_end) != 2) return false;
    for (const char* n : ks_builtin_functions) {
        if (item(g, n) || !builtin_function(item(rt.builtins, n), n)) return false;
    }
    for (auto& [n, known] : ks_builtin_classes) {
        if (item(g, n) || item(rt.builtins, n) != builtin_class(n, known)) return false;
    }
    PyObject* ks_dict = ((PyTypeObject*)rt.ks)->tp_dict;
    for (const char* n : ks_mirrored) {
        if (!own_function(item(ks_dict, n), g, rt.ks_file, std::string("KaitaiStream.") + n))
            return false;
    }
    for (auto& [n, format] : ks_packers) {
        PyObject* p = item(ks_dict, n);
        if (!p || strcmp(Py_TYPE(p)->tp_name, "_struct.Struct") != 0) return false;
        Ref fmt(PyObject_GetAttrString(p, "format"));
        if (!fmt || !PyUnicode_Check(fmt.get()) ||
            PyUnicode_CompareWithASCIIString(fmt.get(), format) != 0)
            return false;
    }
    keep(rt.read_bytes, item(ks_dict, "read_bytes"));
    keep(rt.wbh, item(ks_dict, "WriteBackHandler"));
    if (!runtime_class(rt.wbh) || ((PyTypeObject*)rt.wbh)->tp_new != PyBaseObject_Type.tp_new ||
        !own_function(item(((PyTypeObject*)rt.wbh)->tp_dict, "__init__"), g, rt.ks_file,
                      "KaitaiStream.WriteBackHandler.__init__"))
        return false;
    PyObject* rw_dict = ((PyTypeObject*)rt.rwks)->tp_dict;
    keep(rt.rwks_setattr, item(rw_dict, "__setattr__"));
    keep(rt.rwks_write_seq, item(rw_dict, "_write__seq"));
    return guard::str_keys(rw_dict) &&
           own_function(rt.rwks_setattr, g, rt.ks_file, "ReadWriteKaitaiStruct.__setattr__", false,
                        rt.rwks) &&
           own_function(rt.rwks_write_seq, g, rt.ks_file, "ReadWriteKaitaiStruct._write__seq",
                        false, rt.rwks);
}

bool inspect_enum() {
    PyObject* g = rt.enum_mod_dict;
    if (!guard::str_keys(g)) return false;
    keep(rt.enum_meta, item(g, "EnumType"));
    PyObject* base = item(g, "Enum");
    PyObject* prop = item(g, "property");
    if (!rt.enum_meta || !PyType_Check(rt.enum_meta) || !base || !PyType_Check(base) || !prop ||
        !PyType_Check(prop) || guard::watch_type(rt.enum_meta) < 0 || guard::watch_type(base) < 0 ||
        guard::watch_type(prop) < 0)
        return false;
    PyObject* meta_dict = ((PyTypeObject*)rt.enum_meta)->tp_dict;
    PyObject* base_dict = ((PyTypeObject*)base)->tp_dict;
    if (!guard::str_keys(meta_dict) || !guard::str_keys(base_dict)) return false;
    keep(rt.enum_call, item(meta_dict, "__call__"));
    keep(rt.enum_value, item(base_dict, "value"));
    keep(rt.enum_missing, item(base_dict, "_missing_"));
    PyObject* new_sm = item(base_dict, "__new__");
    if (!own_function(rt.enum_call, g, rt.enum_file, "EnumType.__call__", true) ||
        !own_function(new_sm, g, rt.enum_file, "Enum.__new__") ||
        !own_function(rt.enum_missing, g, rt.enum_file, "Enum._missing_"))
        return false;
    Ref new_fn(PyObject_GetAttrString(new_sm, "__func__"));
    keep(rt.enum_new, new_fn.get());
    // Enum.value: enum's property over the function that gives `_value_`
    if (!rt.enum_value || (PyObject*)Py_TYPE(rt.enum_value) != prop ||
        !own_function(item(((PyTypeObject*)prop)->tp_dict, "__get__"), g, rt.enum_file,
                      "property.__get__", true))
        return false;
    Ref fget(PyObject_GetAttrString(rt.enum_value, "fget"));
    return own_function(fget.get(), g, rt.enum_file, "Enum.value");
}

void check_bytesio_layout();
extern bool bio_layout_ok;

}  // namespace

bool runtime() {
    if (rt.epoch == guard::epoch) return rt.ok;
    rt.ok = load() && inspect_ks() && inspect_enum() && !PyErr_Occurred();
    PyErr_Clear();
    rt.epoch = guard::epoch;  // watching may not change anything; a change found later does
    return rt.ok;
}

int prepare() {
    guard::check_inline_layout();
    if (runtime() && !bio_layout_ok) check_bytesio_layout();
    return 0;
}

namespace {

unsigned int version_tag(PyObject* type) {
    PyTypeObject* tp = (PyTypeObject*)type;
    unsigned int tag = tp->tp_version_tag;  // 0 until assigned, and again once the type changes
    return tag ? tag : PyUnstable_Type_AssignVersionTag(tp) ? tp->tp_version_tag : 0;
}

// ---------------------------------------------------------------- per-type facts, cached

struct TypeFacts {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    uint64_t epoch = 0;
    bool str_keys = false;         // every class of the MRO keeps str keys only
    bool runtime_setattr = false;  // __setattr__ is the runtime's own
    bool plain = false;  // generic attribute reads, no class attribute `_io`, str keys only
    PyObject* init = nullptr;  // a plain class's __init__ (borrowed: its class holds it)
    Prepared init_call{};      // where that is the package's generic one
    bool own_init = false;
};
TypeFacts type_cache[256];

void compute_facts(TypeFacts& f, PyTypeObject* tp) {
    f.runtime_setattr = false;
    f.str_keys = guard::mro_str_keys(tp);
    f.plain = tp->tp_getattro == PyObject_GenericGetAttr && !_PyType_Lookup(tp, names::_io.o) &&
              PyType_CheckExact((PyObject*)tp) && f.str_keys;
    f.init = f.plain ? _PyType_Lookup(tp, names::__init__.o) : nullptr;
    f.own_init = f.init && f.init_call.prepare(f.init) && f.init_call.f.en->role == FUNC_INIT;
    PyTypeObject* rwks = (PyTypeObject*)rt.rwks;
    if (!f.plain || !PyType_IsSubtype(tp, rwks) ||
        (tp->tp_setattro != rwks->tp_setattro && tp->tp_setattro != setattro))
        return;
    if (_PyType_Lookup(tp, names::__setattr__.o) != rt.rwks_setattr) return;
    // a class attribute `_dirty` that runs code sees each of the runtime's stores of it
    PyObject* dirty = _PyType_Lookup(tp, names::_dirty.o);
    if (dirty && Py_TYPE(dirty)->tp_descr_get) return;
    // super(ReadWriteKaitaiStruct, self).__setattr__ must be object's
    PyObject* mro = tp->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != rt.rwks) i++;
    for (i++; i < n; i++) {
        PyTypeObject* b = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
        if (b == &PyBaseObject_Type) continue;
        if (PyDict_GetItemWithError(b->tp_dict, names::__setattr__.o)) return;
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return;
        }
    }
    f.runtime_setattr = true;
    // a class of the package whose slot a change of __setattr__ somewhere reset gets it back
    if (tp->tp_setattro == rwks->tp_setattro && f.init && entry_of(f.init)) tp->tp_setattro = setattro;
}

[[gnu::noinline]] const TypeFacts* facts_slow(PyTypeObject* tp) {
    if (!runtime()) return nullptr;
    unsigned int tag = version_tag((PyObject*)tp);
    TypeFacts& f = guard::remembered(type_cache, tp, 0, [&](const TypeFacts& c) {
        return tag && c.tp == tp && c.tag == tag && c.epoch == guard::epoch;
    });
    if (tag && f.tp == tp && f.tag == tag && f.epoch == guard::epoch) return &f;
    compute_facts(f, tp);
    f.tp = tag ? tp : nullptr;
    f.tag = tag;
    f.epoch = guard::epoch;
    return &f;
}

// The facts of `tp`, found where facts_slow left them while the runtime's and the class's
// state are the same.
inline const TypeFacts* facts(PyTypeObject* tp) {
    unsigned int tag = tp->tp_version_tag;
    if (tag && rt.epoch == guard::epoch) {
        const TypeFacts* f = &type_cache[guard::first_way(type_cache, tp, 0)];
        if (f->tp != tp) f++;
        if (f->tp == tp && f->tag == tag && f->epoch == guard::epoch) return rt.ok ? f : nullptr;
    }
    return facts_slow(tp);
}

// `not key.startswith('_') or key in {'_parent', '_root'} or key.startswith('_unnamed')`
bool marks_dirty(PyObject* key) {
    if (PyUnicode_GET_LENGTH(key) == 0 || PyUnicode_READ_CHAR(key, 0) != '_') return true;
    if (key == names::_parent.o || key == names::_root.o) return true;
    if (PyUnicode_Compare(key, names::_parent.o) == 0 || PyUnicode_Compare(key, names::_root.o) == 0)
        return true;
    return PyUnicode_Tailmatch(key, names::_unnamed.o, 0, PY_SSIZE_T_MAX, -1) == 1;
}

// What the runtime's __setattr__ does: `_dirty` marked first where the key marks it, then the
// value stored as object.__setattr__ stores it.
// (`key` a str or a name of the package's)
template <class Key>
int runtime_store(PyObject* self, const Key& key, PyObject* value, bool dirties) {
    if (dirties && guard::generic_store(self, names::_dirty, Py_True) < 0) return -1;
    return guard::generic_store(self, key, value);
}

}  // namespace

// ---------------------------------------------------------------- public

PyObject* ks_type() { return runtime() ? rt.ks : nullptr; }
PyObject* bytesio_type() { return runtime() ? rt.bytesio : nullptr; }
PyObject* recognised_read_bytes() { return runtime() ? rt.read_bytes : nullptr; }

void raise_ks(const char* cls, PyObject* args) {
    Ref c(Py_XNewRef(PyDict_GetItemString(rt.ks_mod_dict, cls)));
    if (!c) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", cls);
        return;
    }
    Ref exc(PyObject_Call(c.get(), args, nullptr));
    if (exc) raise_object(exc.get());
}

// The slot of the package's classes: `obj.name = value` done as the runtime's __setattr__ does
// it where that is the class's __setattr__, otherwise what the class's own methods do.
int setattro(PyObject* self, PyObject* name, PyObject* value) {
    return guarded([&] { return setattro_unguarded(self, name, value); });
}

int setattro_unguarded(PyObject* self, PyObject* name, PyObject* value) {
    PyTypeObject* tp = Py_TYPE(self);
    const TypeFacts* f = value && PyUnicode_CheckExact(name) ? facts(tp) : nullptr;
    probe::note(probe::CALLER_STORE, f && f->runtime_setattr);
    if (f && f->runtime_setattr) return runtime_store(self, name, value, marks_dirty(name));
    // as a class's __setattr__ / __delattr__ of its own is called
    Ref meth(Py_XNewRef(_PyType_Lookup(tp, (value ? names::__setattr__ : names::__delattr__).o)));
    if (!meth) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no attribute setter");
        return -1;
    }
    PyObject* args[3] = {self, name, value};
    Ref r(PyObject_Vectorcall(meth.get(), args, value ? 3 : 2, nullptr));
    return r ? 0 : -1;
}

namespace {
// `cls(*args, **kwargs)` for the package's classes: construct() where it holds, otherwise
// type.__call__ itself, as the interpreter calls a class that has no vectorcall of its own.
PyObject* class_call(PyObject* cls, PyObject* const* args, size_t nargsf, PyObject* kwnames);

PyObject* class_vectorcall(PyObject* cls, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* r = guarded([&] { return class_call(cls, args, nargsf, kwnames); });
    Py_LeaveRecursiveCall();
    return r;
}

PyObject* class_call(PyObject* cls, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    size_t nargs = PyVectorcall_NARGS(nargsf);
    PyObject* r = nullptr;
    bool plain = Py_IS_TYPE(cls, &PyType_Type) && (!kwnames || PyTuple_GET_SIZE(kwnames) == 0);
    if (plain) r = construct(cls, args, nargs);
    probe::note(probe::CLASS_CALL, r != nullptr);
    if (!r && !PyErr_Occurred()) {
        Ref tuple(PyTuple_New((Py_ssize_t)nargs));
        Ref kwargs;
        bool ok = (bool)tuple;
        for (size_t i = 0; ok && i < nargs; i++)
            PyTuple_SET_ITEM(tuple.get(), (Py_ssize_t)i, Py_NewRef(args[i]));
        if (ok && kwnames && PyTuple_GET_SIZE(kwnames)) {
            kwargs = Ref(PyDict_New());
            ok = (bool)kwargs;
            for (Py_ssize_t i = 0; ok && i < PyTuple_GET_SIZE(kwnames); i++)
                ok = PyDict_SetItem(kwargs.get(), PyTuple_GET_ITEM(kwnames, i),
                                    args[nargs + (size_t)i]) == 0;
        }
        if (ok) {
            r = Py_TYPE(cls)->tp_call(cls, tuple.get(), kwargs.get());
            if (!r && !PyErr_Occurred())
                PyErr_SetString(PyExc_SystemError, "NULL result without error in PyObject_Call");
        }
    }
    return r;
}
}  // namespace

// The package's classes allocate as object.__new__ does, through a slot of their own: the
// interpreter then calls them through their vectorcall instead of running __init__'s code in a
// frame of its own.
PyObject* alloc(PyTypeObject* tp, Py_ssize_t n) { return PyType_GenericAlloc(tp, n); }

int own_vectorcall(PyObject* cls) {
    PyTypeObject* tp = (PyTypeObject*)cls;
    if (Py_IS_TYPE(cls, &PyType_Type) && !tp->tp_vectorcall) tp->tp_vectorcall = class_vectorcall;
    if (tp->tp_alloc == PyType_GenericAlloc) tp->tp_alloc = alloc;
    return 0;
}

int own_setattro(PyObject* cls) {
    // only where the class inherits the runtime's __setattr__ slot
    PyTypeObject* tp = (PyTypeObject*)cls;
    if (!runtime() || !PyType_IsSubtype(tp, (PyTypeObject*)rt.rwks) ||
        tp->tp_setattro != ((PyTypeObject*)rt.rwks)->tp_setattro)
        return 0;
    tp->tp_setattro = setattro;
    return 0;
}

int store(PyObject* self, PyObject* key, PyObject* value) {
    const TypeFacts* f = PyUnicode_CheckExact(key) ? facts(Py_TYPE(self)) : nullptr;
    probe::note(probe::STORE, f && f->runtime_setattr);
    if (!f || !f->runtime_setattr) return PyObject_SetAttr(self, key, value);
    return runtime_store(self, key, value, marks_dirty(key));
}

int store(PyObject* self, const Name& n, PyObject* value) {
    PyObject* key = n.get();
    if (!key) return -1;
    const TypeFacts* f = facts(Py_TYPE(self));
    probe::note(probe::STORE, f && f->runtime_setattr);
    if (!f || !f->runtime_setattr) return PyObject_SetAttr(self, key, value);
    if (n.dirties < 0) n.dirties = marks_dirty(key);
    return runtime_store(self, n, value, n.dirties);
}

Setter::Setter(PyObject* self, bool names_plain, bool fresh) : self_(self), fresh_(fresh) {
    const TypeFacts* f = facts(Py_TYPE(self));
    native_ = names_plain && f && f->runtime_setattr && guard::instance_str_keys(self);
}

int Setter::operator()(const Name& n, PyObject* value) {
    if (!native_) return store(self_, n, value);
    PyObject* key = n.get();
    if (!key) return -1;
    if (n.dirties < 0) n.dirties = marks_dirty(key);
    if (!dirty_set_ && n.dirties) {
        if (replace(names::_dirty, Py_True) < 0) return -1;
        dirty_set_ = true;
    }
    return replace(n, value);
}

// Stores `value`; where releasing the value it replaces may run the caller's code, the later
// stores are done as the caller's are.
int Setter::replace(const Name& n, PyObject* value) {
    PyObject* old = nullptr;
    if (!fresh_ && guard::optional_attr(self_, n, &old) < 0) return -1;
    int rc = guard::generic_store(self_, n, value);
    if (old) {
        bool quiet = guard::inert(old);
        Py_DECREF(old);
        if (!quiet) reset();  // its release may have run code
    }
    return rc;
}

bool plain_class(PyObject* cls) {
    if (!PyType_CheckExact(cls)) return false;
    const TypeFacts* f = facts((PyTypeObject*)cls);
    return f && f->str_keys;
}

PyObject* class_attr(PyObject* cls, PyObject* name) {
    if (!name || !PyType_Check(cls)) return nullptr;
    PyTypeObject* meta = Py_TYPE(cls);
    if (meta->tp_getattro != PyType_Type.tp_getattro) return nullptr;
    const TypeFacts* mf = facts(meta);
    const TypeFacts* cf = mf && mf->str_keys ? facts((PyTypeObject*)cls) : nullptr;
    if (!cf || !cf->str_keys || _PyType_Lookup(meta, name)) return nullptr;
    PyObject* v = _PyType_Lookup((PyTypeObject*)cls, name);
    return v && !Py_TYPE(v)->tp_descr_get ? v : nullptr;
}

bool runtime_setattr(PyObject* cls) {
    const TypeFacts* f = facts((PyTypeObject*)cls);
    return f && f->runtime_setattr;
}

bool plain_object(PyObject* self) {
    const TypeFacts* f = facts(Py_TYPE(self));
    return f && f->plain && guard::instance_str_keys(self);
}

size_t settled(PyObject* self, PyObject* const* names, size_t n) {
    // looking the values up must run no code either
    if (!plain_object(self)) return 0;
    // the values read so far, each held here once per name holding it (a run's names and a
    // record's fit; past that, the prefix read is the answer)
    Ref olds[64];
    size_t most = n < 64 ? n : 64;
    for (size_t i = 0; i < most; i++) {
        if (!names[i] || !field_is_plain(self, names[i])) return i;
        PyObject* old = nullptr;
        if (guard::optional_attr(self, names[i], &old) < 0) {
            PyErr_Clear();
            return i;
        }
        olds[i] = Ref(old);
        if (!old || guard::inert(old)) continue;
        // storing over the k names that hold it drops k references: one must stay elsewhere
        Py_ssize_t k = 0;
        for (size_t j = 0; j <= i; j++) k += olds[j].get() == old;
        if (Py_REFCNT(old) <= 2 * k) return i;
    }
    return most;
}

namespace {
struct Settling {
    PyObject* kept;
    bool ok = true;
    PyObject* seen[32];
    int n = 0;
};
int visit_settled(PyObject* v, void* arg) {
    Settling& s = *(Settling*)arg;
    if (v == s.kept || guard::inert(v)) return 0;
    // held by k of the attributes: one reference must stay elsewhere
    Py_ssize_t k = 1;
    for (int i = 0; i < s.n; i++) k += s.seen[i] == v;
    if (s.n == 32 || Py_REFCNT(v) <= k) s.ok = false;
    else s.seen[s.n++] = v;
    return 0;
}
}  // namespace

bool all_settled(PyObject* self, PyObject* kept) {
    bool known;
    if (!(Py_TYPE(self)->tp_flags & Py_TPFLAGS_MANAGED_DICT) || guard::instance_dict(self, known))
        return false;  // a dictionary of its own: name by name
    Settling s{kept};
    PyObject* values[32];
    int n = guard::inline_values(self, values, 32);
    for (int i = 0; i < n && s.ok; i++) visit_settled(values[i], &s);
    if (n >= 0) return s.ok;
    return PyObject_VisitManagedDict(self, visit_settled, &s) == 0 && s.ok;
}

bool field_is_plain(PyObject* self, PyObject* name) {
    PyObject* attr = _PyType_Lookup(Py_TYPE(self), name);
    return !attr || !Py_TYPE(attr)->tp_descr_get;
}

namespace {
// Sets of names found free of class attributes, per type version.
struct NamesMemo {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    uint64_t epoch = 0;
    const void* key = nullptr;
};
NamesMemo names_memo[256];
}  // namespace

bool names_plain(PyObject* self, const void* key, PyObject* const* names, size_t n) {
    PyTypeObject* tp = Py_TYPE(self);
    const TypeFacts* f = facts(tp);
    if (!f || !f->runtime_setattr) return false;
    auto same = [&](const NamesMemo& c) {
        return f->tp && c.tp == tp && c.tag == f->tag && c.epoch == f->epoch && c.key == key;
    };
    NamesMemo& m = guard::remembered(names_memo, tp, (uintptr_t)key, same);
    if (same(m)) return true;
    for (size_t i = 0; i < n; i++) {
        if (!names[i] || !field_is_plain(self, names[i])) return false;
    }
    if (f->tp) m = NamesMemo{tp, f->tag, f->epoch, key};
    return true;
}

Stream::~Stream() {
    Py_XDECREF(dict);
    Py_XDECREF(bio);
}

PyObject* stream_attr(Stream& s, PyObject* name) {
    if (!s.dict) {
        if (PyObject* v = guard::inline_slot(s.ks, name)) return v;
        // not found inline: the stream's dictionary tells
        PyObject* d = PyObject_GenericGetDict(s.ks, nullptr);
        if (!d) return nullptr;
        s.dict = d;
    }
    return PyDict_GetItemWithError(s.dict, name);
}

Py_ssize_t stream_size(Stream& s) {
    PyObject* v = stream_attr(s, names::_size.o);
    return v ? PyLong_AsSsize_t(v) : -1;
}

int stream(PyObject* io, Stream& s, bool writing) {
    if (!io || !runtime() || (PyObject*)Py_TYPE(io) != rt.ks) return 0;
    s.ks = io;
    Py_CLEAR(s.dict);
    // the eight attributes KaitaiStream.__init__ sets over a seekable buffer, under the names
    // it sets them with, and no others: looking them up runs no code. Read where they are kept:
    // inline, or in the stream's dictionary.
    static PyObject* const wanted[8] = {names::_io.o,   names::bits_left.o,       names::bits.o,
                                        names::bits_le.o, names::bits_write_mode.o, names::_size.o,
                                        names::write_back_handler.o, names::child_streams.o};  // made at load
    PyObject* v[8] = {};
    int got = guard::inline_exactly(io, wanted, 8, v);
    if (got < 0) {
        PyObject* d = PyObject_GenericGetDict(io, nullptr);
        if (!d) return -1;
        s.dict = d;
        if (PyDict_GET_SIZE(d) != 8) return 0;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(d, &pos, &key, &value)) {
            int k = 0;
            while (k < 8 && key != wanted[k]) k++;
            if (k == 8) return 0;
            v[k] = value;
        }
    } else if (!got) {
        return 0;
    }
    PyObject *bio = v[0], *left = v[1], *bits = v[2], *le = v[3], *wm = v[4], *size = v[5];
    if (!bio || !left || !bits || !le || !wm || !size) return 0;
    if ((PyObject*)Py_TYPE(bio) != rt.bytesio || !guard::no_instance_attrs(bio) ||
        !PyLong_CheckExact(left) || !PyLong_CheckExact(bits) || !PyBool_Check(le) ||
        !PyBool_Check(wm))
        return 0;
    if (writing && !PyLong_CheckExact(size)) return 0;
    // a valid state has 0..7 bits left and fewer pending bits than that: small ints
    if (!PyUnstable_Long_IsCompact((PyLongObject*)left) ||
        !PyUnstable_Long_IsCompact((PyLongObject*)bits))
        return 0;
    Py_ssize_t l = PyUnstable_Long_CompactValue((PyLongObject*)left);
    Py_ssize_t b = PyUnstable_Long_CompactValue((PyLongObject*)bits);
    if (l < 0 || l > 7 || b < 0 || (b >> l) != 0) return 0;
    Py_XSETREF(s.bio, Py_NewRef(bio));
    s.st.bits_left = l;
    s.st.bits = b;
    s.st.bits_le = le == Py_True;
    s.st.bits_write_mode = wm == Py_True;
    return 1;
}

int put_state(Stream& s, const BitState& now) {
    if (now.bits_left == s.st.bits_left && now.bits == s.st.bits && now.bits_le == s.st.bits_le &&
        now.bits_write_mode == s.st.bits_write_mode)
        return 0;
    if (!s.dict) {
        // stored as the dictionary-backed streams are
        PyObject* d = PyObject_GenericGetDict(s.ks, nullptr);
        if (!d) return -1;
        s.dict = d;
    }
    auto put_int = [&](PyObject* n, unsigned long long v) {
        Ref o(PyLong_FromUnsignedLongLong(v));
        return o ? PyDict_SetItem(s.dict, n, o.get()) : -1;
    };
    if (now.bits_left != s.st.bits_left &&
        put_int(names::bits_left.o, (unsigned long long)now.bits_left) < 0)
        return -1;
    if (now.bits != s.st.bits && put_int(names::bits.o, now.bits) < 0) return -1;
    if (now.bits_le != s.st.bits_le &&
        PyDict_SetItem(s.dict, names::bits_le.o, now.bits_le ? Py_True : Py_False) < 0)
        return -1;
    if (now.bits_write_mode != s.st.bits_write_mode &&
        PyDict_SetItem(s.dict, names::bits_write_mode.o, now.bits_write_mode ? Py_True : Py_False) < 0)
        return -1;
    s.st = now;
    return 0;
}

// ---------------------------------------------------------------- enumerations

namespace {

struct EnumFacts {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    uint64_t epoch = 0;
    bool ok = false;
    bool int_values = false;  // every member's value an exact int: a miss is certain
    PyObject* value2member = nullptr;  // borrowed from the class, watched
    PyObject* unhashable = nullptr;    // borrowed from the class
    // the members of the values 0..255, borrowed from the value map (NULL: no member)
    std::array<PyObject*, 256> small{};
};
EnumFacts enum_cache[128];

void compute_enum_facts(EnumFacts& f, PyTypeObject* en) {
    f.ok = false;
    f.int_values = false;
    if ((PyObject*)Py_TYPE(en) != rt.enum_meta || en->tp_getattro != PyObject_GenericGetAttr ||
        !guard::mro_str_keys(en))
        return;
    PyObject* n_call = names::__call__.o;
    PyObject* n_new = names::__new__.o;
    PyObject* n_value = names::value.o;
    PyObject* n_value_ = names::_value_.o;
    PyObject* n_map = names::_value2member_map_.o;
    PyObject* n_members = names::_member_map_.o;
    PyObject* n_missing = names::_missing_.o;
    PyObject* n_unhashable = names::_unhashable_values_.o;
    if (_PyType_Lookup(Py_TYPE(en), n_call) != rt.enum_call) return;
    if (_PyType_Lookup(en, n_new) != rt.enum_new) return;
    if (_PyType_Lookup(en, n_value) != rt.enum_value || _PyType_Lookup(en, n_value_)) return;
    PyObject* map = _PyType_Lookup(en, n_map);
    PyObject* members = _PyType_Lookup(en, n_members);
    if (!map || !PyDict_CheckExact(map) || !members || !PyDict_CheckExact(members) ||
        PyDict_GET_SIZE(members) == 0 || guard::watch_dict(map) < 0 ||
        guard::watch_dict(members) < 0 || guard::watch_type((PyObject*)en) < 0) {
        PyErr_Clear();
        return;
    }
    // every key an exact int: a look-up runs no code
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(map, &pos, &key, &value)) {
        if (!PyLong_CheckExact(key)) return;
    }
    f.small.fill(nullptr);
    pos = 0;
    while (PyDict_Next(map, &pos, &key, &value)) {
        int overflow = 0;
        long k = PyLong_AsLongAndOverflow(key, &overflow);
        if (!overflow && k >= 0 && k < (long)f.small.size()) f.small[(size_t)k] = value;
    }
    f.value2member = map;
    f.ok = true;
    // Enum.__new__ after a miss in the value map: no unhashable values, a scan comparing the
    // value with each member's (all exact ints, so none equals), then Enum._missing_, which
    // gives None and so ValueError, which resolve_enum turns into the number itself
    PyObject* missing = _PyType_Lookup(en, n_missing);
    PyObject* unhashable = _PyType_Lookup(en, n_unhashable);
    if (missing != rt.enum_missing || !unhashable || !PyList_CheckExact(unhashable) ||
        PyDict_GET_SIZE(map) != PyDict_GET_SIZE(members))
        return;
    f.unhashable = unhashable;
    f.int_values = true;
}

const EnumFacts* enum_facts(PyTypeObject* en) {
    if (!runtime()) return nullptr;
    unsigned int tag = version_tag((PyObject*)en);
    auto same = [&](const EnumFacts& c) {
        return tag && c.tp == en && c.tag == tag && c.epoch == guard::epoch;
    };
    EnumFacts& f = guard::remembered(enum_cache, en, 0, same);
    if (same(f)) return &f;
    compute_enum_facts(f, en);
    f.tp = tag ? en : nullptr;
    f.tag = tag;
    f.epoch = guard::epoch;
    return &f;
}

}  // namespace

PyObject* enum_member(PyObject* en, PyObject* v) {
    if (!PyType_Check(en) || !PyLong_CheckExact(v)) return nullptr;
    const EnumFacts* f = enum_facts((PyTypeObject*)en);
    if (!f || !f->ok) return nullptr;
    if (PyUnstable_Long_IsCompact((PyLongObject*)v)) {
        Py_ssize_t k = PyUnstable_Long_CompactValue((PyLongObject*)v);
        if (k >= 0 && k < (Py_ssize_t)f->small.size()) {
            if (PyObject* m = f->small[(size_t)k]) return Py_NewRef(m);
            bool certain = f->int_values && PyList_GET_SIZE(f->unhashable) == 0;
            return certain ? Py_NewRef(v) : nullptr;
        }
    }
    PyObject* m = PyDict_GetItemWithError(f->value2member, v);
    if (m) return Py_NewRef(m);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return nullptr;
    }
    // the list of unhashable values can change without a watched change
    bool certain = f->int_values && PyList_GET_SIZE(f->unhashable) == 0;
    return certain ? Py_NewRef(v) : nullptr;
}

bool is_enum(PyObject* en) {
    if (!PyType_Check(en)) return false;
    const EnumFacts* f = enum_facts((PyTypeObject*)en);
    return f && f->ok && f->int_values && PyList_GET_SIZE(f->unhashable) == 0;
}

PyObject* enum_value(PyObject* member) {
    const EnumFacts* f = enum_facts(Py_TYPE(member));
    bool ok = f && f->ok && guard::instance_str_keys(member);
    probe::note(probe::ENUM_VALUE, ok);
    if (!ok) return nullptr;
    PyObject* v = guard::inline_attr(member, names::_value_.o);
    if (!v) v = PyObject_GenericGetAttr(member, names::_value_.o);
    if (!v) PyErr_Clear();
    return v;
}

// ---------------------------------------------------------------- base write and streams

bool runtime_base_write(PyObject* cls, PyObject* self) {
    return runtime_base_write_class(cls, Py_TYPE(self)) && guard::instance_str_keys(self);
}

bool runtime_base_write_class(PyObject* cls, PyTypeObject* tp) {
    const TypeFacts* f = facts(tp);
    if (!f || !f->plain) return false;
    PyObject* mro = tp->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls) i++;
    return i + 1 < n && PyTuple_GET_ITEM(mro, i + 1) == rt.rwks &&
           PyDict_GetItemWithError(((PyTypeObject*)rt.rwks)->tp_dict, names::_write__seq.o) ==
               rt.rwks_write_seq;
}

int base_write(PyObject* cls, PyObject* self, PyObject* io) {
    // super(cls, self) reaches ReadWriteKaitaiStruct._write__seq as the runtime defines it
    bool ok = runtime_base_write(cls, self);
    probe::note(probe::BASE_WRITE, ok);
    if (!ok) return 0;
    // if io is not None: self._io = io (storing the stream it holds already changes nothing)
    if (io != Py_None) {
        PyObject* cur = nullptr;
        if (guard::optional_attr(self, names::_io.o, &cur) < 0) return -1;
        Py_XDECREF(cur);
        if (cur != io && store(self, names::_io.o, io) < 0) return -1;
    }
    // if self._dirty: raise ConsistencyNotCheckedError(...)
    int dirty = truth_steal(getattr(self, names::_dirty));
    if (dirty < 0) return -1;
    if (dirty) {
        Ref args(Py_BuildValue("(s)", "consistency not checked: _check() has not been called "
                                      "since the last modification of the object"));
        if (args) raise_ks("ConsistencyNotCheckedError", args.get());
        return -1;
    }
    return 1;
}

PyObject* construct(PyObject* cls, PyObject* const* args, size_t nargs) {
    // type.__call__ with object.__new__ and the codec's generic __init__
    PyTypeObject* tp = (PyTypeObject*)cls;
    const TypeFacts* facts_ = PyType_CheckExact(cls) ? facts(tp) : nullptr;
    // object.__new__ refuses an abstract class
    bool ok = facts_ && facts_->own_init && tp->tp_new == PyBaseObject_Type.tp_new &&
              !(tp->tp_flags & Py_TPFLAGS_IS_ABSTRACT) && nargs < MAX_PARAMS;
    // __init__ bound by position (the object in front, once made)
    PyObject* argv[MAX_PARAMS + 1];
    PyObject* bound[MAX_PARAMS + 1];
    if (ok) {
        argv[0] = Py_None;
        for (size_t i = 0; i < nargs; i++) argv[i + 1] = args[i];
        ok = facts_->init_call.bind(argv, (Py_ssize_t)nargs + 1, bound);
    }
    probe::note(probe::CONSTRUCT, ok);
    if (!ok) return nullptr;
    Func f = facts_->init_call.f;
    Ref held(Py_NewRef(f.fn));  // kept while __init__ runs, whatever it does to the class
    // object.__new__ allocates, then __init__ runs
    Ref obj(tp->tp_alloc(tp, 0));
    if (!obj) return nullptr;
    bound[0] = obj.get();
    Ref r(init_fresh(&f, bound));
    return r ? obj.release() : nullptr;
}

// ---------------------------------------------------------------- BytesIO

namespace {

// io.BytesIO's object as CPython 3.13 lays it out. Read and changed here only for the plain
// cases (open, no buffer lent out, a buffer of its own) once check_bytesio_layout has compared
// it with the methods' own results; every other case calls the method.
struct BytesIOObject {
    PyObject_HEAD
    PyObject* buf;  // NULL once closed
    Py_ssize_t pos;
    Py_ssize_t string_size;
    PyObject* dict;
    PyObject* weakreflist;
    Py_ssize_t exports;
};
bool bio_layout_ok = false;
bool bio_init_ok = false;  // and BytesIO(bytearray(n)) leaves what zeroed_bio makes

// `bio`, exactly an io.BytesIO and open
inline BytesIOObject* plain_bio(PyObject* bio) {
    auto* b = (BytesIOObject*)bio;
    return bio_layout_ok && (PyObject*)Py_TYPE(bio) == rt.bytesio && b->buf ? b : nullptr;
}

// the same with no buffer lent out
inline BytesIOObject* open_bio(PyObject* bio) {
    BytesIOObject* b = plain_bio(bio);
    return b && !b->exports && PyBytes_CheckExact(b->buf) ? b : nullptr;
}

// bio.read(n) for n >= 0, where it makes a new bytes object: NULL (no error) otherwise
PyObject* bio_read_native(BytesIOObject* b, Py_ssize_t n) {
    Py_ssize_t left = b->string_size - b->pos;
    if (left < 0) left = 0;
    if (n > left) n = left;
    // the method hands out the buffer itself when one read takes it whole
    if (n > 1 && b->pos == 0 && n == PyBytes_GET_SIZE(b->buf)) return nullptr;
    PyObject* r = PyBytes_FromStringAndSize(PyBytes_AS_STRING(b->buf) + b->pos, n);
    if (r) b->pos += n;
    return r;
}

void check_bytesio_layout() {
    // one object of each state, read here and through its methods
    PyObject* saved = PyErr_GetRaisedException();
    auto* tp = (PyTypeObject*)rt.bytesio;
    bool ok = tp && tp->tp_basicsize == (Py_ssize_t)sizeof(BytesIOObject) &&
              tp->tp_weaklistoffset == offsetof(BytesIOObject, weakreflist) &&
              tp->tp_dictoffset == offsetof(BytesIOObject, dict);
    Ref init(ok ? PyBytes_FromString("vorn") : nullptr);
    Ref bio(init ? PyObject_CallOneArg(rt.bytesio, init.get()) : nullptr);
    auto* b = (BytesIOObject*)bio.get();
    ok = bio && Py_TYPE(bio.get()) == tp && b->buf == init.get() && b->pos == 0 &&
         b->string_size == 4 && !b->exports;
    ok = ok && Ref(PyObject_CallMethod(bio.get(), "seek", "n", (Py_ssize_t)2)) && b->pos == 2;
    Ref q(ok ? PyBytes_FromString("QR") : nullptr);
    ok = q && Ref(PyObject_CallMethod(bio.get(), "write", "O", q.get())) && b->buf != init.get() &&
         b->pos == 4 && b->string_size == 4 && PyBytes_CheckExact(b->buf) &&
         memcmp(PyBytes_AS_STRING(b->buf), "voQR", 4) == 0;
    Ref view(ok ? PyObject_CallMethod(bio.get(), "getbuffer", nullptr) : nullptr);
    ok = view && b->exports == 1 && Ref(PyObject_CallMethod(view.get(), "release", nullptr)) &&
         !b->exports && Ref(PyObject_CallMethod(bio.get(), "close", nullptr)) && !b->buf;
    Ref ab(ok ? PyByteArray_FromStringAndSize("ab", 2) : nullptr);
    Ref bio2(ab ? PyObject_CallOneArg(rt.bytesio, ab.get()) : nullptr);
    auto* b2 = (BytesIOObject*)bio2.get();
    bool init_ok = bio2 && PyBytes_CheckExact(b2->buf) && PyBytes_GET_SIZE(b2->buf) == 3 &&
                   b2->string_size == 2 && b2->pos == 0 && !b2->exports && !b2->dict &&
                   memcmp(PyBytes_AS_STRING(b2->buf), "ab", 2) == 0;
    PyErr_Clear();
    PyErr_SetRaisedException(saved);
    bio_layout_ok = ok;
    bio_init_ok = ok && init_ok;
}

}  // namespace

PyObject* bio_read(PyObject* bio, PyObject* n) {
    if (BytesIOObject* b = open_bio(bio); b && PyLong_CheckExact(n) &&
                                          PyUnstable_Long_IsCompact((PyLongObject*)n)) {
        Py_ssize_t k = PyUnstable_Long_CompactValue((PyLongObject*)n);
        if (k >= 0) {
            PyObject* r = bio_read_native(b, k);
            if (r || PyErr_Occurred()) {
                probe::note(probe::BUFFER_READ, true);
                return r;
            }
        }
    }
    probe::note(probe::BUFFER_READ, false);
    PyObject* args[2] = {bio, n};
    return PyObject_Vectorcall(rt.bio_methods[0], args, 2, nullptr);
}

bool bio_view(PyObject* bio, View& v) {
    BytesIOObject* b = open_bio(bio);
    probe::note(probe::BUFFER_READ, b != nullptr);
    if (!b) return false;
    Py_ssize_t left = b->string_size - b->pos;
    v.buf = Ref(Py_NewRef(b->buf));
    v.pos = b->pos;
    v.have = left < 0 ? 0 : left;
    v.p = (const uint8_t*)PyBytes_AS_STRING(b->buf) + (left < 0 ? 0 : b->pos);
    return true;
}

PyObject* bio_write(PyObject* bio, PyObject* b) {
    // within the buffer, at or before its end: the bytes copied in place
    if (BytesIOObject* o = open_bio(bio); o && PyBytes_CheckExact(b) && Py_REFCNT(o->buf) == 1) {
        Py_ssize_t len = PyBytes_GET_SIZE(b);
        if (o->pos <= o->string_size && len <= PyBytes_GET_SIZE(o->buf) - o->pos) {
            memcpy(PyBytes_AS_STRING(o->buf) + o->pos, PyBytes_AS_STRING(b), (size_t)len);
            o->pos += len;
            if (o->string_size < o->pos) o->string_size = o->pos;
            probe::note(probe::BUFFER_WRITE, true);
            return PyLong_FromSsize_t(len);
        }
    }
    probe::note(probe::BUFFER_WRITE, false);
    PyObject* args[2] = {bio, b};
    return PyObject_Vectorcall(rt.bio_methods[1], args, 2, nullptr);
}

PyObject* bio_call(PyObject* bio, int method) {
    BytesIOObject* b = method == BIO_TELL ? plain_bio(bio) : nullptr;
    if (method == BIO_TELL) probe::note(probe::BUFFER_POSITION, b != nullptr);
    if (b) return PyLong_FromSsize_t(b->pos);
    PyObject* args[1] = {bio};
    return PyObject_Vectorcall(rt.bio_methods[method == BIO_TELL ? 2 : 3], args, 1, nullptr);
}

PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence) {
    BytesIOObject* b = whence == 0 && pos >= 0 ? plain_bio(bio) : nullptr;
    probe::note(probe::BUFFER_POSITION, b != nullptr);
    if (b) {
        b->pos = pos;
        return PyLong_FromSsize_t(pos);
    }
    Ref p(PyLong_FromSsize_t(pos));
    Ref w(p ? PyLong_FromLong(whence) : nullptr);
    if (!w) return nullptr;
    PyObject* args[3] = {bio, p.get(), w.get()};
    return PyObject_Vectorcall(rt.bio_methods[4], args, 3, nullptr);
}

// ---------------------------------------------------------------- stream methods

namespace {
// The stream of a stream method done natively: 1, or 0 when the runtime's code must run. With
// `aligned`, only a stream with no pending partial byte, where seek and alignment change
// nothing but the position and the byte writes need no flush first.
int method_stream(PyObject* io, Stream& s, bool writing, bool aligned) {
    int ok = stream(io, s, writing);
    if (ok > 0 && aligned && s.st.bits_left != 0) ok = 0;
    if (ok < 0) PyErr_Clear();
    probe::note(probe::STREAM_METHOD, ok > 0);
    return ok > 0;
}
}  // namespace

PyObject* stream_pos(PyObject* io) {
    Stream s;
    if (!method_stream(io, s, false, false)) return nullptr;
    Ref t(bio_call(s.bio, BIO_TELL));
    if (!t || !(s.st.bits_write_mode && s.st.bits_left > 0)) return t.release();
    Ref one(PyLong_FromLong(1));
    return one ? PyNumber_Add(t.get(), one.get()) : nullptr;
}

PyObject* stream_seek(PyObject* io, PyObject* n) {
    if (!PyLong_CheckExact(n) || _PyLong_Sign(n) < 0) return nullptr;
    Stream s;
    if (!method_stream(io, s, false, true)) return nullptr;
    PyObject* args[2] = {s.bio, n};
    Ref r(PyObject_Vectorcall(rt.bio_methods[4], args, 2, nullptr));
    return r ? Py_NewRef(Py_None) : nullptr;
}

PyObject* stream_add_child(PyObject* io, PyObject* child) {
    Stream s;
    if (!method_stream(io, s, false, false)) return nullptr;
    PyObject* children = stream_attr(s, names::child_streams.o);
    if (!children || !PyList_CheckExact(children)) return nullptr;
    return PyList_Append(children, child) < 0 ? nullptr : Py_NewRef(Py_None);
}

PyObject* stream_to_byte_array(PyObject* io) {
    Stream s;
    if (!method_stream(io, s, false, true)) return nullptr;
    // pos(); seek(0); read_bytes_full(); seek(pos): the whole buffer, the position kept
    PyObject* r = bio_call(s.bio, BIO_GETVALUE);
    if (r && !PyBytes_CheckExact(r)) {
        Py_DECREF(r);
        PyErr_SetString(PyExc_SystemError, "unexpected getvalue result");
        return nullptr;
    }
    return r;
}

PyObject* stream_write_bytes(PyObject* io, PyObject* buf) {
    if (!PyBytes_CheckExact(buf)) return nullptr;
    Stream s;
    if (!method_stream(io, s, true, true)) return nullptr;
    Py_ssize_t full = stream_size(s);
    Ref t(bio_call(s.bio, BIO_TELL));
    if (!t) return nullptr;
    Py_ssize_t pos = PyLong_AsSsize_t(t.get());
    if (full < 0 || pos < 0 || PyBytes_GET_SIZE(buf) > full - pos) {
        PyErr_Clear();
        return nullptr;  // the runtime raises its own error
    }
    Ref r(bio_write(s.bio, buf));
    return r ? Py_NewRef(Py_None) : nullptr;
}

namespace {

bool no_weakrefs(PyObject* o) {
    Py_ssize_t off = Py_TYPE(o)->tp_weaklistoffset;
    return off == 0 || *(PyObject**)((char*)o + off) == nullptr;
}

struct Contents {
    int depth;
    bool quiet = true;
};

int visit_quiet(PyObject* v, void* arg) {
    Contents& c = *(Contents*)arg;
    if (c.quiet && !released_quietly(v, c.depth)) c.quiet = false;
    return 0;
}

// Every attribute value of an object of a class of the runtime's released without code.
bool attrs_quiet(PyObject* o, int depth) {
    PyObject* kept[32];
    int n = guard::inline_values(o, kept, 32);
    for (int i = 0; i < n; i++) {
        if (!released_quietly(kept[i], depth)) return false;
    }
    if (n >= 0) return true;
    bool known;
    PyObject* d = guard::instance_dict(o, known);
    Contents c{depth};
    if (d) {
        if (!PyDict_CheckExact(d)) return false;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (c.quiet && PyDict_Next(d, &pos, &key, &value))
            c.quiet = PyUnicode_CheckExact(key) && released_quietly(value, depth);
        return c.quiet;
    }
    return PyObject_VisitManagedDict(o, visit_quiet, &c) == 0 && c.quiet;
}

}  // namespace

bool released_quietly(PyObject* v, int depth) {
    if (guard::inert(v)) return true;
    if (depth <= 0 || !runtime()) return false;
    PyTypeObject* tp = Py_TYPE(v);
    if ((PyObject*)tp == rt.ks || (PyObject*)tp == rt.wbh) {
        return !tp->tp_finalize && !tp->tp_del && (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) &&
               no_weakrefs(v) && attrs_quiet(v, depth - 1);
    }
    if ((PyObject*)tp == rt.bytesio) return no_weakrefs(v) && guard::no_instance_attrs(v);
    if (PyList_CheckExact(v)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(v); i++) {
            if (!released_quietly(PyList_GET_ITEM(v, i), depth - 1)) return false;
        }
        return true;
    }
    return false;
}

PyObject* new_write_back_handler(PyObject* ks_global, PyObject* pos, PyObject* handler) {
    bool ok = runtime() && ks_global == rt.ks;
    probe::note(probe::WRITE_BACK_HANDLER, ok);
    if (!ok) return nullptr;
    PyTypeObject* tp = (PyTypeObject*)rt.wbh;
    Ref empty(PyTuple_New(0));
    Ref obj(empty ? tp->tp_new(tp, empty.get(), nullptr) : nullptr);
    if (!obj || guard::generic_store(obj.get(), names::pos, pos) < 0 ||
        guard::generic_store(obj.get(), names::handler, handler) < 0)
        return nullptr;
    return obj.release();
}

namespace {

// KaitaiStream(bio) for a new buffer of `size` bytes: what KaitaiStream.__init__ sets, in its order
PyObject* stream_on(Ref bio, Py_ssize_t size) {
    PyTypeObject* tp = (PyTypeObject*)rt.ks;
    Ref empty(PyTuple_New(0));
    Ref s(empty ? tp->tp_new(tp, empty.get(), nullptr) : nullptr);
    if (!s) return nullptr;
    Ref zero(PyLong_FromLong(0));
    Ref children(PyList_New(0));
    Ref n(PyLong_FromSsize_t(size));
    if (!zero || !children || !n) return nullptr;
    const std::pair<PyObject*, PyObject*> attrs[] = {
        {names::_io.o, bio.get()},           {names::bits_left.o, zero.get()},
        {names::bits.o, zero.get()},        {names::bits_le.o, Py_False},
        {names::bits_write_mode.o, Py_False}, {names::write_back_handler.o, Py_None},
        {names::child_streams.o, children.get()},   {names::_size.o, n.get()}};
    for (auto& [name, v] : attrs) {
        if (guard::generic_store(s.get(), name, v) < 0) return nullptr;
    }
    return s.release();
}

// io.BytesIO(bytearray(n)): for n > 0 the object as its __init__ leaves it (its write of the
// initial value unshares the empty buffer into one of n + 1 bytes), made without the bytearray
// and the calls where the layout is known
PyObject* zeroed_bio(Py_ssize_t n) {
    auto* tp = (PyTypeObject*)rt.bytesio;
    probe::note(probe::ZEROED_BUFFER, bio_init_ok && n > 0);
    if (!bio_init_ok || n == 0) {
        Ref zeros(PyByteArray_FromStringAndSize(nullptr, n));
        if (!zeros) return nullptr;
        memset(PyByteArray_AS_STRING(zeros.get()), 0, (size_t)n);
        return PyObject_CallOneArg(rt.bytesio, zeros.get());
    }
    Ref empty(PyTuple_New(0));
    Ref bio(empty ? tp->tp_new(tp, empty.get(), nullptr) : nullptr);
    Ref buf(bio ? PyBytes_FromStringAndSize(nullptr, n + 1) : nullptr);
    if (!buf) return nullptr;
    memset(PyBytes_AS_STRING(buf.get()), 0, (size_t)n + 1);
    auto* b = (BytesIOObject*)bio.get();
    Py_XSETREF(b->buf, buf.release());
    b->string_size = n;
    b->pos = 0;
    return bio.release();
}

}  // namespace

PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg) {
    bool ok = runtime() && ks_global == rt.ks && bio_global == rt.bytesio &&
              (PyBytes_CheckExact(arg) || PyByteArray_CheckExact(arg));
    probe::note(probe::NEW_STREAM, ok);
    if (!ok) return nullptr;
    Ref bio(PyObject_CallOneArg(rt.bytesio, arg));
    Py_ssize_t size = bio ? PyObject_Size(arg) : -1;
    return size >= 0 ? stream_on(std::move(bio), size) : nullptr;
}

PyObject* new_zeroed_stream(Py_ssize_t n) {
    bool ok = runtime() && n >= 0;
    probe::note(probe::NEW_STREAM, ok);
    if (!ok) return nullptr;
    Ref bio(zeroed_bio(n));
    return bio ? stream_on(std::move(bio), n) : nullptr;
}

}  // namespace vorn::fast

// The self-tests that let the shortcuts depending on the interpreter's layouts run, by name, for
// the tests of every build (read through the engine library itself): 1 passed, 0 failed, -1 no
// such test.
extern "C" int vorn_self_test(const char* name) {
    using namespace vorn;
    const std::pair<const char*, bool> tests[] = {
        {"watchers", guard::ready()},
        {"inline_values", guard::inline_layout_ok()},
        {"bytesio", fast::bio_layout_ok},
        {"bytesio_init", fast::bio_init_ok},
        {"runtime", fast::runtime()},
    };
    for (auto& [n, passed] : tests) {
        if (strcmp(n, name) == 0) return passed ? 1 : 0;
    }
    return -1;
}

extern "C" const char* vorn_self_test_names() {
    return "watchers,inline_values,bytesio,bytesio_init,runtime";
}
