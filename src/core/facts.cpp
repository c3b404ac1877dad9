// What the engine knows, and how long it holds: the epoch that watched changes end, the
// runtime recognised as its own code, and one table of facts about the classes (and module
// namespaces) in use, each entry valid for its class's version and the epoch it was made in.
#include "engine.hpp"

namespace vorn::facts {

uint64_t epoch = 1;
uint64_t runtime_epoch = 1;
BytesIOClass bio_class;

// ---------------------------------------------------------------- watchers

namespace {

bool inspected(PyObject* o);

int dict_watcher = -1;
int type_watcher = -1;
bool tried = false;
bool watching = false;

// A watched dictionary or class changed.
int on_change(PyObject* o) {
    epoch++;
    if (inspected(o)) runtime_epoch++;
    return 0;
}
int on_dict(PyDict_WatchEvent, PyObject* d, PyObject*, PyObject*) { return on_change(d); }
int on_type(PyTypeObject* tp) { return on_change((PyObject*)tp); }

int on_function(PyFunction_WatchEvent event, PyFunctionObject*, PyObject*) {
    if (event == PyFunction_EVENT_MODIFY_CODE || event == PyFunction_EVENT_MODIFY_DEFAULTS ||
        event == PyFunction_EVENT_MODIFY_KWDEFAULTS) {
        epoch++;
        runtime_epoch++;
    }
    return 0;
}

}  // namespace

bool ready() {
    if (!tried) {
        tried = true;
        dict_watcher = PyDict_AddWatcher(on_dict);
        type_watcher = dict_watcher >= 0 ? PyType_AddWatcher(on_type) : -1;
        watching = type_watcher >= 0 && PyFunction_AddWatcher(on_function) >= 0;
        if (!watching) {
            // none kept where one kind ran out: the others are free for other code
            if (type_watcher >= 0) PyType_ClearWatcher(type_watcher);
            if (dict_watcher >= 0) PyDict_ClearWatcher(dict_watcher);
            dict_watcher = type_watcher = -1;
        }
        PyErr_Clear();
    }
    return watching;
}

// Watch a dictionary: 0, or -1 with an error set.
static int watch_dict(PyObject* d) { return ready() ? PyDict_Watch(dict_watcher, d) : 0; }

int watch_type(PyObject* t) {
    if (!ready()) return 0;
    if (PyType_Watch(type_watcher, t) < 0) return -1;
    // the interpreter tells the watchers of a change only while the class (and so each of its
    // bases) has a version tag: it is given one, and a class that has run out of them is refused
    if (!PyUnstable_Type_AssignVersionTag((PyTypeObject*)t)) {
        PyErr_SetString(PyExc_RuntimeError, "class cannot be watched");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- key checks

// Every key of `d` an exact str (no key comparison can run code).
static bool str_keys(PyObject* d) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- the runtime, recognised

namespace {

struct Runtime {
    bool loaded = false;
    // the modules' namespaces, their files, and what inspections found (owned)
    Ref ks_mod_dict, enum_mod_dict, builtins_mod, builtins, ks_file, enum_file;
    Ref ks, rwks, rwks_setattr, rwks_write_seq, enum_meta, enum_base, property, enum_call,
        enum_new, enum_value, enum_value_fget, enum_missing, wbh;
};
Runtime& rt = *new Runtime();  // never destroyed: its references outlive the interpreter

// A namespace or class the inspection read.
bool inspected(PyObject* o) {
    for (const Ref* r : {&rt.ks_mod_dict, &rt.enum_mod_dict, &rt.builtins, &rt.ks, &rt.rwks,
                         &rt.wbh, &rt.enum_meta, &rt.enum_base, &rt.property}) {
        if (r->get() == o) return true;
    }
    return false;
}

// KaitaiStream's methods that the engine does the work of, besides each integer kind's read
// and write methods (the kinds table).
const char* const ks_mirrored[] = {
    "__init__", "align_to_byte", "size", "pos", "read_bytes", "_read_bytes_not_aligned",
    "read_bits_int_be", "resolve_enum", "write_bytes", "_write_bytes_not_aligned",
    "write_align_to_byte", "write_bits_int_be", "_ensure_bytes_left_to_write", "seek",
    "add_child_stream", "to_byte_array", "read_bytes_full", "is_eof"};
// The built-in names that code uses: functions of the builtins module, and classes.
const char* const ks_builtin_functions[] = {"len", "callable", "getattr"};
const std::pair<const char*, PyObject*> ks_builtin_classes[] = {
    {"range", (PyObject*)&PyRange_Type}, {"bytearray", (PyObject*)&PyByteArray_Type},
    {"super", (PyObject*)&PySuper_Type}, {"AttributeError", PyExc_AttributeError},
    {"IOError", PyExc_OSError},          {"OSError", PyExc_OSError},
    {"ValueError", PyExc_ValueError}};

// d[name], `d` found to have str keys only (the look-up runs no code).
PyObject* item(PyObject* d, const char* name) { return PyDict_GetItemString(d, name); }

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
            !PyCell_Check(PyTuple_GET_ITEM(c, 0)) || PyCell_GET(PyTuple_GET_ITEM(c, 0)) != owner)
            return false;
    }
    if (!defaults && (f->func_defaults || f->func_kwdefaults)) return false;
    return PyUnicode_Check(co->co_filename) && PyUnicode_Compare(co->co_filename, file) == 0 &&
           PyUnicode_CompareWithASCIIString(co->co_qualname, qualname.c_str()) == 0;
}

bool builtin_function(PyObject* v, const char* name) {
    if (!v || !PyCFunction_Check(v)) return false;
    PyCFunctionObject* f = (PyCFunctionObject*)v;
    return f->m_self == rt.builtins_mod.get() && strcmp(f->m_ml->ml_name, name) == 0;
}

bool runtime_class(PyObject* t) {
    if (!t || !PyType_CheckExact(t)) return false;
    PyTypeObject* tp = (PyTypeObject*)t;
    return tp->tp_getattro == PyObject_GenericGetAttr && tp->tp_setattro == PyObject_GenericSetAttr &&
           str_keys(tp->tp_dict) && watch_type(t) == 0;
}

void keep(Ref& slot, PyObject* v) { slot = Ref(Py_XNewRef(v)); }

bool load() {
    if (rt.loaded) return true;
    Ref ks_mod(PyImport_ImportModule("kaitaistruct"));
    Ref enum_mod(ks_mod ? PyImport_ImportModule("enum") : nullptr);
    Ref io_mod(enum_mod ? PyImport_ImportModule("io") : nullptr);
    Ref builtins(io_mod ? PyImport_ImportModule("builtins") : nullptr);
    if (!builtins) return false;
    keep(rt.ks_mod_dict, PyModule_GetDict(ks_mod.get()));
    keep(rt.enum_mod_dict, PyModule_GetDict(enum_mod.get()));
    keep(rt.builtins, PyModule_GetDict(builtins.get()));
    rt.builtins_mod = std::move(builtins);
    rt.ks_file = Ref(PyObject_GetAttrString(ks_mod.get(), "__file__"));
    rt.enum_file = Ref(rt.ks_file ? PyObject_GetAttrString(enum_mod.get(), "__file__") : nullptr);
    Ref bytesio(rt.enum_file ? PyObject_GetAttrString(io_mod.get(), "BytesIO") : nullptr);
    if (!bytesio || !PyType_Check(bytesio.get()) ||
        !(((PyTypeObject*)bytesio.get())->tp_flags & Py_TPFLAGS_IMMUTABLETYPE))
        return false;
    // (an immutable class: its dict is the interpreter's, with str keys)
    const char* bio_names[] = {"read", "write", "tell", "seek"};
    PyObject* methods[4];
    for (int i = 0; i < 4; i++) {
        methods[i] = item(((PyTypeObject*)bytesio.get())->tp_dict, bio_names[i]);
        if (!methods[i] || !PyObject_TypeCheck(methods[i], &PyMethodDescr_Type)) return false;
    }
    for (int i = 0; i < 4; i++) Py_XSETREF(bio_class.methods[i], Py_NewRef(methods[i]));
    Py_XSETREF(bio_class.type, bytesio.release());
    layout::check_bytesio_layout();
    if (!ready() || watch_dict(rt.ks_mod_dict.get()) < 0 ||
        watch_dict(rt.enum_mod_dict.get()) < 0 || watch_dict(rt.builtins.get()) < 0)
        return false;
    rt.loaded = true;
    return true;
}

bool inspect_ks() {
    PyObject* g = rt.ks_mod_dict.get();
    if (!str_keys(g) || !str_keys(rt.builtins.get())) return false;
    keep(rt.ks, item(g, "KaitaiStream"));
    keep(rt.rwks, item(g, "ReadWriteKaitaiStruct"));
    if (!runtime_class(rt.ks.get()) || !rt.rwks || !PyType_Check(rt.rwks.get()) ||
        watch_type(rt.rwks.get()) < 0 || item(g, "PY2") != Py_False)
        return false;
    PyObject* seek_end = item(g, "SEEK_END");
    if (!seek_end || !PyLong_CheckExact(seek_end) || PyLong_AsLong(seek_end) != 2) return false;
    for (const char* n : ks_builtin_functions) {
        if (item(g, n) || !builtin_function(item(rt.builtins.get(), n), n)) return false;
    }
    for (auto& [n, cls] : ks_builtin_classes) {
        if (item(g, n) || item(rt.builtins.get(), n) != cls) return false;
    }
    PyObject* ks_dict = ((PyTypeObject*)rt.ks.get())->tp_dict;
    // the module's own function of that qualified name (a method of `owner`'s, where given)
    auto own = [&](PyObject* fn, const std::string& qualname, PyObject* owner = nullptr) {
        return own_function(fn, g, rt.ks_file.get(), qualname, false, owner);
    };
    auto own_method = [&](const char* n) {
        return own(item(ks_dict, n), std::string("KaitaiStream.") + n);
    };
    for (const char* n : ks_mirrored) {
        if (!own_method(n)) return false;
    }
    // each integer kind's methods, and the struct packer they use
    for (const detail::IntKind& k : detail::int_kinds()) {
        if (!own_method(k.read.s) || !own_method(k.write.s)) return false;
        PyObject* p = item(ks_dict, k.packer);
        if (!p || strcmp(Py_TYPE(p)->tp_name, "_struct.Struct") != 0) return false;
        Ref fmt(PyObject_GetAttrString(p, "format"));
        if (!fmt || !PyUnicode_Check(fmt.get()) ||
            PyUnicode_CompareWithASCIIString(fmt.get(), k.format) != 0)
            return false;
    }
    keep(rt.wbh, item(ks_dict, "WriteBackHandler"));
    PyTypeObject* wbh = (PyTypeObject*)rt.wbh.get();
    if (!runtime_class(rt.wbh.get()) || wbh->tp_new != PyBaseObject_Type.tp_new ||
        !own(item(wbh->tp_dict, "__init__"), "KaitaiStream.WriteBackHandler.__init__"))
        return false;
    PyObject* rw_dict = ((PyTypeObject*)rt.rwks.get())->tp_dict;
    if (!str_keys(rw_dict)) return false;
    keep(rt.rwks_setattr, item(rw_dict, "__setattr__"));
    keep(rt.rwks_write_seq, item(rw_dict, "_write__seq"));
    return own(rt.rwks_setattr.get(), "ReadWriteKaitaiStruct.__setattr__", rt.rwks.get()) &&
           own(rt.rwks_write_seq.get(), "ReadWriteKaitaiStruct._write__seq", rt.rwks.get());
}

Py_ssize_t fget_ix = -1;

bool inspect_enum() {
    PyObject* g = rt.enum_mod_dict.get();
    if (!str_keys(g)) return false;
    keep(rt.enum_meta, item(g, "EnumType"));
    keep(rt.enum_base, item(g, "Enum"));
    keep(rt.property, item(g, "property"));
    PyObject* base = rt.enum_base.get();
    PyObject* prop = rt.property.get();
    if (!rt.enum_meta || !PyType_Check(rt.enum_meta.get()) || !base || !PyType_Check(base) ||
        !prop || !PyType_Check(prop) || watch_type(rt.enum_meta.get()) < 0 ||
        watch_type(base) < 0 || watch_type(prop) < 0)
        return false;
    PyObject* meta_dict = ((PyTypeObject*)rt.enum_meta.get())->tp_dict;
    PyObject* base_dict = ((PyTypeObject*)base)->tp_dict;
    if (!str_keys(meta_dict) || !str_keys(base_dict)) return false;
    keep(rt.enum_call, item(meta_dict, "__call__"));
    keep(rt.enum_value, item(base_dict, "value"));
    keep(rt.enum_missing, item(base_dict, "_missing_"));
    PyObject* new_sm = item(base_dict, "__new__");
    if (!own_function(rt.enum_call.get(), g, rt.enum_file.get(), "EnumType.__call__", true) ||
        !own_function(new_sm, g, rt.enum_file.get(), "Enum.__new__") ||
        !own_function(rt.enum_missing.get(), g, rt.enum_file.get(), "Enum._missing_"))
        return false;
    Ref new_fn(PyObject_GetAttrString(new_sm, "__func__"));
    keep(rt.enum_new, new_fn.get());
    // Enum.value: enum's property over the function that gives `_value_`
    if (!rt.enum_value || (PyObject*)Py_TYPE(rt.enum_value.get()) != prop ||
        !str_keys(((PyTypeObject*)prop)->tp_dict) ||
        !own_function(item(((PyTypeObject*)prop)->tp_dict, "__get__"), g, rt.enum_file.get(),
                      "property.__get__", true))
        return false;
    keep(rt.enum_value_fget, Ref(PyObject_GetAttrString(rt.enum_value.get(), "fget")).get());
    if (!own_function(rt.enum_value_fget.get(), g, rt.enum_file.get(), "Enum.value")) return false;
    // where the property keeps fget among its inline values: a store there tells no watcher, it
    // is compared at each use (not found: Enum.value is never taken for its own)
    PyTypeObject* pt = Py_TYPE(rt.enum_value.get());
    const vorn_SharedKeys* keys = layout::inline_class(pt) ? layout::shared_keys(pt) : nullptr;
    Ref name(keys ? PyUnicode_FromString("fget") : nullptr);
    fget_ix = name ? layout::find_key(keys, name.get()) : -1;
    return true;
}

}  // namespace

