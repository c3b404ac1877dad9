// The boundary: every decision of the engine to do an operation natively in place of the
// runtime's Python code (or the interpreter's) is made here, from the facts (facts.cpp), one named
// function per decision, counted in the test builds under its probe name as taken or refused.
// The other files call the decision and act on it: layout.cpp does the buffer operations, plan.cpp
// the tree reads and writes, engine.cpp the fields, func.cpp the calls. The decisions on the
// hottest paths (an inline value read or stored, a fixed field's check, __init__'s stores) are
// inline, in the two sections of engine.hpp headed "the boundary, inline". A native operation does what the runtime's code does, in its order, and is taken
// only while that code is the runtime's own; every other case takes the faithful path of calling
// it.
//
// A native operation calls nothing that can run the caller's code between taking the state it
// works on (the stream's buffer, position and bit state, the object's attributes) and putting
// the state back: no comparison or hash of a caller's value, no look-up in a dictionary with keys
// other than exact strings, no release of a value whose release runs code.
//
// Sections: stores (and what replacing values runs), the package's type slots, calls, names and
// lists, switches, checks and numbers, records and trees, construction, the base write, enumerations, streams,
// buffers.
#include <algorithm>

#include "engine.hpp"

namespace vorn::native {

bool marks_dirty(PyObject* key) {
    if (PyUnicode_GET_LENGTH(key) == 0 || PyUnicode_READ_CHAR(key, 0) != '_') return true;
    // (the names' table may not be made yet: the table's own names are marked with this)
    if (PyUnicode_CompareWithASCIIString(key, "_parent") == 0 ||
        PyUnicode_CompareWithASCIIString(key, "_root") == 0)
        return true;
    Py_ssize_t n = PyUnicode_GET_LENGTH(key);
    static const char un[] = "_unnamed";
    if (n < (Py_ssize_t)sizeof un - 1) return false;
    for (Py_ssize_t i = 0; i < (Py_ssize_t)sizeof un - 1; i++) {
        if (PyUnicode_READ_CHAR(key, i) != (Py_UCS4)un[i]) return false;
    }
    return true;
}

namespace {

int setattro(PyObject* self, PyObject* name, PyObject* value);
bool released_quietly(PyObject* v, int depth);

}  // namespace

Ref plain_read(PyObject* obj, const Name& n) {
    PyObject* v = nullptr;
    if (facts::optional_attr(obj, n, &v) <= 0) PyErr_Clear();
    return Ref(v);
}

// ---------------------------------------------------------------- stores

bool learn_runtime_setattr(PyTypeObject* tp, bool plain, PyObject* init) {
    auto runtime_setattr = [&] {
        PyTypeObject* rwks = (PyTypeObject*)facts::rwks_type();
        if (!plain || !rwks || !PyType_IsSubtype(tp, rwks) ||
            (tp->tp_setattro != rwks->tp_setattro && tp->tp_setattro != setattro))
            return false;
        if (_PyType_Lookup(tp, names::__setattr__.o) != facts::runtime_setattr_function()) return false;
        // a class attribute `_dirty` that runs code sees each of the runtime's stores of it
        PyObject* dirty = _PyType_Lookup(tp, names::_dirty.o);
        if (dirty && Py_TYPE(dirty)->tp_descr_get) return false;
        // super(ReadWriteKaitaiStruct, self).__setattr__ must be object's
        PyObject* mro = tp->tp_mro;
        Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
        while (i < n && PyTuple_GET_ITEM(mro, i) != (PyObject*)rwks) i++;
        for (i++; i < n; i++) {
            PyTypeObject* b = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
            if (b == &PyBaseObject_Type) continue;
            if (PyDict_GetItemWithError(b->tp_dict, names::__setattr__.o) || PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
        }
        // a class of the package whose slot a change of __setattr__ somewhere reset gets it back
        if (tp->tp_setattro == rwks->tp_setattro && init && entry_of(init)) tp->tp_setattro = setattro;
        return true;
    };
    return probe::counted(probe::RUNTIME_SETATTR, runtime_setattr());
}

int store(PyObject* self, const Name& n, PyObject* value) {
    PyObject* key = n.get();
    if (!key) return -1;
    bool native = facts::of(Py_TYPE(self))->runtime_setattr;
    if (!probe::counted(probe::STORE, native)) return PyObject_SetAttr(self, key, value);
    // what the runtime's __setattr__ does: `_dirty` marked first where the key marks it, then
    // the value stored as object.__setattr__ stores it
    if (n.dirties && facts::generic_store(self, names::_dirty, Py_True) < 0) return -1;
    return facts::generic_store(self, n, value);
}

Setter::Setter(PyObject* self, bool names_plain, bool settled)
    : self_(self), facts_(Py_TYPE(self)), settled_(settled) {
    // (`names_plain` holds only where the class's __setattr__ was found to be the runtime's)
    native_ = names_plain && facts::instance_str_keys(self);
}

int Setter::operator()(const Name& n, PyObject* value) {
    if (!native_) return store(self_, n, value);
    if (!n.get()) return -1;
    if (!dirty_set_ && n.dirties) {
        if (replace(names::_dirty, Py_True) < 0) return -1;
        dirty_set_ = true;
    }
    return replace(n, value);
}

// Stores `value`; where releasing the value it replaces may run the caller's code, the later
// stores are done as the caller's are.
int Setter::replace(const Name& n, PyObject* value) {
    facts::Slot s = facts_.slot(n);
    PyObject* old = nullptr;
    if (!settled_ && !(old = Py_XNewRef(layout::value_at(self_, s))) &&
        facts::optional_attr(self_, n, &old) < 0)
        return -1;
    // (a class attribute of that name: stored the generic way)
    int rc = layout::store_at(self_, s, n.o, value);
    if (old) {
        bool inert = facts::inert(old);
        Py_DECREF(old);
        if (!inert) reset();  // its release may have run code
    }
    return rc;
}

size_t settled(PyObject* self, const Name* const* names, size_t n) {
    auto count = [&]() -> size_t {
        // looking the values up must run no code either
        if (!facts::plain_object(self)) return 0;
        // the values read so far, each held here once per name holding it
        Ref olds[MAX_SETTLED];
        size_t most = n < MAX_SETTLED ? n : MAX_SETTLED;
        for (size_t i = 0; i < most; i++) {
            if (!facts::name_plain(self, *names[i])) return i;
            PyObject* old = nullptr;
            if (facts::optional_attr(self, *names[i], &old) < 0) {
                PyErr_Clear();
                return i;
            }
            olds[i] = Ref(old);
            if (!old || facts::inert(old)) continue;
            // storing over the k names that hold it drops k references: one must stay elsewhere
            Py_ssize_t k = 0;
            for (size_t j = 0; j <= i; j++) k += olds[j].get() == old;
            if (Py_REFCNT(old) <= 2 * k) return i;
        }
        return most;
    };
    size_t k = count();
    probe::note(probe::SETTLED, k == n);
    return k;
}

namespace {
// Every attribute `self` keeps inline can be replaced without running code: each value inert,
// held elsewhere too, or `kept` (the value of an attribute not replaced, which keeps holding
// it): settled for any names at once. False where it keeps a dictionary.
bool all_settled(PyObject* self, PyObject* kept) {
    if (!(Py_TYPE(self)->tp_flags & Py_TPFLAGS_MANAGED_DICT) ||
        layout::instance_dict(self)) {
        return probe::counted(probe::SETTLED, false);  // a dictionary of its own: name by name
    }
    PyObject* seen[32];
    int n = 0;
    bool ok = layout::each_value(self, [&](PyObject* v) {
        if (v == kept || facts::inert(v)) return true;
        // held by k of the attributes: one reference must stay elsewhere
        Py_ssize_t k = 1;
        for (int i = 0; i < n; i++) k += seen[i] == v;
        if (n == 32 || Py_REFCNT(v) <= k) return false;
        seen[n++] = v;
        return true;
    });
    return probe::counted(probe::SETTLED, ok);
}

// Stores of `names` into `self` go through the runtime's __setattr__, done natively, and no
// class attribute of those names runs code.
bool names_plain(PyObject* self, const Name* const* names, size_t n) {
    PyTypeObject* tp = Py_TYPE(self);
    facts::Facts& f = *facts::of(tp);  // (finding a slot runs no code: the entry stays)
    if (!f.runtime_setattr) return false;
    for (size_t i = 0; i < n; i++) {
        if (!facts::plain_slot(facts::slot_of(f, tp, *names[i]))) return false;
    }
    return true;
}
}  // namespace

bool learn_init_stores(PyObject* self, const ClassDecl& decl) {
    size_t np = decl.params.size();
    const Name* stored[MAX_PARAMS] = {&names::_io, &names::_parent, &names::_root};
    for (size_t i = 0; i < np; i++) stored[3 + i] = &decl.param_names[i];
    bool plain = names_plain(self, stored, np + 3);
    facts::Facts* f = facts::of(Py_TYPE(self));
    f->init_decl = &decl;
    f->init_names_plain = plain;
    return plain;
}

namespace {

// ---------------------------------------------------------------- the package's type slots

// The slot of the package's classes: `obj.name = value` done as the runtime's __setattr__ does
// it where that is the class's __setattr__, otherwise what the class's own methods do.
int setattro(PyObject* self, PyObject* name, PyObject* value) {
    return guarded([&]() -> int {
        PyTypeObject* tp = Py_TYPE(self);
        bool native = value && PyUnicode_CheckExact(name) && facts::of(tp)->runtime_setattr;
        if (probe::counted(probe::CALLER_STORE, native)) {
            // a name of the caller's: marked dirty as the runtime's code marks it
            bool dirties = false;
            uint16_t id = name_id(name, dirties);
            if (id == 0xFFFF) dirties = marks_dirty(name);
            if (dirties && facts::generic_store(self, names::_dirty, Py_True) < 0) return -1;
            return facts::generic_store(self, name, id, value);
        }
        // as a class's __setattr__ / __delattr__ of its own is called
        Ref meth(Py_XNewRef(_PyType_Lookup(tp, (value ? names::__setattr__ : names::__delattr__).o)));
        if (!meth) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no attribute setter");
            return -1;
        }
        PyObject* args[3] = {self, name, value};
        Ref r(PyObject_Vectorcall(meth.get(), args, value ? 3 : 2, nullptr));
        return r ? 0 : -1;
    });
}

}  // namespace

int own_setattro(PyObject* cls) {
    PyTypeObject* tp = (PyTypeObject*)cls;
    // (the slot calls the class's own __setattr__ wherever it is not the runtime's)
    PyTypeObject* rwks = (PyTypeObject*)facts::rwks_type();
    if (rwks && PyType_IsSubtype(tp, rwks)) tp->tp_setattro = setattro;
    return 0;
}

// ---------------------------------------------------------------- calls

PyObject* fresh_method(PyObject* obj, const Name& meth) {
    // none where a look-up could run code or the object keeps a value of that name (a store
    // through its class's or its parent's __setattr__ may have given it one)
    PyObject* m = facts::lacks_attr(obj, meth) ? _PyType_Lookup(Py_TYPE(obj), meth.o) : nullptr;
    return probe::counted(probe::DIRECT_CALL, m && entry_of(m)) ? m : nullptr;
}

Fetch fetch_child(PyObject* child, PyObject*& m) {
    const facts::Facts& f = *facts::of(Py_TYPE(child));
    m = f.fetch;  // (the class's, where its reads are plain)
    bool empty = f.fetch_empty;
    m = m && facts::lacks_attr(child, names::_fetch_instances) ? m : nullptr;
    empty = m && empty;
    bool own = m && !empty && entry_of(m);
    probe::note(probe::FETCH_CHILD, empty || own);
    return empty ? Fetch::SKIP : own ? Fetch::OWN : Fetch::CALL;
}

bool call_as_given(PyFunctionObject* fo, const Entry* e, size_t nargsf, PyObject* kwnames) {
    bool ok = e && !kwnames &&
              PyVectorcall_NARGS(nargsf) == PyTuple_GET_SIZE(e->params) &&
              positional((PyCodeObject*)fo->func_code, e);
    if (ok) probe::note(probe::FUNCTION_CALL, true);  // (a refusal is told by call_by_binder)
    return ok;
}

bool call_by_binder(PyFunctionObject* fo, const Entry* e, PyObject* const* args, size_t nargsf,
                    PyObject* kwnames, Bound& b) {
    bool plain = e && (!kwnames || !PyTuple_GET_SIZE(kwnames)) &&
                 bind(fo, e, args, PyVectorcall_NARGS(nargsf), b);
    return probe::counted(probe::FUNCTION_CALL, plain);
}

// ---------------------------------------------------------------- names and lists

bool own_builtin(Func* f, Builtin b, PyObject** v) {
    bool own = builtins_own(f);
    if (!own && (*v = global(f, facts::builtin_name(b))) && facts::own_builtin(b, *v)) {
        Py_CLEAR(*v);
        own = true;
    }
    return probe::counted(probe::OWN_BUILTIN, own);
}

PyObject* plain_attr(PyObject* self, const Name& name) {
    if (!facts::plain_object(self) || !facts::name_plain(self, name)) return nullptr;
    return plain_read(self, name).release();
}

bool own_list(PyObject* self, const Name& name, Ref& l) {
    l = Ref(plain_attr(self, name));
    return probe::counted(probe::LIST_ITEMS, l && PyList_CheckExact(l.get()));
}

bool walked_list(Func* f, PyObject* self, const Name& name, Ref& l) {
    if (builtins_own(f)) return own_list(self, name, l);
    return probe::counted(probe::LIST_ITEMS, false);
}

// ---------------------------------------------------------------- switches, checks, numbers

const facts::Cases* direct_cases(PyObject* globals, const Switch& sw, PyObject* on) {
    if (!sw.enum_top) return nullptr;
    PyObject* top = detail::plain_global(globals, sw.enum_top);
    PyObject* en = top ? facts::class_attr(top, sw.enum_name.get()) : nullptr;
    bool ok = en && PyType_Check(en) &&
              ((PyTypeObject*)en)->tp_richcompare == PyBaseObject_Type.tp_richcompare &&
              (Py_TYPE(on) == (PyTypeObject*)en || PyLong_CheckExact(on));
    const facts::Cases* c = ok ? &facts::switch_cases((PyTypeObject*)en, sw) : nullptr;
    ok = ok && c->ok && (Py_TYPE(on) == (PyTypeObject*)en || c->int_free);
    return probe::counted(probe::SWITCH_DIRECT, ok) ? c : nullptr;
}

int known_equal(PyObject* a, PyObject* b) {
    int same = -1;
    if (PyLong_CheckExact(a) && PyLong_CheckExact(b)) {
        if (compact(a) && compact(b)) same = compact_value(a) == compact_value(b);
    } else if (Py_TYPE(a)->tp_richcompare == PyBaseObject_Type.tp_richcompare &&
               Py_TYPE(b)->tp_richcompare == PyBaseObject_Type.tp_richcompare) {
        same = a == b;
    }
    probe::note(probe::COMPARE, same >= 0);
    return same;
}

bool small_int(PyObject* v, long long& out) {
    if (!compact(v)) return false;
    probe::note(probe::SMALL_INT, true);
    out = compact_value(v);
    return true;
}

bool small_int_op(Expr::Op op, PyObject* l, PyObject* r, long long& a, long long& b) {
    // no code can run, and the result fits a long long
    bool ok = compact(l) && compact(r);
    if (ok) {
        a = compact_value(l);
        b = compact_value(r);
        ok = op != Expr::FLOORDIV || b != 0;  // (the interpreter's ZeroDivisionError)
    }
    return probe::counted(probe::SMALL_INT, ok);
}

// ---------------------------------------------------------------- records and trees

bool own_record(PyObject* cls, PyObject*& init, PyObject*& read) {
    // The package's function of that name on the class (borrowed), with its entry.
    auto own_func = [&](const Name& name, const Entry*& en) -> PyObject* {
        PyObject* key = name.get();
        PyObject* v = key ? _PyType_Lookup((PyTypeObject*)cls, key) : nullptr;
        PyErr_Clear();
        en = v ? entry_of(v) : nullptr;
        return en ? v : nullptr;
    };
    auto own_record_class = [&] {
        // (the runtime's stores are known only of a class of type whose keys are all strs, and its
        // instances are allocated as object.__new__ allocates them)
        if (!PyType_CheckExact(cls)) return false;
        PyTypeObject* tp = (PyTypeObject*)cls;
        if (tp->tp_new != PyBaseObject_Type.tp_new || (tp->tp_flags & Py_TPFLAGS_IS_ABSTRACT) ||
            !facts::of(tp)->runtime_setattr)
            return false;
        const Entry *ie, *re;
        init = own_func(names::__init__, ie);
        read = own_func(names::_read, re);
        if (!init || ie->role != FUNC_INIT || !read || re->impl != op_read) return false;
        const ClassDecl& d = *(const ClassDecl*)re->data;
        if ((const ClassDecl*)ie->data != &d) return false;
        auto plain_name = [&](const Name& n) {
            PyObject* key = n.get();
            PyObject* v = key ? _PyType_Lookup(tp, key) : nullptr;
            return key && (!v || !Py_TYPE(v)->tp_descr_get);
        };
        for (const Field& fd : d.fields) {
            if (!plain_name(fd.name) || (fd.raw.s && !plain_name(fd.raw))) return false;
        }
        for (const Name* n : {&names::_io, &names::_parent, &names::_root, &names::_dirty}) {
            if (!plain_name(*n)) return false;
        }
        return std::all_of(d.param_names.begin(), d.param_names.end(), plain_name);
    };
    return probe::counted(probe::OWN_RECORD, own_record_class());
}

bool own_cached(PyObject* cls, std::span<const Extra* const> cached) {
    for (const Extra* x : cached) {
        PyObject* prop = _PyType_Lookup((PyTypeObject*)cls, x->nm.get());
        if (!prop || !Py_IS_TYPE(prop, &PyProperty_Type)) return false;
        Ref fget(PyObject_GetAttr(prop, names::fget.o));
        PyErr_Clear();
        const Entry* en = fget ? entry_of(fget.get()) : nullptr;
        if (!en || en->data != x) return false;
        PyObject* slot = _PyType_Lookup((PyTypeObject*)cls, x->cache.get());
        if (slot && Py_TYPE(slot)->tp_descr_get) return false;
    }
    return true;
}

PyObject* own_write(PyTypeObject* tp, const ClassDecl& d) {
    PyObject* w = _PyType_Lookup(tp, names::_write__seq.o);
    const Entry* en = w ? entry_of(w) : nullptr;
    return en && en->impl == op_write && en->data == &d ? w : nullptr;
}

bool writes_natively(PyObject* obj, PyObject* w, const ClassDecl& d) {
    bool ok = w && entry_of(w)->data == &d && facts::instance_str_keys(obj);
    return probe::counted(probe::OWN_WRITER, ok);
}

bool replaceable(PyObject* self, const Name** names, size_t n, bool fresh,
                 std::span<const Extra* const> cached) {
    if (!facts::plain_object(self) || !names_plain(self, names, n) ||
        !own_cached((PyObject*)Py_TYPE(self), cached))
        return false;
    if (fresh) return true;
    names[n++] = &names::_dirty;
    // (a cached value computed before is settled like the rest, and the tree reads it through
    // the package's own property, as the records' code does; the stream stays: its value is not
    // one the read replaces)
    Ref cur_io(plain_read(self, names::_io));
    return (cur_io && all_settled(self, cur_io.get())) || settled(self, names, n) == n;
}

int read_in_one_pass(PyObject* self, bool holds, Stream& s, Ref& io, Ref& root) {
    if (holds) {
        io = plain_read(self, names::_io);
        root = plain_read(self, names::_root);
    }
    int st = holds && io && root ? stream(io.get(), s, false) : 0;
    if (st < 0) return -1;
    return probe::counted(probe::READ_TREE, st > 0);
}

bool read_out(bool fixed) {
    if (!fixed) probe::note(probe::READ_TREE, false);
    return fixed;
}

int write_target(PyObject* self, PyObject* io, Ref& target, Stream& s) {
    // `io`, or the record's own where it is None
    target = Ref(io != Py_None ? Py_NewRef(io)
                               : facts::plain_object(self) ? plain_read(self, names::_io).release()
                                                           : nullptr);
    return target ? stream(target.get(), s, true) : 0;
}

namespace {
// Dropping the `replaced` values (each once per store over it, and held there) runs no code:
// each still held elsewhere after the stores, or released without code (RELEASES_QUIET).
bool replaced_quietly(std::span<const Ref> replaced) {
    bool quiet = true;
    for (size_t i = 0; quiet && i < replaced.size(); i++) {
        PyObject* v = replaced[i].get();
        Py_ssize_t drops = 0;
        for (const Ref& o : replaced) drops += o.get() == v;
        // each drop is a store the write does, and a reference held here
        quiet = Py_REFCNT(v) - 2 * drops > 0 || released_quietly(v, 4);
    }
    return probe::counted(probe::RELEASES_QUIET, quiet);
}
}  // namespace

bool write_in_one_pass(bool planned, std::span<const Ref> replaced) {
    return probe::counted(probe::WRITE_TREE, planned && replaced_quietly(replaced));
}

// ---------------------------------------------------------------- construction

PyObject* construct(PyObject* cls, PyObject* const* args, size_t nargs) {
    // type.__call__ with object.__new__ and the codec's generic __init__
    PyTypeObject* tp = (PyTypeObject*)cls;
    const facts::Facts* f = PyType_CheckExact(cls) ? facts::of(tp) : nullptr;
    // object.__new__ refuses an abstract class
    bool ok = f && f->own_init && tp->tp_new == PyBaseObject_Type.tp_new &&
              !(tp->tp_flags & Py_TPFLAGS_IS_ABSTRACT) && nargs < MAX_PARAMS;
    // __init__ bound by position (the object in front, once made), held with its defaults
    // while it runs, whatever it does to the class
    PyObject* argv[MAX_PARAMS + 1];
    Bound b;
    if (ok) {
        argv[0] = Py_None;
        for (size_t i = 0; i < nargs; i++) argv[i + 1] = args[i];
        ok = f->init_call.bind(argv, (Py_ssize_t)nargs + 1, b);
    }
    return probe::counted(probe::CONSTRUCT, ok) ? made(tp, f->init_call.f, b) : nullptr;
}

// ---------------------------------------------------------------- the base write

bool runtime_base_write_class(PyObject* cls, PyTypeObject* tp) {
    if (!facts::of(tp)->plain) return false;
    PyObject* mro = tp->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls) i++;
    // (while the runtime is recognised, its _write__seq is its own: a change of the class ends
    // the recognition)
    PyObject* rwks = facts::rwks_type();
    return rwks && i + 1 < n && PyTuple_GET_ITEM(mro, i + 1) == rwks;
}

