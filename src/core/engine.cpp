// The field engine: _read, _fetch_instances, _write__seq and _check run from a class's compiled
// fields the runtime's way, doing what the equivalent Python statements do, in their order.
// Whole records go through plan.cpp's one-pass reads and writes where those hold.
#include "engine.hpp"

namespace vorn {

namespace {
using namespace detail;

const ClassDecl& decl_of(Func* f) { return *(const ClassDecl*)f->data; }

// The class of `s` at call time: the top-level class by its module-level name, then the
// nested classes as its attributes.
PyObject* class_of(Func* f, const ClassDecl& s) {
    if (!s.outer) return global(f, s.nm);
    Ref outer(class_of(f, *s.outer));
    return outer ? getattr(outer.get(), s.nm) : nullptr;
}

// `step` on `op` where its condition holds (a field without one: always)
template <class S>
int when_held(Env& e, const FieldOp& op, S step) {
    int c = op.fd->cond ? test(e.f, e.self, *op.fd->cond) : 1;
    return c <= 0 ? c : step(e, op);
}

// ---------------------------------------------------------------- switch

// Evaluates `on` once and compares it with each case value in order: the branch taken (NULL
// with no error: none), or NULL with an error.
const FieldOp* walk(Env& e, const FieldOp& op) {
    const Switch& sw = *op.fd->sw;
    Ref on(eval(e.f, e.self, *sw.on));
    if (!on) return nullptr;
    auto fallback = [&]() -> const FieldOp* { return sw.fallback ? &op.branches.back() : nullptr; };
    // When every case value is a member of one enumeration whose members compare by identity,
    // the outcome of the walk is known without it where looking the case values up runs no
    // code: a member finds its own case (every test before it false, with no effect), an exact
    // int finds none (an int never equals such a member).
    if (const facts::Cases* c = native::direct_cases(e.f->globals, sw, on.get())) {
        auto it = c->index.find(on.get());
        return it == c->index.end() ? fallback() : &op.branches[(size_t)it->second];
    }
    for (size_t i = 0; i < sw.cases.size(); i++) {
        const Expr& value = *sw.cases[i].value;
        int eq = value.op == Expr::CONST ? small_equals(on.get(), value.c) : -1;
        if (eq < 0) {
            Ref v(eval(e.f, e.self, value));
            eq = v ? equal(on.get(), v.get()) : -1;
            if (eq < 0) return nullptr;
        }
        if (eq) return &op.branches[i];
    }
    return fallback();
}

// Runs `step` on the branch the switch takes (none: nothing).
template <class S>
int on_branch(Env& e, const FieldOp& op, S step) {
    const FieldOp* branch = walk(e, op);
    if (branch) return when_held(e, *branch, step);
    return PyErr_Occurred() ? -1 : 0;
}

// ---------------------------------------------------------------- children

// A new child of `t`, built over `io` (a new reference to the stream is taken inside).
// `fresh` tells whether it was built natively, so that nothing but its constructor's stores
// has touched it.
PyObject* make_child(Env& e, const UserType& t, PyObject* io_override, bool* fresh = nullptr) {
    Ref cls(global(e.f, t.global));
    if (cls && t.cls) cls = Ref(getattr(cls.get(), t.cls));
    if (!cls) return nullptr;
    Args args;
    auto io = [&] { return args.push(io_override ? Py_NewRef(io_override) : getattr(e.self, names::_io)); };
    if (t.nested) {
        if (!io() || !args.push(Py_NewRef(e.self)) || !args.push(getattr(e.self, names::_root))) return nullptr;
    } else {
        for (const auto& arg : t.args) {
            if (!args.push(eval(e.f, e.self, *arg.second))) return nullptr;
        }
        if (!io()) return nullptr;
    }
    PyObject* made = native::construct(cls.get(), args.a, (size_t)args.n);
    if (fresh) *fresh = made != nullptr;
    if (made || PyErr_Occurred()) return made;
    return PyObject_Vectorcall(cls.get(), args.a, (size_t)args.n, nullptr);
}

// The object a direct call is about to run on, when it was just built natively (reached as the
// call state is).
[[gnu::tls_model("initial-exec")]] thread_local PyObject* fresh_object = nullptr;

// obj.<meth>() for an object built natively: where it has no attribute of that name of its own
// and its class's is one of the package's functions, that function runs on the object without
// being looked up and bound.
PyObject* call_fresh(PyObject* obj, const Name& meth) {
    if (!meth.get()) return nullptr;
    if (PyObject* m = native::fresh_method(obj, meth)) {
        Ref held(Py_NewRef(m));
        fresh_object = obj;
        PyObject* r = call_with_self(m, obj);
        fresh_object = nullptr;
        return r;
    }
    return call_method0(obj, meth);
}

// ---------------------------------------------------------------- read

int read_user(Env& e, const Field& fd) {
    bool sized = fd.size == Size::EXPR;
    Ref sub;
    if (sized) {
        // self._raw_x = self._io.read_bytes(size); stream = KaitaiStream(BytesIO(self._raw_x))
        Ref raw(io_call(e, names::read_bytes,
                        [&](Args& a) { return a.push(eval(e.f, e.self, *fd.size_expr)); }));
        if (!raw || native::store(e.self, fd.raw, raw.get()) < 0) return -1;
        sub = Ref(stream_of(e.f, [&] { return getattr(e.self, fd.raw); }));
        if (!sub) return -1;
    }
    // self.x = <child>; self.x._read()
    bool fresh = false;
    Ref ch(make_child(e, *fd.type, sized ? sub.get() : nullptr, &fresh));
    if (!ch) return -1;
    const Name* nm = &fd.name;
    bool direct = fresh && native::settled(e.self, &nm, 1) == 1;  // the store runs no code
    if (native::store(e.self, fd.name, ch.get()) < 0) return -1;
    if (direct) {
        Ref again(native::plain_attr(e.self, fd.name));
        if (again.get() == ch.get()) return Ref(call_fresh(ch.get(), names::_read)) ? 0 : -1;
    }
    Ref child(getattr(e.self, fd.name));
    return child && Ref(call_method0(child.get(), names::_read)) ? 0 : -1;
}

int read_list(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    Ref list(PyList_New(0));
    if (!list || native::store(e.self, fd.name, list.get()) < 0) return -1;
    // self.x.append(v): an exact list of the object's own is appended to directly
    auto append = [&](PyObject* v) -> int {
        Ref l;
        if (native::own_list(e.self, fd.name, l)) return PyList_Append(l.get(), v);
        if (PyErr_Occurred()) return -1;
        l = Ref(getattr(e.self, fd.name));
        Ref app(l ? getattr(l.get(), names::append) : nullptr);
        return app && Ref(call1(app.get(), v)) ? 0 : -1;
    };
    auto one = [&]() -> int {
        if (fd.kind == K::USER) {
            bool fresh = false;
            Ref t(make_child(e, *fd.type, nullptr, &fresh));
            if (!t) return -1;
            Ref r(fresh ? call_fresh(t.get(), names::_read) : call_method0(t.get(), names::_read));
            return r ? append(t.get()) : -1;
        }
        Ref l(getattr(e.self, fd.name));
        Ref app(l ? getattr(l.get(), names::append) : nullptr);
        if (!app) return -1;
        Ref v(op.kind->read(e, op));
        return v && Ref(call1(app.get(), v.get())) ? 0 : -1;
    };
    if (fd.rep == Rep::EOS) {
        int eof;
        while ((eof = truth_steal(io_call0(e, names::is_eof))) == 0) {
            if (one() < 0) return -1;
        }
        return eof < 0 ? -1 : 0;
    }
    // for i in range(<count>): ...
    Ref range_fn;
    if (!lookup(e.f, Builtin::RANGE, range_fn)) return -1;
    Ref c(fd.rep == Rep::EXPR ? eval(e.f, e.self, *fd.count_expr) : PyLong_FromLong(fd.count));
    if (!c) return -1;
    return each_in_range(range_fn.get(), c.get(), [&](Py_ssize_t, PyObject*) { return one(); });
}

int read_field(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    if (fd.rep != Rep::NONE) return read_list(e, op);
    if (fd.kind == K::SWITCH) return on_branch(e, op, read_field);
    if (fd.kind == K::USER) return read_user(e, fd);
    Ref v(op.kind->read(e, op));
    if (!v || native::store(e.self, fd.name, v.get()) < 0) return -1;
    return fd.contents ? validate(e, fd) : 0;
}

// ---------------------------------------------------------------- fetch

// child._fetch_instances(): where looking the method up on the child runs no code, a method
// whose body is `pass` is not called and the package's own runs without being bound.
int fetch_child(PyObject* child) {
    PyObject* m;
    native::Fetch how = native::fetch_child(child, m);
    if (how == native::Fetch::SKIP) return 0;
    if (how == native::Fetch::OWN) {
        Ref held(Py_NewRef(m));
        return Ref(call_with_self(m, child)) ? 0 : -1;
    }
    return Ref(call_method0(child, names::_fetch_instances)) ? 0 : -1;
}

// `for i in range(len(self.<name>)): <body reading self.<name>[i]>`: where `range` and `len` are
// the interpreter's own and `self.<name>` an exact list read without running code, `body` gets
// the item taken from the list read again at each step, as the subscript would take it (and
// its source, for what it does the runtime's way); otherwise it gets the source alone (NULL).
template <class Body>
int each_listed(Env& e, const Name& name, Body body) {
    Ref l;
    if (!native::walked_list(e.f, e.self, name, l)) {
        if (PyErr_Occurred()) return -1;
        return each_item(e.f, e.self, name, [&](const Source& src) { return body(nullptr, src); });
    }
    Py_ssize_t n = PyList_GET_SIZE(l.get());
    for (Py_ssize_t i = 0; i < n; i++) {
        if (i) l = Ref(native::plain_attr(e.self, name));  // (the body may have run code)
        Source src{e.self, name, i};
        if (!l || !PyList_CheckExact(l.get()) || i >= PyList_GET_SIZE(l.get())) {
            if (PyErr_Occurred() || body(nullptr, src) < 0) return -1;
            continue;
        }
        Ref item = Ref::borrow(PyList_GET_ITEM(l.get(), i));
        if (body(item.get(), src) < 0) return -1;
    }
    return 0;
}

int fetch_field(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    if (fd.rep != Rep::NONE) {
        // for i in range(len(self.x)): self.x[i]._fetch_instances() (values: pass)
        if (fd.kind == K::USER) {
            return each_listed(e, fd.name, [](PyObject* item, const Source& src) {
                Ref it(item ? Py_NewRef(item) : src.get());
                return it ? fetch_child(it.get()) : -1;
            });
        }
        return each_item(e.f, e.self, fd.name, [](const Source&) { return 0; });
    }
    if (fd.kind == K::SWITCH) return on_branch(e, op, fetch_field);
    if (fd.kind == K::USER) {
        Ref child(getattr(e.self, fd.name));
        return child ? fetch_child(child.get()) : -1;
    }
    return 0;
}

// ---------------------------------------------------------------- write

int write_sized_user(Env& e, const Field& fd) {
    // child = KaitaiStream(BytesIO(bytearray(size)))
    Ref child(stream_of(e.f, [&]() -> PyObject* {
        Ref bytearray_fn;
        if (!lookup(e.f, Builtin::BYTEARRAY, bytearray_fn)) return nullptr;
        Ref size(eval(e.f, e.self, *fd.size_expr));
        return size ? call1(bytearray_fn ? bytearray_fn.get() : (PyObject*)&PyByteArray_Type, size.get())
                    : nullptr;
    }));
    if (!child) return -1;
    // the stream methods, natively where the runtime's code allows
    auto none = [](Args&) { return true; };
    NativeMethod pos = [](PyObject* io, PyObject*) { return native::stream_pos(io); };
    // self._io.add_child_stream(child)
    if (!Ref(io_call(e, names::add_child_stream,
                     [&](Args& a) { return a.push(Py_NewRef(child.get())); },
                     native::stream_add_child)))
        return -1;
    // _pos2 = self._io.pos()
    Ref pos2(io_call(e, names::pos, none, pos));
    if (!pos2) return -1;
    // self._io.seek(self._io.pos() + size)
    if (!Ref(io_call(e, names::seek, [&](Args& a) {
            Ref p(io_call(e, names::pos, none, pos));
            if (!p) return false;
            Ref s(eval(e.f, e.self, *fd.size_expr));
            return s && a.push(PyNumber_Add(p.get(), s.get()));
        }, native::stream_seek)))
        return -1;
    // def handler(parent, _io__raw_x=child): ...
    Ref handler(sized_handler(e.f, fd, e.self, child.get()));
    if (!handler) return -1;
    // child.write_back_handler = KaitaiStream.WriteBackHandler(_pos2, handler)
    Ref ks2(global(e.f, names::KaitaiStream));
    if (!ks2) return -1;
    Ref rec(native::new_write_back_handler(ks2.get(), pos2.get(), handler.get()));
    if (!rec && !PyErr_Occurred()) {
        Ref wbh(getattr(ks2.get(), names::WriteBackHandler));
        PyObject* args[2] = {pos2.get(), handler.get()};
        rec = Ref(wbh ? PyObject_Vectorcall(wbh.get(), args, 2, nullptr) : nullptr);
    }
    if (!rec || native::store(child.get(), names::write_back_handler, rec.get()) < 0) return -1;
    // self.x._write__seq(child)
    Ref ch(getattr(e.self, fd.name));
    Ref meth(ch ? getattr(ch.get(), names::_write__seq) : nullptr);
    return meth && Ref(call1(meth.get(), child.get())) ? 0 : -1;
}

// child._write__seq(self._io): the method is fetched from the child before the stream is.
int write_child(Env& e, PyObject* child) {
    Ref meth(getattr(child, names::_write__seq));
    if (!meth) return -1;
    Ref io(getattr(e.self, names::_io));
    return io && Ref(call1(meth.get(), io.get())) ? 0 : -1;
}

int write_field(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    if (fd.rep != Rep::NONE) {
        int rc = each_item(e.f, e.self, fd.name, [&](const Source& item) {
            if (op.end_each && end_rule(e, fd.name, false) < 0) return -1;
            if (fd.kind != K::USER) return op.kind->write(e, op, item);
            Ref it(item.get());
            return it ? write_child(e, it.get()) : -1;
        });
        if (rc < 0) return -1;
        return op.end_after ? end_rule(e, fd.name, true) : 0;
    }
    if (fd.kind == K::SWITCH) return on_branch(e, op, write_field);
    if (fd.kind == K::USER) {
        if (fd.size == Size::EXPR) return write_sized_user(e, fd);
        Ref ch(getattr(e.self, fd.name));
        return ch ? write_child(e, ch.get()) : -1;
    }
    if (op.kind->write(e, op, Source{e.self, fd.name}) < 0) return -1;
    return op.end_after ? end_rule(e, fd.name, true) : 0;
}

// ---------------------------------------------------------------- check

// A child's parent and root (nested), or its parameters (another module's codec).
// `item`, where given, is the child just read from its place (no code has run since): the first
// rule's read of it.
int check_child(Env& e, const Field& fd, const Source& src, PyObject* item = nullptr) {
    const UserType& t = *fd.type;
    auto of_child = [&](const Name& n) {
        return [&]() -> PyObject* {
            Ref v(item ? Py_NewRef(item) : src.get());
            item = nullptr;
            return v ? getattr(v.get(), n) : nullptr;
        };
    };
    if (t.nested) {
        if (rule(e, fd.name, of_child(names::_root), [&] { return getattr(e.self, names::_root); }) < 0)
            return -1;
        return rule(e, fd.name, of_child(names::_parent), [&] { return Py_NewRef(e.self); });
    }
    for (auto& [pname, value] : t.args) {
        if (rule(e, fd.name, of_child(pname), [&] { return eval(e.f, e.self, *value); }) < 0)
            return -1;
    }
    return 0;
}

int check_value(Env& e, const FieldOp& op, const Source& src, PyObject* item = nullptr) {
    if (op.kind) return op.kind->check(e, op, src);
    return op.fd->kind == K::USER ? check_child(e, *op.fd, src, item) : 0;
}

int check_field(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    if (fd.rep != Rep::NONE) {
        // `len(self.x) != <count>`
        auto count = [&] { return fd.rep == Rep::FIXED ? PyLong_FromLong(fd.count) : eval(e.f, e.self, *fd.count_expr); };
        if (fd.rep != Rep::EOS && rule(e, fd.name, [&] { return len_of(e, Source{e.self, fd.name}); }, count) < 0)
            return -1;
        // for i in range(len(self.x)): pass
        if (op.kind && op.kind->check == check_none)
            return each_item(e.f, e.self, fd.name, [](const Source&) { return 0; });
        bool fixed = op.kind && op.kind->holds && fd.size == Size::FIXED;
        return each_listed(e, fd.name, [&](PyObject* item, const Source& src) {
            return fixed && native::item_holds(op, item) ? 0 : check_value(e, op, src, item);
        });
    }
    if (fd.kind == K::SWITCH) return on_branch(e, op, check_field);
    if (native::field_holds(e, op)) return 0;
    return check_value(e, op, Source{e.self, fd.name});
}

// `step` over every field of the record: None, or NULL with an error.
template <class Step>
PyObject* each_field(Env& e, Step step) {
    for (const FieldOp& op : *e.decl.compiled) {
        if (when_held(e, op, step) < 0) return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace

// ---------------------------------------------------------------- substreams and write-backs

PyObject* stream_over(PyObject* ks, PyObject* bio, PyObject* arg) {
    PyObject* s = native::new_stream(ks, bio, arg);
    if (s || PyErr_Occurred()) return s;
    Ref buf(call1(bio, arg));
    return buf ? call1(ks, buf.get()) : nullptr;
}

// The write-back of a sized child: copies the child stream's bytes into the reserved region.
// `self`, the record, is read from the closure wherever the handler's code reads it.
PyObject* op_write_back(Func* f, PyObject* const* a) {
    const Field& fd = *(const Field*)f->data;
    const ClassDecl& decl = *(const ClassDecl*)f->en->data2;
    PyObject* parent = a[0];
    PyObject* child_io = a[1];
    auto self = [&] { return free_var(f, 0, names::self); };
    // self._raw_x = _io__raw_x.to_byte_array()
    Ref bytes(native::stream_to_byte_array(child_io));
    if (!bytes && !PyErr_Occurred()) bytes = Ref(call_method0(child_io, names::to_byte_array));
    if (!bytes) return nullptr;
    Ref rec(self());
    if (!rec || native::store(rec.get(), fd.raw, bytes.get()) < 0) return nullptr;
    // if len(self._raw_x) != <size>: raise ConsistencyError("raw(x)", len(self._raw_x), <size>)
    auto actual = [&]() -> PyObject* {
        Ref len_fn;
        if (!lookup(f, Builtin::LEN, len_fn)) return nullptr;
        Ref r(self());
        Ref raw(r ? getattr(r.get(), fd.raw) : nullptr);
        return raw ? len_call(len_fn.get(), raw.get()) : nullptr;
    };
    auto expected = [&]() -> PyObject* {
        Ref r(self());
        return r ? eval(f, r.get(), *fd.size_expr) : nullptr;
    };
    Env e{f, decl, nullptr};  // (for its errors)
    if (rule(e, fd.raw_check, actual, expected) < 0) return nullptr;
    // parent.write_bytes(self._raw_x): where reading the value runs no code and the stream's
    // method is done natively, fetching the method first could not be seen either (an empty
    // cell fails below, where the code reads it)
    rec = Ref(self());
    if (!rec) PyErr_Clear();
    if (Ref quiet_raw{rec ? facts::inline_attr(rec.get(), fd.raw) : nullptr}) {
        Ref r(native::stream_write_bytes(parent, quiet_raw.get()));
        if (r) Py_RETURN_NONE;
        if (PyErr_Occurred()) return nullptr;
    }
    Ref m(getattr(parent, names::write_bytes));
    rec = Ref(m ? self() : nullptr);
    Ref raw(rec ? getattr(rec.get(), fd.raw) : nullptr);
    if (!raw) return nullptr;
    Ref r(native::stream_write_bytes(parent, raw.get()));
    if (!r && !PyErr_Occurred()) r = Ref(call1(m.get(), raw.get()));
    return r ? Py_NewRef(Py_None) : nullptr;
}

// `def handler(parent, _io__raw_x=child)` as the record's _write__seq defines it: its code is one
// of the write's, the function made in the write's namespace with `self` in its closure.
PyObject* detail::sized_handler(Func* f, const Field& fd, PyObject* self, PyObject* child) {
    PyObject* codes = f->en->inner;
    PyObject* code = nullptr;
    for (Py_ssize_t i = 0; codes && i < PyTuple_GET_SIZE(codes); i++) {
        PyObject* c = PyTuple_GET_ITEM(codes, i);
        PyObject* consts = ((PyCodeObject*)c)->co_consts;
        if (((const Entry*)PyTuple_GET_ITEM(consts, 1))->data == &fd) code = c;
    }
    if (!code) return PyErr_Format(PyExc_SystemError, "no write-back handler for the field");
    Ref cell(PyCell_New(self));
    Ref closure(cell ? PyTuple_Pack(1, cell.get()) : nullptr);
    Ref defaults(closure ? PyTuple_Pack(1, child) : nullptr);
    return defaults ? function_from(code, f->globals, defaults.get(), closure.get()) : nullptr;
}

// ---------------------------------------------------------------- operations

namespace {
// `settled`: the object has no attributes yet, so its stores replace nothing
PyObject* init(Func* f, PyObject* const* a, bool settled) {
    const ClassDecl& decl = decl_of(f);
    PyObject* self = a[0];
    size_t np = decl.params.size();
    PyObject* io = a[np + 1];
    PyObject* parent = a[np + 2];
    PyObject* root = a[np + 3];
    bool plain = native::init_stores_plain(self, decl);
    native::Setter set(self, plain, settled);
    if (set(names::_io, io) < 0 || set(names::_parent, parent) < 0) return nullptr;
    if (decl.top) {
        int t = PyObject_IsTrue(root);
        if (t < 0) return nullptr;
        if (root != Py_None && root != Py_True && root != Py_False) set.reset();  // code may have run
        if (!t) root = self;
    }
    if (set(names::_root, root) < 0) return nullptr;
    for (size_t i = 0; i < np; i++) {
        if (set(decl.param_names[i], a[i + 1]) < 0) return nullptr;
    }
    Py_RETURN_NONE;
}
}  // namespace

PyObject* op_init(Func* f, PyObject* const* a) { return init(f, a, facts::no_attributes(a[0])); }
PyObject* init_fresh(Func* f, PyObject* const* a) { return init(f, a, true); }

PyObject* op_read(Func* f, PyObject* const* a) {
    Env e{f, decl_of(f), a[0]};
    bool fresh = fresh_object == a[0];
    fresh_object = nullptr;
    int tree = read_tree(e, fresh);
    if (tree) return tree < 0 ? nullptr : Py_NewRef(Py_None);
    return each_field(e, read_field);
}

PyObject* op_fetch(Func* f, PyObject* const* a) {
    Env e{f, decl_of(f), a[0]};
    return each_field(e, [](Env& e, const FieldOp& op) {
        return op.fetched ? fetch_field(e, op) : 0;
    });
}

int base_write(Func* f, const ClassDecl& decl, PyObject* self, PyObject* io) {
    // super(<class>, self)._write__seq(io)
    Ref super_fn;
    if (!lookup(f, Builtin::SUPER, super_fn)) return -1;
    Ref cls(class_of(f, decl));
    if (!cls) return -1;
    if (!super_fn) {
        int done = native::base_write(cls.get(), self, io);
        if (done) return done < 0 ? -1 : 0;
    }
    PyObject* args[2] = {cls.get(), self};
    Ref sup(PyObject_Vectorcall(super_fn ? super_fn.get() : (PyObject*)&PySuper_Type, args, 2, nullptr));
    if (!sup) return -1;
    Ref m(getattr(sup.get(), names::_write__seq));
    return m && Ref(call1(m.get(), io)) ? 0 : -1;
}

PyObject* op_write(Func* f, PyObject* const* a) {
    Env e{f, decl_of(f), a[0]};
    int tree = write_tree(e, a[1]);
    if (tree) return tree < 0 ? nullptr : Py_NewRef(Py_None);
    if (base_write(f, e.decl, a[0], a[1]) < 0) return nullptr;
    return each_field(e, write_field);
}

PyObject* op_check(Func* f, PyObject* const* a) {
    Env e{f, decl_of(f), a[0]};
    Ref r(each_field(e, check_field));
    if (!r || clear_dirty(f, a[0]) < 0) return nullptr;
    return r.release();
}

}  // namespace vorn