Recognised recognised;

bool recognise() {
    bool ok = load() && inspect_ks() && inspect_enum();
    PyErr_Clear();
    // (the epoch after the inspection: watching may not change anything; a change found later does)
    recognised = ok ? Recognised{runtime_epoch,        true,          rt.ks.get(),
                                 bio_class.type,       rt.rwks.get(), rt.wbh.get(),
                                 rt.enum_value.get(),  fget_ix,       rt.enum_value_fget.get()}
                    : Recognised{runtime_epoch};
    return ok;
}

PyObject* runtime_setattr_function() { return rt.rwks_setattr.get(); }

void raise_ks(const char* cls, PyObject* args) {
    Ref c(Py_XNewRef(PyDict_GetItemString(rt.ks_mod_dict.get(), cls)));
    if (!c) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", cls);
        return;
    }
    Ref exc(PyObject_Call(c.get(), args, nullptr));
    if (exc) raise_object(exc.get());
}

// ---------------------------------------------------------------- the table

namespace {

unsigned int version_tag(PyTypeObject* tp) {
    unsigned int tag = tp->tp_version_tag;  // 0 until assigned, and again once the type changes
    return tag ? tag : PyUnstable_Type_AssignVersionTag(tp) ? tp->tp_version_tag : 0;
}

// For a class without a version tag: facts made afresh for each use.
Facts unkept;

void learn_enum(Facts& f, PyTypeObject* en) {
    if (en->tp_getattro != PyObject_GenericGetAttr || !f.str_keys) return;
    // (its metaclass is enum's own, whose __call__ the inspection found: a change ends it)
    if (_PyType_Lookup(en, names::__new__.o) != rt.enum_new.get()) return;
    // (a member's `_value_` is read as the generic read finds it, as Enum.value's function does)
    if (_PyType_Lookup(en, names::value.o) != rt.enum_value.get()) return;
    PyObject* map = _PyType_Lookup(en, names::_value2member_map_.o);
    PyObject* members = _PyType_Lookup(en, names::_member_map_.o);
    if (!map || !PyDict_CheckExact(map) || !members || !PyDict_CheckExact(members) ||
        PyDict_GET_SIZE(members) == 0 || watch_dict(map) < 0 || watch_dict(members) < 0 ||
        watch_type((PyObject*)en) < 0) {
        PyErr_Clear();
        return;
    }
    // every key an exact int (a look-up runs no code), the members of the small ones at hand
    auto e = std::make_unique<Enum>();
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(map, &pos, &key, &value)) {
        if (!PyLong_CheckExact(key)) return;
        int overflow = 0;
        long k = PyLong_AsLongAndOverflow(key, &overflow);
        if (!overflow && k >= 0 && k < (long)e->small.size()) e->small[(size_t)k] = value;
    }
    e->value2member = map;
    // Enum.__new__ after a miss in the value map of a hashable value (an int): with members,
    // Enum._missing_, which gives None and so ValueError, which resolve_enum turns into the number
    // itself (neither the unhashable values nor the member map are looked at)
    PyObject* missing = _PyType_Lookup(en, names::_missing_.o);
    if (missing == rt.enum_missing.get()) e->int_values = true;
    f.en = std::move(e);
}

