// Fast paths; see fast.hpp. Each one mirrors a piece of the runtime's Python code and is taken
// only while the classes it mirrors are unchanged since they were inspected.
#include "fast.hpp"

#include <string>
#include <vector>

namespace vorn::fast {

namespace {

// ---------------------------------------------------------------- the inspected runtime

struct Runtime {
    bool tried = false;
    bool ok = false;
    PyObject* ks = nullptr;         // KaitaiStream
    PyObject* ks_module = nullptr;  // its module namespace
    PyObject* rwks = nullptr;       // ReadWriteKaitaiStruct
    PyObject* rwks_setattr = nullptr;
    PyObject* rwks_write_seq = nullptr;
    PyObject* bytesio = nullptr;
    PyObject* enum_meta = nullptr;  // enum.EnumType
    PyObject* enum_call = nullptr;  // EnumType.__call__
    PyObject* enum_new = nullptr;   // Enum.__new__ (the function)
    PyObject* enum_value = nullptr; // Enum.value (the enum property)
    PyObject* enum_missing = nullptr;  // Enum._missing_ (the classmethod)
    // The KaitaiStream members mirrored here, as first seen.
    std::vector<std::pair<PyObject*, PyObject*>> ks_members;
    unsigned int ks_tag = 0;        // version tag of KaitaiStream when last found unchanged
    PyObject* bio_methods[5] = {};  // BytesIO.read, write, tell, getvalue, seek
    PyObject* wbh = nullptr;        // KaitaiStream.WriteBackHandler
    PyObject* wbh_init = nullptr;   // its __init__
    unsigned int wbh_tag = 0;
};
Runtime rt;

const char* const ks_mirrored[] = {
    "__init__", "align_to_byte", "size", "pos", "read_bytes", "_read_bytes_not_aligned",
    "read_u1", "read_u2le", "read_u4le", "read_s4le", "read_u4be", "read_bits_int_be",
    "resolve_enum", "write_u1", "write_u2le", "write_u4le", "write_s4le", "write_u4be",
    "write_bytes", "_write_bytes_not_aligned", "write_align_to_byte", "write_bits_int_be",
    "_ensure_bytes_left_to_write", "packer_u1", "packer_u2le", "packer_u4le", "packer_s4le",
    "packer_u4be", "seek", "add_child_stream", "to_byte_array", "read_bytes_full", "is_eof",
    "WriteBackHandler"};

PyObject* intern(const char* s) { return PyUnicode_InternFromString(s); }

PyObject* dict_item(PyObject* type, const char* name) {
    PyObject* d = ((PyTypeObject*)type)->tp_dict;
    return d ? PyDict_GetItemString(d, name) : nullptr;  // borrowed
}

bool inspect_runtime() {
    Ref ks_mod(PyImport_ImportModule("kaitaistruct"));
    Ref io_mod(ks_mod ? PyImport_ImportModule("io") : nullptr);
    Ref enum_mod(io_mod ? PyImport_ImportModule("enum") : nullptr);
    if (!enum_mod) return false;
    rt.ks_module = PyModule_GetDict(ks_mod.get());
    Py_INCREF(rt.ks_module);
    rt.ks = PyObject_GetAttrString(ks_mod.get(), "KaitaiStream");
    rt.rwks = PyObject_GetAttrString(ks_mod.get(), "ReadWriteKaitaiStruct");
    rt.bytesio = PyObject_GetAttrString(io_mod.get(), "BytesIO");
    rt.enum_meta = PyObject_GetAttrString(enum_mod.get(), "EnumType");
    Ref enum_base(PyObject_GetAttrString(enum_mod.get(), "Enum"));
    if (!rt.ks || !rt.rwks || !rt.bytesio || !rt.enum_meta || !enum_base) return false;
    for (PyObject* t : {rt.ks, rt.rwks, rt.bytesio, rt.enum_meta, enum_base.get()}) {
        if (!PyType_Check(t)) return false;
    }
    rt.rwks_setattr = Py_XNewRef(dict_item(rt.rwks, "__setattr__"));
    rt.rwks_write_seq = Py_XNewRef(dict_item(rt.rwks, "_write__seq"));
    rt.enum_call = Py_XNewRef(dict_item(rt.enum_meta, "__call__"));
    rt.enum_value = Py_XNewRef(dict_item(enum_base.get(), "value"));
    rt.enum_missing = Py_XNewRef(dict_item(enum_base.get(), "_missing_"));
    PyObject* new_sm = dict_item(enum_base.get(), "__new__");
    if (new_sm) rt.enum_new = PyObject_GetAttrString(new_sm, "__func__");
    PyErr_Clear();
    if (!rt.rwks_setattr || !rt.rwks_write_seq || !rt.enum_call || !rt.enum_value || !rt.enum_new ||
        !rt.enum_missing)
        return false;
    for (const char* n : ks_mirrored) {
        PyObject* v = dict_item(rt.ks, n);
        if (!v) return false;
        rt.ks_members.emplace_back(intern(n), Py_NewRef(v));
    }
    const char* bio_names[] = {"read", "write", "tell", "getvalue", "seek"};
    for (int i = 0; i < 5; i++) {
        rt.bio_methods[i] = Py_XNewRef(dict_item(rt.bytesio, bio_names[i]));
        if (!rt.bio_methods[i] || !PyObject_TypeCheck(rt.bio_methods[i], &PyMethodDescr_Type))
            return false;
    }
    rt.wbh = Py_NewRef(dict_item(rt.ks, "WriteBackHandler"));
    if (!PyType_Check(rt.wbh)) return false;
    rt.wbh_init = Py_XNewRef(dict_item(rt.wbh, "__init__"));
    if (!rt.wbh_init) return false;
    return PyErr_Occurred() == nullptr;
}

bool names_ready();

bool runtime() {
    if (!rt.tried) {
        rt.tried = true;
        rt.ok = inspect_runtime() && names_ready();
        PyErr_Clear();
    }
    return rt.ok;
}

unsigned int version_tag(PyObject* type) {
    PyTypeObject* tp = (PyTypeObject*)type;
    unsigned int tag = tp->tp_version_tag;  // 0 until assigned, and again once the type changes
    return tag ? tag : PyUnstable_Type_AssignVersionTag(tp) ? tp->tp_version_tag : 0;
}

// A dictionary's version: a new, never reused value after every change made through the dict
// itself, as every change to a module's namespace is.
uint64_t dict_version(PyObject* d) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return ((PyDictObject*)d)->ma_version_tag;
#pragma GCC diagnostic pop
}

// KaitaiStream as first seen: same members, no attribute hooks, its module's name for it.
bool ks_unchanged() {
    if (!runtime()) return false;
    unsigned int tag = version_tag(rt.ks);
    if (!tag || tag != rt.ks_tag) {
        PyTypeObject* tp = (PyTypeObject*)rt.ks;
        if (tp->tp_getattro != PyObject_GenericGetAttr || tp->tp_setattro != PyObject_GenericSetAttr)
            return false;
        for (auto& [name, value] : rt.ks_members) {
            if (PyDict_GetItemWithError(tp->tp_dict, name) != value) {
                PyErr_Clear();
                return false;
            }
        }
        rt.ks_tag = tag;
        if (!tag) return false;
    }
    // the methods find the class and PY2 through their module
    static uint64_t module_seen = 0;
    uint64_t version = dict_version(rt.ks_module);
    if (version && version == module_seen) return true;
    static PyObject* n_ks = intern("KaitaiStream");
    static PyObject* n_py2 = intern("PY2");
    bool ok = n_py2 && PyDict_GetItemWithError(rt.ks_module, n_ks) == rt.ks &&
              PyDict_GetItemWithError(rt.ks_module, n_py2) == Py_False;
    module_seen = ok ? version : 0;
    return ok;
}

// ---------------------------------------------------------------- per-type facts, cached

struct TypeFacts {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    bool runtime_setattr = false;  // __setattr__ is the runtime's own
    bool plain = false;            // generic attribute reads, no class attribute `_io`
};
TypeFacts type_cache[128];

PyObject* name_setattr;
PyObject* name_io;
PyObject* name_bits_left;
PyObject* name_bits;
PyObject* name_bits_le;
PyObject* name_bits_write_mode;
PyObject* name_size;
PyObject* name_dirty;
PyObject* name_parent;
PyObject* name_root;
PyObject* name_unnamed;

bool names_ready() {
    if (name_unnamed) return true;
    name_setattr = intern("__setattr__");
    name_io = intern("_io");
    name_dirty = intern("_dirty");
    name_parent = intern("_parent");
    name_root = intern("_root");
    name_bits_left = intern("bits_left");
    name_bits = intern("bits");
    name_bits_le = intern("bits_le");
    name_bits_write_mode = intern("bits_write_mode");
    name_size = intern("_size");
    name_unnamed = intern("_unnamed");
    if (!name_unnamed) PyErr_Clear();
    return name_unnamed != nullptr;
}

void compute_facts(TypeFacts& f, PyTypeObject* tp) {
    f.runtime_setattr = false;
    f.plain = tp->tp_getattro == PyObject_GenericGetAttr && !_PyType_Lookup(tp, name_io);
    PyTypeObject* rwks = (PyTypeObject*)rt.rwks;
    if (!PyType_IsSubtype(tp, rwks) || tp->tp_setattro != rwks->tp_setattro) return;
    if (_PyType_Lookup(tp, name_setattr) != rt.rwks_setattr) return;
    // super(ReadWriteKaitaiStruct, self).__setattr__ must be object's
    PyObject* mro = tp->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != rt.rwks) i++;
    for (i++; i < n; i++) {
        PyTypeObject* b = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
        if (b == &PyBaseObject_Type) continue;
        if (PyDict_GetItemWithError(b->tp_dict, name_setattr)) return;
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return;
        }
    }
    f.runtime_setattr = true;
}