bool runtime_base_write(PyObject* cls, PyObject* self) {
    return runtime_base_write_class(cls, Py_TYPE(self)) && facts::instance_str_keys(self);
}

int base_write(PyObject* cls, PyObject* self, PyObject* io) {
    // super(cls, self) reaches ReadWriteKaitaiStruct._write__seq as the runtime defines it
    bool ok = runtime_base_write(cls, self);
    if (!probe::counted(probe::BASE_WRITE, ok)) return 0;
    // if io is not None: self._io = io (storing the stream it holds already changes nothing)
    if (io != Py_None) {
        PyObject* cur = nullptr;
        if (facts::optional_attr(self, names::_io, &cur) < 0) return -1;
        Py_XDECREF(cur);
        if (cur != io && store(self, names::_io, io) < 0) return -1;
    }
    // if self._dirty: raise ConsistencyNotCheckedError(...)
    int dirty = truth_steal(getattr(self, names::_dirty));
    if (dirty <= 0) return dirty < 0 ? -1 : 1;
    Ref args(Py_BuildValue("(s)", "consistency not checked: _check() has not been called "
                                  "since the last modification of the object"));
    if (args) facts::raise_ks("ConsistencyNotCheckedError", args.get());
    return -1;
}

// ---------------------------------------------------------------- enumerations


PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch) {
    PyObject* ks = detail::plain_global(g, names::KaitaiStream);
    PyObject* top =
        ks && ks == facts::ks_type() ? detail::plain_global(g, detail::top_of(d).nm) : nullptr;
    PyObject* en = top ? detail::plain_member(top, fd.en->nm, watch) : nullptr;
    const facts::Enum* e = en && PyType_Check(en) ? facts::enum_of((PyTypeObject*)en) : nullptr;
    return probe::counted(probe::ENUM_MEMBER, e && e->int_values) ? en : nullptr;
}

PyObject* enum_member(PyObject* en, PyObject* v) {
    if (!PyType_Check(en)) return nullptr;
    const facts::Enum* e = facts::enum_of((PyTypeObject*)en);
    if (!e) return nullptr;
    if (PyUnstable_Long_IsCompact((PyLongObject*)v)) {
        Py_ssize_t k = compact_value(v);
        if (k >= 0 && k < (Py_ssize_t)e->small.size()) {
            if (PyObject* m = e->small[(size_t)k]) return Py_NewRef(m);
            return Py_NewRef(v);
        }
    }
    if (PyObject* m = PyDict_GetItemWithError(e->value2member, v)) return Py_NewRef(m);
    bool failed = PyErr_Occurred();
    if (failed) PyErr_Clear();
    return failed ? nullptr : Py_NewRef(v);
}