void learn_class(Facts& f, PyTypeObject* tp) {
    // every class of the MRO keeps str keys only (a built-in one's are fixed, and strs)
    PyObject* mro = tp->tp_mro;
    f.str_keys = mro != nullptr;
    for (Py_ssize_t i = 0; f.str_keys && i < PyTuple_GET_SIZE(mro); i++) {
        PyTypeObject* b = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
        f.str_keys = !(b->tp_flags & Py_TPFLAGS_HEAPTYPE) || (b->tp_dict && str_keys(b->tp_dict));
    }
    // (no look-up before the keys are found to be strs: it could run a key's comparison)
    // (the metaclass takes no part in its instances' reads and stores; what a metaclass could
    // change of the class itself, each class-level decision checks)
    f.plain = f.str_keys && tp->tp_getattro == PyObject_GenericGetAttr &&
              !_PyType_Lookup(tp, names::_io.o);
    if (!runtime()) return;  // (what follows reads the recognised runtime's objects)
    f.init = f.plain ? _PyType_Lookup(tp, names::__init__.o) : nullptr;
    f.own_init = f.init && f.init_call.prepare(f.init) && f.init_call.f.en->role == FUNC_INIT;
    f.fetch = f.plain ? _PyType_Lookup(tp, names::_fetch_instances.o) : nullptr;
    f.fetch_empty = f.fetch && empty_function(f.fetch);
    if ((PyObject*)Py_TYPE(tp) == rt.enum_meta.get()) learn_enum(f, tp);
    f.runtime_setattr = native::learn_runtime_setattr(tp, f.plain, f.init);
}

