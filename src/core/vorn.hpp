// Shared core of the vorn_frame_protocol extension modules.
//
// Every module is built from declarations: classes (ClassDecl) made of field rows (Field),
// enumerations (EnumDecl) and a few named hooks. The engine in engine.cpp runs the five codec
// operations from those rows with the lookups, order and errors that equivalent Python code has.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

// ---------------------------------------------------------------- owned references

class Ref {
    PyObject* p_ = nullptr;

public:
    Ref() = default;
    explicit Ref(PyObject* stolen) : p_(stolen) {}
    static Ref borrow(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    // (moved only: its move operations delete the copies)
    Ref(Ref&& o) noexcept : p_(o.release()) {}
    Ref& operator=(Ref&& o) noexcept {
        PyObject* p = o.release();  // (first: a move into itself keeps the object)
        Py_XSETREF(p_, p);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }
    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }
};

// ---------------------------------------------------------------- interned names

// A name with static storage. Its interned string is made when the engine or the module that
// declares it loads (every allocation checked there) and kept for the life of the process (the
// modules do not support several interpreters).
struct Name {
    const char* s = nullptr;
    mutable PyObject* o = nullptr;
    mutable uint16_t id = 0xFFFF;     // its number among the engine's names (see facts.cpp)
    mutable bool dirties = false;     // storing it marks a record dirty
    // the class whose instances it was last found among the inline values of, by its version
    // tag (one class's only), and where (what the facts of that version of the class say of it)
    mutable unsigned int seen_tag = 0;
    mutable int16_t seen_slot = -1;
    // what it gave as a module-level name last, looked up in `found_in` and its builtins in the
    // facts' epoch (both dictionaries watched: any change to either ends the epoch)
    mutable const void* found_in = nullptr;
    mutable const void* found_builtins = nullptr;
    mutable PyObject* found = nullptr;  // (borrowed from the dictionary that holds it)
    mutable uint64_t found_epoch = 0;
    // borrowed; NULL with MemoryError only where the name was not made at load (which the
    // test builds count)
    PyObject* get() const { return o ? o : late(); }
    // makes the interned string: 0, or -1 with an error
    int intern() const;
    PyObject* late() const;
    explicit operator bool() const { return s != nullptr; }
};

// The names the engine itself uses, in one table made when the engine loads: X(identifier) for
// a name spelt as its identifier, T(identifier, text) for any other.
#define VORN_ENGINE_NAMES(X, T)                                                               \
    X(_io) X(_parent) X(_root) X(_dirty) X(_read) X(_fetch_instances) X(_write__seq) X(_check) \
    X(value) X(encode) X(decode) X(ASCII) X(read_bytes) X(read_bytes_full) X(write_bytes) X(read_bits_int_be) X(write_bits_int_be)   \
    X(is_eof) X(size) X(pos) X(seek) X(add_child_stream) X(child_streams) X(to_byte_array)     \
    X(write_back_handler) X(WriteBackHandler) X(resolve_enum) X(KaitaiStream) X(BytesIO)      \
    X(kaitaistruct) X(ConsistencyError) X(ValidationNotEqualError) X(append) X(hex)          \
    X(ReadWriteKaitaiStruct) X(Enum) X(__init__) X(__setattr__) X(__delattr__) X(__call__)    \
    X(__new__) X(_value_) X(_value2member_map_) X(_member_map_) X(_missing_)                  \
    X(bits_left) X(bits) X(bits_le) X(bits_write_mode) X(_size)        \
    X(_unnamed) X(handler) X(fget) X(self) X(__name__) X(TypeError) T(len_, "len")            \
    X(__module__) X(__qualname__) X(__prepare__)                                              \
    T(range_, "range") T(int_, "int") T(super_, "super") T(bytearray_, "bytearray")           \
    T(hasattr_, "hasattr") T(getattr_, "getattr") T(type_, "type") T(bytes_, "bytes")         \
    T(str_, "str") T(text_true, "True") T(text_false, "False") T(comma_space, ", ")