PyObject* enum_value(PyObject* member) {
    bool ok = facts::enum_of(Py_TYPE(member)) && facts::enum_value_own() &&
              facts::instance_str_keys(member);
    if (!probe::counted(probe::ENUM_VALUE, ok)) return nullptr;
    PyObject* v = facts::inline_attr(member, names::_value_);
    if (!v) v = PyObject_GenericGetAttr(member, names::_value_.o);
    if (!v) PyErr_Clear();
    return v;
}

// ---------------------------------------------------------------- streams

namespace {
// The eight attributes KaitaiStream.__init__ sets over a seekable buffer, in this order.
const Name* const stream_names[8] = {&names::_io,     &names::bits_left,          &names::bits,
                                     &names::bits_le, &names::bits_write_mode,    &names::_size,
                                     &names::write_back_handler, &names::child_streams};

// The stream's dictionary (held by `s`), made where it keeps its attributes inline.
PyObject* stream_dict(Stream& s) {
    if (!s.dict) s.dict = PyObject_GenericGetDict(s.ks, nullptr);
    return s.dict;
}
}  // namespace

Stream::~Stream() {
    Py_XDECREF(dict);
    Py_XDECREF(bio);
}

PyObject* stream_attr(Stream& s, const Name& n) {
    if (PyObject* v = s.dict ? nullptr : facts::inline_attr(s.ks, n)) {
        Py_DECREF(v);  // the stream holds it
        return v;
    }
    // not found inline: the stream's dictionary tells
    PyObject* d = stream_dict(s);
    return d ? PyDict_GetItemWithError(d, n.o) : nullptr;
}