// The entry of the namespace `d`, made where none holds.
inline Facts* namespace_entry(PyObject* d) {
    Facts* f = &table[first_way(d)];
    if (f->key != d) f++;
    return f->holds(d, NAMESPACE) ? f : of_slow(d, false);
}

// The builtins the codecs' code names, by Builtin.
const Name* const builtin_names[(int)Builtin::COUNT] = {
    &names::len_,     &names::range_,   &names::int_,  &names::super_, &names::bytearray_,
    &names::hasattr_, &names::getattr_, &names::type_, &names::bytes_, &names::str_,
    &names::TypeError};
}  // namespace

constinit Table table;

Facts* of_slow(PyObject* key, bool is_class) {
    unsigned int tag = is_class ? version_tag((PyTypeObject*)key) : NAMESPACE;
    Facts* f = &table[first_way(key)];
    auto same = [&](const Facts* c) { return tag && c->holds(key, tag); };
    if (!same(f)) f++;
    if (same(f)) return f;
    // (kept: the entry of the first way moves to the second, its place taken)
    f = tag ? &table[first_way(key)] : &unkept;
    if (tag) std::swap(f[0], f[1]);
    f->reset();
    f->key = tag ? key : nullptr;
    f->tag = tag;
    f->epoch = epoch;
    if (!is_class) {
        // (a subclass's own look-up is what code of the namespace calls)
        f->ns_plain = PyDict_CheckExact(key) && watch_dict(key) == 0 && ready() && str_keys(key);
        PyErr_Clear();
    } else {
        learn_class(*f, (PyTypeObject*)key);
    }
    return f;
}