namespace names {
#define VORN_NAME_DECL(x) extern const Name x;
#define VORN_TEXT_DECL(x, t) extern const Name x;
VORN_ENGINE_NAMES(VORN_NAME_DECL, VORN_TEXT_DECL)
#undef VORN_NAME_DECL
#undef VORN_TEXT_DECL
}  // namespace names

// Makes the engine's names (once): 0, or -1 with an error.
int engine_names();
// Makes each of `ns`: 0, or -1 with an error.
int intern_all(std::initializer_list<const Name*> ns);

// ---------------------------------------------------------------- functions

struct Func;
// An implementation receives the bound arguments, one per parameter (held for the call); a
// function's free variables are read with free_var() wherever its body reads them.
using Impl = PyObject* (*)(Func* f, PyObject* const* args);

enum { MAX_PARAMS = 8 };
// FUNC_PYTHON: a function whose body is Python code (`pass` unless given), made as its def makes
// it (no entry: its calls are the interpreter's own)
enum { FUNC_OTHER = 0, FUNC_INIT = 1, FUNC_PYTHON = 2 };

// What a function of the engine's runs: the object among its code's constants that the code's
// body calls with the function's free variables and parameters.
struct Entry {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    Impl impl;
    const void* data;   // the declaration it runs
    const void* data2;
    PyObject* params;   // the parameter names, a tuple
    PyObject* inner;    // the codes of the functions it defines (a tuple), or NULL
    int nfree;          // free variables (its code's, read where the body reads them)
    int role;           // FUNC_INIT for a codec's generic __init__
};

// One call of a function of the engine's.
struct Func {
    PyObject* globals;   // its namespace, where module-level names are looked up at call time
    PyObject* builtins;  // the builtins it was made with
    const Entry* en;
    const void* data;    // en->data
    PyObject* fn;        // the function (held by the caller); NULL where its code's body called
                         // the entry (the running frame's)
};

// Free variable `i` (named `name`) of the running function, read as its body reads it at that
// moment (a new reference): NULL with the interpreter's NameError where its cell is empty.
PyObject* free_var(Func* f, int i, const Name& name);

// The arguments of one call, as the interpreter's frame holds them: the caller's own are held
// by the caller, those taken from the function's defaults are held here for the whole call, and
// so is the function where the caller does not hold it (caller code that runs during the call
// may replace the defaults or the function).
struct Bound {
    PyObject* a[MAX_PARAMS + 1];
    PyObject* held[MAX_PARAMS + 2];
    int nheld = 0;
    Bound() = default;
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() {
        for (int i = 0; i < nheld; i++) Py_DECREF(held[i]);
    }
    PyObject* hold(PyObject* o) { return held[nheld++] = Py_NewRef(o); }
};

struct FuncDesc {
    const char* name;
    std::vector<const char*> params;
    int ndefaults = 0;  // trailing parameters that default to None
};

// A code object like the one `def <name>(<params>)` gives in Python, nested where it has free
// variables, whose body calls the engine's `impl`.
struct CodeDesc {
    const char* name;
    const char* qualname;
    std::vector<const char*> params;
    std::vector<const char*> freevars;
    Impl impl;
    const void* data = nullptr;
    const void* data2 = nullptr;
    PyObject* inner = nullptr;  // codes of the functions it defines (a tuple), kept by it
    int role = FUNC_OTHER;
    std::string body{};         // a FUNC_PYTHON one's, its lines after the first indented by 4
};

// Context for making functions of one module.
struct ModCtx {
    PyObject* module = nullptr;  // borrowed
    PyObject* dict = nullptr;    // borrowed
    PyObject* modname = nullptr; // borrowed
    PyObject* builtins = nullptr;  // owned by the module's lifetime (borrowed from interpreter)
};