const TypeFacts* facts(PyTypeObject* tp) {
    if (!runtime() || !names_ready()) return nullptr;
    unsigned int tag = version_tag((PyObject*)tp);
    TypeFacts& f = type_cache[((uintptr_t)tp >> 4) & 127];
    if (tag && f.tp == tp && f.tag == tag) return &f;
    compute_facts(f, tp);
    f.tp = tag ? tp : nullptr;
    f.tag = tag;
    return &f;
}

// `not key.startswith('_') or key in {'_parent', '_root'} or key.startswith('_unnamed')`
bool marks_dirty(PyObject* key) {
    if (PyUnicode_GET_LENGTH(key) == 0 || PyUnicode_READ_CHAR(key, 0) != '_') return true;
    if (key == name_parent || key == name_root) return true;
    if (PyUnicode_Compare(key, name_parent) == 0 || PyUnicode_Compare(key, name_root) == 0)
        return true;
    return PyUnicode_Tailmatch(key, name_unnamed, 0, PY_SSIZE_T_MAX, -1) == 1;
}

}  // namespace

// ---------------------------------------------------------------- public

PyObject* ks_type() { return runtime() ? rt.ks : nullptr; }
PyObject* ks_globals() { return runtime() ? rt.ks_module : nullptr; }
PyObject* bytesio_type() { return runtime() ? rt.bytesio : nullptr; }