bool namespace_plain(PyObject* d) {
    return namespace_entry(d)->ns_plain;
}

const Name& builtin_name(Builtin b) { return *builtin_names[(int)b]; }

bool own_builtin(Builtin b, PyObject* v) {
    // the classes, by Builtin (the others: functions of the builtins module)
    static PyTypeObject* const classes[(int)Builtin::COUNT] = {
        nullptr,      &PyRange_Type, &PyLong_Type,  &PySuper_Type,   &PyByteArray_Type, nullptr,
        nullptr,      &PyType_Type,  &PyBytes_Type, &PyUnicode_Type, nullptr};
    if (b == Builtin::TYPE_ERROR) return v == PyExc_TypeError;
    PyTypeObject* cls = classes[(int)b];
    return cls ? v == (PyObject*)cls : builtin_function(v, builtin_names[(int)b]->s);
}

bool builtins_own(PyObject* globals, PyObject* builtins) {
    if (Facts* f = namespace_entry(globals); f->builtins_of == builtins) [[likely]]
        return f->builtins_own;
    // (each look-up may move the other's entry: the namespace's is found again last)
    bool own = builtins && load() && namespace_plain(builtins) && namespace_plain(globals);
    for (int b = 0; own && b < (int)Builtin::COUNT; b++) {
        PyObject* key = builtin_names[b]->get();
        own = key && !PyDict_GetItemWithError(globals, key) && !PyErr_Occurred() &&
              own_builtin((Builtin)b, PyDict_GetItemWithError(builtins, key));
    }
    PyErr_Clear();
    Facts* f = namespace_entry(globals);
    if (f->key == globals) {  // (kept: a namespace entry is made for every dictionary)
        f->builtins_of = builtins;
        f->builtins_own = own;  // (own only where the namespace is plain)
    }
    return own;
}

