// Names, lookups, errors, module loading and class building.
#include "engine.hpp"

namespace vorn {

namespace {

// Every name made: its number (the index of what the facts keep per name) and whether storing
// it marks a record dirty, found by its interned string (interned strings are immortal).
struct Known {
    PyObject* key = nullptr;
    uint16_t id = 0;
    bool dirties = false;
};
constexpr size_t KNOWN = 4096;
constinit Known known[KNOWN];
std::unordered_map<PyObject*, Known>* more_known = nullptr;  // where two collide
uint16_t next_id = 0;

inline Known& known_at(PyObject* key) { return known[((uintptr_t)key >> 4) & (KNOWN - 1)]; }

// The entry of `key`, or NULL.
const Known* find_known(PyObject* key) {
    const Known& k = known_at(key);
    if (k.key == key) return &k;
    if (!more_known) return nullptr;
    auto it = more_known->find(key);
    return it != more_known->end() ? &it->second : nullptr;
}

// The entry of `key`, made where it is new (throws std::bad_alloc).
const Known& remember(PyObject* key) {
    if (const Known* k = find_known(key)) return *k;
    Known made{key, next_id < facts::MAX_NAMES ? next_id++ : (uint16_t)0xFFFF,
               native::marks_dirty(key)};
    if (Known& k = known_at(key); !k.key) return k = made;
    if (!more_known) more_known = new std::unordered_map<PyObject*, Known>();
    return (*more_known)[key] = made;
}

}  // namespace

uint16_t name_id(PyObject* key, bool& dirties) {
    const Known* k = find_known(key);
    if (k) dirties = k->dirties;
    return k ? k->id : 0xFFFF;
}

int Name::intern() const {
    if (!s) return 0;
    // the name is kept only once it is numbered, so that a failed allocation leaves it unmade
    Ref made(o ? nullptr : PyUnicode_InternFromString(s));
    PyObject* str = o ? o : made.get();
    if (!str) return -1;
    auto number = [&] {
        const Known& k = remember(str);
        id = k.id;
        dirties = k.dirties;
        return 0;
    };
    if (id == 0xFFFF && guarded(number) < 0) return -1;
    if (made) o = made.release();
    return 0;
}

PyObject* Name::late() const {
#ifdef VORN_PROBES
    probe::late_names++;
#endif
    return intern() < 0 ? nullptr : o;
}

namespace names {
#define VORN_NAME_DEF(x) const Name x{#x};
#define VORN_TEXT_DEF(x, t) const Name x{t};
VORN_ENGINE_NAMES(VORN_NAME_DEF, VORN_TEXT_DEF)
#undef VORN_NAME_DEF
#undef VORN_TEXT_DEF
}  // namespace names

int intern_all(std::initializer_list<const Name*> ns) {
    for (const Name* n : ns) {
        if (n->s && n->intern() < 0) return -1;
    }
    return 0;
}

int engine_names() {
    static bool made = false;
    if (made) return 0;
#define VORN_NAME_REF(x) &names::x,
#define VORN_TEXT_REF(x, t) &names::x,
    if (intern_all({VORN_ENGINE_NAMES(VORN_NAME_REF, VORN_TEXT_REF)}) < 0) return -1;
#undef VORN_NAME_REF
#undef VORN_TEXT_REF
    // and the integer kinds' stream methods
    for (const detail::IntKind& k : detail::int_kinds()) {
        if (intern_all({&k.read, &k.write}) < 0) return -1;
    }
    made = true;
    return 0;
}

// ---------------------------------------------------------------- lookups

PyObject* global(Func* f, const Name& n) {
    if (n.found_in == f->globals && n.found_builtins == f->builtins && n.found_epoch == facts::epoch)
        [[likely]] return Py_NewRef(n.found);
    PyObject* key = n.get();
    if (!key) return nullptr;
    PyObject* v = nullptr;
    // where both dictionaries are watched and plain, what was found holds for the epoch
    auto keep = [&](bool in_builtins) {
        if (!facts::namespace_plain(f->globals) || (in_builtins && !facts::namespace_plain(f->builtins)))
            return;
        n.found_in = f->globals;
        n.found_builtins = f->builtins;
        n.found = v;
        n.found_epoch = facts::epoch;
    };
    // as LOAD_GLOBAL: a namespace that is not an exact dict is looked up through its own methods
    auto look = [&](PyObject* ns) {
        return PyDict_CheckExact(ns) ? PyDict_GetItemRef(ns, key, &v) : PyMapping_GetOptionalItem(ns, key, &v);
    };
    int found = look(f->globals);
    if (found > 0) keep(false);
    if (found) return v;  // found, or error
    if (f->builtins && (found = look(f->builtins)) != 0) {
        if (found > 0) keep(true);
        return v;
    }
    return name_error(PyUnicode_FromFormat("name '%U' is not defined", key), key);
}

PyObject* name_error(PyObject* msg, PyObject* name) {
    Ref m(msg);
    Ref err(m ? PyObject_CallOneArg(PyExc_NameError, m.get()) : nullptr);
    if (err && PyObject_SetAttrString(err.get(), "name", name) == 0) PyErr_SetObject(PyExc_NameError, err.get());
    return nullptr;
}

bool builtins_own(Func* f) { return facts::builtins_own(f->globals, f->builtins); }

PyObject* builtin(Func* f, Builtin b) {
    PyObject* v = nullptr;
    return native::own_builtin(f, b, &v) ? nullptr : v;
}

PyObject* getattr(PyObject* o, const Name& n) {
    if (PyObject* v = facts::inline_attr(o, n)) return v;
    PyObject* key = n.get();
    return key ? PyObject_GetAttr(o, key) : nullptr;
}


PyObject* call_method0(PyObject* o, const Name& meth) {
    PyObject* key = meth.get();
    return key ? PyObject_CallMethodNoArgs(o, key) : nullptr;
}

void raise_object(PyObject* exc) {
    if (PyExceptionInstance_Check(exc)) {
        PyErr_SetObject((PyObject*)Py_TYPE(exc), exc);
    } else if (PyExceptionClass_Check(exc)) {
        PyErr_SetNone(exc);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
}

int truth_steal(PyObject* v) {
    if (!v) return -1;
    int t = PyObject_IsTrue(v);
    Py_DECREF(v);
    return t;
}

// a == b (op Py_EQ) or a != b (Py_NE), truth taken: exact small ints, and objects compared by
// identity, answer without running any code.
static int compare(PyObject* a, PyObject* b, int op) {
    int same = native::known_equal(a, b);
    if (same >= 0) return (bool)same == (op == Py_EQ);
    return truth_steal(PyObject_RichCompare(a, b, op));
}
int not_equal(PyObject* a, PyObject* b) { return compare(a, b, Py_NE); }
int equal(PyObject* a, PyObject* b) { return compare(a, b, Py_EQ); }


// type(v) (a new reference)
static PyObject* type_of(Func* f, PyObject* v) {
    Ref type_fn;
    if (!lookup(f, Builtin::TYPE, type_fn)) return nullptr;
    return type_fn ? call1(type_fn.get(), v) : Py_NewRef(Py_TYPE(v));
}

int require_type(Func* f, PyObject* v, Builtin cls, PyObject* what, const char* text) {
    Ref t(type_of(f, v));
    Ref c;
    if (!t || !lookup(f, cls, c)) return -1;
    PyObject* own = cls == Builtin::BYTES ? (PyObject*)&PyBytes_Type : (PyObject*)&PyUnicode_Type;
    if (t.get() == (c ? c.get() : own)) return 0;
    // the error's class looked up first, then type(v).__name__ as an f-string's field formats it
    Ref exc_cls;
    if (!lookup(f, Builtin::TYPE_ERROR, exc_cls)) return -1;
    PyObject* key = names::__name__.get();
    Ref vt(key ? type_of(f, v) : nullptr);
    Ref n(vt ? PyObject_GetAttr(vt.get(), key) : nullptr);
    Ref tname(n && !PyUnicode_CheckExact(n.get()) ? PyObject_Format(n.get(), nullptr) : n.release());
    Ref msg(tname ? PyUnicode_FromFormat("%V%s%U", what, "", text, tname.get()) : nullptr);
    Ref exc(msg ? call1(exc_cls ? exc_cls.get() : PyExc_TypeError, msg.get()) : nullptr);
    if (exc) raise_object(exc.get());
    return -1;
}

PyObject* len_call(PyObject* len_fn, PyObject* o) {
    if (len_fn) return call1(len_fn, o);
    Py_ssize_t n = PyObject_Size(o);
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// hasattr(self, <n>) as the code calls it: 1, 0, or -1 with an error. Where `seen` is given and
// the builtin is the interpreter's own, a value found among the object's inline values is kept
// there (the read that follows finds the same).
static int has_attr(Func* f, PyObject* self, const Name& n, PyObject** seen = nullptr) {
    Ref fn;
    if (!lookup(f, Builtin::HASATTR, fn)) return -1;
    if (fn) {
        PyObject* args[2] = {self, n.get()};
        return args[1] ? truth_steal(PyObject_Vectorcall(fn.get(), args, 2, nullptr)) : -1;
    }
    if (seen && (*seen = facts::inline_attr(self, n))) return 1;
    PyObject* v = nullptr;
    int has = facts::optional_attr(self, n, &v);
    Py_XDECREF(v);
    return has;
}

int clear_dirty(Func* f, PyObject* self) {
    int has = has_attr(f, self, names::_dirty);
    return has <= 0 ? has : native::store(self, names::_dirty, Py_False);
}

// ---------------------------------------------------------------- expressions

PyObject* eval(Func* f, PyObject* self, const Expr& e) {
    switch (e.op) {
        case Expr::CONST:
            return PyLong_FromLong(e.c);
        case Expr::ATTR: {
            if (!e.l) return getattr(self, e.name);
            Ref of(eval(f, self, *e.l));
            return of ? getattr(of.get(), e.name) : nullptr;
        }
        case Expr::GLOBAL:
            return global(f, e.name);
        case Expr::IFELSE: {
            int t = truth_steal(getattr(self, e.name));
            if (t < 0) return nullptr;
            return eval(f, self, t ? *e.l : *e.r);
        }
        default:
            break;
    }
    Ref l(eval(f, self, *e.l));
    if (!l) return nullptr;
    Ref r(eval(f, self, *e.r));
    return r ? binop(e.op, l.get(), r.get()) : nullptr;
}

int test(Func* f, PyObject* self, const Expr& e) {
    // <value> > <constant> on an exact int of one digit: compared without making the numbers
    if (e.op == Expr::GT && e.r->op == Expr::CONST) {
        Ref l(e.l->op == Expr::ATTR && !e.l->l ? getattr(self, e.l->name) : eval(f, self, *e.l));
        if (!l) return -1;
        long long v;
        if (native::small_int(l.get(), v)) return v > e.r->c;
        Ref r(PyLong_FromLong(e.r->c));
        return r ? truth_steal(binop(e.op, l.get(), r.get())) : -1;
    }
    return truth_steal(eval(f, self, e));
}

PyObject* binop(Expr::Op op, PyObject* l, PyObject* r) {
    long long a, b;
    if (native::small_int_op(op, l, r, a, b)) {
        switch (op) {
            case Expr::SUB: return PyLong_FromLongLong(a - b);
            case Expr::ADD: return PyLong_FromLongLong(a + b);
            case Expr::MUL: return PyLong_FromLongLong(a * b);
            case Expr::FLOORDIV:
                return PyLong_FromLongLong(a / b - ((a % b != 0) && ((a < 0) != (b < 0))));
            case Expr::BITAND: return PyLong_FromLongLong(a & b);
            case Expr::GT: return Py_NewRef(a > b ? Py_True : Py_False);
            default: break;
        }
    }
    switch (op) {
        case Expr::SUB: return PyNumber_Subtract(l, r);
        case Expr::ADD: return PyNumber_Add(l, r);
        case Expr::MUL: return PyNumber_Multiply(l, r);
        case Expr::FLOORDIV: return PyNumber_FloorDivide(l, r);
        case Expr::BITAND: return PyNumber_And(l, r);
        case Expr::GT: return PyObject_RichCompare(l, r, Py_GT);
        default: break;
    }
    return PyErr_Format(PyExc_SystemError, "bad expression");
}

// ---------------------------------------------------------------- module loading

ModCtx module_ctx(PyObject* module) {
    ModCtx m;
    m.module = module;
    m.dict = PyModule_GetDict(module);
    m.modname = PyDict_GetItemString(m.dict, "__name__");
    m.builtins = PyEval_GetBuiltins();
    return m;
}

// ns[name] = v, `v` a new reference taken (NULL: an error set).
static int put(PyObject* ns, const char* name, PyObject* v) {
    Ref held(v);
    return held ? PyDict_SetItemString(ns, name, v) : -1;
}

int import_module_as(PyObject* module, const char* fullname, const char* as) {
    return put(PyModule_GetDict(module), as, PyImport_ImportModule(fullname));
}

int import_from(PyObject* module, const char* fullname, const char* name, const char* as) {
    Ref fromlist(Py_BuildValue("(s)", name));
    if (!fromlist) return -1;
    Ref mod(PyImport_ImportModuleLevel(fullname, nullptr, nullptr, fromlist.get(), 0));
    if (!mod) return -1;
    PyObject* v = PyObject_GetAttrString(mod.get(), name);
    if (!v && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, fullname);
    }
    return put(PyModule_GetDict(module), as, v);
}

int import_all(PyObject* module, const std::vector<Import>& imports) {
    for (const Import& i : imports) {
        if (import_from(module, i.module, i.name, i.as ? i.as : i.name) < 0) return -1;
    }
    return 0;
}

int load_runtime(PyObject* module, bool with_enum) {
    if (import_module_as(module, "kaitaistruct", "kaitaistruct") < 0) return -1;
    for (const char* n : {"ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO"}) {
        if (import_from(module, "kaitaistruct", n, n) < 0) return -1;
    }
    if (with_enum && import_from(module, "enum", "Enum", "Enum") < 0) return -1;
    Ref ks(PyObject_GetAttrString(module, "kaitaistruct"));
    if (!ks) return -1;
    PyObject* api = nullptr;
    if (PyObject_GetOptionalAttrString(ks.get(), "API_VERSION", &api) < 0) return -1;
    Ref api_ref(api ? api : Py_BuildValue("(ii)", 0, 9));
    Ref floor(Py_BuildValue("(ii)", 0, 9));
    if (!api_ref || !floor) return -1;
    int lower = PyObject_RichCompareBool(api_ref.get(), floor.get(), Py_LT);
    if (lower) {
        Ref version(lower > 0 ? PyObject_GetAttrString(ks.get(), "__version__") : nullptr);
        Ref msg(version ? PyUnicode_FromFormat("Incompatible Kaitai Struct Python API: 0.9 or later "
                                               "is required, but you have %S", version.get())
                        : nullptr);
        if (msg) PyErr_SetObject(PyExc_Exception, msg.get());
        return -1;
    }
    // the layouts checked and the runtime recognised (loading it checks io.BytesIO's layout)
    layout::check_inline_layout();
    facts::runtime();
    return 0;
}

// ---------------------------------------------------------------- classes

PyObject* loaded_name(const ModCtx& m, const char* name) {
    PyObject* v = PyDict_GetItemString(m.dict, name);
    if (!v) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    return Py_XNewRef(v);
}

// `class <name>(<base>): <body>` as the statement runs it: the namespace the base's metaclass
// prepares, `__module__` and `__qualname__` set in it, `body(ns)` run (0, or -1 with an error),
// then the metaclass called (a new reference).
template <class Body>
static PyObject* class_statement(const ModCtx& m, PyObject* base, const char* name,
                                 const std::string& qualname, Body body) {
    PyObject* meta = (PyObject*)Py_TYPE(base);
    Ref bases(PyTuple_Pack(1, base));
    Ref nm(bases ? PyUnicode_FromString(name) : nullptr);
    Ref ns(nm ? PyObject_CallMethodObjArgs(meta, names::__prepare__.o, nm.get(), bases.get(),
                                           nullptr)
              : nullptr);
    Ref qn(ns ? PyUnicode_FromString(qualname.c_str()) : nullptr);
    if (!qn || PyObject_SetItem(ns.get(), names::__module__.o, m.modname) < 0 ||
        PyObject_SetItem(ns.get(), names::__qualname__.o, qn.get()) < 0 || body(ns.get()) < 0)
        return nullptr;
    return PyObject_CallFunctionObjArgs(meta, nm.get(), bases.get(), ns.get(), nullptr);
}

// The enumeration as its class statement makes it: its members set in the namespace.
static PyObject* make_enum(const ModCtx& m, const EnumDecl& e, const std::string& qualname) {
    Ref enum_base(loaded_name(m, "Enum"));
    if (!enum_base) return nullptr;
    return class_statement(m, enum_base.get(), e.name, qualname, [&](PyObject* ns) {
        for (const auto& member : e.members) {
            Ref key(PyUnicode_FromString(member.name.c_str()));
            Ref value(key ? PyLong_FromLong(member.value) : nullptr);
            if (!value || PyObject_SetItem(ns, key.get(), value.get()) < 0) return -1;
        }
        return 0;
    });
}

// Property getter of a CACHED extra: `if hasattr(self, cache): return self.<cache>`, else the
// value computed and stored, then `getattr(self, cache, None)`.
static PyObject* cached_get(Func* f, PyObject* const* a) {
    const Extra* x = (const Extra*)f->data;
    PyObject* self = a[0];
    PyObject* cache = x->cache.get();
    if (!cache) return nullptr;
    PyObject* v = nullptr;
    int has = has_attr(f, self, x->cache, &v);
    if (v) return v;
    if (has < 0) return nullptr;
    if (has) return PyObject_GetAttr(self, cache);
    detail::Resolve resolve;
    if (x->en && resolve.prepare(f, *x->owner, *x->en) < 0) return nullptr;
    Ref computed(eval(f, self, *x->expr));
    if (computed && x->en) computed = Ref(resolve(computed.get()));
    if (!computed) return nullptr;
    if (native::store(self, x->cache, computed.get()) < 0) return nullptr;
    // getattr(self, cache, None)
    Ref getattr_fn;
    if (!lookup(f, Builtin::GETATTR, getattr_fn)) return nullptr;
    if (getattr_fn) {
        PyObject* args[3] = {self, cache, Py_None};
        return PyObject_Vectorcall(getattr_fn.get(), args, 3, nullptr);
    }
    if (facts::optional_attr(self, x->cache, &v) < 0) return nullptr;
    return v ? v : Py_NewRef(Py_None);
}

static PyObject* cached_invalidate(Func* f, PyObject* const* a) {
    PyObject* cache = ((const Extra*)f->data)->cache.get();
    if (!cache || PyObject_DelAttr(a[0], cache) < 0) return nullptr;
    Py_RETURN_NONE;
}

static int add_extra(const ModCtx& m, PyObject* ns, const ClassDecl& decl, Extra& x) {
    std::string qn = decl.qualname + "." + x.name;
    x.nm = Name{x.name};
    if (x.nm.intern() < 0) return -1;
    if (x.member == Extra::METHOD) {
        if (x.impl == printer_impl && make_printer(*(const Printer*)x.data) < 0) return -1;
        Ref ann(x.returns ? Py_BuildValue("{ss}", "return", x.returns) : nullptr);
        if (x.returns && !ann) return -1;
        const void* data = x.data ? x.data : &decl;
        return put(ns, x.name, make_function(m, qn.c_str(), x.desc, x.impl, data, ann.get()));
    }
    x.owner = &decl;
    x.cache_name = std::string("_m_") + x.name;
    x.cache = Name{x.cache_name.c_str()};
    if (x.cache.intern() < 0) return -1;
    FuncDesc getter{x.name, {"self"}, 0};
    Ref fget(make_function(m, qn.c_str(), getter, cached_get, &x));
    if (!fget) return -1;
    if (put(ns, x.name, PyObject_CallOneArg((PyObject*)&PyProperty_Type, fget.get())) < 0)
        return -1;
    std::string inv = std::string("_invalidate_") + x.name;
    FuncDesc invd{inv.c_str(), {"self"}, 0};
    std::string invqn = decl.qualname + "." + inv;
    return put(ns, inv.c_str(), make_function(m, invqn.c_str(), invd, cached_invalidate, &x));
}

// The codes of the write-back handlers a record's _write__seq defines, one per sized child.
static PyObject* handler_codes(const ModCtx& m, const ClassDecl& decl) {
    std::vector<const Field*> sized;
    auto walk = [&](auto& self, const Field& fd) -> void {
        if (fd.kind == K::USER && fd.size == Size::EXPR) sized.push_back(&fd);
        if (fd.kind != K::SWITCH) return;
        for (const Case& c : fd.sw->cases) self(self, *c.field);
        if (fd.sw->fallback) self(self, *fd.sw->fallback);
    };
    for (const Field& fd : decl.fields) walk(walk, fd);
    if (sized.empty()) return nullptr;
    Ref codes(PyTuple_New((Py_ssize_t)sized.size()));
    if (!codes) return nullptr;
    std::string qn = decl.qualname + "._write__seq.<locals>.handler";
    for (size_t i = 0; i < sized.size(); i++) {
        CodeDesc d{"handler", qn.c_str(), {"parent", sized[i]->io_raw}, {"self"}, op_write_back,
                   sized[i], &decl};
        PyObject* code = make_code(m, d);
        if (!code) return nullptr;
        PyTuple_SET_ITEM(codes.get(), (Py_ssize_t)i, code);
    }
    return codes.release();
}

// Makes every name an expression, a field or a declaration uses.
int intern_expr(const Expr* x) {
    for (; x; x = x->r) {
        if (x->name.intern() < 0) return -1;
        if (intern_expr(x->l) < 0) return -1;
    }
    return 0;
}

static int intern_field(const Field& fd) {
    if (intern_all({&fd.name, &fd.raw, &fd.raw_check}) < 0 || intern_expr(fd.size_expr) < 0 ||
        intern_expr(fd.count_expr) < 0 || intern_expr(fd.cond) < 0)
        return -1;
    if (fd.en && intern_all({&fd.en->nm}) < 0) return -1;
    if (const UserType* t = fd.type) {
        if (intern_all({&t->global, &t->cls}) < 0) return -1;
        for (auto& [pname, value] : t->args) {
            if (intern_all({&pname}) < 0 || intern_expr(value) < 0) return -1;
        }
    }
    if (const Switch* sw = fd.sw) {
        if (intern_expr(sw->on) < 0 || intern_all({&sw->enum_top, &sw->enum_name}) < 0) return -1;
        for (const Name& n : sw->members) {
            if (n.intern() < 0) return -1;
        }
        for (const Case& c : sw->cases) {
            if (intern_expr(c.value) < 0 || intern_field(*c.field) < 0) return -1;
        }
        if (sw->fallback && intern_field(*sw->fallback) < 0) return -1;
    }
    return 0;
}

// `e` as Python source, each operation in parentheses (false where it has no plain form).
static bool expr_source(const Expr& e, std::string& out) {
    static const char* const ops[] = {"", "", "", " - ", " + ", " * ", " // ", " & ", " > "};
    switch (e.op) {
        case Expr::CONST: out += std::to_string(e.c); return true;
        case Expr::GLOBAL: out += e.name.s; return true;
        case Expr::ATTR:
            if (e.l && !expr_source(*e.l, out)) return false;
            out += std::string(e.l ? "." : "self.") + e.name.s;
            return true;
        case Expr::IFELSE: return false;
        default:
            out += "(";
            if (!expr_source(*e.l, out)) return false;
            out += ops[e.op];
            if (!expr_source(*e.r, out)) return false;
            out += ")";
            return true;
    }
}

// The body of a record's _fetch_instances where it does nothing but test the conditions of its
// values, as the Python code does (`if <condition>: pass` for each, `pass` where none has one),
// so that the function is the interpreter's own; empty where a field has a count or a child.
static std::string fetch_source(const ClassDecl& decl) {
    std::string body;
    for (const detail::FieldOp& op : *decl.compiled) {
        if (!op.fetched) continue;
        const Field& fd = *op.fd;
        if (fd.rep != Rep::NONE || fd.kind == K::USER || fd.kind == K::SWITCH || !fd.cond) return {};
        std::string cond;
        if (!expr_source(*fd.cond, cond)) return {};
        body += (body.empty() ? "if " : "\n    if ") + cond + ":\n        pass";
    }
    return body.empty() ? "pass" : body;
}

// The names its instances will have made keys of the class's instances at once, before any
// instance is made: a class takes new keys from a room that each instance made makes smaller,
// and a name that comes too late puts its instance's attributes into a dictionary of its own.
// In the order a read stores them: the base's keys, the constructor's, the fields', the cached
// values'.
static int instance_keys(PyObject* cls, const ClassDecl& decl, PyObject* base) {
    std::vector<PyObject*> names;
    if (const vorn_SharedKeys* keys = PyType_Check(base) && layout::inline_class((PyTypeObject*)base)
                                          ? layout::shared_keys((PyTypeObject*)base)
                                          : nullptr) {
        for (Py_ssize_t i = 0; i < keys->nentries; i++) names.push_back(layout::key_at(keys, i));
    }
    for (const Name* n : {&names::_io, &names::_dirty, &names::_parent, &names::_root})
        names.push_back(n->o);
    for (const Name& p : decl.param_names) names.push_back(p.o);
    for (const Field& fd : decl.fields) {
        if (fd.raw) names.push_back(fd.raw.o);
        names.push_back(fd.name.o);
    }
    for (const Extra& x : decl.extras) {
        if (x.member == Extra::CACHED) names.push_back(x.cache.o);
    }
    // (each name made when the class was built; a repeated one is found among the keys)
    return layout::make_keys((PyTypeObject*)cls, names);
}

// The declaration ready to build a class from: its fields compiled (once: a module built again
// reuses them), its names made.
static int prepare(ClassDecl& decl, const ClassDecl* outer) {
    if (!decl.compiled) {
        auto ops = std::make_unique<std::vector<detail::FieldOp>>();
        if (!detail::compile(decl.fields, *ops)) {
            PyErr_Format(PyExc_SystemError, "%s: a field of an unknown kind or shape", decl.name);
            return -1;
        }
        decl.compiled = ops.release();
    }
    decl.outer = outer;
    decl.nm.s = decl.name;
    decl.param_names.clear();
    for (const char* p : decl.params) decl.param_names.push_back(Name{p});
    decl.qualname = outer ? outer->qualname + "." + decl.name : std::string(decl.name);
    for (const EnumDecl* e : decl.enums) const_cast<EnumDecl*>(e)->nm.s = e->name;
    if (decl.nm.intern() < 0) return -1;
    for (const Name& p : decl.param_names) {
        if (p.intern() < 0) return -1;
    }
    for (const Field& fd : decl.fields) {
        if (intern_field(fd) < 0) return -1;
    }
    for (const Extra& x : decl.extras) {
        if (intern_expr(x.expr) < 0 || (x.en && intern_all({&x.en->nm}) < 0)) return -1;
    }
    return 0;
}

// The five operations into the class namespace `ns`: the generic ones, or the hooks.
static int add_operations(const ModCtx& m, PyObject* ns, const ClassDecl& decl) {
    static const Impl generic[OP_COUNT] = {op_init, op_read, op_fetch, op_write, op_check};
    static const char* const op_names[OP_COUNT] = {"__init__", "_read", "_fetch_instances",
                                                   "_write__seq", "_check"};
    for (int op = 0; op < OP_COUNT; op++) {
        // (self, <parameters>, _io=None, _parent=None, _root=None) for __init__, (self, io=None)
        // for _write__seq, (self) for the others
        FuncDesc d{op_names[op], {"self"}, 0};
        if (op == OP_INIT) {
            for (const char* p : decl.params) d.params.push_back(p);
            for (const char* p : {"_io", "_parent", "_root"}) d.params.push_back(p);
            d.ndefaults = 3;
        } else if (op == OP_WRITE) {
            d.params.push_back("io");
            d.ndefaults = 1;
        }
        std::string fqn = decl.qualname + "." + d.name;
        Impl impl = decl.over[op] ? decl.over[op] : generic[op];
        Ref inner;
        if (impl == op_write) {
            inner = Ref(handler_codes(m, decl));
            if (!inner && PyErr_Occurred()) return -1;
        }
        std::string body = impl == op_fetch ? fetch_source(decl) : std::string();
        int role = impl == op_init ? FUNC_INIT : !body.empty() ? FUNC_PYTHON : FUNC_OTHER;
        if (put(ns, d.name, make_function(m, fqn.c_str(), d, impl, &decl, nullptr, role,
                                          inner.get(), nullptr, body)) < 0)
            return -1;
    }
    return 0;
}

// A class object (new ref) from `decl`; used by add_class and for nested classes.
static PyObject* build_class(const ModCtx& m, ClassDecl& decl, PyObject* base,
                             const ClassDecl* outer) {
    if (prepare(decl, outer) < 0) return nullptr;
    Ref cls(class_statement(m, base, decl.name, decl.qualname, [&](PyObject* ns) {
        if (decl.doc && put(ns, "__doc__", PyUnicode_FromString(decl.doc)) < 0) return -1;
        for (const EnumDecl* e : decl.enums) {
            if (put(ns, e->name, make_enum(m, *e, decl.qualname + "." + e->name)) < 0)
                return -1;
        }
        if (decl.ops && add_operations(m, ns, decl) < 0) return -1;
        for (Extra& x : decl.extras) {
            if (add_extra(m, ns, decl, x) < 0) return -1;
        }
        for (ClassDecl* n : decl.nested) {
            // a nested record takes the base bound in the module namespace at that moment
            Ref nbase(loaded_name(m, "ReadWriteKaitaiStruct"));
            if (put(ns, n->name, nbase ? build_class(m, *n, nbase.get(), &decl) : nullptr) < 0)
                return -1;
        }
        return 0;
    }));
    if (!cls || native::own_setattro(cls.get()) < 0 || instance_keys(cls.get(), decl, base) < 0)
        return nullptr;
    return cls.release();
}

int add_class(const ModCtx& m, ClassDecl& decl, const char* base_global) {
    Ref base(loaded_name(m, base_global));
    return put(m.dict, decl.name, base ? build_class(m, decl, base.get(), nullptr) : nullptr);
}

int add_function(const ModCtx& m, const FuncDesc& desc, Impl impl, const void* data,
                 PyObject* annotations) {
    return put(m.dict, desc.name, make_function(m, desc.name, desc, impl, data, annotations));
}

}  // namespace vorn