Py_ssize_t stream_size(Stream& s) {
    PyObject* v = stream_attr(s, names::_size);
    return v ? PyLong_AsSsize_t(v) : -1;
}

int stream(PyObject* io, Stream& s, bool writing) {
    PyObject* ks = facts::ks_type();
    if (!io || !ks || (PyObject*)Py_TYPE(io) != ks) return 0;
    s.ks = io;
    Py_CLEAR(s.dict);
    // the eight attributes and no others: looking them up runs no code. Read where they are
    // kept: inline, or in the stream's dictionary.
    PyObject* v[8] = {};
    int found = 0;
    int kept = layout::inline_count(io);
    if (kept >= 0) {
        PyTypeObject* tp = Py_TYPE(io);
        facts::Facts& f = *facts::of(tp);  // (finding a slot runs no code: the entry stays)
        for (int k = 0; k < 8; k++) {
            v[k] = layout::value_at(io, facts::slot_of(f, tp, *stream_names[k]));  // (held by it)
            found += v[k] != nullptr;
        }
        if (kept != 8 || found != 8) return 0;
    } else {
        PyObject* d = stream_dict(s);
        if (!d) return -1;
        // (a key of another name refuses it below; of a missing one, the first six are
        // required below and the last two looked for where used)
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(d, &pos, &key, &value)) {
            int k = 0;
            while (k < 8 && key != stream_names[k]->o) k++;
            if (k == 8) return 0;
            v[k] = value;
        }
    }
    PyObject *bio = v[0], *left = v[1], *bits = v[2], *le = v[3], *wm = v[4], *size = v[5];
    if (!bio || !left || !bits || !le || !wm || !size) return 0;
    if ((PyObject*)Py_TYPE(bio) != facts::bytesio_type() || !layout::no_instance_attrs(bio) ||
        !PyBool_Check(le) || !PyBool_Check(wm))
        return 0;
    if (writing && !PyLong_CheckExact(size)) return 0;
    // a valid state has 0..7 bits left and fewer pending bits than that: small (exact) ints
    if (!compact(left) || !compact(bits)) return 0;
    Py_ssize_t l = compact_value(left);
    Py_ssize_t b = compact_value(bits);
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
    // stored as the dictionary-backed streams are
    PyObject* d = stream_dict(s);
    if (!d) return -1;
    auto put = [&](const Name& n, PyObject* v) {
        Ref o(v);
        return o ? PyDict_SetItem(d, n.o, o.get()) : -1;
    };
    if (now.bits_left != s.st.bits_left &&
        put(names::bits_left, PyLong_FromLongLong(now.bits_left)) < 0)
        return -1;
    if (now.bits != s.st.bits && put(names::bits, PyLong_FromUnsignedLongLong(now.bits)) < 0)
        return -1;
    if (now.bits_le != s.st.bits_le && put(names::bits_le, PyBool_FromLong(now.bits_le)) < 0)
        return -1;
    if (now.bits_write_mode != s.st.bits_write_mode &&
        put(names::bits_write_mode, PyBool_FromLong(now.bits_write_mode)) < 0)
        return -1;
    s.st = now;
    return 0;
}

