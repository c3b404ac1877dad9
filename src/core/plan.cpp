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
        bool cond_free() const { return !fd->cond && fd->rep == Rep::NONE; }
    };
    uint64_t epoch = 0;
    bool ok = false;       // the tree can be read in one pass
    bool nested = false;   // it has children (otherwise the runs do as well)
    bool fixed = false;    // no condition, count or argument depends on values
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

bool resolve(const ClassDecl& d, PyObject* g, int depth);

// The record a chain of attributes reaches: `self`, or a child field of it (NULL: not a record
// of the tree).
const ClassDecl* chain_record(const ClassDecl& d, const Expr* x) {
    if (!x) return &d;
    if (x->op != Expr::ATTR) return nullptr;
    const ClassDecl* owner = chain_record(d, x->l);
    if (!owner || !owner->plan || owner->plan->epoch != guard::epoch || !owner->plan->ok)
        return nullptr;
    for (const Plan::Step& st : owner->plan->steps) {
        if (st.kind == Plan::Step::CHILD && strcmp(st.fd->name.s, x->name.s) == 0)
            return st.cond_free() ? st.decl : nullptr;
    }
    return nullptr;
}

// An expression whose every value is an exact int (or bool), so that evaluating it runs no
// code: constants, the record's integer fields and parameters, fields of its children already
// read, and arithmetic on them. The parameters of the tree's own record are checked when it is
// read; those of its children are made by such expressions.
bool typed(const ClassDecl& d, const Expr* x) {
    switch (x->op) {
        case Expr::CONST:
            return true;
        case Expr::ATTR: {
            const ClassDecl* owner = chain_record(d, x->l);
            if (!owner) return false;
            for (const Name& p : owner->param_names) {
                if (strcmp(p.s, x->name.s) == 0) return true;
            }
            for (const Field& fd : owner->fields) {
                if (strcmp(fd.name.s, x->name.s) != 0) continue;
                bool integer = int_kind(fd.kind) || fd.kind == K::BITS;
                // read before the expression, unconditionally, once
                return integer && !fd.en && !fd.cond && fd.rep == Rep::NONE;
            }
            return false;
        }
        case Expr::IFELSE: {
            Expr flag = attr(x->name.s);
            return typed(d, &flag) && typed(d, x->l) && typed(d, x->r);
        }
        case Expr::SUB: case Expr::ADD: case Expr::MUL: case Expr::FLOORDIV: case Expr::BITAND:
        case Expr::GT:
            return typed(d, x->l) && typed(d, x->r);
        default:
            return false;
    }
}

bool resolve_step(const ClassDecl& d, PyObject* g, const Field& fd, int depth, Plan::Step& st,
                  bool& fixed) {
    st.fd = &fd;
    if (fd.contents || fd.rep == Rep::EOS) return false;
    if (fd.cond && !typed(d, fd.cond)) return false;
    if (fd.rep == Rep::EXPR && !typed(d, fd.count_expr)) return false;
    fixed = fixed && !fd.cond && fd.rep != Rep::EXPR;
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
                if (!typed(d, value)) return false;
                fixed = fixed && value->op == Expr::CONST;
                st.args.push_back(value);
            }
        }
        st.kind = fd.rep == Rep::NONE ? Plan::Step::CHILD : Plan::Step::CHILDREN;
        st.cls = cls;
        st.init = init;
        st.decl = &cd;
        if (!resolve(cd, read->globals, depth + 1)) return false;
        fixed = fixed && cd.plan->fixed;
        return true;
    }
    switch (fd.kind) {
        case K::U1: case K::U2LE: case K::U4LE: case K::S4LE: case K::U4BE:
            st.width = int_kind(fd.kind)->width;
            break;
        case K::BITS: if (fd.bits < 1 || fd.bits > 56) return false; break;
        case K::BYTES: case K::STR:
            if (fd.size != Size::FIXED || fd.n < 0 || fd.n > (1 << 20)) return false;
            st.width = fd.n;
            break;
        default: return false;
    }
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
    return true;
}

// The plan of `d` for the current epoch, its records' names looked up in `g`.
bool resolve(const ClassDecl& d, PyObject* g, int depth) {
    if (depth > MAX_DEPTH) return false;
    Plan*& p = const_cast<ClassDecl&>(d).plan;
    if (!p) p = new Plan();
    if (p->epoch == guard::epoch) return p->ok;
    p->epoch = guard::epoch;
    p->ok = false;
    p->nested = false;
    p->fixed = true;
    p->steps.clear();
    for (const Field& fd : d.fields) {
        Plan::Step st{};
        if (!resolve_step(d, g, fd, depth, st, p->fixed)) {
            PyErr_Clear();
            p->steps.clear();
            return false;
        }
        p->nested = p->nested || st.decl;
        p->steps.push_back(std::move(st));
        p->ok = true;  // so that later fields' expressions can follow the earlier children
    }
    p->ok = true;
    return true;
}

// The bytes of a tree of fixed layout, from `left` pending bits.
Py_ssize_t fixed_size(const ClassDecl& d, long long& left) {
    Py_ssize_t size = 0;
    for (const Plan::Step& st : d.plan->steps) {
        for (Py_ssize_t i = 0; i < st.count; i++)
            size += st.decl ? fixed_size(*st.decl, left) : field_bytes(*st.fd, st.width, left);
    }
    return size;
}