PyObject* make_code(const ModCtx& m, const CodeDesc& d);
// A function of `code` in the namespace `globals`, with `defaults` and `closure` (each may be
// NULL), called without the interpreter's frame.
PyObject* function_from(PyObject* code, PyObject* globals, PyObject* defaults, PyObject* closure);
// A function of the module: `desc`'s parameters (trailing ones defaulting to None) and the
// annotations given.
PyObject* make_function(const ModCtx& m, const char* qualname, const FuncDesc& desc, Impl impl,
                        const void* data, PyObject* annotations = nullptr, int role = FUNC_OTHER,
                        PyObject* inner = nullptr, const void* data2 = nullptr,
                        const std::string& body = {});
// The entry of `fn` where it is a function whose code is one of the engine's (a copy of one
// too); else NULL.
const Entry* entry_of(PyObject* fn);
// `fn` is a function of one parameter whose code is `pass` (as a FUNC_PYTHON one's): calling it
// with one argument does nothing.
bool empty_function(PyObject* fn);
// A call of `fn`, for which entry_of holds.
Func func_of(PyObject* fn);
// A function of the engine's prepared for positional calls, while what it was prepared
// from holds (its class's version and the engine's epoch, which a change of its code or
// defaults ends).
struct Prepared {
    Func f{};
    int argc = 0;                          // its parameters
    Py_ssize_t ndef = 0;                   // and their defaults
    PyObject* const* defs = nullptr;
    // false where `fn` is not the engine's or has free variables
    bool prepare(PyObject* fn);
    // `b` from `nargs` arguments and the defaults, the function held: false where they do not
    // bind by position (nothing held then)
    bool bind(PyObject* const* args, Py_ssize_t nargs, Bound& b) const {
        if (nargs > argc || nargs + ndef < argc) return false;
        b.hold(f.fn);
        for (Py_ssize_t i = 0; i < nargs; i++) b.a[i] = args[i];
        for (Py_ssize_t i = nargs; i < argc; i++) b.a[i] = b.hold(defs[ndef - (argc - i)]);
        return true;
    }
};
// fn(self)
PyObject* call_with_self(PyObject* fn, PyObject* self);

// Runs `body` so that no C++ exception reaches the interpreter: running out of memory raises
// MemoryError. `body` returns a new reference (NULL: an error set) or a status (negative: an
// error set); a failure gives NULL or -1.
template <class B>
auto guarded(B body) -> decltype(body()) {
    using R = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected native failure");
    }
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return R(-1);
    }
}

// ---------------------------------------------------------------- lookups and errors

// Module-level name at call time: the module namespace, then the builtins; else NameError.
PyObject* global(Func* f, const Name& n);  // new reference
// raise NameError(msg) with its `name` set, as the interpreter raises it (`msg` a new reference,
// or NULL with an error): NULL.
PyObject* name_error(PyObject* msg, PyObject* name);

// The builtins the codecs' code calls by name.
enum class Builtin : uint8_t { LEN, RANGE, INT, SUPER, BYTEARRAY, HASATTR, GETATTR, TYPE, BYTES, STR,
                               TYPE_ERROR, COUNT };
