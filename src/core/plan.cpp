// Trees of records read in one pass: one read from the stream for the whole tree (children
// parsed from substreams read from the bytes taken), every record built and filled natively with
// the stores, in the order and with the state that the records' own reads leave, and any error
// raised where theirs would be, once every stream's state is put back. Taken only where nothing
// on the way can run code of the caller's: every class the tree's names lead to is one of the
// package's codecs as built, and every expression computes on exact integers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine.hpp"
#include "guard.hpp"

namespace vorn {

struct Plan {
    struct Step {
        const detail::FieldOp* op;
        const Field* fd;
        // VALUE: a value field (bytes of a computed size included); VALUES: a list of them;
        // CHILD(REN): a record (list of records) read from the same stream; SIZED: a record
        // parsed from a substream of a computed size; SWITCH: the branch chosen by a number;
        // MEMBERS: the branch chosen by a parameter holding a member of an enumeration whose
        // members are the case values (the record's own step only)
        enum Kind : uint8_t { VALUE, VALUES, CHILD, CHILDREN, SIZED, SWITCH, MEMBERS } kind;
        Py_ssize_t count = 1;  // VALUES, CHILDREN
        Py_ssize_t width = 0;  // VALUE, VALUES of a fixed size
        PyObject* en = nullptr;          // VALUE: the enumeration (borrowed, for the epoch)
        PyObject* cls = nullptr;         // CHILD(REN), SIZED: the class built
        PyObject* init = nullptr;        // its __init__ (borrowed: the class holds it)
        PyObject* read = nullptr;        // its _read
        Prepared init_call{}, read_call{};
        const ClassDecl* decl = nullptr; // its declaration
        std::vector<const Expr*> args;   // external children: the leading arguments
        std::vector<long> cases;         // SWITCH: the case values, then the branches
        std::vector<Step> branches;      //   (the last one the fallback, when there is one)
        bool has_fallback = false;
        // MEMBERS: the enumeration (borrowed, for the epoch), the branch of each member, and
        // which branches can be read in one pass (the others leave the record to its own read)
        PyObject* members_of = nullptr;
        std::unordered_map<PyObject*, size_t> member_branch;
        size_t fallback_branch = 0;
        std::vector<bool> branch_ok;
    };
    uint64_t epoch = 0;
    PyObject* globals = nullptr;  // the namespace its names were looked up in (borrowed)
    bool ok = false;       // the tree can be read in one pass
    bool fixed = false;    // no condition, count, size or argument depends on values
    Py_ssize_t fixed_bytes = -1;  // then: its bytes, read from a byte boundary (once known)
    std::vector<Step> steps;
    std::vector<const Extra*> cached;  // cached values its expressions read
};

namespace detail {

void raise_eos(Py_ssize_t requested, Py_ssize_t available) {
    Ref msg(PyUnicode_FromFormat("requested %zd bytes, but only %zd bytes available", requested,
                                 available));
    Ref args(msg ? Py_BuildValue("(Onn)", msg.get(), requested, available) : nullptr);
    if (args) fast::raise_ks("EndOfStreamError", args.get());
}

PyObject* plain_global(PyObject* g, const Name& n) {
    PyObject* key = n.get();
    if (!key || !guard::module_plain(g)) return nullptr;
    PyObject* v = PyDict_GetItemWithError(g, key);
    if (!v) PyErr_Clear();
    return v;
}

PyObject* plain_member(PyObject* owner, const Name& n, bool watch) {
    PyObject* key = n.get();
    if (!key) return nullptr;
    if (PyType_CheckExact(owner)) {
        if (!fast::plain_class(owner) || (watch && guard::watch_type(owner) < 0)) {
            PyErr_Clear();
            return nullptr;
        }
        PyObject* v = _PyType_Lookup((PyTypeObject*)owner, key);
        return v && !Py_TYPE(v)->tp_descr_get ? v : nullptr;
    }
    if (PyModule_CheckExact(owner)) {
        PyObject* d = PyModule_GetDict(owner);
        return d ? plain_global(d, n) : nullptr;
    }
    return nullptr;
}

PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch) {
    PyObject* ks = plain_global(g, names::KaitaiStream);
    PyObject* top = ks && ks == fast::ks_type() ? plain_global(g, top_of(d).nm) : nullptr;
    PyObject* en = top ? plain_member(top, fd.en->nm, watch) : nullptr;
    bool native = en && fast::is_enum(en);
    probe::note(probe::ENUM_MEMBER, native);
    return native ? en : nullptr;
}

namespace {

constexpr int MAX_DEPTH = 8;

// The package's function of that name on class `cls` (borrowed), with its entry.
PyObject* own_func(PyObject* cls, const Name& name, const Entry*& en) {
    PyObject* key = name.get();
    PyObject* v = key ? _PyType_Lookup((PyTypeObject*)cls, key) : nullptr;
    PyErr_Clear();
    en = v ? entry_of(v) : nullptr;
    return en ? v : nullptr;
}

// `cls` builds its instances with object.__new__ and the package's __init__, reads them with the
// package's generic _read, stores through the runtime's __setattr__ and has no class attribute
// named like a field: its records are read here as its own _read would.
bool own_record(PyObject* cls, PyObject*& init, PyObject*& read) {
    if (!PyType_CheckExact(cls) || !fast::plain_class(cls)) return false;
    PyTypeObject* tp = (PyTypeObject*)cls;
    if (tp->tp_new != PyBaseObject_Type.tp_new ||
        (tp->tp_alloc != PyType_GenericAlloc && tp->tp_alloc != fast::alloc) ||
        (tp->tp_flags & Py_TPFLAGS_IS_ABSTRACT) || !fast::runtime_setattr(cls))
        return false;
    const Entry *ie, *re;
    init = own_func(cls, names::__init__, ie);
    read = own_func(cls, names::_read, re);
    if (!init || ie->role != FUNC_INIT || !read || re->impl != op_read) return false;
    const ClassDecl& d = *(const ClassDecl*)re->data;
    if ((const ClassDecl*)ie->data != &d) return false;
    auto plain_name = [&](PyObject* key) {
        PyObject* v = key ? _PyType_Lookup(tp, key) : nullptr;
        return key && (!v || !Py_TYPE(v)->tp_descr_get);
    };
    for (const Field& fd : d.fields) {
        if (!plain_name(fd.name.get()) || (fd.raw.s && !plain_name(fd.raw.get()))) return false;
    }
    for (const Name* n : {&names::_io, &names::_parent, &names::_root, &names::_dirty}) {
        if (!plain_name(n->get())) return false;
    }
    for (const Name& n : d.param_names) {
        if (!plain_name(n.get())) return false;
    }
    return true;
}

// The class's attribute for each cached value `p` reads is the package's own property, and
// nothing of the class's runs code where the value is cached.
bool own_cached(PyObject* cls, const Plan& p) {
    for (size_t i = 0; i < p.cached.size(); i++) {
        PyObject* prop = _PyType_Lookup((PyTypeObject*)cls, p.cached[i]->nm.get());
        if (!prop || !Py_IS_TYPE(prop, &PyProperty_Type)) return false;
        Ref fget(PyObject_GetAttr(prop, names::fget.o));
        PyErr_Clear();
        const Entry* en = fget ? entry_of(fget.get()) : nullptr;
        if (!en || en->data != p.cached[i]) return false;
        PyObject* slot = _PyType_Lookup((PyTypeObject*)cls, p.cached[i]->cache.get());
        if (slot && Py_TYPE(slot)->tp_descr_get) return false;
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
        if (st.kind == Plan::Step::CHILD && strcmp(st.fd->name.s, x->name.s) == 0) return st.decl;
    }
    return nullptr;
}

// An expression whose every value is an exact int (or bool), so that evaluating it runs no
// code of the caller's: constants, the record's integer fields and parameters, its cached values
// declared by such expressions, fields of its children already read, and arithmetic on them.
// (Where a field is missing the evaluation fails with AttributeError, as the Python code's
// does.) The parameters of the tree's own record are checked when it is read; those of its
// children are made by such expressions. `d` collects the cached values read.
bool typed(const ClassDecl& d, const Expr* x, int depth = 0) {
    if (depth > 16) return false;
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
                if (strcmp(fd.name.s, x->name.s) == 0)
                    return fd.kind <= K::BITS && kind_of(fd.kind) && !fd.en;  // a number
            }
            if (owner != &d) return false;
            for (const Extra& ex : d.extras) {
                if (ex.kind != Extra::CACHED || !ex.expr || strcmp(ex.name, x->name.s) != 0) continue;
                if (!typed(d, ex.expr, depth + 1)) return false;
                auto& cached = d.plan->cached;
                if (std::find(cached.begin(), cached.end(), &ex) == cached.end()) cached.push_back(&ex);
                return true;
            }
            return false;
        }
        case Expr::IFELSE: {
            Expr flag = attr(x->name.s);
            return typed(d, &flag, depth + 1) && typed(d, x->l, depth + 1) && typed(d, x->r, depth + 1);
        }
        case Expr::SUB: case Expr::ADD: case Expr::MUL: case Expr::FLOORDIV: case Expr::BITAND:
        case Expr::GT:
            return typed(d, x->l, depth + 1) && typed(d, x->r, depth + 1);
        default:
            return false;
    }
}