namespace {
// The stream of a stream method done natively: 1, or 0 when the runtime's code must run. With
// `aligned`, only a stream with no pending partial byte, where seek and alignment change
// nothing but the position and the byte writes need no flush first.
int method_stream(PyObject* io, Stream& s, bool writing, bool aligned) {
    int ok = stream(io, s, writing);
    if (ok > 0 && aligned && s.st.bits_left != 0) ok = 0;
    if (ok < 0) PyErr_Clear();
    return probe::counted(probe::STREAM_METHOD, ok > 0);
}
}  // namespace

PyObject* stream_pos(PyObject* io) {
    Stream s;
    if (!method_stream(io, s, false, false)) return nullptr;
    Ref t(layout::bio_tell(s.bio));
    if (!t || !(s.st.bits_write_mode && s.st.bits_left > 0)) return t.release();
    Ref one(PyLong_FromLong(1));
    return one ? PyNumber_Add(t.get(), one.get()) : nullptr;
}

PyObject* stream_seek(PyObject* io, PyObject* n) {
    if (!PyLong_CheckExact(n) || _PyLong_Sign(n) < 0) return nullptr;
    Stream s;
    if (!method_stream(io, s, false, true)) return nullptr;
    Ref r(layout::bio_seek_to(s.bio, n));
    return r ? Py_NewRef(Py_None) : nullptr;
}