// ---------------------------------------------------------------- names on a class

namespace {

// Where `key` sits among `keys`, the shared keys of the class of facts `f`, or -1.
Py_ssize_t key_index(Facts& f, const vorn_SharedKeys* keys, PyObject* key) {
    if (f.keys_interned < keys->nentries)
        f.keys_interned = layout::interned_keys(keys, f.keys_interned);
    return layout::find_key(keys, key, f.keys_interned);
}

}  // namespace

Slot find_slot(Facts& f, PyTypeObject* tp, PyObject* key, uint16_t id) {
    bool kept = id < MAX_NAMES;
    // a look-up runs no code only over str keys, and a read is generic only with object's slot
    if (!key || !f.str_keys || tp->tp_getattro != PyObject_GenericGetAttr) {
        if (kept) f.slots[id] = OPAQUE;
        return OPAQUE;
    }
    const vorn_SharedKeys* keys = layout::inline_class(tp) ? layout::shared_keys(tp) : nullptr;
    if (kept && f.slots[id] == NOT_KEY && keys && keys->nentries == f.keys_seen) return NOT_KEY;
    // what a generic read finds: a class attribute of that name, or the object's own value
    Slot s;
    PyObject* attr = _PyType_Lookup(tp, key);
    if (attr) {
        s = Py_TYPE(attr)->tp_descr_get ? DESCRIPTOR : CLASS_ATTR;
    } else if (!keys || !kept) {
        s = NO_INLINE;
    } else {
        // the keys are only ever added to: a name not yet among them is looked for again once
        // they grew
        if (keys->nentries != f.keys_seen) {
            for (Slot& e : f.slots) {
                if (e == NOT_KEY) e = UNKNOWN;
            }
            f.keys_seen = keys->nentries;
        }
        Py_ssize_t ix = key_index(f, keys, key);
        s = ix < 0 ? NOT_KEY : (Slot)ix;
    }
    if (kept) f.slots[id] = s;
    return s;
}