// The class a user type names, from the namespace `g`, when it is one of the package's records.
bool resolve_class(const ClassDecl& d, PyObject* g, const Field& fd, int depth, Plan::Step& st,
                   bool& fixed) {
    const UserType& t = *fd.type;
    PyObject* owner = plain_global(g, t.global);
    PyObject* cls = owner && t.cls ? plain_member(owner, t.cls, true) : owner;
    PyObject *init, *read;
    // watched: a change to the class (a method, a property) ends the plans that build it
    if (!cls || !own_record(cls, init, read) || guard::watch_type(cls) < 0) return false;
    const ClassDecl& cd = *(const ClassDecl*)entry_of(read)->data;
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
    st.cls = cls;
    st.init = init;
    st.read = read;
    st.decl = &cd;
    // the constructor's and the read's calls, as the records' code makes them
    Py_ssize_t nargs = 1 + (t.nested ? 3 : (Py_ssize_t)t.args.size() + 1);
    if (!st.init_call.prepare(init) || nargs > st.init_call.argc ||
        nargs + st.init_call.ndef < st.init_call.argc || !st.read_call.prepare(read) ||
        st.read_call.argc - st.read_call.ndef > 1)
        return false;
    if (!resolve(cd, ((PyFunctionObject*)read)->func_globals, depth + 1) || !own_cached(cls, *cd.plan))
        return false;
    fixed = fixed && cd.plan->fixed;
    return true;
}

bool resolve_step(const ClassDecl& d, PyObject* g, const FieldOp& op, int depth, Plan::Step& st,
                  bool& fixed);

// A switch whose case values are the members of one enumeration, on a parameter of the record
// itself: each member's branch, found without the walk (the switch's own look-ups run no code,
// its members compare by identity and none is an int, so an int finds no case).
bool resolve_members(const ClassDecl& d, PyObject* g, const FieldOp& op, int depth, Plan::Step& st) {
    const Field& fd = *op.fd;
    const Switch& sw = *fd.sw;
    const Expr* on = sw.on;
    bool param = false;
    for (const Name& p : d.param_names) param = param || (on->op == Expr::ATTR && !on->l &&
                                                          strcmp(p.s, on->name.s) == 0);
    if (depth != 0 || fd.cond || fd.rep != Rep::NONE || !param) return false;
    PyObject* top = plain_global(g, sw.enum_top);
    PyObject* en = top ? fast::class_attr(top, sw.enum_name.get()) : nullptr;
    if (!en || !PyType_Check(en) || guard::watch_type(top) < 0 || guard::watch_type(en) < 0 ||
        ((PyTypeObject*)en)->tp_richcompare != PyBaseObject_Type.tp_richcompare)
        return false;
    // the branches, one per field (many members share a record)
    std::unordered_map<const Field*, size_t> index;
    std::vector<const FieldOp*> fields;
    auto branch = [&](const FieldOp& b) {
        auto [it, added] = index.emplace(b.fd, fields.size());
        if (added) fields.push_back(&b);
        return it->second;
    };
    for (size_t i = 0; i < sw.cases.size(); i++) {
        PyObject* m = fast::class_attr(en, sw.members[i].get());
        if (!m || PyLong_Check(m)) return false;
        st.member_branch.emplace(m, branch(op.branches[i]));  // the first case wins
    }
    st.has_fallback = sw.fallback != nullptr;
    if (sw.fallback) st.fallback_branch = branch(op.branches.back());
    for (const FieldOp* f : fields) {
        st.branches.emplace_back();
        bool fixed = true;
        bool ok = resolve_step(d, g, *f, depth, st.branches.back(), fixed);
        PyErr_Clear();
        st.branch_ok.push_back(ok);
    }
    st.op = &op;
    st.fd = &fd;
    st.members_of = en;
    st.kind = Plan::Step::MEMBERS;
    return true;
}

