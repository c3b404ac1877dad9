// Trees of records of fixed layout read in one pass: one read from the stream for the whole
// tree, every record built and filled natively with the stores, in the order and with the state
// that the records' own reads leave. Taken only where nothing on the way can run code of the
// caller's: every class the tree's names lead to is one of the package's codecs as built.
#include <cstring>
#include <vector>

#include "engine.hpp"
#include "guard.hpp"

namespace vorn {

struct Plan {
    struct Step {
        const Field* fd;
        enum Kind : uint8_t { VALUE, VALUES, CHILD, CHILDREN } kind;
        Py_ssize_t count = 1;  // VALUES, CHILDREN
        Py_ssize_t width = 0;  // VALUE, VALUES
        PyObject* en = nullptr;          // VALUE: the enumeration (borrowed, for the epoch)
        PyObject* cls = nullptr;         // CHILD(REN): the class built
        Func* init = nullptr;            // its __init__
        const ClassDecl* decl = nullptr; // its declaration
        std::vector<const Expr*> args;   // external children: the leading arguments
    };
    uint64_t epoch = 0;
    bool ok = false;       // the tree can be read in one pass
    bool nested = false;   // it has children (otherwise the runs do as well)
    std::vector<Step> steps;
};

namespace detail {

namespace {

constexpr int MAX_DEPTH = 8;

// A name of the module namespace `g`, looked up as Python looks a global up, where that runs no
// code; NULL otherwise.
PyObject* plain_global(PyObject* g, const Name& n) {
    PyObject* key = n.get();
    if (!key || !guard::module_plain(g)) return nullptr;
    PyObject* v = PyDict_GetItemWithError(g, key);
    if (!v) PyErr_Clear();
    return v;
}

// A class attribute (or a module's) looked up where that runs no code; NULL otherwise.
PyObject* plain_member(PyObject* owner, const Name& n) {
    PyObject* key = n.get();
    if (!key) return nullptr;
    if (PyType_CheckExact(owner)) {
        if (!fast::plain_class(owner)) return nullptr;
        PyObject* v = _PyType_Lookup((PyTypeObject*)owner, key);
        return v && !Py_TYPE(v)->tp_descr_get ? v : nullptr;
    }
    if (PyModule_CheckExact(owner)) {
        PyObject* d = PyModule_GetDict(owner);
        return d ? plain_global(d, n) : nullptr;
    }
    return nullptr;
}

// The package's function of that name on class `cls`.
Func* own_func(PyObject* cls, const char* name) {
    Ref key(PyUnicode_InternFromString(name));
    PyObject* v = key ? _PyType_Lookup((PyTypeObject*)cls, key.get()) : nullptr;
    PyErr_Clear();
    return v && is_function(v) ? (Func*)v : nullptr;
}

// `cls` builds its instances with object.__new__ and the package's __init__, reads them with the
// package's generic _read, stores through the runtime's __setattr__ and has no class attribute
// named like a field: its records are read here as its own _read would.
bool own_record(PyObject* cls, Func*& init, Func*& read) {
    if (!PyType_CheckExact(cls) || !fast::plain_class(cls)) return false;
    PyTypeObject* tp = (PyTypeObject*)cls;
    if (tp->tp_new != PyBaseObject_Type.tp_new || tp->tp_alloc != PyType_GenericAlloc ||
        !fast::runtime_setattr(cls))
        return false;
    init = own_func(cls, "__init__");
    read = own_func(cls, "_read");
    if (!init || init->role != FUNC_INIT || !read || read->impl != op_read) return false;
    const ClassDecl& d = *(const ClassDecl*)read->data;
    if ((const ClassDecl*)init->data != &d) return false;
    auto plain_name = [&](PyObject* key) {
        PyObject* v = key ? _PyType_Lookup(tp, key) : nullptr;
        return key && (!v || !Py_TYPE(v)->tp_descr_get);
    };
    for (const Field& fd : d.fields) {
        if (!plain_name(fd.name.get())) return false;
    }
    for (const Name* n : {&names::_io, &names::_parent, &names::_root, &names::_dirty}) {
        if (!plain_name(n->get())) return false;
    }
    for (const Name& n : d.param_names) {
        if (!plain_name(n.get())) return false;
    }
    return true;
}

bool resolve(const ClassDecl& d, PyObject* g, int depth, long long& left, Py_ssize_t& size);

// An expression of a child's arguments that reads only attributes of the record itself.
bool plain_arg(const Expr* x) { return x->op == Expr::ATTR && !x->l; }

bool resolve_step(const ClassDecl& d, PyObject* g, const Field& fd, int depth, long long& left,
                  Py_ssize_t& size, Plan::Step& st) {
    st.fd = &fd;
    if (fd.cond || fd.contents || (fd.rep != Rep::NONE && fd.rep != Rep::FIXED)) return false;
    st.count = fd.rep == Rep::FIXED ? fd.count : 1;
    if (st.count < 0 || st.count > 4096) return false;
    if (fd.kind == K::USER) {
        const UserType& t = *fd.type;
        if (fd.size != Size::NONE) return false;
        PyObject* owner = plain_global(g, t.global);
        PyObject* cls = owner && t.cls ? plain_member(owner, t.cls) : owner;
        Func *init, *read;
        if (!cls || !own_record(cls, init, read)) return false;
        const ClassDecl& cd = *(const ClassDecl*)read->data;
        if (t.nested != !cd.top) return false;
        if (!t.nested) {
            if (cd.params.size() != t.args.size()) return false;
            for (auto& [pname, value] : t.args) {
                (void)pname;
                if (!plain_arg(value)) return false;
                st.args.push_back(value);
            }
        }
        st.kind = fd.rep == Rep::NONE ? Plan::Step::CHILD : Plan::Step::CHILDREN;
        st.cls = cls;
        st.init = init;
        st.decl = &cd;
        for (Py_ssize_t i = 0; i < st.count; i++) {
            if (!resolve(cd, read->globals, depth + 1, left, size)) return false;
        }
        return true;
    }
    switch (fd.kind) {
        case K::U1: st.width = 1; break;
        case K::U2LE: st.width = 2; break;
        case K::U4LE: case K::S4LE: case K::U4BE: st.width = 4; break;
        case K::BITS: if (fd.bits < 1 || fd.bits > 56) return false; break;
        case K::BYTES: case K::STR:
            if (fd.size != Size::FIXED || fd.n < 0 || fd.n > (1 << 20)) return false;
            st.width = fd.n;
            break;
        default: return false;
    }
    if (fd.rep == Rep::FIXED && (fd.en || fd.kind == K::BITS || fd.kind == K::BYTES ||
                                 fd.kind == K::STR))
        return false;
    if (fd.en) {
        // KaitaiStream.resolve_enum(<top>.<enum>, ...): the runtime's resolution of one of the
        // package's enumerations
        PyObject* ks = plain_global(g, names::KaitaiStream);
        PyObject* top = plain_global(g, top_of(d).nm);
        PyObject* en = top ? plain_member(top, fd.en->nm) : nullptr;
        if (!ks || ks != fast::ks_type() || !en || !fast::is_enum(en)) return false;
        st.en = en;
    }
    st.kind = fd.rep == Rep::NONE ? Plan::Step::VALUE : Plan::Step::VALUES;
    for (Py_ssize_t i = 0; i < st.count; i++) size += field_bytes(fd, st.width, left);
    return true;
}

// The plan of `d` for the current epoch, its records' names looked up in `g`; also adds the
// tree's bytes to `size` from `left` pending bits.
bool resolve(const ClassDecl& d, PyObject* g, int depth, long long& left, Py_ssize_t& size) {
    if (depth > MAX_DEPTH) return false;
    Plan*& p = const_cast<ClassDecl&>(d).plan;
    if (!p) p = new Plan();
    if (p->epoch == guard::epoch) {
        if (!p->ok) return false;
        // the same layout again: its bytes, from this bit state
        for (const Plan::Step& st : p->steps) {
            for (Py_ssize_t i = 0; i < st.count; i++) {
                if (st.decl) {
                    if (!resolve(*st.decl, nullptr, depth + 1, left, size)) return false;
                } else {
                    size += field_bytes(*st.fd, st.width, left);
                }
            }
        }
        return true;
    }
    if (!g) return false;
    p->epoch = guard::epoch;
    p->ok = false;
    p->nested = false;
    p->steps.clear();
    for (const Field& fd : d.fields) {
        Plan::Step st{};
        if (!resolve_step(d, g, fd, depth, left, size, st)) {
            PyErr_Clear();
            p->steps.clear();
            return false;
        }
        p->nested = p->nested || st.decl;
        p->steps.push_back(std::move(st));
    }
    p->ok = true;
    return true;
}

// What a tree read builds: objects filled in order, bytes taken at the cursor.
struct Builder {
    Cursor c;
    PyObject* io;
    PyObject* root;
    Py_ssize_t requested = 0;  // the bytes a read asked for when they ran out