// Every builtin the codecs' code names gives the interpreter's own in f's namespace: known from
// the facts about its two watched dictionaries, with no look-up and no code run.
bool builtins_own(Func* f);
// What the name of `b` gives in f's namespace (the module, then the builtins), looked up as the
// code looks it up, where that is not the interpreter's own: a new reference. NULL with no
// error where it is the interpreter's own (the caller does its work natively), NULL with an
// error where the look-up fails.
PyObject* builtin(Func* f, Builtin b);
// The name's object for a call site: `fn` set as builtin() gives it; false with an error set.
inline bool lookup(Func* f, Builtin b, Ref& fn) {
    fn = Ref(builtin(f, b));
    return fn || !PyErr_Occurred();
}
// `if type(v) is not <cls>: raise TypeError(f"<what><text>{type(v).__name__}")`, `cls` BYTES
// or STR, `what` (may be NULL: left out) a str: 0, or -1 with an error.
int require_type(Func* f, PyObject* v, Builtin cls, PyObject* what, const char* text);
PyObject* getattr(PyObject* o, const Name& n);  // new reference
// Call o.meth(args...) with the attribute fetched first, then the arguments evaluated by the
// caller (callers evaluate arguments after fetching the method where Python would).
PyObject* call_method0(PyObject* o, const Name& meth);
inline PyObject* call1(PyObject* callable, PyObject* a) { return PyObject_CallOneArg(callable, a); }
// ks(bio(arg)), as `KaitaiStream(BytesIO(arg))` with the classes the module namespace names
PyObject* stream_over(PyObject* ks, PyObject* bio, PyObject* arg);
// `KaitaiStream(BytesIO(<arg>))`: both names looked up, then `arg()` made (a new reference)
template <class A>
PyObject* stream_of(Func* f, A arg) {
    Ref ks(global(f, names::KaitaiStream));
    Ref bio(ks ? global(f, names::BytesIO) : nullptr);
    Ref a(bio ? arg() : nullptr);
    return a ? stream_over(ks.get(), bio.get(), a.get()) : nullptr;
}
// raise <exc>: an exception instance is raised, anything else gives the interpreter's TypeError.
void raise_object(PyObject* exc);
// kaitaistruct.<cls>(args...) raised; the class is looked up before the arguments are made.
// `make_args` fills `out` with new references and returns the count, or -1 on error.
template <class F>
PyObject* raise_runtime_error(Func* f, const Name& cls, F make_args) {
    Ref mod(global(f, names::kaitaistruct));
    if (!mod) return nullptr;
    Ref exc_type(getattr(mod.get(), cls));
    if (!exc_type) return nullptr;
    PyObject* args[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = make_args(args);
    Ref exc(n < 0 ? nullptr : PyObject_Vectorcall(exc_type.get(), args, (size_t)n, nullptr));
    for (auto* a : args) Py_XDECREF(a);
    if (exc) raise_object(exc.get());
    return nullptr;
}
// Truth value of a new reference (consumed); -1 on error.
int truth_steal(PyObject* v);
// a != b / a == b, truth taken, -1 on error
int not_equal(PyObject* a, PyObject* b);
int equal(PyObject* a, PyObject* b);
// len(o) where `len_fn` is what builtin(f, LEN) gave
PyObject* len_call(PyObject* len_fn, PyObject* o);
// `if hasattr(self, "_dirty"): self._dirty = False`
int clear_dirty(Func* f, PyObject* self);

// ---------------------------------------------------------------- expressions

// A small expression tree, evaluated with the interpreter's operators in Python's order.
struct Expr {
    enum Op : uint8_t {
        CONST,    // c
        ATTR,     // (l or self).name
        GLOBAL,   // module-level name
        SUB, ADD, MUL, FLOORDIV, BITAND,
        GT,       // l > r
        IFELSE,   // (l if name-attribute truth else r): `name` names an attribute of self
    } op;
    long c = 0;
    Name name{};
    const Expr* l = nullptr;
    const Expr* r = nullptr;
};
constexpr Expr lit(long c) { return Expr{Expr::CONST, c}; }
constexpr Expr attr(const char* n) { return Expr{Expr::ATTR, 0, Name{n}}; }
constexpr Expr attr(const Expr& of, const char* n) { return Expr{Expr::ATTR, 0, Name{n}, &of}; }
constexpr Expr global_name(const char* n) { return Expr{Expr::GLOBAL, 0, Name{n}}; }
constexpr Expr bin(Expr::Op op, const Expr& l, const Expr& r) { return Expr{op, 0, Name{}, &l, &r}; }
// `l if self.<cond> else r`
constexpr Expr if_attr(const char* cond, const Expr& l, const Expr& r) {
    return Expr{Expr::IFELSE, 0, Name{cond}, &l, &r};
}

PyObject* eval(Func* f, PyObject* self, const Expr& e);  // new reference
// The truth of `e` (1, 0, or -1 with an error), as `if <e>:` takes it.
int test(Func* f, PyObject* self, const Expr& e);
// `v` an exact int of one digit, and its value
inline bool compact(PyObject* v) {
    return PyLong_CheckExact(v) && PyUnstable_Long_IsCompact((PyLongObject*)v);
}
inline long long compact_value(PyObject* v) { return PyUnstable_Long_CompactValue((PyLongObject*)v); }
// <v> == <constant> where `v` is an exact int of one digit (no code runs): 1 or 0; -1 where
// the interpreter's comparison must decide.
inline int small_equals(PyObject* v, long c) {
    return compact(v) ? compact_value(v) == c : -1;
}
// Makes every name of the expression `x` (may be NULL): 0, or -1 with an error.
int intern_expr(const Expr* x);
// l <op> r for an arithmetic or comparing operator of an expression, as the Python operator
// does it (exact small ints computed directly): a new reference, or NULL with an error.
PyObject* binop(Expr::Op op, PyObject* l, PyObject* r);

// ---------------------------------------------------------------- declarations

struct EnumMember {
    std::string name;
    long value;
};
struct EnumDecl {
    const char* name;
    std::vector<EnumMember> members;
    Name nm{};  // filled from `name` when the class is built
};

struct Field;
namespace detail {
struct FieldOp;
}

// How a child codec is reached and built.
struct UserType {
    Name global;  // module-level name: the top-level class (nested) or the codec's module
    Name cls;     // attribute of it; unset when the module-level name is the class itself
    bool nested;  // nested: built with (io, self, root); else with (args..., io)
    std::vector<std::pair<Name, const Expr*>> args;  // external: parameter name and value
};

// A switch: `on` is evaluated once, then the cases are compared in order with ==.
struct Case {
    const Expr* value;
    const Field* field;  // the branch, a field of the switch's name
};
struct Switch {
    const Expr* on;
    std::vector<Case> cases;
    const Field* fallback;
    // When every case value is a member of one nested enumeration, `enum_top`/`enum_name`
    // name it and a member compared by identity may skip the walk (same outcome).
    Name enum_top{}, enum_name{};
    std::vector<Name> members{};
};

struct Contents {
    const char* bytes;
    Py_ssize_t len;
    const char* path;
};

// The fixed-size integer kinds, X(name, K value, width in bytes (1, 2, 4 or 8), big-endian,
// signed, the struct format the runtime packs it with): each has a field builder `<name>`, the
// stream's methods `read_<name>` and `write_<name>` and the runtime's packer `packer_<name>`
// (the build checks that the name, the width, the order, the sign and the format agree).
#define VORN_INT_KINDS(X)                                                                  \
    X(u1, U1, 1, false, false, "B") X(u2le, U2LE, 2, false, false, "<H")                  \
    X(u4le, U4LE, 4, false, false, "<I") X(s4le, S4LE, 4, false, true, "<i")              \
    X(u4be, U4BE, 4, true, false, ">I")

// The kinds of field: values (one row each in kinds.cpp, in any order), children and switches.
enum class K : uint8_t { U1, U2LE, U4LE, S4LE, U4BE, BITS, BYTES, STR, USER, SWITCH, COUNT };
enum class Size : uint8_t { NONE, FIXED, EXPR, EOS };
enum class Rep : uint8_t { NONE, FIXED, EXPR, EOS };

struct Field {
    Name name;
    K kind;
    uint8_t bits = 0;       // BITS: width
    bool as_bool = false;   // BITS: read as `!= 0`, written through int()
    const EnumDecl* en = nullptr;  // resolved through <top class>.<enum>
    Size size = Size::NONE;
    long n = 0;
    const Expr* size_expr = nullptr;
    Rep rep = Rep::NONE;
    long count = 0;
    const Expr* count_expr = nullptr;
    const Expr* cond = nullptr;
    const UserType* type = nullptr;
    const Switch* sw = nullptr;
    const Contents* contents = nullptr;
    Name raw{};         // sized child: attribute of the raw bytes ("_raw_<name>")
    Name raw_check{};   // sized child: name in the write-back's error ("raw(<name>)")
    const char* io_raw = nullptr;  // sized child: the handler's parameter ("_io__raw_<name>")
};

// Field builders.
#define VORN_INT_BUILDER(name, k, ...) \
    constexpr Field name(const char* n) { return Field{Name{n}, K::k}; }
VORN_INT_KINDS(VORN_INT_BUILDER)
#undef VORN_INT_BUILDER
constexpr Field enum_u1(const char* n, const EnumDecl& e) { return {.name = {n}, .kind = K::U1, .en = &e}; }
constexpr Field bits(const char* n, int width) { return {.name = {n}, .kind = K::BITS, .bits = (uint8_t)width}; }
constexpr Field flag(const char* n) { return {.name = {n}, .kind = K::BITS, .bits = 1, .as_bool = true}; }
constexpr Field enum_bit(const char* n, const EnumDecl& e) {
    return {.name = {n}, .kind = K::BITS, .bits = 1, .en = &e};
}
constexpr Field bytes(const char* n, long len) { return {.name = {n}, .kind = K::BYTES, .size = Size::FIXED, .n = len}; }
constexpr Field bytes(const char* n, const Expr& len) {
    return {.name = {n}, .kind = K::BYTES, .size = Size::EXPR, .size_expr = &len};
}
constexpr Field bytes_eos(const char* n) { return {.name = {n}, .kind = K::BYTES, .size = Size::EOS}; }
constexpr Field contents(const char* n, const Contents& c) {
    return {.name = {n}, .kind = K::BYTES, .size = Size::FIXED, .n = c.len, .contents = &c};
}
constexpr Field ascii(const char* n, long len) { return {.name = {n}, .kind = K::STR, .size = Size::FIXED, .n = len}; }
constexpr Field ascii_eos(const char* n) { return {.name = {n}, .kind = K::STR, .size = Size::EOS}; }
constexpr Field child(const char* n, const UserType& t) { return {.name = {n}, .kind = K::USER, .type = &t}; }
// A child parsed from a substream of `len` bytes and written through a child stream.
constexpr Field sized_child(const char* n, const char* raw, const char* raw_check,
                            const char* io_raw, const UserType& t, const Expr& len) {
    return {.name = {n}, .kind = K::USER, .size = Size::EXPR, .size_expr = &len, .type = &t,
            .raw = {raw}, .raw_check = {raw_check}, .io_raw = io_raw};
}
#define VORN_SIZED_CHILD(n, type, len) \
    ::vorn::sized_child(n, "_raw_" n, "raw(" n ")", "_io__raw_" n, type, len)
constexpr Field switch_on(const char* n, const Switch& s) { return {.name = {n}, .kind = K::SWITCH, .sw = &s}; }
constexpr Field repeat(Field f, long count) {
    f.rep = Rep::FIXED;
    f.count = count;
    return f;
}
constexpr Field repeat(Field f, const Expr& count) {
    f.rep = Rep::EXPR;
    f.count_expr = &count;
    return f;
}
constexpr Field repeat_eos(Field f) {
    f.rep = Rep::EOS;
    return f;
}
constexpr Field when(Field f, const Expr& cond) {
    f.cond = &cond;
    return f;
}

struct ClassDecl;

// A member of a class body beyond the five operations.
struct Extra {
    enum Member : uint8_t {
        CACHED,  // read-only property cached in _m_<name>, with _invalidate_<name>()
        METHOD,  // a method with the parameters of `desc`
    } member;
    const char* name;
    Impl impl = nullptr;                              // METHOD
    FuncDesc desc{};                                  // METHOD
    const void* data = nullptr;                       // METHOD: the function's data (default: the class)
    const char* returns = nullptr;                    // METHOD: the result's annotation, as text
    const Expr* expr = nullptr;                       // CACHED: the value
    // CACHED: the value resolved as `KaitaiStream.resolve_enum(<Top>.<en>, <expr>)`
    const EnumDecl* en = nullptr;
    // set while building
    const ClassDecl* owner = nullptr;                 // the class it belongs to
    Name nm{};                                        // `name`
    std::string cache_name{};                         // CACHED: "_m_<name>"
    Name cache{};
};

enum Op { OP_INIT, OP_READ, OP_FETCH, OP_WRITE, OP_CHECK, OP_COUNT };

struct ClassDecl {
    const char* name;
    const char* doc = nullptr;
    std::vector<const char*> params{};     // the codec's own constructor parameters (its base's
                                           // where it has no operations of its own)
    bool top = true;                       // root rule: top-level codecs take themselves
    std::vector<const EnumDecl*> enums{};
    std::vector<Field> fields{};
    std::vector<Extra> extras{};           // after the operations
    std::vector<ClassDecl*> nested{};      // after the extras
    Impl over[OP_COUNT] = {};              // hooks replacing an operation
    bool ops = true;                       // false: only extras (a subclass adding methods)
    // set while building
    const ClassDecl* outer = nullptr;
    std::string qualname{};
    Name nm{};
    std::vector<Name> param_names{};
    std::vector<detail::FieldOp>* compiled = nullptr;  // its fields, compiled when built
};

// ---------------------------------------------------------------- modules

// Runs the loading steps shared by codec modules: kaitaistruct, its three names, Enum when
// `with_enum`, the API gate. Binds in the module namespace in that order.
int load_runtime(PyObject* module, bool with_enum);
// import <fullname>, bound as <as>
int import_module_as(PyObject* module, const char* fullname, const char* as);
// from <fullname> import <name> as <as>
int import_from(PyObject* module, const char* fullname, const char* name, const char* as);
// `from <module> import <name> as <as>` for each, in order (`as` defaults to the name).
struct Import {
    const char* module;
    const char* name;
    const char* as = nullptr;
};
int import_all(PyObject* module, const std::vector<Import>& imports);
ModCtx module_ctx(PyObject* module);
// The module-level name `name` as loading finds it (a new reference), else NameError.
PyObject* loaded_name(const ModCtx& m, const char* name);
// Builds the class (with its enumerations, operations, extras and nested classes) on the base
// bound to `base_global` in the module namespace, binds it there under its name and
// returns 0, or -1 with an error.
int add_class(const ModCtx& m, ClassDecl& decl, const char* base_global = "ReadWriteKaitaiStruct");
// Binds a function of the module namespace.
int add_function(const ModCtx& m, const FuncDesc& desc, Impl impl, const void* data = nullptr,
                 PyObject* annotations = nullptr);

// The generic operations (also usable from hooks).
PyObject* op_init(Func* f, PyObject* const* a);
// op_init on an object just allocated, which has no attributes yet
PyObject* init_fresh(Func* f, PyObject* const* a);
PyObject* op_read(Func* f, PyObject* const* a);
PyObject* op_fetch(Func* f, PyObject* const* a);
PyObject* op_write(Func* f, PyObject* const* a);
PyObject* op_check(Func* f, PyObject* const* a);
// The write-back handler of a sized child (free variable `self`, then `parent` and the child
// stream), whose code a record's _write__seq defines.
PyObject* op_write_back(Func* f, PyObject* const* a);

// super(<class of decl>, self)._write__seq(io)
int base_write(Func* f, const ClassDecl& decl, PyObject* self, PyObject* io);

// ---------------------------------------------------------------- printers

// One-line texts built from pieces; see printer.cpp.
struct Piece {
    enum Shows : uint8_t {
        TEXT,      // fixed text
        VALUE,     // attribute, by the value rule
        HEX,       // attribute's hex(), by the value rule
        VIA,       // global function applied to the attribute, by the value rule
        JOIN_STR,  // items of the attribute through str, joined with ", "
        JOIN_HEX,  // items' hex() results joined with ", "
        JOIN_VIA,  // items each through the global function `func`, joined with ", "
        PRE,       // the text of pre-step `index`
        NESTED,    // the attribute (the record itself when `attr` is unset) through `sub`
    } shows;
    const char* text = nullptr;
    Name attr{};
    Name func{};
    int index = 0;
    const struct Printer* sub = nullptr;  // NESTED
    const Expr* when = nullptr;           // any piece: left out (empty) unless it holds
    mutable PyObject* text_obj = nullptr; // TEXT: `text` as a str, made on first use and kept
};
struct Printer {
    std::vector<Piece> pre;     // evaluated first, in order
    std::vector<Piece> pieces;  // then concatenated in order
};
// Piece builders.
inline Piece text(const char* t) { return Piece{Piece::TEXT, t}; }
inline Piece piece(Piece::Shows shows, const char* attr, const char* func = nullptr) {
    return Piece{.shows = shows, .attr = {attr}, .func = {func}};
}
inline Piece value(const char* attr) { return piece(Piece::VALUE, attr); }
inline Piece pre(int index) { return Piece{.shows = Piece::PRE, .index = index}; }
// The text of `attr` (or of the record itself when null) made by `sub`, when `when` holds.
inline Piece nested(const char* attr, const Printer& sub, const Expr* when = nullptr) {
    return Piece{.shows = Piece::NESTED, .attr = {attr}, .sub = &sub, .when = when};
}

// Makes the texts and names of a printer's pieces (at load): 0, or -1 with an error.
int make_printer(const Printer& p);
PyObject* print(Func* f, const Printer& p, PyObject* rec);
// Impl of a printing function whose data is a Printer.
PyObject* printer_impl(Func* f, PyObject* const* a);
// A class of a printing module: no operations of its own, only a __str__ (annotated "str")
// that calls the module's printing function named `printer`. Built with add_class on the
// codec it derives from.
ClassDecl str_class(const char* name, const Name& printer);
// Binds the printing function `printer`(rec) running `p`, annotated as
// (rec: `rec_annotation`) -> "str".
int add_printer(const ModCtx& m, const Name& printer, const Printer& p, const char* rec_annotation);
// A printing module: `imports` bound first (the outside codec `cls` as `<cls>Generated` leads
// them), then the class `cls` derived from it with a __str__ through the module's printing
// function, then that function (`rec` annotated with `rec_annotation`).
int add_printing_module(PyObject* module, const std::vector<Import>& imports, ClassDecl& cls,
                        const Name& printer, const Printer& p, const char* rec_annotation);

// ---------------------------------------------------------------- decoding functions

// A function that decodes bytes into a codec: the flag parameters reduced to True or False
// (in order, first), the bytes parameter tested to be exactly `bytes`, then
// `<cls>(<flags...>, KaitaiStream(BytesIO(<bytes>)))` built, read and returned. The class,
// KaitaiStream and BytesIO are module-level names looked up at each call.
struct Decoder {
    Name cls;
    int data;                // index of the bytes parameter
    std::vector<int> flags;  // indices of the parameters passed, reduced, by position
    Name io_keyword{};       // the stream by this keyword; by position when unset
    std::vector<PyTypeObject*> types{};  // the parameters' annotations, in order
};
// Binds the decoding function `desc` of `d`, its parameters annotated with `d.types` and its
// result with the class (which must be bound already).
int add_decoder(const ModCtx& m, const FuncDesc& desc, const Decoder& d);

}  // namespace vorn

// ---------------------------------------------------------------- module entry point

// Defines PyInit_<stem> for a multi-phase module whose exec function is `exec`.
#define VORN_MODULE(stem, exec)                                                            \
    static int stem##_exec(PyObject* m) {                                                  \
        return ::vorn::guarded(                                                            \
            [&] { return ::vorn::engine_names() < 0 || (exec)(m) < 0 ? -1 : 0; });        \
    }                                                                                      \
    static PyModuleDef_Slot stem##_slots[] = {                                             \
        {Py_mod_exec, (void*)(stem##_exec)},                                               \
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},        \
        {0, nullptr}};                                                                     \
    static PyModuleDef stem##_def = {PyModuleDef_HEAD_INIT, #stem, nullptr, 0, nullptr,    \
                                     stem##_slots, nullptr, nullptr, nullptr};             \
    PyMODINIT_FUNC PyInit_##stem(void) { return PyModuleDef_Init(&stem##_def); }