bool resolve_step(const ClassDecl& d, PyObject* g, const FieldOp& op, int depth, Plan::Step& st,
                  bool& fixed) {
    const Field& fd = *op.fd;
    st.op = &op;
    st.fd = &fd;
    if (fd.cond && !typed(d, fd.cond)) return false;
    if (fd.rep == Rep::EXPR && !typed(d, fd.count_expr)) return false;
    fixed = fixed && !fd.cond && fd.rep != Rep::EXPR && fd.rep != Rep::EOS;
    // a list to the end of the stream: elements while the stream is not at its end
    st.count = fd.rep == Rep::FIXED ? fd.count : fd.rep == Rep::EOS ? TO_END : 1;
    if (st.count > 4096 || (st.count < 0 && st.count != TO_END)) return false;
    if (fd.kind == K::SWITCH && fd.sw->enum_top) return resolve_members(d, g, op, depth, st);
    if (fd.kind == K::SWITCH) {
        const Switch& sw = *fd.sw;
        if (fd.rep != Rep::NONE || !typed(d, sw.on)) return false;
        for (size_t i = 0; i < sw.cases.size(); i++) {
            if (sw.cases[i].value->op != Expr::CONST) return false;
            st.cases.push_back(sw.cases[i].value->c);
            st.branches.emplace_back();
            if (!resolve_step(d, g, op.branches[i], depth, st.branches.back(), fixed)) return false;
        }
        if (sw.fallback) {
            st.branches.emplace_back();
            st.has_fallback = true;
            if (!resolve_step(d, g, op.branches.back(), depth, st.branches.back(), fixed)) return false;
        }
        fixed = false;
        st.kind = Plan::Step::SWITCH;
        return true;
    }
    if (fd.kind == K::USER) {
        if (fd.size == Size::EXPR) {
            // the substream: KaitaiStream(BytesIO(raw)) with the runtime's own classes
            if (fd.rep != Rep::NONE || !typed(d, fd.size_expr) ||
                plain_global(g, names::KaitaiStream) != fast::ks_type() ||
                plain_global(g, names::BytesIO) != fast::bytesio_type() || !fd.raw.get())
                return false;
            fixed = false;
            st.kind = Plan::Step::SIZED;
        } else if (fd.size != Size::NONE) {
            return false;
        } else {
            st.kind = fd.rep == Rep::NONE ? Plan::Step::CHILD : Plan::Step::CHILDREN;
        }
        return resolve_class(d, g, fd, depth, st, fixed);
    }
    // a value: its kind's width, one computed from the record's numbers or what is left of the
    // stream; a list to the end of values that each take whole bytes
    if (!op.kind || op.width == NOT_NATIVE) return false;
    if (op.width == COMPUTED || op.width == TO_END) {
        if (fd.rep != Rep::NONE || (op.width == COMPUTED && !typed(d, fd.size_expr))) return false;
        fixed = false;
    }
    if (fd.rep == Rep::EOS && op.width <= 0) return false;
    st.width = op.width;
    if (fd.contents && (fd.kind != K::BYTES || fd.rep != Rep::NONE || fd.size != Size::FIXED))
        return false;
    if (fd.en && !(st.en = code_free_enum(g, d, fd, true))) return false;
    st.kind = fd.rep == Rep::NONE ? Plan::Step::VALUE : Plan::Step::VALUES;
    return true;
}

// The plan of `d` for the current epoch, its records' names looked up in `g`.
bool resolve(const ClassDecl& d, PyObject* g, int depth) {
    if (depth > MAX_DEPTH) return false;
    Plan*& p = const_cast<ClassDecl&>(d).plan;
    if (!p) p = new Plan();
    // (a module built again from the same declarations has a namespace of its own)
    if (p->epoch == guard::epoch && p->globals == g) return p->ok;
    p->epoch = guard::epoch;
    p->globals = g;
    p->ok = false;
    p->fixed = true;
    p->fixed_bytes = -1;
    p->steps.clear();
    p->cached.clear();
    try {
        for (const FieldOp& op : *d.compiled) {
            Plan::Step st{};
            if (!resolve_step(d, g, op, depth, st, p->fixed)) {
                PyErr_Clear();
                p->ok = false;
                p->steps.clear();
                return false;
            }
            if (st.kind == Plan::Step::MEMBERS) p->fixed = false;
            p->steps.push_back(std::move(st));
            p->ok = true;  // so that later fields' expressions can follow the earlier children
        }
    } catch (...) {
        // out of memory half way: nothing of it is kept
        p->epoch = 0;
        p->ok = false;
        p->steps.clear();
        p->cached.clear();
        throw;
    }
    p->ok = true;
    return true;
}

// The bytes of a tree of fixed layout, from `left` pending bits.
Py_ssize_t fixed_size(const ClassDecl& d, long long& left) {
    Py_ssize_t size = 0;
    for (const Plan::Step& st : d.plan->steps) {
        for (Py_ssize_t i = 0; i < st.count; i++)
            size += st.decl ? fixed_size(*st.decl, left) : st.op->kind->bytes(*st.op, st.width, left);
    }
    return size;
}

// `self._io.is_eof()` at the cursor: a pending partial byte of a read is not the end.
bool at_end(const Cursor& c) {
    return (c.st.bits_write_mode || c.st.bits_left == 0) && c.at >= c.have;
}

// A stream the tree reads: the bytes taken from it and where its state goes back. The cursor
// lies over the buffer's own bytes from `origin` (a substream's from 0, untouched until its
// state is put back), or over the bytes read from it (origin -1).
struct Level {
    Cursor c;
    fast::Stream* s;
    Py_ssize_t origin;
    int put(bool at_end) {
        if (fast::put_state(*s, c.st) < 0) return -1;
        Py_ssize_t to = at_end ? c.have : c.at;
        if (origin >= 0) return to ? (Ref(fast::bio_seek(s->bio, origin + to, 0)) ? 0 : -1) : 0;
        return c.have > to ? (Ref(fast::bio_seek(s->bio, to - c.have, 1)) ? 0 : -1) : 0;
    }
};

// obj.<name>, read where that runs no code (the caller has found it so): NULL when missing.
Ref read_attr(PyObject* obj, PyObject* key) {
    PyObject* v = nullptr;
    if (!key || guard::optional_attr(obj, key, &v) <= 0) PyErr_Clear();
    return Ref(v);
}
Ref read_attr(PyObject* obj, const Name& n) {
    PyObject* v = nullptr;
    if (guard::optional_attr(obj, n, &v) <= 0) PyErr_Clear();
    return Ref(v);
}

bool exact_number(PyObject* v) { return PyLong_CheckExact(v) || PyBool_Check(v); }

// The branch of a MEMBERS step for the record's parameter (SIZE_MAX: none, no fallback); false
// when the parameter is neither one of the members nor an exact int.
bool member_branch(PyObject* self, const Plan::Step& st, size_t& i) {
    Ref held(read_attr(self, st.fd->sw->on->name));
    PyObject* on = held.get();
    if (!on) return false;
    if (Py_TYPE(on) == (PyTypeObject*)st.members_of) {
        auto it = st.member_branch.find(on);
        if (it != st.member_branch.end()) {
            i = it->second;
            return true;
        }
    } else if (!PyLong_CheckExact(on)) {
        return false;
    }
    i = st.has_fallback ? st.fallback_branch : SIZE_MAX;
    return true;
}

// An error the tree read raises once every stream's state is back, as the records' own reads
// would raise it there.
struct Pending {
    enum Kind : uint8_t { NONE, END_OF_STREAM, READ, VALIDATION } kind = NONE;
    Level* level = nullptr;           // END_OF_STREAM: the stream that ran out
    bool unread = false;              //   without a read (a big one refused before it)
    Py_ssize_t requested = 0, available = 0;
    Ref io, size;                     // READ: io.read_bytes(size), left to the runtime
    Ref obj;                          // VALIDATION: the record and its field
    const Field* fd = nullptr;
    Func f{};
    const ClassDecl* decl = nullptr;
};