    int fill(const ClassDecl& d, PyObject* self, PyObject* root_of_self, bool fresh);

    // A child built as `cls(args..., io)` or `cls(io, parent, root)` would build it.
    PyObject* make(const Plan::Step& st, PyObject* parent, PyObject* parent_root) {
        PyTypeObject* tp = (PyTypeObject*)st.cls;
        Ref obj(tp->tp_alloc(tp, 0));
        if (!obj) return nullptr;
        Func* f = st.init;
        PyObject* bound[MAX_PARAMS];
        Ref arg_refs[MAX_PARAMS];
        int n = 0;
        bound[n++] = obj.get();
        if (st.decl->top) {
            for (const Expr* x : st.args) {
                arg_refs[n] = Ref(getattr(parent, x->name));  // a plain record's attribute
                if (!arg_refs[n]) return nullptr;
                bound[n] = arg_refs[n].get();
                n++;
            }
            bound[n++] = io;
        } else {
            bound[n++] = io;
            bound[n++] = parent;
            bound[n++] = parent_root;
        }
        for (int i = n; i < f->nparams; i++)
            bound[i] = f->defaults ? PyTuple_GET_ITEM(f->defaults, i - f->nrequired) : Py_None;
        Ref r(init_fresh(f, bound));
        return r ? obj.release() : nullptr;
    }
};

int Builder::fill(const ClassDecl& d, PyObject* self, PyObject* self_root, bool fresh) {
    fast::Setter set(self, true, fresh);
    for (const Plan::Step& st : d.plan->steps) {
        const Field& fd = *st.fd;
        if (st.kind == Plan::Step::VALUE) {
            Ref v(take(fd, st.width, c, requested));
            if (!v) return -1;
            if (st.en) {
                v = Ref(fast::enum_member(st.en, v.get()));
                if (!v) {
                    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "enumeration changed");
                    return -1;
                }
            }
            if (set(fd.name, v.get()) < 0) return -1;
            continue;
        }
        if (st.kind == Plan::Step::CHILD) {
            // self.x = X(...); self.x._read()
            Ref child(make(st, self, self_root));
            if (!child || set(fd.name, child.get()) < 0) return -1;
            PyObject* child_root = st.decl->top ? child.get() : self_root;
            if (fill(*st.decl, child.get(), child_root, true) < 0) return -1;
            continue;
        }
        // self.x = []; then each element read and appended
        Ref list(PyList_New(0));
        if (!list || set(fd.name, list.get()) < 0) return -1;
        for (Py_ssize_t i = 0; i < st.count; i++) {
            Ref v;
            if (st.kind == Plan::Step::CHILDREN) {
                v = Ref(make(st, self, self_root));
                PyObject* child_root = v && st.decl->top ? v.get() : self_root;
                if (!v || fill(*st.decl, v.get(), child_root, true) < 0) return -1;
            } else {
                v = Ref(take(fd, st.width, c, requested));
                if (!v) return -1;
            }
            if (PyList_Append(list.get(), v.get()) < 0) return -1;
        }
    }
    return 0;
}

}  // namespace

int read_tree(Env& e, bool fresh) {
    const ClassDecl& d = e.decl;
    long long left = 0;
    Py_ssize_t size = 0;
    if (d.plan && d.plan->epoch == guard::epoch && (!d.plan->ok || !d.plan->nested)) return 0;
    bool ok = resolve(d, e.f->globals, 0, left, size) && d.plan->nested;
    if (!ok) {
        probe::note(probe::READ_TREE, false);
        return 0;
    }
    // the record itself: plain, its replaced values settled, its stream the runtime's own
    PyObject* names[MAX_RUN + 4];
    size_t n = 0;
    for (const Field& fd : d.fields) {
        if (n == MAX_RUN) break;
        names[n++] = fd.name.get();
    }
    fast::Stream s;
    Ref io, root;
    ok = n == d.fields.size() && fast::plain_object(e.self) &&
         fast::names_plain(e.self, d.plan, names, n);
    if (ok && !fresh) {
        names[n++] = names::_dirty.get();
        ok = fast::settled(e.self, names, n);
    }
    if (ok) {
        PyObject* v = nullptr;
        ok = PyObject_GetOptionalAttr(e.self, names::_io.get(), &v) > 0;
        io = Ref(v);
        v = nullptr;
        ok = ok && PyObject_GetOptionalAttr(e.self, names::_root.get(), &v) > 0;
        root = Ref(v);
        PyErr_Clear();
    }
    if (ok) {
        int st = fast::stream(io.get(), s, false);
        if (st < 0) return -1;
        ok = st > 0 && s.st.bits_left == 0;
    }
    probe::note(probe::READ_TREE, ok);
    if (!ok) return 0;
    // From here until the state is put back nothing runs code of the caller's.
    Ref count(PyLong_FromSsize_t(size));
    Ref buf(count ? fast::bio_read(s.bio, count.get()) : nullptr);
    if (!buf) return -1;
    if (!PyBytes_CheckExact(buf.get()) || PyBytes_GET_SIZE(buf.get()) != size) {
        // too few bytes: given back, and the records read one by one
        Py_ssize_t got = PyBytes_CheckExact(buf.get()) ? PyBytes_GET_SIZE(buf.get()) : 0;
        if (got && !Ref(fast::bio_seek(s.bio, -got, 1))) return -1;
        return 0;
    }
    Builder b{{(const uint8_t*)PyBytes_AS_STRING(buf.get()), size, 0, s.st}, io.get(), root.get()};
    int rc = b.fill(d, e.self, root.get(), true);  // its replaced values were found settled
    if (rc < 0) {
        // the stream stays where the reads so far have left it
        PyObject *et, *ev, *tb;
        PyErr_Fetch(&et, &ev, &tb);
        fast::put_state(s, b.c.st);
        if (b.c.have > b.c.at) Ref(fast::bio_seek(s.bio, b.c.at - b.c.have, 1));
        PyErr_Restore(et, ev, tb);
        return -1;
    }
    return fast::put_state(s, b.c.st) < 0 ? -1 : 1;
}

}  // namespace detail
}  // namespace vorn