void raise_ks(const char* cls, PyObject* args) {
    PyObject* c = PyDict_GetItemString(rt.ks_module, cls);
    if (!c) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", cls);
        return;
    }
    Ref exc(PyObject_Call(c, args, nullptr));
    if (exc) raise_object(exc.get());
}

int store(PyObject* self, PyObject* key, PyObject* value) {
    const TypeFacts* f = PyUnicode_CheckExact(key) ? facts(Py_TYPE(self)) : nullptr;
    if (!f || !f->runtime_setattr) return PyObject_SetAttr(self, key, value);
    if (marks_dirty(key) && PyObject_GenericSetAttr(self, name_dirty, Py_True) < 0) return -1;
    return PyObject_GenericSetAttr(self, key, value);
}

int store(PyObject* self, const Name& n, PyObject* value) {
    PyObject* key = n.get();
    if (!key) return -1;
    const TypeFacts* f = facts(Py_TYPE(self));
    if (!f || !f->runtime_setattr) return PyObject_SetAttr(self, key, value);
    if (n.dirties < 0) n.dirties = marks_dirty(key);
    if (n.dirties && PyObject_GenericSetAttr(self, name_dirty, Py_True) < 0) return -1;
    return PyObject_GenericSetAttr(self, key, value);
}

Setter::Setter(PyObject* self, bool names_plain) : self_(self) {
    const TypeFacts* f = facts(Py_TYPE(self));
    native_ = names_plain && f && f->runtime_setattr;
}