PyObject* stream_add_child(PyObject* io, PyObject* child) {
    Stream s;
    if (!method_stream(io, s, false, false)) return nullptr;
    PyObject* children = stream_attr(s, names::child_streams);
    if (!children || !PyList_CheckExact(children)) return nullptr;
    return PyList_Append(children, child) < 0 ? nullptr : Py_NewRef(Py_None);
}

PyObject* stream_to_byte_array(PyObject* io) {
    Stream s;
    if (!method_stream(io, s, false, true)) return nullptr;
    // pos = self.pos(); self.seek(0); r = self.read_bytes_full(); self.seek(pos): the buffer's
    // read() from its start, the position kept
    Ref pos(layout::bio_tell(s.bio));
    if (!pos || !Ref(layout::bio_seek(s.bio, 0, 0))) return nullptr;
    Ref all(PyLong_FromLong(-1));
    Ref r(all ? layout::bio_read(s.bio, all.get()) : nullptr);
    if (!r || !Ref(layout::bio_seek_to(s.bio, pos.get()))) return nullptr;
    return r.release();
}

PyObject* stream_write_bytes(PyObject* io, PyObject* buf) {
    if (!PyBytes_CheckExact(buf)) return nullptr;
    Stream s;
    if (!method_stream(io, s, true, true)) return nullptr;
    Py_ssize_t full = stream_size(s);
    Ref t(layout::bio_tell(s.bio));
    if (!t) return nullptr;
    Py_ssize_t pos = PyLong_AsSsize_t(t.get());
    if (full < 0 || pos < 0 || PyBytes_GET_SIZE(buf) > full - pos) {
        PyErr_Clear();
        return nullptr;  // the runtime raises its own error
    }
    Ref r(layout::bio_write(s.bio, buf));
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
    int n = layout::inline_values(o, kept, 32);
    for (int i = 0; i < n; i++) {
        if (!released_quietly(kept[i], depth)) return false;
    }
    if (n >= 0) return true;
    PyObject* d = layout::instance_dict(o);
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

// Releasing `v` as its last holder runs no code: an inert value, or a stream of the runtime
// (its buffer, lists, write-back records) holding only such values, `depth` levels down.
bool released_quietly(PyObject* v, int depth) {
    if (facts::inert(v)) return true;
    if (depth <= 0) return false;
    // (the runtime's classes are none while it is not recognised)
    PyTypeObject* tp = Py_TYPE(v);
    if ((PyObject*)tp == facts::ks_type() || (PyObject*)tp == facts::wbh_type()) {
        return !tp->tp_finalize && !tp->tp_del && (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) &&
               no_weakrefs(v) && attrs_quiet(v, depth - 1);
    }
    if ((PyObject*)tp == facts::bytesio_type()) return no_weakrefs(v) && layout::no_instance_attrs(v);
    if (PyList_CheckExact(v)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(v); i++) {
            if (!released_quietly(PyList_GET_ITEM(v, i), depth - 1)) return false;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- buffers

// `bio`, open, where io.BytesIO's layout was checked (every buffer given here is exactly an
// io.BytesIO: a stream's, found so by stream(), or one the engine made; its class is immutable)
inline vorn_BytesIO* known_bio(PyObject* bio) {
    auto* b = (vorn_BytesIO*)bio;
    return layout::bytesio_layout_ok && b->buf ? b : nullptr;
}

// the same with no buffer lent out
inline vorn_BytesIO* open_bio(PyObject* bio) {
    vorn_BytesIO* b = known_bio(bio);
    return b && !b->exports && PyBytes_CheckExact(b->buf) ? b : nullptr;
}
}  // namespace

vorn_BytesIO* buffer_read(PyObject* bio, PyObject* n, Py_ssize_t& count) {
    vorn_BytesIO* b = open_bio(bio);
    if (b && compact(n)) {
        Py_ssize_t left = b->string_size - b->pos;
        if (left < 0) left = 0;
        count = compact_value(n);
        if (count < 0 || count > left) count = left;
        // the method hands out the buffer itself when one read takes it whole
        if (!(count > 1 && b->pos == 0 && count == PyBytes_GET_SIZE(b->buf))) {
            probe::note(probe::BUFFER_READ, true);
            return b;
        }
    }
    probe::note(probe::BUFFER_READ, false);
    return nullptr;
}

vorn_BytesIO* buffer_view(PyObject* bio) {
    vorn_BytesIO* b = open_bio(bio);
    return probe::counted(probe::BUFFER_READ, b != nullptr) ? b : nullptr;
}

vorn_BytesIO* buffer_write(PyObject* bio, PyObject* b) {
    // within the buffer, at or before its end
    vorn_BytesIO* o = open_bio(bio);
    bool ok = o && Py_REFCNT(o->buf) == 1 && o->pos <= o->string_size &&
              PyBytes_GET_SIZE(b) <= PyBytes_GET_SIZE(o->buf) - o->pos;
    return probe::counted(probe::BUFFER_WRITE, ok) ? o : nullptr;
}

vorn_BytesIO* buffer_position(PyObject* bio, Py_ssize_t pos, int whence) {
    vorn_BytesIO* b = whence == 0 && pos >= 0 ? known_bio(bio) : nullptr;
    return probe::counted(probe::BUFFER_POSITION, b != nullptr) ? b : nullptr;
}

bool zeroed_buffer(Py_ssize_t n) {
    return probe::counted(probe::ZEROED_BUFFER, layout::bytesio_init_ok && n > 0);
}

PyObject* new_write_back_handler(PyObject* ks_global, PyObject* pos, PyObject* handler) {
    bool ok = facts::ks_type() && ks_global == facts::ks_type();
    if (!probe::counted(probe::WRITE_BACK_HANDLER, ok)) return nullptr;
    PyTypeObject* tp = (PyTypeObject*)facts::wbh_type();
    Ref obj(tp->tp_new(tp, Py_GetConstantBorrowed(Py_CONSTANT_EMPTY_TUPLE), nullptr));
    if (!obj || facts::generic_store(obj.get(), names::pos, pos) < 0 ||
        facts::generic_store(obj.get(), names::handler, handler) < 0)
        return nullptr;
    return obj.release();
}

namespace {

// KaitaiStream(bio) for a new buffer of `size` bytes: what KaitaiStream.__init__ sets, in its order
PyObject* stream_on(Ref bio, Py_ssize_t size) {
    PyTypeObject* tp = (PyTypeObject*)facts::ks_type();
    Ref s(tp->tp_new(tp, Py_GetConstantBorrowed(Py_CONSTANT_EMPTY_TUPLE), nullptr));
    if (!s) return nullptr;
    Ref zero(PyLong_FromLong(0));
    Ref children(PyList_New(0));
    Ref n(PyLong_FromSsize_t(size));
    if (!zero || !children || !n) return nullptr;
    // (in the order of stream_names)
    PyObject* values[8] = {bio.get(), zero.get(), zero.get(), Py_False,
                           Py_False,  n.get(),    Py_None,    children.get()};
    // KaitaiStream.__init__'s order: _io, bits_left, bits, bits_le, bits_write_mode,
    // write_back_handler, child_streams, _size
    for (int k : {0, 1, 2, 3, 4, 6, 7, 5}) {
        if (facts::generic_store(s.get(), *stream_names[k], values[k]) < 0) return nullptr;
    }
    return s.release();
}

}  // namespace

PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg) {
    bool ok = facts::ks_type() && ks_global == facts::ks_type() &&
              bio_global == facts::bytesio_type() &&
              (PyBytes_CheckExact(arg) || PyByteArray_CheckExact(arg));
    if (!probe::counted(probe::NEW_STREAM, ok)) return nullptr;
    Ref bio(PyObject_CallOneArg(bio_global, arg));
    Py_ssize_t size = bio ? PyObject_Size(arg) : -1;
    return size >= 0 ? stream_on(std::move(bio), size) : nullptr;
}

PyObject* new_zeroed_stream(Py_ssize_t n) {
    // (`n` is a size the tree write checked, and the stream it writes into was found the
    // runtime's, with no code run since: KaitaiStream is the runtime's own)
    probe::note(probe::NEW_STREAM, true);
    Ref bio(layout::zeroed_bio(n));
    return bio ? stream_on(std::move(bio), n) : nullptr;
}

}  // namespace vorn::native

// The self-tests that let the shortcuts depending on the interpreter's layouts run, by name, for
// the tests of every build (read through the engine library itself): 1 passed, 0 failed, -1 no
// such test (or an error set: out of memory).
extern "C" int vorn_self_test(const char* name) {
    using namespace vorn;
    return guarded([&] {
        const std::pair<const char*, bool> tests[] = {
            {"watchers", facts::ready()},
            {"inline_values", layout::inline_layout_ok},
            {"bytesio", layout::bytesio_layout_ok},
            {"bytesio_init", layout::bytesio_init_ok},
            {"runtime", facts::runtime()},
        };
        for (auto& [n, passed] : tests) {
            if (strcmp(n, name) == 0) return passed ? 1 : 0;
        }
        return -1;
    });
}

extern "C" const char* vorn_self_test_names() {
    return "watchers,inline_values,bytesio,bytesio_init,runtime";
}