int optional_attr(PyObject* obj, const Name& n, PyObject** out) {
    if ((*out = inline_attr(obj, n))) return 1;
    PyObject* key = n.get();
    return key ? PyObject_GetOptionalAttr(obj, key, out) : -1;
}

int generic_store(PyObject* obj, PyObject* key, uint16_t id, PyObject* value) {
    if (!value) return PyObject_GenericSetAttr(obj, key, value);
    PyTypeObject* tp = Py_TYPE(obj);
    Slot s = slot_of(*of(tp), tp, key, id);
    return layout::store_at(obj, s, key, value);  // (a class attribute's slot is negative: generic)
}

bool lacks_attr(PyObject* obj, const Name& n) {
    PyTypeObject* tp = Py_TYPE(obj);
    Facts& f = *of(tp);  // (finding a slot runs no code: the entry stays)
    Slot s = slot_of(f, tp, n);
    // (no inline values counted: a dictionary of its own, or a layout not handled here; a
    // class whose instances keep none has none counted)
    if (s == OPAQUE || layout::inline_count(obj) < 0) return false;
    Py_ssize_t ix = s;  // (NOT_KEY: none)
    if (s == CLASS_ATTR || s == DESCRIPTOR) {
        // where an instance keeps a value of that name, if it has one (the keys are only ever
        // added to: what was found holds while their number stays)
        const vorn_SharedKeys* keys = layout::shared_keys(tp);
        Facts::Keyed& k = f.keyed[n.id & 3];
        if (!keys) {
            ix = -1;
        } else if (k.id == n.id && k.seen == keys->nentries && n.id != 0xFFFF) {
            ix = k.ix;
        } else {
            ix = key_index(f, keys, n.o);
            k = Facts::Keyed{n.id, (int16_t)ix, keys->nentries};
        }
    }
    return !layout::value_at(obj, ix);
}

bool name_plain(PyObject* obj, const Name& n) {
    PyTypeObject* tp = Py_TYPE(obj);
    return plain_slot(slot_of(*of(tp), tp, n));
}

bool instance_str_keys(PyObject* obj) {
    bool known = true;
    PyObject* d = layout::instance_dict(obj, &known);
    return known && (!d || str_keys(d));
}