// What a tree read builds: objects filled in order, bytes taken at the cursors.
struct Builder {
    Pending pending;

    // The record being filled.
    struct Rec {
        const ClassDecl& d;
        PyObject* self;
        PyObject* root;
        Func* f;  // its own functions' (for evaluating; the expressions name no globals)
        Level& lv;
        fast::Setter& set;
    };

    int fill(const ClassDecl& d, PyObject* self, PyObject* root, Func* f, Level& lv, bool fresh) {
        fast::Setter set(self, true, fresh);
        Rec r{d, self, root, f, lv, set};
        for (const Plan::Step& st : d.plan->steps) {
            if (step(r, st) < 0) return -1;
        }
        return 0;
    }

    // The bytes of a field of `n` bytes at the cursor (NULL with a pending error where the
    // runtime's read fails).
    PyObject* bytes(Rec& r, PyObject* n) {
        Py_ssize_t w = PyNumber_AsSsize_t(n, nullptr);
        if (w < 0 || w == PY_SSIZE_T_MAX) {
            // a negative count, or one past any size: the runtime raises its own error
            pending.kind = Pending::READ;
            pending.io = Ref(getattr(r.self, names::_io));
            pending.size = Ref::borrow(n);
            if (!pending.io) pending.kind = Pending::NONE;
            return nullptr;
        }
        if (w >= BIG_READ && w > r.lv.c.have - r.lv.c.at) {
            // the runtime compares a read of 8 MiB or more with what is left before reading
            pending.kind = Pending::END_OF_STREAM;
            pending.level = &r.lv;
            pending.unread = true;
            pending.requested = w;
            pending.available = r.lv.c.have - r.lv.c.at;
            return nullptr;
        }
        static const Field raw = vorn::bytes("", COMPUTED);
        static const FieldOp raw_op{&raw, kind_of(K::BYTES), COMPUTED};
        return value(r, raw_op, w);
    }

    // The value of `op` at the cursor (NULL with a pending error where the bytes run out).
    PyObject* value(Rec& r, const FieldOp& op, Py_ssize_t w) {
        Py_ssize_t requested = 0;
        PyObject* v = nullptr;
        if (op.kind->decode(op, w, r.lv.c, &v, requested) == Answer::END) {
            pending.kind = Pending::END_OF_STREAM;
            pending.level = &r.lv;
            pending.requested = requested;
            pending.available = r.lv.c.have - r.lv.c.at;
        }
        return v;
    }

    // A child built as `cls(args..., io)` or `cls(io, parent, root)` would build it.
    PyObject* make(Rec& r, const Plan::Step& st, PyObject* io) {
        PyObject* args[MAX_PARAMS + 1];
        Ref arg_refs[MAX_PARAMS + 1];
        int n = 0;
        args[n++] = Py_None;  // the object, once made
        if (st.decl->top) {
            for (const Expr* x : st.args) {
                arg_refs[n] = Ref(eval(r.f, r.self, *x));
                if (!arg_refs[n]) return nullptr;
                args[n] = arg_refs[n].get();
                n++;
            }
            args[n++] = io;
        } else {
            args[n++] = io;
            args[n++] = r.self;
            args[n++] = r.root;
        }
        PyObject* bound[MAX_PARAMS + 1];
        st.init_call.bind(args, n, bound);  // the arity was found to bind when planned
        PyTypeObject* tp = (PyTypeObject*)st.cls;
        Ref obj(tp->tp_alloc(tp, 0));
        if (!obj) return nullptr;
        bound[0] = obj.get();
        Func f = st.init_call.f;
        Ref done(init_fresh(&f, bound));
        return done ? obj.release() : nullptr;
    }

    int child(Rec& r, const Plan::Step& st, PyObject* obj, Level& lv) {
        PyObject* root = st.decl->top ? obj : r.root;
        Func f = st.read_call.f;
        return fill(*st.decl, obj, root, &f, lv, true);
    }

