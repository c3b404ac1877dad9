// Internals shared by the engine's files: the value kinds (kinds.cpp), the field engine
// (engine.cpp) and the tree reads and writes (plan.cpp).
#pragma once

#include <span>
#include <vector>

#include "fast.hpp"
#include "guard.hpp"
#include "vorn.hpp"

namespace vorn::detail {

struct Env {
    Func* f;
    const ClassDecl& decl;
    PyObject* self;
    // the object was built natively and no code of the caller's has run since: it holds no
    // values but its constructor's
    bool fresh = false;
};

inline const ClassDecl& top_of(const ClassDecl& s) {
    const ClassDecl* p = &s;
    while (p->outer) p = p->outer;
    return *p;
}

// ---------------------------------------------------------------- the runtime's statements

// Releases up to four owned arguments.
struct Args {
    PyObject* a[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = 0;
    ~Args() {
        for (auto* p : a) Py_XDECREF(p);
    }
    bool push(PyObject* p) {
        if (!p) return false;
        a[n++] = p;
        return true;
    }
};

// A stream method done natively (given the stream and the first argument, if any): what the
// method returns, or NULL with no error when the runtime's code must run instead.
using NativeMethod = PyObject* (*)(PyObject* io, PyObject* arg);

// self._io.<meth>(args...): the stream and the method are fetched before the arguments.
template <class A>
PyObject* io_call(Env& e, const Name& meth, A make_args, NativeMethod native = nullptr) {
    Ref io(getattr(e.self, names::_io));
    if (!io) return nullptr;
    Ref m(getattr(io.get(), meth));
    if (!m) return nullptr;
    Args args;
    if (!make_args(args)) return nullptr;
    if (native) {
        PyObject* r = native(io.get(), args.n ? args.a[0] : nullptr);
        if (r || PyErr_Occurred()) return r;
    }
    return PyObject_Vectorcall(m.get(), args.a, (size_t)args.n, nullptr);
}
inline PyObject* io_call0(Env& e, const Name& meth) {
    return io_call(e, meth, [](Args&) { return true; });
}

// kaitaistruct.ConsistencyError(name, actual, expected), both values made afresh.
template <class A, class X>
int consistency_error(Env& e, const Name& name, A actual, X expected) {
    raise_runtime_error(e.f, names::ConsistencyError, [&](PyObject** out) {
        out[0] = Py_NewRef(name.get());
        out[1] = actual();
        if (!out[1]) return -1;
        out[2] = expected();
        if (!out[2]) return -1;
        return 3;
    });
    return -1;
}

// A rule `actual != expected`: compared once, made again for the error.
template <class A, class X>
int rule(Env& e, const Name& name, A actual, X expected) {
    Ref a(actual());
    if (!a) return -1;
    Ref x(expected());
    if (!x) return -1;
    int ne = not_equal(a.get(), x.get());
    if (ne <= 0) return ne;
    return consistency_error(e, name, actual, expected);
}

// if not self.x == contents: raise ValidationNotEqualError(...)
int validate(Env& e, const Field& fd);

// ---------------------------------------------------------------- value kinds

// What a native operation answers: done, not done here (nothing was changed: the runtime's code
// decides), the bytes ran out (a read), or an error (set).
enum class Answer : int8_t { ERROR = -1, NOT_HERE = 0, DONE = 1, END = 2 };

// Where a write or a check of the runtime's way takes a value from: `self.<name>`, or item
// `item` of it, evaluated as that expression is, each time it is asked for.
struct Source {
    PyObject* self;
    const Name& name;
    Py_ssize_t item = -1;
    PyObject* get() const {
        Ref v(getattr(self, name));
        if (!v || item < 0) return v.release();
        Ref idx(PyLong_FromSsize_t(item));
        return idx ? PyObject_GetItem(v.get(), idx.get()) : nullptr;
    }
};

// Bytes taken from, and the bit reader's state, as the runtime's reads would leave them.
// `src`, where set, is the bytes object a buffer's read hands out whole: p[0] lies at `base`
// in it.
struct Cursor {
    const uint8_t* p;
    Py_ssize_t have;
    Py_ssize_t at;
    fast::BitState st;
    PyObject* src = nullptr;
    Py_ssize_t base = 0;
};

// Bytes written natively: appended to `bytes`, `here` being the stream position of the next
// one and `full` the stream's size, with the bit writer's state.
struct Out {
    std::vector<char>& bytes;
    fast::BitState& st;
    Py_ssize_t here;
    Py_ssize_t full;
};

struct FieldOp;

// A fixed-size integer kind: its size, byte order, sign, and the stream's methods and struct
// packer (name and format) that read and write it.
struct IntKind {
    uint8_t width;
    bool big_endian;
    bool is_signed;
    const Name* read;
    const Name* write;
    const char* packer;
    const char* format;
};

// A value's width in bytes where it is not fixed: computed from other fields, what is left of
// the stream, or not read and written natively at all.
constexpr Py_ssize_t COMPUTED = -1, NOT_NATIVE = -2, TO_END = -3;

// Everything about one kind of value field, in one row (kinds.cpp).
struct Kind {
    K kind;
    const IntKind* ints;  // fixed-size integers
    // the runtime's way: the generated code's statements, in their order
    PyObject* (*read)(Env&, const FieldOp&);                   // the value read (new ref)
    int (*write)(Env&, const FieldOp&, const Source&);         // 0, or -1 with an error
    int (*check)(Env&, const FieldOp&, const Source&);         // the kind's rules
    // the check's rules hold for the object's value without a look at it that could be seen
    bool (*holds)(PyObject* self, const FieldOp&);
    // natively: the width of a field of this kind (bytes, 0 for bits, COMPUTED, NOT_NATIVE)
    Py_ssize_t (*width)(const Field&, const IntKind*);
    // the bytes a read of it takes, `left` bits pending in the bit reader (updated)
    Py_ssize_t (*bytes)(const FieldOp&, Py_ssize_t w, long long& left);
    // the value of `w` bytes at the cursor: DONE (`*out` set), END (`requested` set), ERROR
    Answer (*decode)(const FieldOp&, Py_ssize_t w, Cursor&, PyObject** out, Py_ssize_t& requested);
    // the bytes the runtime's write of `v` gives: DONE (appended), NOT_HERE, ERROR
    Answer (*encode)(const FieldOp&, PyObject* v, Out&);
};
// The row of a value kind, or NULL (a child or a switch).
const Kind* kind_of(K k);
// The fixed-size integer kinds.
std::span<const IntKind> int_kinds();

// A field compiled once, when its class is built, from its declaration row.
struct FieldOp {
    const Field* fd;
    const Kind* kind = nullptr;      // value fields
    Py_ssize_t width = NOT_NATIVE;   // see Kind::width
    std::vector<FieldOp> branches;   // a switch: its cases' fields in order, then the fallback
};
// The compiled fields of `fields` (throws std::bad_alloc); false where a field's kind is unknown.
bool compile(const std::vector<Field>& fields, std::vector<FieldOp>& ops);

// ---------------------------------------------------------------- trees in one pass

// A record and its tree written in one pass (plan.cpp), `io` the stream given to its
// _write__seq: 1 done, 0 not taken (nothing done), -1 error.
int write_tree(Env& e, PyObject* io);
// The write-back handler of the sized child `fd` of `self` over `child`: the function the
// record's _write__seq defines (a new reference).
PyObject* sized_handler(Func* f, const Field& fd, PyObject* self, PyObject* child);

// A record and its tree read in one pass (plan.cpp): 1 done, 0 not taken (nothing done), -1
// error. `fresh`: the record was just built natively.
int read_tree(Env& e, bool fresh);

// Raises the runtime's EndOfStreamError as a read of `requested` bytes with `available` left.
void raise_eos(Py_ssize_t requested, Py_ssize_t available);

// The runtime compares a read of this many bytes or more with what is left before it reads.
constexpr Py_ssize_t BIG_READ = 8 * 1024 * 1024;

// Look-ups that run no code (NULL with no error where they could): a module-level name of the
// namespace `g`; a class's (or a module's) attribute that is no descriptor, the class watched
// with `watch` (for facts kept beyond the call).
PyObject* plain_global(PyObject* g, const Name& n);
PyObject* plain_member(PyObject* owner, const Name& n, bool watch);
// `KaitaiStream.resolve_enum(<top class>.<enum>, ...)` prepared as a field's code prepares it,
// where the look-ups run no code and the resolution's outcome is certain: the enumeration
// (borrowed), or NULL with no error.
PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch);

}  // namespace vorn::detail