int Setter::operator()(const Name& n, PyObject* value) {
    if (!native_) return store(self_, n, value);
    PyObject* key = n.get();
    if (!key) return -1;
    if (n.dirties < 0) n.dirties = marks_dirty(key);
    if (!dirty_set_ && n.dirties) {
        if (PyObject_GenericSetAttr(self_, name_dirty, Py_True) < 0) return -1;
        dirty_set_ = true;
    }
    return PyObject_GenericSetAttr(self_, key, value);
}

bool plain_object(PyObject* self) {
    const TypeFacts* f = facts(Py_TYPE(self));
    return f && f->plain;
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
    const void* key = nullptr;
};
NamesMemo names_memo[256];
}  // namespace

bool names_plain(PyObject* self, const void* key, PyObject* const* names, size_t n) {
    PyTypeObject* tp = Py_TYPE(self);
    const TypeFacts* f = facts(tp);
    if (!f || !f->runtime_setattr) return false;
    NamesMemo& m = names_memo[(((uintptr_t)tp >> 4) ^ ((uintptr_t)key >> 3)) & 255];
    if (f->tp && m.tp == tp && m.tag == f->tag && m.key == key) return true;
    for (size_t i = 0; i < n; i++) {
        if (!names[i] || !field_is_plain(self, names[i])) return false;
    }
    if (f->tp) m = NamesMemo{tp, f->tag, key};
    return true;
}

Py_ssize_t stream_size(Stream& s) {
    PyObject* v = PyDict_GetItemWithError(s.dict, name_size);
    return v ? PyLong_AsSsize_t(v) : -1;
}

int stream(PyObject* io, Stream& s, bool writing) {
    if (!io || (PyObject*)Py_TYPE(io) != (rt.ks ? rt.ks : ks_type()) || !ks_unchanged()) return 0;
    PyObject* d = PyObject_GenericGetDict(io, nullptr);
    if (!d) return -1;
    s.ks = io;
    s.dict = d;
    // the eight attributes KaitaiStream.__init__ sets over a seekable buffer, and no others
    if (PyDict_GET_SIZE(d) != 8) return 0;
    // one pass over the eight, matching the interned names; look them up when that misses
    PyObject *bio = nullptr, *left = nullptr, *bits = nullptr, *le = nullptr, *wm = nullptr;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (key == name_io) bio = value;
        else if (key == name_bits_left) left = value;
        else if (key == name_bits) bits = value;
        else if (key == name_bits_le) le = value;
        else if (key == name_bits_write_mode) wm = value;
    }
    if (!bio || !left || !bits || !le || !wm) {
        bio = PyDict_GetItemWithError(d, name_io);
        left = bio ? PyDict_GetItemWithError(d, name_bits_left) : nullptr;
        bits = left ? PyDict_GetItemWithError(d, name_bits) : nullptr;
        le = bits ? PyDict_GetItemWithError(d, name_bits_le) : nullptr;
        wm = le ? PyDict_GetItemWithError(d, name_bits_write_mode) : nullptr;
        if (!wm || PyErr_Occurred()) {
            PyErr_Clear();
            return 0;
        }
    }
    if ((PyObject*)Py_TYPE(bio) != rt.bytesio || !PyLong_CheckExact(left) ||
        !PyLong_CheckExact(bits) || !PyBool_Check(le) || !PyBool_Check(wm))
        return 0;
    if (writing) {
        PyObject* size = PyDict_GetItemWithError(d, name_size);
        if (!size || !PyLong_CheckExact(size)) return 0;
    }
    long long l = PyLong_AsLongLong(left);
    int overflow = 0;
    unsigned long long b = PyLong_AsUnsignedLongLong(bits);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        overflow = 1;
    }
    if (overflow || l < 0 || l > 7 || (l < 64 && (b >> l) != 0)) return 0;
    s.bio = bio;
    s.st.bits_left = l;
    s.st.bits = b;
    s.st.bits_le = le == Py_True;
    s.st.bits_write_mode = wm == Py_True;
    return 1;
}