    int step(Rec& r, const Plan::Step& st) {
        const Field& fd = *st.fd;
        if (fd.cond) {
            int t = truth_steal(eval(r.f, r.self, *fd.cond));
            if (t <= 0) return t;
        }
        switch (st.kind) {
            case Plan::Step::MEMBERS: {
                size_t i = 0;
                if (!member_branch(r.self, st, i)) {
                    PyErr_SetString(PyExc_SystemError, "switch value changed");
                    return -1;
                }
                return i == SIZE_MAX ? 0 : step(r, st.branches[i]);
            }
            case Plan::Step::SWITCH: {
                // _on = <on>; if _on == <case>: ... (exact ints: compared without code)
                Ref on(eval(r.f, r.self, *fd.sw->on));
                if (!on) return -1;
                size_t i = 0;
                for (; i < st.cases.size(); i++) {
                    Ref c(PyLong_FromLong(st.cases[i]));
                    int eq = c ? PyObject_RichCompareBool(on.get(), c.get(), Py_EQ) : -1;
                    if (eq < 0) return -1;
                    if (eq) break;
                }
                if (i == st.cases.size() && !st.has_fallback) return 0;
                return step(r, st.branches[i]);
            }
            case Plan::Step::VALUE: {
                Ref v;
                if (st.width == COMPUTED) {
                    Ref n(eval(r.f, r.self, *fd.size_expr));
                    v = Ref(n ? bytes(r, n.get()) : nullptr);
                } else if (st.width == TO_END) {
                    // read_bytes_full(): what is left
                    v = Ref(value(r, *st.op, r.lv.c.have > r.lv.c.at ? r.lv.c.have - r.lv.c.at : 0));
                } else {
                    v = Ref(value(r, *st.op, st.width));
                }
                if (v && st.en) {
                    v = Ref(fast::enum_member(st.en, v.get()));
                    if (!v && !PyErr_Occurred())
                        PyErr_SetString(PyExc_SystemError, "enumeration changed");
                }
                if (!v || r.set(fd.name, v.get()) < 0) return -1;
                if (fd.contents && (PyBytes_GET_SIZE(v.get()) != fd.contents->len ||
                                    memcmp(PyBytes_AS_STRING(v.get()), fd.contents->bytes,
                                           (size_t)fd.contents->len) != 0)) {
                    pending.kind = Pending::VALIDATION;
                    pending.obj = Ref::borrow(r.self);
                    pending.fd = &fd;
                    pending.f = *r.f;
                    pending.decl = &r.d;
                    return -1;
                }
                return 0;
            }
            case Plan::Step::CHILD: {
                // self.x = X(...); self.x._read()
                Ref obj(make(r, st, r.lv.s->ks));
                if (!obj || r.set(fd.name, obj.get()) < 0) return -1;
                return child(r, st, obj.get(), r.lv);
            }
            case Plan::Step::SIZED: {
                // self._raw_x = self._io.read_bytes(<size>)
                Ref n(eval(r.f, r.self, *fd.size_expr));
                Ref raw(n ? bytes(r, n.get()) : nullptr);
                if (!raw || r.set(fd.raw, raw.get()) < 0) return -1;
                // _io__raw_x = KaitaiStream(BytesIO(self._raw_x)); self.x = X(..., _io__raw_x)
                Ref sub(fast::new_stream(fast::ks_type(), fast::bytesio_type(), raw.get()));
                fast::Stream ss;
                if (!sub || fast::stream(sub.get(), ss, false) <= 0) {
                    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "substream");
                    return -1;
                }
                Ref obj(make(r, st, sub.get()));
                if (!obj || r.set(fd.name, obj.get()) < 0) return -1;
                // self.x._read(), from the substream, whose state then goes back
                Level lv{{(const uint8_t*)PyBytes_AS_STRING(raw.get()), PyBytes_GET_SIZE(raw.get()),
                          0, ss.st, raw.get()},
                         &ss, 0};
                int rc = child(r, st, obj.get(), lv);
                bool ran_out = rc < 0 && pending.kind == Pending::END_OF_STREAM &&
                               pending.level == &lv && !pending.unread;
                if (ran_out) pending.level = nullptr;  // this stream's state is put back here
                PyObject *et, *ev, *tb;
                PyErr_Fetch(&et, &ev, &tb);
                int put = lv.put(ran_out);
                PyErr_Restore(et, ev, tb);
                return rc < 0 || put < 0 ? -1 : 0;
            }
            default: {
                // self.x = []; then each element read and appended
                Py_ssize_t count = st.count;
                if (fd.rep == Rep::EXPR) {
                    // range(n): a huge n goes on until the bytes run out, a negative one is empty
                    Ref n(eval(r.f, r.self, *fd.count_expr));
                    if (!n) return -1;
                    count = PyNumber_AsSsize_t(n.get(), nullptr);
                    if (count < 0) count = 0;
                }
                Ref list(PyList_New(0));
                if (!list || r.set(fd.name, list.get()) < 0) return -1;
                for (Py_ssize_t i = 0; count == TO_END ? !at_end(r.lv.c) : i < count; i++) {
                    Ref v;
                    if (st.kind == Plan::Step::CHILDREN) {
                        v = Ref(make(r, st, r.lv.s->ks));
                        if (!v || child(r, st, v.get(), r.lv) < 0) return -1;
                    } else {
                        v = Ref(value(r, *st.op, st.width));
                        if (v && st.en) v = Ref(fast::enum_member(st.en, v.get()));
                        if (!v) {
                            if (pending.kind == Pending::NONE && !PyErr_Occurred())
                                PyErr_SetString(PyExc_SystemError, "enumeration changed");
                            return -1;
                        }
                    }
                    if (PyList_Append(list.get(), v.get()) < 0) return -1;
                }
                return 0;
            }
        }
    }

    // Raises the pending error, now that the streams' states are back.
    void raise() {
        switch (pending.kind) {
            case Pending::END_OF_STREAM:
                raise_eos(pending.requested, pending.available);
                break;
            case Pending::READ: {
                Ref r(call1(Ref(getattr(pending.io.get(), names::read_bytes)).get(), pending.size.get()));
                if (r) PyErr_SetString(PyExc_SystemError, "read succeeded after failing");
                break;
            }
            case Pending::VALIDATION: {
                Env e{&pending.f, *pending.decl, pending.obj.get()};
                if (validate(e, *pending.fd) == 0)
                    PyErr_SetString(PyExc_SystemError, "validation passed after failing");
                break;
            }
            default:
                break;
        }
    }
};

}  // namespace

int read_tree(Env& e, bool fresh) {
    const ClassDecl& d = e.decl;
    if (d.plan && d.plan->epoch == guard::epoch && d.plan->globals == e.f->globals &&
        !d.plan->ok)
        return 0;
    bool ok = resolve(d, e.f->globals, 0);
    if (!ok) {
        probe::note(probe::READ_TREE, false);
        return 0;
    }
    // the record itself: plain, its replaced values settled, its parameters exact numbers (the
    // tree's expressions read them), its cached values the package's, its stream the runtime's
    enum { MAX_NAMES = 64 };
    PyObject* names[MAX_NAMES + 1];
    size_t n = 0;
    for (const Field& fd : d.fields) {
        if (n == MAX_NAMES) break;
        names[n++] = fd.name.get();
        if (fd.raw.s && n < MAX_NAMES) names[n++] = fd.raw.get();
    }
    for (const Extra* x : d.plan->cached) {
        if (n < MAX_NAMES) names[n++] = x->cache.get();
    }
    for (const Name& p : d.param_names) {
        if (n < MAX_NAMES) names[n++] = p.get();
    }
    if (n < MAX_NAMES) names[n++] = names::_root.get();
    fast::Stream s;
    Ref io, root;
    ok = n < MAX_NAMES && fast::plain_object(e.self) && fast::names_plain(e.self, d.plan, names, n) &&
         own_cached((PyObject*)Py_TYPE(e.self), *d.plan);
    if (ok && !fresh) {
        names[n++] = names::_dirty.get();
        for (const Extra* x : d.plan->cached) {
            PyObject* v = nullptr;
            ok = ok && guard::optional_attr(e.self, x->cache, &v) == 0;  // not computed yet
            Py_XDECREF(v);
            PyErr_Clear();
        }
        // (the stream stays: its value is not one the read replaces)
        Ref cur_io(ok ? read_attr(e.self, names::_io) : Ref());
        ok = ok && ((cur_io && fast::all_settled(e.self, cur_io.get())) ||
                    fast::settled(e.self, names, n) == n);
    }
    for (size_t i = 0; ok && i < d.param_names.size(); i++) {
        Ref v(read_attr(e.self, d.param_names[i]));
        ok = v && exact_number(v.get());
        for (const Plan::Step& st : d.plan->steps) {
            // a parameter a switch on members reads: one of the members will do
            if (!ok && v && st.kind == Plan::Step::MEMBERS &&
                strcmp(st.fd->sw->on->name.s, d.param_names[i].s) == 0)
                ok = Py_TYPE(v.get()) == (PyTypeObject*)st.members_of;
        }
    }
    for (const Plan::Step& st : d.plan->steps) {
        // the branch a parameter chooses must be one that can be read in one pass
        size_t i = 0;
        if (ok && st.kind == Plan::Step::MEMBERS)
            ok = member_branch(e.self, st, i) && (i == SIZE_MAX || st.branch_ok[i]);
    }
    if (ok) {
        io = read_attr(e.self, names::_io);
        root = read_attr(e.self, names::_root);
        ok = io && root;
    }
    if (ok) {
        int st = fast::stream(io.get(), s, false);
        if (st < 0) return -1;
        ok = st > 0 && s.st.bits_left == 0;
    }
    probe::note(probe::READ_TREE, ok);
    if (!ok) return 0;
    // From here until the state is put back nothing runs code of the caller's. The tree reads the
    // buffer's bytes where they lie; where that cannot be, a tree of fixed layout reads its bytes
    // and any other is left to the records.
    fast::View view;
    Ref buf;
    Level top{{}, &s, -1};
    if (fast::bio_view(s.bio, view)) {
        top.c = Cursor{view.p, view.have, 0, s.st, view.buf.get(), view.pos};
        top.origin = view.pos;
    } else {
        if (!d.plan->fixed) {
            probe::note(probe::READ_TREE, false);
            return 0;
        }
        long long left = 0;  // the stream is at a byte boundary
        if (d.plan->fixed_bytes < 0) d.plan->fixed_bytes = fixed_size(d, left);
        Py_ssize_t size = d.plan->fixed_bytes;
        Ref count(PyLong_FromSsize_t(size));
        buf = Ref(count ? fast::bio_read(s.bio, count.get()) : nullptr);
        if (!buf) return -1;
        if (!PyBytes_CheckExact(buf.get()) || PyBytes_GET_SIZE(buf.get()) != size) {
            // too few bytes: given back, and the records read one by one
            Py_ssize_t got = PyBytes_CheckExact(buf.get()) ? PyBytes_GET_SIZE(buf.get()) : 0;
            if (got && !Ref(fast::bio_seek(s.bio, -got, 1))) return -1;
            return 0;
        }
        top.c = Cursor{(const uint8_t*)PyBytes_AS_STRING(buf.get()), size, 0, s.st, buf.get()};
    }
    Builder b;
    int rc = b.fill(d, e.self, root.get(), e.f, top, true);  // replaced values found settled
    bool ran_out = rc < 0 && b.pending.kind == Pending::END_OF_STREAM &&
                   b.pending.level == &top && !b.pending.unread;
    PyObject *et, *ev, *tb;
    PyErr_Fetch(&et, &ev, &tb);
    int put = top.put(ran_out);
    if (et || rc < 0) {
        if (et) {
            PyErr_Restore(et, ev, tb);
        } else if (put == 0) {
            b.raise();
        }
        return -1;
    }
    return put < 0 ? -1 : 1;
}


