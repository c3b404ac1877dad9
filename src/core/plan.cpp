// Trees of records read in one pass: one read from the stream for the whole tree (children
// parsed from substreams read from the bytes taken), every record built and filled natively with
// the stores, in the order and with the state that the records' own reads leave, and any error
// raised where theirs would be, once every stream's state is put back. Taken only where nothing
// on the way can run code of the caller's: every class the tree's names lead to is one of the
// package's codecs as built, and every expression computes on exact integers.
#include <algorithm>

#include "engine.hpp"

namespace vorn {

struct Plan {
    struct Step {
        const detail::FieldOp* op;
        const Field* fd;
        // VALUE: a value field (bytes of a computed size included); VALUES: a list of them;
        // CHILD(REN): a record (list of records) read from the same stream; SIZED: a record
        // parsed from a substream of a computed size; SWITCH: the branch chosen by a number;
        // MEMBERS: the branch chosen by a parameter holding a member of an enumeration whose
        // members are the case values (the tree's own record only)
        enum Shape : uint8_t { VALUE, VALUES, CHILD, CHILDREN, SIZED, SWITCH, MEMBERS } shape;
        Py_ssize_t count = 1;  // VALUES, CHILDREN
        Py_ssize_t width = 0;  // VALUE(S): bytes, 0 for bits, COMPUTED or TO_END
        // (the classes below are borrowed: watched, so a change ends the facts that hold the plan)
        PyObject* en = nullptr;          // VALUE(S): the enumeration
        PyObject* cls = nullptr;         // CHILD(REN), SIZED: the class built
        std::shared_ptr<Plan> plan;      //   its plan
        Prepared init_call{}, read_call{};  // its __init__ and _read
        const ClassDecl* decl = nullptr; // its declaration
        std::vector<const Expr*> args;   // external children: the leading arguments
        std::vector<long> cases;         // SWITCH: the case values, then the branches
        std::vector<Step> branches;      //   (the last one the fallback, when there is one)
        bool has_fallback = false;
        // MEMBERS: the enumeration, the branch of each member, and which branches can be read
        // in one pass (the others leave the record to its own read)
        PyObject* members_of = nullptr;
        std::unordered_map<PyObject*, size_t> member_branch;
        size_t fallback_branch = 0;
        std::vector<bool> branch_ok;
    };
    const ClassDecl* decl = nullptr;  // the records' declaration
    PyObject* globals = nullptr;      // the namespace its names were looked up in (borrowed)
    PyObject* builtins = nullptr;     //   and its builtins
    bool ok = false;       // the tree can be read in one pass
    bool deep = false;     // a record lay too deep to plan (then the plan is not kept)
    bool fixed = false;    // no condition, count, size or argument depends on values
    Py_ssize_t fixed_bytes = -1;  // then: its bytes, read from a byte boundary (once known)
    std::vector<Step> steps;
    std::vector<const Extra*> cached;  // cached values its expressions read
};

namespace detail {

PyObject* plain_global(PyObject* g, const Name& n) {
    PyObject* key = n.get();
    if (!key || !facts::namespace_plain(g)) return nullptr;
    PyObject* v = PyDict_GetItemWithError(g, key);
    if (!v) PyErr_Clear();
    return v;
}

// A class's (or a module's) attribute that is no descriptor (borrowed), looked up where that runs
// no code (NULL with no error where it could), the class watched with `watch` (for facts kept
// beyond the call).
PyObject* plain_member(PyObject* owner, const Name& n, bool watch) {
    PyObject* key = n.get();
    if (!key) return nullptr;
    if (PyType_CheckExact(owner)) {
        if (!facts::plain_class(owner) || (watch && facts::watch_type(owner) < 0)) {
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

namespace {

constexpr int MAX_DEPTH = 8;

// A step the engine cannot complete (what it was sure of changed): -1, SystemError(what) set
// where no error is.
int failed(const char* what) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, what);
    return -1;
}

std::shared_ptr<Plan> plan_for(PyTypeObject* tp, const ClassDecl& d, PyObject* g, PyObject* b,
                               int depth);
// The same for the records' function `fn`, where it looks names up.
std::shared_ptr<Plan> plan_for(PyTypeObject* tp, const ClassDecl& d, PyObject* fn, int depth) {
    auto* fo = (PyFunctionObject*)fn;
    return plan_for(tp, d, fo->func_globals, fo->func_builtins, depth);
}

// The plan of the record a chain of attributes reaches: `self`'s (`p`, its steps so far), or a
// child field's (NULL: not a record of the tree).
const Plan* chain_record(const Plan& p, const Expr* x) {
    if (!x) return &p;
    if (x->op != Expr::ATTR) return nullptr;
    const Plan* owner = chain_record(p, x->l);
    if (!owner) return nullptr;
    for (const Plan::Step& st : owner->steps) {
        if (st.shape == Plan::Step::CHILD && strcmp(st.fd->name.s, x->name.s) == 0)
            return st.plan.get();
    }
    return nullptr;
}

// An expression whose every value is an exact int (or bool), so that evaluating it runs no
// code of the caller's: constants, the record's integer fields and parameters, its cached values
// declared by such expressions, fields of its children already read, and arithmetic on them.
// (Where a field is missing the evaluation fails with AttributeError, as the Python code's
// does.) The parameters of the tree's own record are checked when it is read; those of its
// children are made by such expressions. `p` collects the cached values read.
bool typed(Plan& p, const Expr* x, int depth = 0) {
    if (depth > 16) return false;
    switch (x->op) {
        case Expr::CONST:
            return true;
        case Expr::ATTR: {
            const Plan* owner = chain_record(p, x->l);
            if (!owner) return false;
            for (const Name& n : owner->decl->param_names) {
                if (strcmp(n.s, x->name.s) == 0) return true;
            }
            for (const Field& fd : owner->decl->fields) {
                if (strcmp(fd.name.s, x->name.s) == 0)
                    return kind_of(fd.kind) && kind_of(fd.kind)->number && !fd.en;
            }
            if (owner != &p) return false;
            for (const Extra& ex : p.decl->extras) {
                if (ex.member != Extra::CACHED || !ex.expr || ex.en || strcmp(ex.name, x->name.s) != 0)
                    continue;
                if (!typed(p, ex.expr, depth + 1)) return false;
                auto& cached = p.cached;
                if (std::find(cached.begin(), cached.end(), &ex) == cached.end()) cached.push_back(&ex);
                return true;
            }
            return false;
        }
        case Expr::IFELSE: {
            Expr flag = attr(x->name.s);
            return typed(p, &flag, depth + 1) && typed(p, x->l, depth + 1) && typed(p, x->r, depth + 1);
        }
        case Expr::SUB: case Expr::ADD: case Expr::MUL: case Expr::FLOORDIV: case Expr::BITAND:
        case Expr::GT:
            return typed(p, x->l, depth + 1) && typed(p, x->r, depth + 1);
        default:
            return false;
    }
}

// The class a user type names, from the namespace `g`, when it is one of the package's records.
bool resolve_class(Plan& p, PyObject* g, const Field& fd, int depth, Plan::Step& st,
                   bool& fixed) {
    const UserType& t = *fd.type;
    PyObject* owner = plain_global(g, t.global);
    PyObject* cls = owner && t.cls ? plain_member(owner, t.cls, true) : owner;
    PyObject *init, *read;
    // watched: a change to the class (a method, a property) ends the plans that build it
    if (!cls || !native::own_record(cls, init, read) || facts::watch_type(cls) < 0) return false;
    const ClassDecl& cd = *(const ClassDecl*)entry_of(read)->data;
    if (t.nested != !cd.top) return false;
    if (!t.nested) {
        if (cd.params.size() != t.args.size()) return false;
        for (const auto& [pname, value] : t.args) {
            if (!typed(p, value)) return false;
            fixed = fixed && value->op == Expr::CONST;
            st.args.push_back(value);
        }
    }
    st.cls = cls;
    st.decl = &cd;
    // the constructor's and the read's calls, as the records' code makes them (the read's
    // takes `self` alone: every function of op_read has that one parameter)
    Py_ssize_t nargs = 1 + (t.nested ? 3 : (Py_ssize_t)t.args.size() + 1);
    if (!st.init_call.prepare(init) || nargs > st.init_call.argc ||
        nargs + st.init_call.ndef < st.init_call.argc || !st.read_call.prepare(read))
        return false;
    st.plan = plan_for((PyTypeObject*)cls, cd, read, depth + 1);
    p.deep = p.deep || !st.plan || st.plan->deep;
    if (!st.plan || !st.plan->ok || !native::own_cached(cls, st.plan->cached)) return false;
    // a switch on members is checked against the parameter of the tree's own record only
    for (const Plan::Step& s : st.plan->steps) {
        if (s.shape == Plan::Step::MEMBERS) return false;
    }
    fixed = fixed && st.plan->fixed;
    return true;
}

bool resolve_step(Plan& p, PyObject* g, const FieldOp& op, int depth, Plan::Step& st,
                  bool& fixed);

// A switch whose case values are the members of one enumeration, on a parameter of the record
// itself: each member's branch, found without the walk (the switch's own look-ups run no code,
// its members compare by identity and none is an int, so an int finds no case).
bool resolve_members(Plan& p, PyObject* g, const FieldOp& op, int depth, Plan::Step& st) {
    const Field& fd = *op.fd;
    const Switch& sw = *fd.sw;
    const Expr* on = sw.on;
    bool param = false;
    for (const Name& n : p.decl->param_names)
        param = param || (on->op == Expr::ATTR && !on->l && strcmp(n.s, on->name.s) == 0);
    if (fd.cond || fd.rep != Rep::NONE || !param) return false;
    PyObject* top = plain_global(g, sw.enum_top);
    PyObject* en = top ? facts::class_attr(top, sw.enum_name.get()) : nullptr;
    if (!en || !PyType_Check(en) || facts::watch_type(top) < 0 || facts::watch_type(en) < 0 ||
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
    const facts::Cases& c = facts::switch_cases((PyTypeObject*)en, sw);
    if (!c.ok || !c.int_free) return false;
    for (size_t i = 0; i < sw.cases.size(); i++)
        st.member_branch.emplace(c.members[i], branch(op.branches[i]));  // the first case wins
    if (sw.fallback) st.fallback_branch = branch(op.branches.back());
    for (const FieldOp* f : fields) {
        st.branches.emplace_back();
        bool fixed = true;
        bool ok = resolve_step(p, g, *f, depth, st.branches.back(), fixed);
        PyErr_Clear();
        st.branch_ok.push_back(ok);
    }
    st.members_of = en;
    st.shape = Plan::Step::MEMBERS;
    return true;
}

bool resolve_step(Plan& p, PyObject* g, const FieldOp& op, int depth, Plan::Step& st,
                  bool& fixed) {
    const Field& fd = *op.fd;
    st.op = &op;
    st.fd = &fd;
    if (fd.cond && !typed(p, fd.cond)) return false;
    if (fd.rep == Rep::EXPR && !typed(p, fd.count_expr)) return false;
    fixed = fixed && !fd.cond && fd.rep != Rep::EXPR && fd.rep != Rep::EOS;
    // a list to the end of the stream: elements while the stream is not at its end
    st.count = fd.rep == Rep::FIXED ? fd.count : fd.rep == Rep::EOS ? TO_END : 1;
    if (st.count > 4096 || (st.count < 0 && st.count != TO_END)) return false;
    st.has_fallback = fd.kind == K::SWITCH && fd.sw->fallback;
    if (fd.kind == K::SWITCH && fd.sw->enum_top) return resolve_members(p, g, op, depth, st);
    if (fd.kind == K::SWITCH) {
        const Switch& sw = *fd.sw;
        if (fd.rep != Rep::NONE || !typed(p, sw.on)) return false;
        // the cases' branches, then the fallback's
        for (size_t i = 0; i < op.branches.size(); i++) {
            const Expr* value = i < sw.cases.size() ? sw.cases[i].value : nullptr;
            if (value && value->op != Expr::CONST) return false;
            if (value) st.cases.push_back(value->c);
            st.branches.emplace_back();
            if (!resolve_step(p, g, op.branches[i], depth, st.branches.back(), fixed)) return false;
        }
        fixed = false;
        st.shape = Plan::Step::SWITCH;
        return true;
    }
    if (fd.kind == K::USER) {
        if (fd.size == Size::EXPR) {
            // the substream: KaitaiStream(BytesIO(raw)) with the runtime's own classes
            if (fd.rep != Rep::NONE || !typed(p, fd.size_expr) ||
                plain_global(g, names::KaitaiStream) != facts::ks_type() ||
                plain_global(g, names::BytesIO) != facts::bytesio_type() || !fd.raw.get())
                return false;
            fixed = false;
            st.shape = Plan::Step::SIZED;
        } else if (fd.size != Size::NONE) {
            return false;
        } else {
            st.shape = fd.rep == Rep::NONE ? Plan::Step::CHILD : Plan::Step::CHILDREN;
        }
        return resolve_class(p, g, fd, depth, st, fixed);
    }
    // a value: its kind's width, one computed from the record's numbers or what is left of the
    // stream; a list to the end of values that each take whole bytes
    if (!op.kind || op.width == NOT_NATIVE) return false;
    if (op.width == COMPUTED || op.width == TO_END) {
        if (fd.rep != Rep::NONE || (op.width == COMPUTED && !typed(p, fd.size_expr))) return false;
        fixed = false;
    }
    if (fd.rep == Rep::EOS && op.width <= 0) return false;
    st.width = op.width;
    if (fd.en && !(st.en = native::code_free_enum(g, *p.decl, fd, true))) return false;
    st.shape = fd.rep == Rep::NONE ? Plan::Step::VALUE : Plan::Step::VALUES;
    return true;
}

// The plan of the records of `d` on instances of `tp`, their names looked up in `g` and the
// builtins `b`: kept with the class's facts unless a record lay too deep (NULL when `tp`'s own
// does).
std::shared_ptr<Plan> plan_for(PyTypeObject* tp, const ClassDecl& d, PyObject* g, PyObject* b,
                               int depth) {
    {
        facts::Facts* f = facts::of(tp);
        // (a module built again from the same declarations has a namespace of its own)
        if (f->plan && f->plan->decl == &d && f->plan->globals == g && f->plan->builtins == b)
            return f->plan;
    }
    if (depth > MAX_DEPTH) return nullptr;
    auto p = std::make_shared<Plan>();
    p->decl = &d;
    p->globals = g;
    p->builtins = b;
    p->fixed = true;
    // the builtins the records' code calls (range, len, int, super, bytearray) are done natively
    bool own = facts::builtins_own(g, b);
    for (const FieldOp& op : *d.compiled) {
        if (!own) break;
        Plan::Step st{};
        if (!resolve_step(*p, g, op, depth, st, p->fixed)) {
            PyErr_Clear();
            p->steps.clear();
            p->cached.clear();
            break;
        }
        if (st.shape == Plan::Step::MEMBERS) p->fixed = false;
        p->steps.push_back(std::move(st));
    }
    p->ok = own && p->steps.size() == d.compiled->size();
    // (the look-ups above may have moved the class's entry)
    if (!p->deep) facts::of(tp)->plan = p;
    return p;
}

// The bytes of a tree of fixed layout, from `left` pending bits.
Py_ssize_t fixed_size(const Plan& p, long long& left) {
    Py_ssize_t size = 0;
    for (const Plan::Step& st : p.steps) {
        for (Py_ssize_t i = 0; i < st.count; i++)
            size += st.plan ? fixed_size(*st.plan, left) : st.op->kind->bytes(*st.op, st.width, left);
    }
    return size;
}

// `self._io.is_eof()` of a stream at `pos` that ends at `end`: a partial byte pending from a
// read is not the end.
bool is_eof(const native::BitState& st, Py_ssize_t pos, Py_ssize_t end) {
    return (st.bits_write_mode || st.bits_left == 0) && pos >= end;
}

// A stream the tree reads: the bytes taken from it and where its state goes back. The cursor
// lies over the buffer's own bytes from `origin` (a substream's from 0, untouched until its
// state is put back), or over the bytes read from it (origin -1).
struct Level {
    Cursor c;
    native::Stream* s;
    Py_ssize_t origin;
    int put() {
        if (native::put_state(*s, c.st) < 0) return -1;
        if (origin >= 0) return c.at ? (Ref(layout::bio_seek(s->bio, origin + c.at, 0)) ? 0 : -1) : 0;
        return c.have > c.at ? (Ref(layout::bio_seek(s->bio, c.at - c.have, 1)) ? 0 : -1) : 0;
    }
    // The state put back after a read that gave `rc`, an error it raised kept: 0, or -1 where
    // either failed.
    int put_after(int rc) {
        PyObject* raised = PyErr_GetRaisedException();
        int done = put();
        if (raised) PyErr_SetRaisedException(raised);
        return rc < 0 || done < 0 || raised ? -1 : 0;
    }
};

bool exact_number(PyObject* v) { return PyLong_CheckExact(v) || PyBool_Check(v); }

// The branch of a MEMBERS step for the record's parameter (SIZE_MAX: none, no fallback); false
// when the parameter is neither one of the members nor an exact int, or its branch is not one
// read in one pass.
bool member_branch(PyObject* self, const Plan::Step& st, size_t& i) {
    Ref held(native::plain_read(self, st.fd->sw->on->name));
    PyObject* on = held.get();
    if (!on) return false;
    if (Py_TYPE(on) == (PyTypeObject*)st.members_of) {
        auto it = st.member_branch.find(on);
        if (it != st.member_branch.end()) {
            i = it->second;
            return st.branch_ok[i];
        }
    } else if (!PyLong_CheckExact(on)) {
        return false;
    }
    i = st.has_fallback ? st.fallback_branch : SIZE_MAX;
    return i == SIZE_MAX || st.branch_ok[i];
}

// The branch of a SWITCH step for `on`, an exact int or bool (SIZE_MAX: none, no fallback).
size_t case_of(const Plan::Step& st, PyObject* on) {
    int overflow = 0;  // (an int: out of range is told here, never raised)
    long v = PyLong_AsLongAndOverflow(on, &overflow);
    size_t i = 0;
    while (i < st.cases.size() && (overflow || st.cases[i] != v)) i++;
    return i == st.cases.size() && !st.has_fallback ? SIZE_MAX : i;
}

// An error the tree read raises once every stream's state is back, as the records' own reads
// would raise it there.
struct Pending {
    enum Error : uint8_t { NONE, END_OF_STREAM, READ, VALIDATION } error = NONE;
    Py_ssize_t requested = 0, available = 0;  // END_OF_STREAM: the read that ran out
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
        const Plan& p;
        PyObject* self;
        PyObject* root;
        Func* f;  // its own functions' (for evaluating; the expressions name no globals)
        Level& lv;
        native::Setter& set;
    };

    // `settled`: replacing the record's values runs no code
    int fill(const Plan& p, PyObject* self, PyObject* root, Func* f, Level& lv, bool settled) {
        native::Setter set(self, true, settled);
        Rec r{p, self, root, f, lv, set};
        for (const Plan::Step& st : p.steps) {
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
            pending.io = Ref(getattr(r.self, names::_io));
            pending.size = Ref::borrow(n);
            if (pending.io) pending.error = Pending::READ;
            return nullptr;
        }
        static const Field raw = vorn::bytes("", COMPUTED);
        static const FieldOp raw_op{&raw, kind_of(K::BYTES), COMPUTED};
        return value(r, raw_op, nullptr, w);
    }

    // The value of `op`, `w` bytes at the cursor, resolved to a member of `en` (an enumeration
    // whose resolution runs no code: code_free_enum) where the field names one: NULL with a
    // pending error where the bytes run out.
    PyObject* value(Rec& r, const FieldOp& op, PyObject* en, Py_ssize_t w) {
        PyObject* v = nullptr;
        if (op.kind->decode(op, w, r.lv.c, &v) == Answer::DONE && en) {
            Ref raw(v);
            v = native::enum_member(en, raw.get());
            if (!v && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "enumeration changed");
        }
        if (!v && !PyErr_Occurred()) {
            pending.error = Pending::END_OF_STREAM;
            pending.requested = r.lv.c.requested;
            pending.available = r.lv.c.available;
        }
        return v;
    }

    // A child built as `cls(args..., io)` or `cls(io, parent, root)` would build it.
    [[gnu::always_inline]] PyObject* make(Rec& r, const Plan::Step& st, PyObject* io) {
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
        Bound b;
        st.init_call.bind(args, n, b);  // the arity was found to bind when planned
        return native::made((PyTypeObject*)st.cls, st.init_call.f, b);
    }

    int child(Rec& r, const Plan::Step& st, PyObject* obj, Level& lv) {
        PyObject* root = st.decl->top ? obj : r.root;
        Func f = st.read_call.f;
        return fill(*st.plan, obj, root, &f, lv, true);
    }

    int step(Rec& r, const Plan::Step& st) {
        const Field& fd = *st.fd;
        if (fd.cond) {
            int t = test(r.f, r.self, *fd.cond);
            if (t <= 0) return t;
        }
        switch (st.shape) {
            case Plan::Step::MEMBERS:
            case Plan::Step::SWITCH: {
                size_t i = 0;
                if (branch_of(r, st, i) < 0) return -1;
                return i == SIZE_MAX ? 0 : step(r, st.branches[i]);
            }
            case Plan::Step::VALUE:
                return read_value(r, st);
            case Plan::Step::CHILD: {
                // self.x = X(...); self.x._read()
                Ref obj(make(r, st, r.lv.s->ks));
                if (!obj || r.set(fd.name, obj.get()) < 0) return -1;
                return child(r, st, obj.get(), r.lv);
            }
            case Plan::Step::SIZED:
                return read_sized(r, st);
            default:
                return read_list(r, st);
        }
    }

    // The branch a switch takes (SIZE_MAX: none).
    int branch_of(Rec& r, const Plan::Step& st, size_t& i) {
        if (st.shape == Plan::Step::MEMBERS)
            return member_branch(r.self, st, i) ? 0 : failed("switch value changed");
        // _on = <on>; if _on == <case>: ... (exact ints: compared without code)
        Ref on(eval(r.f, r.self, *st.fd->sw->on));
        if (!on) return -1;
        i = case_of(st, on.get());
        return 0;
    }

    // self.x = <value>: bytes of a computed size, what is left of the stream (read_bytes_full()),
    // or the kind's width; then its contents checked
    int read_value(Rec& r, const Plan::Step& st) {
        const Field& fd = *st.fd;
        const Cursor& c = r.lv.c;
        Ref v;
        if (st.width == COMPUTED) {
            Ref n(eval(r.f, r.self, *fd.size_expr));
            v = Ref(n ? bytes(r, n.get()) : nullptr);
        } else {
            Py_ssize_t w = st.width != TO_END ? st.width : c.have > c.at ? c.have - c.at : 0;
            v = Ref(value(r, *st.op, st.en, w));
        }
        if (!v || r.set(fd.name, v.get()) < 0) return -1;
        if (has_contents(fd, v.get())) return 0;
        pending.error = Pending::VALIDATION;
        pending.obj = Ref::borrow(r.self);
        pending.fd = &fd;
        pending.f = *r.f;
        pending.decl = r.p.decl;
        return -1;
    }

    int read_sized(Rec& r, const Plan::Step& st) {
        const Field& fd = *st.fd;
        // self._raw_x = self._io.read_bytes(<size>)
        Ref n(eval(r.f, r.self, *fd.size_expr));
        Ref raw(n ? bytes(r, n.get()) : nullptr);
        if (!raw || r.set(fd.raw, raw.get()) < 0) return -1;
        // _io__raw_x = KaitaiStream(BytesIO(self._raw_x)); self.x = X(..., _io__raw_x)
        Ref sub(native::new_stream(facts::ks_type(), facts::bytesio_type(), raw.get()));
        native::Stream ss;
        if (!sub || native::stream(sub.get(), ss, false) <= 0) return failed("substream");
        Ref obj(make(r, st, sub.get()));
        if (!obj || r.set(fd.name, obj.get()) < 0) return -1;
        // self.x._read(), from the substream, whose state then goes back
        Level lv{{(const uint8_t*)PyBytes_AS_STRING(raw.get()), PyBytes_GET_SIZE(raw.get()), 0,
                  ss.st, raw.get()},
                 &ss, 0};
        return lv.put_after(child(r, st, obj.get(), lv));
    }

    // self.x = []; then each element read and appended
    int read_list(Rec& r, const Plan::Step& st) {
        const Field& fd = *st.fd;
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
        const Cursor& c = r.lv.c;
        for (Py_ssize_t i = 0; count == TO_END ? !is_eof(c.st, c.at, c.have) : i < count; i++) {
            Ref v;
            if (st.shape == Plan::Step::CHILDREN) {
                v = Ref(make(r, st, r.lv.s->ks));
                if (!v || child(r, st, v.get(), r.lv) < 0) return -1;
            } else if (!(v = Ref(value(r, *st.op, st.en, st.width)))) {
                return -1;
            }
            if (PyList_Append(list.get(), v.get()) < 0) return -1;
        }
        return 0;
    }

    // Raises the pending error, now that the streams' states are back.
    void raise() {
        switch (pending.error) {
            case Pending::END_OF_STREAM: {
                Ref msg(PyUnicode_FromFormat("requested %zd bytes, but only %zd bytes available",
                                             pending.requested, pending.available));
                Ref args(msg ? Py_BuildValue("(Onn)", msg.get(), pending.requested, pending.available)
                             : nullptr);
                if (args) facts::raise_ks("EndOfStreamError", args.get());
                break;
            }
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

// The record itself can be read in one pass: plain, its replaced values settled (`fresh`: it
// was just built), its parameters exact numbers (the tree's expressions read them) or members
// choosing branches read in one pass, its cached values the package's and not computed yet.
bool record_ready(Env& e, const Plan& plan, bool fresh) {
    const ClassDecl& d = e.decl;
    constexpr size_t most = native::MAX_SETTLED;  // (settled() looks at no more)
    const Name* stored[most + 1];
    size_t n = 0;
    auto add = [&](const Name& nm) {
        if (n < most) stored[n++] = &nm;
    };
    for (const Field& fd : d.fields) {
        add(fd.name);
        if (fd.raw.s) add(fd.raw);
    }
    for (const Extra* x : plan.cached) add(x->cache);
    for (const Name& p : d.param_names) add(p);
    add(names::_root);
    bool ok = n < most && native::replaceable(e.self, stored, n, fresh, plan.cached);
    for (size_t i = 0; ok && i < d.param_names.size(); i++) {
        Ref v(native::plain_read(e.self, d.param_names[i]));
        ok = v && exact_number(v.get());
        for (const Plan::Step& st : plan.steps) {
            // a parameter a switch on members reads: one of the members will do
            if (!ok && v && st.shape == Plan::Step::MEMBERS &&
                strcmp(st.fd->sw->on->name.s, d.param_names[i].s) == 0)
                ok = Py_TYPE(v.get()) == (PyTypeObject*)st.members_of;
        }
    }
    for (const Plan::Step& st : plan.steps) {
        // the branch a parameter chooses must be one that can be read in one pass
        size_t i = 0;
        if (ok && st.shape == Plan::Step::MEMBERS) ok = member_branch(e.self, st, i);
    }
    return ok;
}

// The tree's cursor over the stream: the buffer's bytes where they lie, else the bytes of a tree
// of fixed layout read from it (into `buf`). 1, 0 where neither can be (nothing taken), -1 error.
int top_cursor(Plan& plan, native::Stream& s, Level& top, Ref& buf) {
    layout::View view;
    if (layout::bio_view(s.bio, view)) {
        top.c = Cursor{view.p, view.have, 0, s.st, view.buf.get(), view.pos};
        top.origin = view.pos;
        return 1;
    }
    if (!native::read_out(plan.fixed)) return 0;
    long long left = 0;  // (bits pending only lower what its bits fields take)
    if (plan.fixed_bytes < 0) plan.fixed_bytes = fixed_size(plan, left);
    Py_ssize_t size = plan.fixed_bytes;
    Ref count(PyLong_FromSsize_t(size));
    buf = Ref(count ? layout::bio_read(s.bio, count.get()) : nullptr);
    if (!buf) return -1;
    if (!PyBytes_CheckExact(buf.get()) || PyBytes_GET_SIZE(buf.get()) != size) {
        // too few bytes: given back, and the records read one by one
        Py_ssize_t got = PyBytes_CheckExact(buf.get()) ? PyBytes_GET_SIZE(buf.get()) : 0;
        return got && !Ref(layout::bio_seek(s.bio, -got, 1)) ? -1 : 0;
    }
    top.c = Cursor{(const uint8_t*)PyBytes_AS_STRING(buf.get()), size, 0, s.st, buf.get()};
    return 1;
}

}  // namespace

int read_tree(Env& e, bool fresh) {
    std::shared_ptr<Plan> plan = plan_for(Py_TYPE(e.self), e.decl, e.f->globals, e.f->builtins, 0);
    bool ok = plan && plan->ok && record_ready(e, *plan, fresh);
    native::Stream s;
    Ref io, root;
    int taken = native::read_in_one_pass(e.self, ok, s, io, root);
    if (taken <= 0) return taken;
    // From here until the state is put back nothing runs code of the caller's. The tree reads the
    // buffer's bytes where they lie; where that cannot be, a tree of fixed layout reads its bytes
    // and any other is left to the records.
    Ref buf;
    Level top{{}, &s, -1};
    int at = top_cursor(*plan, s, top, buf);
    if (at <= 0) return at;
    Builder b;
    int rc = b.fill(*plan, e.self, root.get(), e.f, top, true);  // replaced values found settled
    if (top.put_after(rc) == 0) return 1;
    if (rc < 0 && !PyErr_Occurred()) b.raise();
    return -1;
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
// runs no code of the caller's: its class is one of the package's codecs as built, or a subclass
// of one that changes nothing the write uses (plain, the runtime's stores, the runtime's base
// write after the class its code names), and `obj` is read without running code. NULL
// otherwise; `plan` the records' plan.
PyObject* own_writer(PyObject* obj, const ClassDecl& d, int depth, std::shared_ptr<Plan>& plan) {
    PyTypeObject* tp = Py_TYPE(obj);
    PyObject* cls = (PyObject*)tp;
    facts::Facts* f = facts::of(tp);
    if (!f->writer_made) {
        // what holds for the class as long as its facts do (for this object alone where the
        // class keeps none)
        PyObject *init, *read;
        bool own = native::own_record(cls, init, read);
        // a record passed as one of another declaration: nothing known of its class's own writer
        if (own && entry_of(read)->data != &d) return nullptr;
        PyObject* w = own ? native::own_write(tp, d) : nullptr;
        PyObject* g = w ? ((PyFunctionObject*)w)->func_globals : nullptr;
        // super(<named>, self) in the write: the class it names is this one or a base of it,
        // the runtime's class after it (runtime_base_write below finds it in the MRO)
        PyObject* named = w ? named_class(g, d) : nullptr;
        if (w) plan = plan_for(tp, d, w, depth);
        bool deep = w && (!plan || plan->deep);  // nothing known at this depth: not kept
        if (w && (deep || !plan->ok || !native::own_cached(cls, plan->cached))) w = nullptr;
        PyErr_Clear();
        if (deep) return nullptr;
        f = facts::of(tp);  // (the look-ups above may have moved the class's entry)
        if (!f->tag) return w && native::runtime_base_write(named, obj) ? w : nullptr;
        if (w && !native::runtime_base_write_class(named, tp)) w = nullptr;
        f->writer = w;
        f->writer_made = true;
    }
    // and for the record itself
    PyObject* w = f->writer;
    if (!native::writes_natively(obj, w, d)) return nullptr;
    plan = plan_for(tp, d, w, depth);
    return plan && plan->ok ? w : nullptr;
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
    native::BitState st{};
    // a substream: the sink it goes back into and where, and the sized field it holds
    size_t parent = 0;
    Py_ssize_t back_at = 0;
    PyObject* rec = nullptr;
    const Field* fd = nullptr;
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
        enum Change : uint8_t { STORE_IO, SUBSTREAM } change;
        PyObject* obj;  // STORE_IO: the record
        size_t sink;
    };
    struct Rec {
        const Plan& p;
        PyObject* obj;
        PyObject* wf;  // its _write__seq
        size_t k;  // its sink
        mutable facts::Held facts;
        // obj.<n>, read where that runs no code (NULL when missing)
        Ref attr(const Name& n) const {
            PyObject* v = facts.inline_attr(obj, n);
            return v ? Ref(v) : native::plain_read(obj, n);
        }
    };
    std::vector<Sink> sinks;
    std::vector<Act> acts;
    std::vector<Ref> replaced;  // the values the stores of `_io` replace, held until done
    std::vector<char> bytes;    // every stretch's bytes
    std::vector<Stretch> stretches;
    bool busy = false;          // a write is using it

    // Ready for the next write, its buffers kept.
    void clear() {
        sinks.clear();
        acts.clear();
        replaced.clear();
        bytes.clear();
        stretches.clear();
        busy = false;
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
                    const Plan& p = r.p;
                    for (size_t i = 0; i < p.cached.size(); i++) {
                        if (strcmp(p.cached[i]->name, x.name.s) == 0)
                            return r.attr(p.cached[i]->cache).release();
                    }
                    return r.attr(x.name).release();
                }
                Ref of(quiet(r, *x.l));
                return of ? native::plain_attr(of.get(), x.name) : nullptr;
            }
            case Expr::IFELSE: {
                Ref c(r.attr(x.name));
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
    bool at_end(size_t k) const {
        const Sink& s = sinks[k];
        return s.end >= 0 && is_eof(s.st, s.pos, s.end);
    }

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
        // (a key of another type in its dictionary could run code on any look-up)
        if ((PyObject*)Py_TYPE(obj) != st.cls || !facts::instance_str_keys(obj)) return false;
        // the class's own function (record() asks own_writer) unless the child keeps one
        if (!facts::lacks_attr(obj, names::_write__seq)) {
            Ref m(native::plain_read(obj, names::_write__seq));
            bool bound = m && PyMethod_Check(m.get()) && PyMethod_GET_SELF(m.get()) == obj;
            const Entry* en = bound ? entry_of(PyMethod_GET_FUNCTION(m.get())) : nullptr;
            if (!en || en->data != st.decl) return false;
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
        switch (st.shape) {
            case Plan::Step::MEMBERS:
            case Plan::Step::SWITCH: {
                size_t i = 0;
                if (!branch_of(r, st, i)) return 0;
                return i == SIZE_MAX ? 1 : step(r, st.branches[i], depth);
            }
            case Plan::Step::VALUE:
            case Plan::Step::CHILD: {
                Ref v(r.attr(fd.name));
                int done = v ? item(st, v.get(), r.k, depth) : 0;
                // to the end: `if not self._io.is_eof(): raise ...` after it
                return done > 0 && st.op->end_after ? at_end(r.k) : done;
            }
            case Plan::Step::VALUES:
            case Plan::Step::CHILDREN: {
                Ref l(r.attr(fd.name));
                if (!l || !PyList_CheckExact(l.get())) return 0;
                for (Py_ssize_t i = 0; i < PyList_GET_SIZE(l.get()); i++) {
                    if (st.op->end_each && at_end(r.k)) return 0;  // `if self._io.is_eof(): raise`
                    Ref v = Ref::borrow(PyList_GET_ITEM(l.get(), i));
                    int done = item(st, v.get(), r.k, depth);
                    if (done <= 0) return done;
                }
                return !st.op->end_after || at_end(r.k);
            }
            case Plan::Step::SIZED:
                return sized(r, st, depth);
            default:
                return 0;
        }
    }

    // One value, or one child record, written into sink `k`: 1, 0 not certain, -1 error.
    int item(const Plan::Step& st, PyObject* v, size_t k, int depth) {
        bool record = st.shape == Plan::Step::CHILD || st.shape == Plan::Step::CHILDREN;
        return record ? child(st, v, k, depth) : value(k, *st.op, v);
    }

    // The branch a switch takes (SIZE_MAX: none); false where that is not certain.
    bool branch_of(const Rec& r, const Plan::Step& st, size_t& i) {
        if (st.shape == Plan::Step::MEMBERS) return member_branch(r.obj, st, i);
        Ref on(quiet(r, *st.fd->sw->on));
        if (!on || !PyLong_CheckExact(on.get())) return false;
        i = case_of(st, on.get());
        return true;
    }

    // child = KaitaiStream(BytesIO(bytearray(size))); self._io.add_child_stream(child);
    // _pos2 = self._io.pos(); self._io.seek(self._io.pos() + size); the handler;
    // self.x._write__seq(child)
    int sized(const Rec& r, const Plan::Step& st, int depth) {
        const Field& fd = *st.fd;
        Ref n(quiet(r, *fd.size_expr));
        if (!n || !PyLong_CheckExact(n.get()) || sinks.size() >= MAX_SINKS) return 0;
        Py_ssize_t size = PyLong_AsSsize_t(n.get());
        if (size < 0 || size >= (1 << 30)) {
            PyErr_Clear();
            return 0;
        }
        Sink& p = sinks[r.k];
        if (p.st.bits_left != 0 || !p.children) return 0;  // the seek would align
        size_t k = sinks.size();
        sinks.push_back(Sink{.size = size, .end = size, .parent = r.k, .back_at = p.pos,
                             .rec = r.obj, .fd = &fd, .wf = r.wf});
        sinks[r.k].pos += size;
        acts.push_back({Act::SUBSTREAM, nullptr, k});
        Ref ch(r.attr(fd.name));
        return ch && child(st, ch.get(), k, depth);
    }

    // `obj` written as a record of `d` into sink `k`, its `_io` stored first where `store_io`.
    bool record(const ClassDecl& d, PyObject* obj, size_t k, bool store_io, int depth) {
        if (depth > MAX_DEPTH || acts.size() >= MAX_ACTS) return false;
        std::shared_ptr<Plan> plan;
        PyObject* wf = own_writer(obj, d, depth, plan);
        if (!wf) return false;
        // super(...)._write__seq(io): `if io is not None: self._io = io`, then
        // `if self._dirty: raise ConsistencyNotCheckedError(...)`
        Rec r{*plan, obj, wf, k, facts::Held(Py_TYPE(obj))};
        if (store_io) {
            Ref old(r.attr(names::_io));
            if (!old || old.get() != sinks[k].ks) {
                acts.push_back({Act::STORE_IO, obj, k});
                if (old) replaced.push_back(std::move(old));
            }
        }
        Ref dirty(r.attr(names::_dirty));
        if (dirty.get() != Py_False) return false;
        for (const Plan::Step& st : plan->steps) {
            if (step(r, st, depth) <= 0) return false;
        }
        return true;
    }

    int commit(native::Stream& top) {
        PyObject* n_children = names::child_streams.get();
        if (!n_children) return -1;
        for (const Act& a : acts) {
            if (a.change == Act::STORE_IO) {
                if (native::store(a.obj, names::_io, sinks[a.sink].ks) < 0) return -1;
                continue;
            }
            Sink& sub = sinks[a.sink];
            sub.made = Ref(native::new_zeroed_stream(sub.size));
            if (!sub.made) return failed("substream");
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
            Ref rec(handler ? native::new_write_back_handler(facts::ks_type(), pos2.get(), handler.get())
                            : nullptr);
            if (!rec) return failed("write-back handler");
            if (facts::generic_store(sub.ks, names::write_back_handler, rec.get()) < 0)
                return -1;
        }
        for (size_t k = 0; k < sinks.size(); k++) {
            Sink& s = sinks[k];
            Py_ssize_t at = s.start;
            for (const Stretch& t : stretches) {
                if (t.sink != k || !t.len) continue;
                if (t.at != at && !Ref(layout::bio_seek(s.bio, t.at, 0))) return -1;
                Ref b(PyBytes_FromStringAndSize(bytes.data() + t.off, (Py_ssize_t)t.len));
                if (!b || !Ref(layout::bio_write(s.bio, b.get()))) return -1;
                at = t.at + (Py_ssize_t)t.len;
            }
            if (at != s.pos && !Ref(layout::bio_seek(s.bio, s.pos, 0))) return -1;
            if (k == 0) {
                if (native::put_state(top, s.st) < 0) return -1;
            } else if (s.st.bits_left || s.st.bits || s.st.bits_write_mode) {
                native::Stream ss;
                int ok = native::stream(s.ks, ss, true);
                if (ok <= 0) return failed("substream state");
                if (native::put_state(ss, s.st) < 0) return -1;
            }
        }
        return 0;
    }
};

}  // namespace

int write_tree(Env& e, PyObject* io) {
    const ClassDecl& d = e.decl;
    std::shared_ptr<Plan> plan = plan_for(Py_TYPE(e.self), d, e.f->globals, e.f->builtins, 0);
    if (!plan || !plan->ok) return native::write_in_one_pass(false, {});
    Ref target;
    native::Stream s;
    int ok = native::write_target(e.self, io, target, s);
    if (ok < 0) return -1;
    // the thread's writer, its buffers kept between writes (held by pointer, so the engine's
    // thread-locals stay small); a write begun inside another (by a collection's finaliser,
    // say) has one of its own
    static thread_local std::unique_ptr<Writer> spare;
    if (!spare) spare.reset(new (std::nothrow) Writer);
    Writer own;
    Writer& w = spare && !spare->busy ? *spare : own;
    struct Done {
        Writer& w;
        ~Done() { w.clear(); }
    } done{w};
    w.busy = true;
    if (ok) {
        Sink top;
        top.ks = target.get();
        top.bio = s.bio;
        PyObject* children = native::stream_attr(s, names::child_streams);
        top.children = children && PyList_CheckExact(children) ? children : nullptr;
        top.size = native::stream_size(s);
        layout::View view;
        if (layout::bio_view(s.bio, view) && view.pos + view.have == top.size) top.end = top.size;
        // a buffer that refuses writes (closed, or its memory lent out) fails where the
        // records' own writes fail: an empty write tells without changing anything
        PyObject* empty = Py_GetConstantBorrowed(Py_CONSTANT_EMPTY_BYTES);
        Ref tell(layout::bio_tell(s.bio));
        top.start = top.pos = tell ? PyLong_AsSsize_t(tell.get()) : -1;
        if (top.size < 0 || top.pos < 0 || !Ref(layout::bio_write(s.bio, empty))) {
            PyErr_Clear();
            ok = 0;
        }
        top.st = s.st;
        w.sinks.push_back(std::move(top));
    }
    ok = ok && w.record(d, e.self, 0, io != Py_None, 0);
    PyErr_Clear();
    if (!native::write_in_one_pass(ok, w.replaced)) return 0;
    // From here nothing runs code of the caller's: the replaced values are released at the end.
    return w.commit(s) < 0 ? -1 : 1;
}

}  // namespace detail
}  // namespace vorn