int put_state(Stream& s, const BitState& now) {
    auto put_int = [&](PyObject* n, unsigned long long v) {
        Ref o(PyLong_FromUnsignedLongLong(v));
        return o ? PyDict_SetItem(s.dict, n, o.get()) : -1;
    };
    if (now.bits_left != s.st.bits_left &&
        put_int(name_bits_left, (unsigned long long)now.bits_left) < 0)
        return -1;
    if (now.bits != s.st.bits && put_int(name_bits, now.bits) < 0) return -1;
    if (now.bits_le != s.st.bits_le &&
        PyDict_SetItem(s.dict, name_bits_le, now.bits_le ? Py_True : Py_False) < 0)
        return -1;
    if (now.bits_write_mode != s.st.bits_write_mode &&
        PyDict_SetItem(s.dict, name_bits_write_mode, now.bits_write_mode ? Py_True : Py_False) < 0)
        return -1;
    s.st = now;
    return 0;
}

// ---------------------------------------------------------------- enumerations

namespace {

struct EnumFacts {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    bool ok = false;
    bool int_values = false;  // every member's value an exact int: a miss is certain
    PyObject* value2member = nullptr;  // borrowed from the class
};
EnumFacts enum_cache[64];

const EnumFacts* enum_facts(PyTypeObject* en) {
    if (!runtime()) return nullptr;
    unsigned int tag = version_tag((PyObject*)en);
    EnumFacts& f = enum_cache[((uintptr_t)en >> 4) & 63];
    if (tag && f.tp == en && f.tag == tag) return &f;
    f.ok = false;
    f.int_values = false;
    f.tp = tag ? en : nullptr;
    f.tag = tag;
    if ((PyObject*)Py_TYPE(en) != rt.enum_meta || en->tp_getattro != PyObject_GenericGetAttr)
        return &f;
    static PyObject* n_call = intern("__call__");
    static PyObject* n_new = intern("__new__");
    static PyObject* n_value = intern("value");
    static PyObject* n_map = intern("_value2member_map_");
    static PyObject* n_members = intern("_member_map_");
    if (_PyType_Lookup(Py_TYPE(en), n_call) != rt.enum_call) return &f;
    if (_PyType_Lookup(en, n_new) != rt.enum_new) return &f;
    if (_PyType_Lookup(en, n_value) != rt.enum_value) return &f;
    PyObject* map = _PyType_Lookup(en, n_map);
    PyObject* members = _PyType_Lookup(en, n_members);
    if (!map || !PyDict_CheckExact(map) || !members || !PyDict_CheckExact(members) ||
        PyDict_GET_SIZE(members) == 0)
        return &f;
    f.value2member = map;
    f.ok = true;
    // Enum.__new__ after a miss in the value map: no unhashable values, a scan comparing the
    // value with each member's (all exact ints, so none equals), then Enum._missing_, which
    // gives None and so ValueError, which resolve_enum turns into the number itself
    static PyObject* n_missing = intern("_missing_");
    static PyObject* n_unhashable = intern("_unhashable_values_");
    PyObject* missing = _PyType_Lookup(en, n_missing);
    PyObject* unhashable = _PyType_Lookup(en, n_unhashable);
    if (missing != rt.enum_missing || !unhashable || !PyList_CheckExact(unhashable) ||
        PyList_GET_SIZE(unhashable) != 0 || PyDict_GET_SIZE(map) != PyDict_GET_SIZE(members))
        return &f;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(map, &pos, &key, &value)) {
        if (!PyLong_CheckExact(key)) return &f;
    }
    f.int_values = true;
    return &f;
}

}  // namespace

PyObject* enum_member(PyObject* en, PyObject* v) {
    if (!PyType_Check(en) || !PyLong_CheckExact(v)) return nullptr;
    const EnumFacts* f = enum_facts((PyTypeObject*)en);
    if (!f || !f->ok) return nullptr;
    PyObject* m = PyDict_GetItemWithError(f->value2member, v);
    if (m) return Py_NewRef(m);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return nullptr;
    }
    return f->int_values ? Py_NewRef(v) : nullptr;
}

PyObject* enum_value(PyObject* member) {
    const EnumFacts* f = enum_facts(Py_TYPE(member));
    if (!f || !f->ok) return nullptr;
    static PyObject* n_value_ = intern("_value_");
    PyObject* v = PyObject_GenericGetAttr(member, n_value_);
    if (!v) PyErr_Clear();
    return v;
}

// ---------------------------------------------------------------- base write and streams