// ---------------------------------------------------------------- writing a tree in one pass

namespace {

// The class `super(<name>, self)` names in a record's _write__seq, looked up as it looks it up
// (borrowed; NULL where that could run code).
PyObject* named_class(PyObject* globals, const ClassDecl& d) {
    if (!d.outer) return plain_global(globals, d.nm);
    PyObject* outer = named_class(globals, *d.outer);
    return outer ? plain_member(outer, d.nm, false) : nullptr;
}

// The package's own _write__seq of the records of `d` on `obj`'s class, where writing `obj`
// runs no code of the caller's: its class is one of the package's codecs as built (plain, the
// runtime's stores, the runtime's base write under the name its code uses), and `obj` is read
// without running code. NULL otherwise.
struct WriterMemo {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    uint64_t epoch = 0;
    const ClassDecl* d = nullptr;
    PyObject* f = nullptr;
};
WriterMemo writer_memo[256];

PyObject* own_writer(PyObject* obj, const ClassDecl& d) {
    PyTypeObject* tp = Py_TYPE(obj);
    PyObject* cls = (PyObject*)tp;
    auto same = [&](const WriterMemo& m) {
        return m.tp == tp && m.tag == tp->tp_version_tag && m.epoch == guard::epoch && m.d == &d;
    };
    WriterMemo& m = guard::remembered(writer_memo, tp, (uintptr_t)&d, same);
    if (!same(m)) {
        // what holds for the class as long as the epoch does
        PyObject *init, *read;
        PyObject* key = names::_write__seq.get();
        PyObject* w = key && own_record(cls, init, read) && entry_of(read)->data == &d &&
                              resolve(d, ((PyFunctionObject*)read)->func_globals, 0) &&
                              own_cached(cls, *d.plan)
                          ? _PyType_Lookup(tp, key)
                          : nullptr;
        const Entry* en = w ? entry_of(w) : nullptr;
        PyObject* f = en && en->impl == op_write && en->data == &d ? w : nullptr;
        if (f && named_class(((PyFunctionObject*)f)->func_globals, d) != cls) f = nullptr;
        PyErr_Clear();
        if (!tp->tp_version_tag) return f && fast::runtime_base_write(cls, obj) ? f : nullptr;
        if (f && !fast::runtime_base_write_class(cls, tp)) f = nullptr;
        m = WriterMemo{tp, tp->tp_version_tag, guard::epoch, &d, f};
    }
    // and for the record itself
    return m.f && guard::instance_str_keys(obj) ? m.f : nullptr;
}

// A stream the tree writes to.
struct Sink {
    PyObject* ks = nullptr;        // the stream (a substream: `made`, once made)
    Ref made;
    PyObject* bio = nullptr;       // its buffer
    PyObject* children = nullptr;  // its child_streams list (borrowed)
    Py_ssize_t size = 0;           // its _size
    Py_ssize_t end = -1;           // where its buffer ends (where that is known to stay)
    Py_ssize_t start = 0;          // where the buffer stood
    Py_ssize_t pos = 0;            // where the next byte goes
    fast::BitState st{}, st0{};
    // a substream: the sink it goes back into and where, and the sized field it holds
    size_t parent = 0;
    Py_ssize_t back_at = 0;
    PyObject* rec = nullptr;
    const Field* fd = nullptr;
    const ClassDecl* decl = nullptr;
    PyObject* wf = nullptr;        // the record's _write__seq (borrowed: its class holds it)
};

// A stretch of bytes for one sink, from where it goes: `len` bytes at `off` of the writer's
// buffer.
struct Stretch {
    size_t sink;
    Py_ssize_t at;
    size_t off, len;
};

struct Writer {
    enum { MAX_SINKS = 16, MAX_ACTS = 256 };
    struct Act {
        enum Kind : uint8_t { STORE_IO, SUBSTREAM } kind;
        PyObject* obj;  // STORE_IO: the record
        size_t sink;
    };
    struct Rec {
        const ClassDecl& d;
        PyObject* obj;
        PyObject* wf;  // its _write__seq
        size_t k;  // its sink
    };
    std::vector<Sink> sinks;
    std::vector<Act> acts;
    std::vector<Ref> replaced;  // the values the stores of `_io` replace, held until done
    std::vector<char> bytes;    // every stretch's bytes
    std::vector<Stretch> stretches;

    // Ready for the next write, its buffers kept.
    void clear() {
        sinks.clear();
        acts.clear();
        replaced.clear();
        bytes.clear();
        stretches.clear();
    }