bool no_attributes(PyObject* obj) {
    if (!(Py_TYPE(obj)->tp_flags & Py_TPFLAGS_MANAGED_DICT)) return false;
    // (a dictionary it has is one value, or holds the inline values it shares)
    return layout::each_value(obj, [](PyObject*) { return false; });
}

bool plain_object(PyObject* obj) {
    const Facts* f = of(Py_TYPE(obj));
    return f->plain && instance_str_keys(obj);
}

bool plain_class(PyObject* cls) { return of((PyTypeObject*)cls)->str_keys; }

PyObject* class_attr(PyObject* cls, PyObject* name) {
    if (!name || !PyType_Check(cls)) return nullptr;
    PyTypeObject* meta = Py_TYPE(cls);
    // a metaclass whose changes end the epoch: type, or enum's own (watched while recognised,
    // its keys found all strs by the recognition)
    if (meta != &PyType_Type && !(runtime() && (PyObject*)meta == rt.enum_meta.get()))
        return nullptr;
    if (meta->tp_getattro != PyType_Type.tp_getattro || !of((PyTypeObject*)cls)->str_keys ||
        _PyType_Lookup(meta, name))
        return nullptr;
    PyObject* v = _PyType_Lookup((PyTypeObject*)cls, name);
    return v && !Py_TYPE(v)->tp_descr_get ? v : nullptr;
}

const Enum* enum_of(PyTypeObject* en) { return of(en)->en.get(); }

// ---------------------------------------------------------------- switches on members

const Cases& switch_cases(PyTypeObject* en, const Switch& sw) {
    for (const Cases& c : of(en)->switches) {
        if (c.sw == &sw) return c;
    }
    Cases c{&sw, true};
    for (size_t i = 0; c.ok && i < sw.members.size(); i++) {
        // an instance of the class itself, compared as the class compares (the caller's check)
        PyObject* m = class_attr((PyObject*)en, sw.members[i].get());
        c.ok = m && Py_TYPE(m) == en;
        if (c.ok) {
            c.members.push_back(m);
            c.index.emplace(m, (int)i);  // the first case wins
            c.int_free = c.int_free && !PyLong_Check(m);
        }
    }
    PyErr_Clear();
    Facts* f = of(en);  // (the look-ups above may have moved the class's entry)
    f->switches.push_back(std::move(c));
    return f->switches.back();
}

}  // namespace vorn::facts

namespace vorn::probe {

namespace {
constexpr const char* listed[] = {
    "store", "init_stores", "construct",
    "base_write", "enum_member", "enum_value", "stream_method", "new_stream",
    "write_back_handler", "switch_direct", "direct_call", "read_tree", "caller_store",
    "write_tree", "buffer_read", "buffer_write", "buffer_position", "zeroed_buffer", "inline_read", "inline_store",
    "fixed_check", "small_int", "compare", "function_call", "fetch_child", "runtime_setattr",
    "settled", "own_record", "own_writer", "releases_quiet", "own_builtin", "list_items"};
}  // namespace
static_assert(sizeof listed / sizeof *listed == PATH_COUNT, "one name per path");
const char* const* const path_names = listed;


#ifdef VORN_PROBES
unsigned long long counts[PATH_COUNT][2] = {};
long long fail_allocation_after = 0;
unsigned long long late_names = 0;
unsigned long long compiled_codes = 0;
#endif

}  // namespace vorn::probe

#ifdef VORN_PROBES
// Test builds: the engine's own allocations can be made to fail, to prove that out of memory
// surfaces as MemoryError. The engine is linked with its calls of operator new(size_t) routed
// here (--wrap), so nothing else in the process is affected.
extern "C" void* __real__Znwm(std::size_t n);
extern "C" void* __wrap__Znwm(std::size_t n) {
    if (vorn::probe::fail_allocation_after > 0 && --vorn::probe::fail_allocation_after == 0)
        throw std::bad_alloc();
    return __real__Znwm(n);
}
#endif