int base_write(PyObject* cls, PyObject* self, PyObject* io) {
    const TypeFacts* f = facts(Py_TYPE(self));
    if (!f || !f->plain) return 0;
    // super(cls, self) reaches ReadWriteKaitaiStruct._write__seq as the runtime defines it
    PyObject* mro = Py_TYPE(self)->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls) i++;
    if (i + 1 >= n || PyTuple_GET_ITEM(mro, i + 1) != rt.rwks) return 0;
    static PyObject* n_write = intern("_write__seq");
    if (!n_write || PyDict_GetItemWithError(((PyTypeObject*)rt.rwks)->tp_dict, n_write) !=
                        rt.rwks_write_seq)
        return 0;
    // if io is not None: self._io = io (storing the stream it holds already changes nothing)
    if (io != Py_None) {
        PyObject* cur = nullptr;
        if (PyObject_GetOptionalAttr(self, name_io, &cur) < 0) return -1;
        Py_XDECREF(cur);
        if (cur != io && store(self, name_io, io) < 0) return -1;
    }
    // if self._dirty: raise ConsistencyNotCheckedError(...)
    int dirty = truth_steal(PyObject_GetAttr(self, name_dirty));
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
    if (!PyType_CheckExact(cls)) return nullptr;  // the metaclass is type: type.__call__
    PyTypeObject* tp = (PyTypeObject*)cls;
    if (tp->tp_new != PyBaseObject_Type.tp_new) return nullptr;
    static PyObject* n_init = intern("__init__");
    PyObject* init = n_init ? _PyType_Lookup(tp, n_init) : nullptr;
    if (!init || !is_function(init)) return nullptr;
    Func* f = (Func*)init;
    if (f->role != FUNC_INIT || nargs + 1 > (size_t)f->nparams || nargs + 1 < (size_t)f->nrequired)
        return nullptr;
    // object.__new__ allocates, then __init__ runs with the arguments bound by position
    Ref obj(tp->tp_alloc(tp, 0));
    if (!obj) return nullptr;
    PyObject* bound[MAX_PARAMS];
    bound[0] = obj.get();
    for (size_t i = 0; i < nargs; i++) bound[i + 1] = args[i];
    for (int i = (int)nargs + 1; i < f->nparams; i++)
        bound[i] = f->defaults ? PyTuple_GET_ITEM(f->defaults, i - f->nrequired) : Py_None;
    Ref r(f->impl(f, bound));
    return r ? obj.release() : nullptr;
}

// ---------------------------------------------------------------- BytesIO

PyObject* bio_read(PyObject* bio, PyObject* n) {
    PyObject* args[2] = {bio, n};
    return PyObject_Vectorcall(rt.bio_methods[0], args, 2, nullptr);
}

PyObject* bio_write(PyObject* bio, PyObject* b) {
    PyObject* args[2] = {bio, b};
    return PyObject_Vectorcall(rt.bio_methods[1], args, 2, nullptr);
}

PyObject* bio_call(PyObject* bio, int method) {
    PyObject* args[1] = {bio};
    return PyObject_Vectorcall(rt.bio_methods[method == BIO_TELL ? 2 : 3], args, 1, nullptr);
}

PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence) {
    Ref p(PyLong_FromSsize_t(pos));
    Ref w(p ? PyLong_FromLong(whence) : nullptr);
    if (!w) return nullptr;
    PyObject* args[3] = {bio, p.get(), w.get()};
    return PyObject_Vectorcall(rt.bio_methods[4], args, 3, nullptr);
}

// ---------------------------------------------------------------- stream methods

namespace {
PyObject* n_children_;
bool method_names() {
    if (n_children_) return true;
    n_children_ = intern("child_streams");
    if (!n_children_) PyErr_Clear();
    return n_children_ != nullptr;
}
// An exact stream with no pending partial byte: seek and alignment change nothing but the
// position, and the byte writes need no flush first.
int aligned_stream(PyObject* io, Stream& s, bool writing) {
    if (!method_names()) return 0;
    int ok = stream(io, s, writing);
    return ok <= 0 ? ok : (s.st.bits_left == 0 ? 1 : 0);
}
}  // namespace