    // An expression evaluated without running code or storing anything: plain reads of the
    // record's fields, parameters and already cached values, exact numbers. NULL (no error)
    // where not certain.
    PyObject* quiet(const Rec& r, const Expr& x) {
        switch (x.op) {
            case Expr::CONST:
                return PyLong_FromLong(x.c);
            case Expr::ATTR: {
                if (!x.l) {
                    const Plan& p = *r.d.plan;
                    for (size_t i = 0; i < p.cached.size(); i++) {
                        if (strcmp(p.cached[i]->name, x.name.s) == 0)
                            return read_attr(r.obj, p.cached[i]->cache).release();
                    }
                    return read_attr(r.obj, x.name).release();
                }
                Ref of(quiet(r, *x.l));
                if (!of || !fast::plain_object(of.get()) || !x.name.get() ||
                    !fast::field_is_plain(of.get(), x.name.get()))
                    return nullptr;
                return read_attr(of.get(), x.name).release();
            }
            case Expr::IFELSE: {
                Ref c(read_attr(r.obj, x.name));
                if (!c || !(exact_number(c.get()) || c.get() == Py_None)) return nullptr;
                return quiet(r, PyObject_IsTrue(c.get()) ? *x.l : *x.r);
            }
            case Expr::GLOBAL:
                return nullptr;
            default:
                break;
        }
        Ref a(quiet(r, *x.l));
        Ref b(a && exact_number(a.get()) ? quiet(r, *x.r) : nullptr);
        if (!b || !exact_number(b.get())) return nullptr;
        PyObject* v = binop(x.op, a.get(), b.get());
        if (!v) PyErr_Clear();
        return v;
    }

    // `self._io.is_eof()` of sink `k` as its writes have left it (false where its end is not
    // known: the write is not certain then).
    bool at_end(size_t k) const { return sinks[k].end >= 0 && sinks[k].pos >= sinks[k].end; }

    // A value field's bytes, as its write method writes them: 1, 0 not certain, -1 error.
    int value(size_t k, const FieldOp& op, PyObject* v) {
        Sink& s = sinks[k];
        if (stretches.empty() || stretches.back().sink != k ||
            stretches.back().at + (Py_ssize_t)stretches.back().len != s.pos)
            stretches.push_back({k, s.pos, bytes.size(), 0});
        size_t before = bytes.size();
        Out out{bytes, s.st, s.pos, s.size};
        Answer done = op.kind->encode(op, v, out);
        size_t added = bytes.size() - before;
        stretches.back().len += added;
        s.pos += (Py_ssize_t)added;
        return (int)done;
    }

    // `child._write__seq(io)` calls the package's function of the child's class, as a record
    // of the declaration the tree expects.
    bool child(const Plan::Step& st, PyObject* obj, size_t k, int depth) {
        if ((PyObject*)Py_TYPE(obj) != st.cls) return false;
        // the class's own function (record() asks own_writer) unless the child keeps one
        if (!guard::lacks_attr(obj, names::_write__seq)) {
            Ref m(read_attr(obj, names::_write__seq));
            if (!m || !PyMethod_Check(m.get()) || PyMethod_GET_SELF(m.get()) != obj ||
                !entry_of(PyMethod_GET_FUNCTION(m.get())) ||
                entry_of(PyMethod_GET_FUNCTION(m.get()))->data != st.decl)
                return false;
        }
        return record(*st.decl, obj, k, true, depth + 1);
    }

    int step(const Rec& r, const Plan::Step& st, int depth) {
        const Field& fd = *st.fd;
        if (fd.cond) {
            Ref c(quiet(r, *fd.cond));
            if (!c || !exact_number(c.get())) return 0;
            if (!PyObject_IsTrue(c.get())) return 1;
        }
        switch (st.kind) {
            case Plan::Step::MEMBERS: {
                size_t i = 0;
                if (!member_branch(r.obj, st, i)) return 0;
                if (i == SIZE_MAX) return 1;
                return st.branch_ok[i] ? step(r, st.branches[i], depth) : 0;
            }
            case Plan::Step::SWITCH: {
                Ref on(quiet(r, *fd.sw->on));
                if (!on || !PyLong_CheckExact(on.get())) return 0;
                int overflow = 0;
                long v = PyLong_AsLongAndOverflow(on.get(), &overflow);
                if (v == -1 && PyErr_Occurred()) {
                    PyErr_Clear();
                    return 0;
                }
                size_t i = 0;
                while (i < st.cases.size() && (overflow || st.cases[i] != v)) i++;
                if (i == st.cases.size() && !st.has_fallback) return 1;
                return step(r, st.branches[i], depth);
            }
            case Plan::Step::VALUE: {
                Ref v(read_attr(r.obj, fd.name));
                int done = v ? value(r.k, *st.op, v.get()) : 0;
                // to the end: `if not self._io.is_eof(): raise ...` after it
                return done > 0 && st.width == TO_END ? at_end(r.k) : done;
            }
            case Plan::Step::VALUES: {
                Ref l(read_attr(r.obj, fd.name));
                if (!l || !PyList_CheckExact(l.get())) return 0;
                for (Py_ssize_t i = 0; i < PyList_GET_SIZE(l.get()); i++) {
                    if (st.count == TO_END && at_end(r.k)) return 0;  // `if self._io.is_eof(): raise`
                    int done = value(r.k, *st.op, PyList_GET_ITEM(l.get(), i));
                    if (done <= 0) return done;
                }
                return st.count == TO_END ? at_end(r.k) : 1;
            }
            case Plan::Step::CHILD: {
                Ref ch(read_attr(r.obj, fd.name));
                return ch && child(st, ch.get(), r.k, depth);
            }
            case Plan::Step::CHILDREN: {
                Ref l(read_attr(r.obj, fd.name));
                if (!l || !PyList_CheckExact(l.get())) return 0;
                for (Py_ssize_t i = 0; i < PyList_GET_SIZE(l.get()); i++) {
                    if (st.count == TO_END && at_end(r.k)) return 0;
                    if (!child(st, PyList_GET_ITEM(l.get(), i), r.k, depth)) return 0;
                }
                return st.count == TO_END ? at_end(r.k) : 1;
            }
            case Plan::Step::SIZED: {
                // child = KaitaiStream(BytesIO(bytearray(size))); self._io.add_child_stream(child);
                // _pos2 = self._io.pos(); self._io.seek(self._io.pos() + size); the handler;
                // self.x._write__seq(child)
                Ref n(quiet(r, *fd.size_expr));
                if (!n || !PyLong_CheckExact(n.get()) || sinks.size() >= MAX_SINKS) return 0;
                Py_ssize_t size = PyLong_AsSsize_t(n.get());
                if (size < 0 || size >= (1 << 30)) {
                    PyErr_Clear();
                    return 0;
                }
                Sink& p = sinks[r.k];
                if (p.st.bits_left != 0 || !p.children) return 0;  // the seek would align
                Sink sub;
                sub.size = size;
                sub.end = size;
                sub.parent = r.k;
                sub.back_at = p.pos;
                sub.rec = r.obj;
                sub.fd = &fd;
                sub.decl = &r.d;
                sub.wf = r.wf;
                p.pos += size;
                size_t k = sinks.size();
                sinks.push_back(std::move(sub));
                acts.push_back({Act::SUBSTREAM, nullptr, k});
                Ref ch(read_attr(r.obj, fd.name));
                return ch && child(st, ch.get(), k, depth);
            }
            default:
                return 0;
        }
    }