// What a tree read builds: objects filled in order, bytes taken at the cursor.
struct Builder {
    Cursor c;
    PyObject* io;
    PyObject* root;
    Func* f;                   // for evaluating expressions (they name no globals)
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
                arg_refs[n] = Ref(eval(f, parent, *x));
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
        if (fd.cond) {
            int t = truth_steal(eval(f, self, *fd.cond));
            if (t < 0) return -1;
            if (!t) continue;
        }
        Py_ssize_t count = st.count;
        if (fd.rep == Rep::EXPR) {
            // range(n): a huge n goes on until the bytes run out, a negative one is empty
            Ref n(eval(f, self, *fd.count_expr));
            if (!n) return -1;
            count = PyNumber_AsSsize_t(n.get(), nullptr);
            if (count < 0) count = 0;
        }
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
        for (Py_ssize_t i = 0; i < count; i++) {
            Ref v;
            if (st.kind == Plan::Step::CHILDREN) {
                v = Ref(make(st, self, self_root));
                PyObject* child_root = v && st.decl->top ? v.get() : self_root;
                if (!v || fill(*st.decl, v.get(), child_root, true) < 0) return -1;
            } else {
                v = Ref(take(fd, st.width, c, requested));
                if (v && st.en) v = Ref(fast::enum_member(st.en, v.get()));
                if (!v) {
                    if (!requested && !PyErr_Occurred())
                        PyErr_SetString(PyExc_SystemError, "enumeration changed");
                    return -1;
                }
            }
            if (PyList_Append(list.get(), v.get()) < 0) return -1;
        }
    }
    return 0;
}

}  // namespace

int read_tree(Env& e, bool fresh) {
    const ClassDecl& d = e.decl;
    if (d.plan && d.plan->epoch == guard::epoch && (!d.plan->ok || !d.plan->nested)) return 0;
    bool ok = resolve(d, e.f->globals, 0) && d.plan->nested;
    if (!ok) {
        probe::note(probe::READ_TREE, false);
        return 0;
    }
    // the record itself: plain, its replaced values settled, its parameters exact numbers (the
    // tree's expressions read them), its stream the runtime's own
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
    auto attr = [&](PyObject* key) {
        PyObject* v = nullptr;
        if (PyObject_GetOptionalAttr(e.self, key, &v) <= 0) PyErr_Clear();
        return Ref(v);
    };
    for (size_t i = 0; ok && i < d.param_names.size(); i++) {
        Ref v(attr(d.param_names[i].get()));
        ok = v && (PyLong_CheckExact(v.get()) || PyBool_Check(v.get()));
    }
    if (ok) {
        io = attr(names::_io.get());
        root = attr(names::_root.get());
        ok = io && root;
    }
    if (ok) {
        int st = fast::stream(io.get(), s, false);
        if (st < 0) return -1;
        ok = st > 0 && s.st.bits_left == 0;
    }
    probe::note(probe::READ_TREE, ok);
    if (!ok) return 0;
    // From here until the state is put back nothing runs code of the caller's. A tree of fixed
    // layout reads its bytes; any other, what is left, and gives back what it does not use.
    long long left = 0;
    Py_ssize_t size = d.plan->fixed ? fixed_size(d, left) : -1;
    Ref count(size >= 0 ? PyLong_FromSsize_t(size) : Py_NewRef(Py_None));
    Ref buf(count ? fast::bio_read(s.bio, count.get()) : nullptr);
    if (!buf) return -1;
    if (!PyBytes_CheckExact(buf.get()) || (size >= 0 && PyBytes_GET_SIZE(buf.get()) != size)) {
        // too few bytes: given back, and the records read one by one
        Py_ssize_t got = PyBytes_CheckExact(buf.get()) ? PyBytes_GET_SIZE(buf.get()) : 0;
        if (got && !Ref(fast::bio_seek(s.bio, -got, 1))) return -1;
        return 0;
    }
    Builder b{{(const uint8_t*)PyBytes_AS_STRING(buf.get()), PyBytes_GET_SIZE(buf.get()), 0, s.st},
              io.get(), root.get(), e.f};
    int rc = b.fill(d, e.self, root.get(), true);  // its replaced values were found settled
    if (rc < 0 && b.requested) {
        // the read that ran out took what was left, as the runtime's does
        if (fast::put_state(s, b.c.st) < 0) return -1;
        raise_eos(b.requested, b.c.have - b.c.at);
        return -1;
    }
    // the stream stays where the reads have left it
    PyObject *et, *ev, *tb;
    PyErr_Fetch(&et, &ev, &tb);
    int put = fast::put_state(s, b.c.st);
    if (put == 0 && b.c.have > b.c.at && !Ref(fast::bio_seek(s.bio, b.c.at - b.c.have, 1))) put = -1;
    if (et) {
        PyErr_Restore(et, ev, tb);
        return -1;
    }
    return put < 0 ? -1 : 1;
}

}  // namespace detail
}  // namespace vorn