PyObject* stream_pos(PyObject* io) {
    Stream s;
    if (!method_names() || stream(io, s, false) <= 0) return nullptr;
    Ref t(bio_call(s.bio, BIO_TELL));
    if (!t || !(s.st.bits_write_mode && s.st.bits_left > 0)) return t.release();
    Ref one(PyLong_FromLong(1));
    return one ? PyNumber_Add(t.get(), one.get()) : nullptr;
}

PyObject* stream_seek(PyObject* io, PyObject* n) {
    if (!PyLong_CheckExact(n) || _PyLong_Sign(n) < 0) return nullptr;
    Stream s;
    if (aligned_stream(io, s, false) <= 0) return nullptr;
    PyObject* args[2] = {s.bio, n};
    Ref r(PyObject_Vectorcall(rt.bio_methods[4], args, 2, nullptr));
    return r ? Py_NewRef(Py_None) : nullptr;
}

PyObject* stream_add_child(PyObject* io, PyObject* child) {
    Stream s;
    if (!method_names() || stream(io, s, false) <= 0) return nullptr;
    PyObject* children = PyDict_GetItemWithError(s.dict, n_children_);
    if (!children || !PyList_CheckExact(children)) return nullptr;
    return PyList_Append(children, child) < 0 ? nullptr : Py_NewRef(Py_None);
}

PyObject* stream_to_byte_array(PyObject* io) {
    Stream s;
    if (aligned_stream(io, s, false) <= 0) return nullptr;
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
    if (aligned_stream(io, s, true) <= 0) return nullptr;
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

PyObject* new_write_back_handler(PyObject* ks_global, PyObject* pos, PyObject* handler) {
    if (!runtime() || ks_global != rt.ks || !ks_unchanged()) return nullptr;
    PyTypeObject* tp = (PyTypeObject*)rt.wbh;
    unsigned int tag = version_tag(rt.wbh);
    if (!tag) return nullptr;
    if (tag != rt.wbh_tag) {
        static PyObject* n_init = intern("__init__");
        if (!n_init || !PyType_CheckExact(rt.wbh) || tp->tp_new != PyBaseObject_Type.tp_new ||
            tp->tp_setattro != PyObject_GenericSetAttr || _PyType_Lookup(tp, n_init) != rt.wbh_init)
            return nullptr;
        rt.wbh_tag = tag;
    }
    static PyObject* n_pos = intern("pos");
    static PyObject* n_handler = intern("handler");
    Ref empty(PyTuple_New(0));
    Ref obj(empty && n_pos && n_handler ? tp->tp_new(tp, empty.get(), nullptr) : nullptr);
    if (!obj || PyObject_GenericSetAttr(obj.get(), n_pos, pos) < 0 ||
        PyObject_GenericSetAttr(obj.get(), n_handler, handler) < 0)
        return nullptr;
    return obj.release();
}

PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg) {
    if (!runtime() || ks_global != rt.ks || bio_global != rt.bytesio || !ks_unchanged())
        return nullptr;
    if (!PyBytes_CheckExact(arg) && !PyByteArray_CheckExact(arg)) return nullptr;
    Ref bio(PyObject_CallOneArg(rt.bytesio, arg));
    if (!bio) return nullptr;
    PyTypeObject* tp = (PyTypeObject*)rt.ks;
    Ref empty(PyTuple_New(0));
    Ref s(empty ? tp->tp_new(tp, empty.get(), nullptr) : nullptr);
    if (!s) return nullptr;
    Ref zero(PyLong_FromLong(0));
    Ref children(PyList_New(0));
    Ref size(PyLong_FromSsize_t(PyObject_Size(arg)));
    if (!zero || !children || !size) return nullptr;
    // what KaitaiStream.__init__ sets, in its order
    static PyObject* n_handler = intern("write_back_handler");
    static PyObject* n_children = intern("child_streams");
    if (!n_handler || !n_children) return nullptr;
    const std::pair<PyObject*, PyObject*> attrs[] = {
        {name_io, bio.get()},           {name_bits_left, zero.get()},
        {name_bits, zero.get()},        {name_bits_le, Py_False},
        {name_bits_write_mode, Py_False}, {n_handler, Py_None},
        {n_children, children.get()},   {name_size, size.get()}};
    for (auto& [n, v] : attrs) {
        if (PyObject_GenericSetAttr(s.get(), n, v) < 0) return nullptr;
    }
    return s.release();
}

}  // namespace vorn::fast
