// Internals shared by the field engine (engine.cpp) and its fast runs (runs.cpp).
#pragma once

#include <vector>

#include "fast.hpp"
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

// if not self.x == contents: raise ValidationNotEqualError(...)
int validate(Env& e, const Field& fd);

// A record and its tree written in one pass (plan.cpp), `io` the stream given to its
// _write__seq: 1 done, 0 not taken (nothing done), -1 error.
int write_tree(Env& e, PyObject* io);
// The write-back handler of the sized child `fd` of `self` over `child`: the function the
// record's _write__seq defines (a new reference).
PyObject* sized_handler(Func* f, const Field& fd, PyObject* self, PyObject* child);

// A record whose tree has a fixed layout read in one pass (plan.cpp): 1 done, 0 not taken
// (nothing done), -1 error. `fresh`: the record was just built natively.
int read_tree(Env& e, bool fresh);

// ---------------------------------------------------------------- runs

// Consecutive plain fields read or written with one call on an exact stream, keeping every
// observable effect of handling them one by one (fast.hpp names the conditions).
enum { MAX_RUN = 16 };

// The runtime compares a read of this many bytes or more with what is left before it reads.
constexpr Py_ssize_t BIG_READ = 8 * 1024 * 1024;

// The bytes read for a value field of `w` bytes (or of its bits), given `left` bits pending in
// the bit reader; `left` is updated.
Py_ssize_t field_bytes(const Field& fd, Py_ssize_t w, long long& left);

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
// The value of a field of `w` bytes decoded at the cursor (a new reference). When the bytes
// run out: NULL with no error and `requested` set to what the read asked for.
PyObject* take(const Field& fd, Py_ssize_t w, Cursor& c, Py_ssize_t& requested);

// Look-ups that run no code (NULL with no error where they could): a module-level name of the
// namespace `g`; a class's (or a module's) attribute that is no descriptor, the class watched
// with `watch` (for facts kept beyond the call).
PyObject* plain_global(PyObject* g, const Name& n);
PyObject* plain_member(PyObject* owner, const Name& n, bool watch);
// `KaitaiStream.resolve_enum(<top class>.<enum>, ...)` prepared as a field's code prepares it,
// where the look-ups run no code and the resolution's outcome is certain: the enumeration
// (borrowed), or NULL with no error.
PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch);

// Raises the runtime's EndOfStreamError as a read of `requested` bytes with `available` left.
void raise_eos(Py_ssize_t requested, Py_ssize_t available);

// How many fields from `f` (of `n`) form a run; 0 when `f` cannot start one. Conditions are
// the caller's: a conditional field can form a run of one once its condition held.
size_t read_run_len(const Field* f, size_t n, bool cond_held = false);
size_t write_run_len(const Field* f, size_t n, bool cond_held = false);
// Reads the run: the number of fields read (0 when not taken, nothing done), -1 on error.
int read_run(Env& e, const Field* f, size_t count);
// Writes what it can of the run: the number of fields written, -1 on error. The faithful path
// writes the rest.
Py_ssize_t write_run(Env& e, const Field* f, size_t count);
// Fills the list just stored in `fd` with `n` elements (n < 0: up to the end of the stream):
// 1 done, 0 not taken, -1 on error.
int read_list(Env& e, const Field& fd, Py_ssize_t n);
// The bytes the runtime's write of `value` to the value field `fd` appends to `out`, `here`
// being the position of the byte after `out`'s and `full` the stream's size, with the bit
// writer's state `st` updated: 1, 0 where the runtime must decide (nothing appended), -1 error.
int encode_value(const Field& fd, PyObject* value, fast::BitState& st, Py_ssize_t here,
                 Py_ssize_t full, std::vector<char>& out);
// Writes items [from, n) of the list in `fd`: the index reached, -1 on error.
Py_ssize_t write_list(Env& e, const Field& fd, PyObject* list, Py_ssize_t from, Py_ssize_t n);

}  // namespace vorn::detail