    // `obj` written as a record of `d` into sink `k`, its `_io` stored first where `store_io`.
    bool record(const ClassDecl& d, PyObject* obj, size_t k, bool store_io, int depth) {
        if (depth > MAX_DEPTH || acts.size() >= MAX_ACTS) return false;
        PyObject* wf = own_writer(obj, d);
        if (!wf || !resolve(d, ((PyFunctionObject*)wf)->func_globals, depth)) return false;
        // super(...)._write__seq(io): `if io is not None: self._io = io`, then
        // `if self._dirty: raise ConsistencyNotCheckedError(...)`
        if (store_io) {
            Ref old(read_attr(obj, names::_io));
            if (!old || old.get() != sinks[k].ks) {
                acts.push_back({Act::STORE_IO, obj, k});
                if (old) replaced.push_back(std::move(old));
            }
        }
        Ref dirty(read_attr(obj, names::_dirty));
        if (dirty.get() != Py_False) return false;
        Rec r{d, obj, wf, k};
        for (const Plan::Step& st : d.plan->steps) {
            if (step(r, st, depth) <= 0) return false;
        }
        return true;
    }

    // Replacing the old `_io` values runs no code: each one still held elsewhere after the
    // stores, or released without code.
    bool releases_quiet() {
        for (size_t i = 0; i < replaced.size(); i++) {
            PyObject* v = replaced[i].get();
            Py_ssize_t drops = 0;
            for (const Ref& o : replaced) drops += o.get() == v;
            // each drop is a store the write does, and a reference held here
            if (Py_REFCNT(v) - 2 * drops <= 0 && !fast::released_quietly(v, 4)) return false;
        }
        return true;
    }

    int commit(fast::Stream& top) {
        PyObject* n_children = names::child_streams.get();
        if (!n_children) return -1;
        for (const Act& a : acts) {
            if (a.kind == Act::STORE_IO) {
                if (fast::store(a.obj, names::_io, sinks[a.sink].ks) < 0) return -1;
                continue;
            }
            Sink& sub = sinks[a.sink];
            sub.made = Ref(fast::new_zeroed_stream(sub.size));
            if (!sub.made) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "substream");
                return -1;
            }
            sub.ks = sub.made.get();
            Ref bio(PyObject_GenericGetAttr(sub.ks, names::_io.get()));
            Ref children(bio ? PyObject_GenericGetAttr(sub.ks, n_children) : nullptr);
            if (!children) return -1;
            sub.bio = bio.get();          // held by the stream
            sub.children = children.get();
            if (PyList_Append(sinks[sub.parent].children, sub.ks) < 0) return -1;
            Ref pos2(PyLong_FromSsize_t(sub.back_at));
            Func wf = func_of(sub.wf);
            Ref handler(pos2 ? sized_handler(&wf, *sub.fd, sub.rec, sub.ks) : nullptr);
            Ref rec(handler ? fast::new_write_back_handler(fast::ks_type(), pos2.get(), handler.get())
                            : nullptr);
            if (!rec) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "write-back handler");
                return -1;
            }
            if (guard::generic_store(sub.ks, names::write_back_handler.get(), rec.get()) < 0)
                return -1;
        }
        for (size_t k = 0; k < sinks.size(); k++) {
            Sink& s = sinks[k];
            Py_ssize_t at = s.start;
            for (const Stretch& t : stretches) {
                if (t.sink != k || !t.len) continue;
                if (t.at != at && !Ref(fast::bio_seek(s.bio, t.at, 0))) return -1;
                Ref b(PyBytes_FromStringAndSize(bytes.data() + t.off, (Py_ssize_t)t.len));
                if (!b || !Ref(fast::bio_write(s.bio, b.get()))) return -1;
                at = t.at + (Py_ssize_t)t.len;
            }
            if (at != s.pos && !Ref(fast::bio_seek(s.bio, s.pos, 0))) return -1;
            if (k == 0) {
                if (fast::put_state(top, s.st) < 0) return -1;
            } else if (s.st.bits_left || s.st.bits || s.st.bits_write_mode) {
                fast::Stream ss;
                int ok = fast::stream(s.ks, ss, true);
                if (ok <= 0) {
                    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "substream state");
                    return -1;
                }
                if (fast::put_state(ss, s.st) < 0) return -1;
            }
        }
        return 0;
    }
};

}  // namespace

int write_tree(Env& e, PyObject* io) {
    const ClassDecl& d = e.decl;
    if (d.plan && d.plan->epoch == guard::epoch && d.plan->globals == e.f->globals && !d.plan->ok)
        return 0;
    if (!resolve(d, e.f->globals, 0)) {
        probe::note(probe::WRITE_TREE, false);
        return 0;
    }
    // the stream written to: `io`, or the record's own where it is None
    Ref target(io != Py_None ? Py_NewRef(io)
                             : (fast::plain_object(e.self) ? read_attr(e.self, names::_io).release()
                                                          : nullptr));
    fast::Stream s;
    int ok = target ? fast::stream(target.get(), s, true) : 0;
    if (ok < 0) return -1;
    // the thread's writer, its buffers kept between writes (held by pointer, so the engine's
    // thread-locals stay small); a write begun inside another (by a collection's finaliser,
    // say) has one of its own
    struct Spare {
        Writer w;
        bool busy = false;
    };
    static thread_local std::unique_ptr<Spare> spare_block;
    if (!spare_block) spare_block.reset(new (std::nothrow) Spare);
    Spare* spare = spare_block.get();
    Writer own;
    bool lent = spare && !spare->busy;
    Writer& w = lent ? spare->w : own;
    struct Done {
        Writer& w;
        bool* busy;
        ~Done() {
            w.clear();
            if (busy) *busy = false;
        }
    } done{w, lent ? &spare->busy : nullptr};
    if (lent) spare->busy = true;
    if (ok) {
        Sink top;
        top.ks = target.get();
        top.bio = s.bio;
        PyObject* n_children = names::child_streams.get();
        PyObject* children = n_children ? fast::stream_attr(s, n_children) : nullptr;
        top.children = children && PyList_CheckExact(children) ? children : nullptr;
        top.size = fast::stream_size(s);
        fast::View view;
        if (fast::bio_view(s.bio, view) && view.pos + view.have == top.size) top.end = top.size;
        // a buffer that refuses writes (closed, or its memory lent out) fails where the
        // records' own writes fail: an empty write tells without changing anything
        PyObject* empty = Py_GetConstantBorrowed(Py_CONSTANT_EMPTY_BYTES);
        Ref tell(fast::bio_call(s.bio, fast::BIO_TELL));
        top.start = top.pos = tell ? PyLong_AsSsize_t(tell.get()) : -1;
        if (top.size < 0 || top.pos < 0 || !Ref(fast::bio_write(s.bio, empty))) {
            PyErr_Clear();
            ok = 0;
        }
        top.st = top.st0 = s.st;
        w.sinks.push_back(std::move(top));
    }
    ok = ok && w.record(d, e.self, 0, io != Py_None, 0) && w.releases_quiet();
    PyErr_Clear();
    probe::note(probe::WRITE_TREE, ok);
    if (!ok) return 0;
    // From here nothing runs code of the caller's: the replaced values are released at the end.
    return w.commit(s) < 0 ? -1 : 1;
}

}  // namespace detail
}  // namespace vorn
