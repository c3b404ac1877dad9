// What the fast paths may assume, and how long: an epoch that every watched change ends, and
// the tests' view of which path an operation took.
#pragma once

#include "vorn.hpp"

namespace vorn::guard {

// Bumped by every change to a watched dictionary, a watched class (or one of its bases) and by
// every change of a function's code or defaults. A fact derived from watched objects holds for
// as long as the epoch it was derived in.
extern uint64_t epoch;

// Registers the watchers (once per process); false when the interpreter has no free watcher,
// in which case every fast path stays off.
bool ready();
// Watch a dictionary / a class: 0, or -1 with an error set. A class is watched again after
// each change (a change takes its version tag, without which no change is told).
int watch_dict(PyObject* d);
int watch_type(PyObject* t);

// Every key of `d` an exact str (no key comparison can run code).
bool str_keys(PyObject* d);
// Every class of the MRO of `tp` keeps str keys only: looking a name up runs no code.
bool mro_str_keys(PyTypeObject* tp);
// str_keys for a module namespace, watched and remembered for the epoch.
bool module_plain(PyObject* d);
// The instance dictionary of `obj` when it has one (borrowed, possibly NULL: a class of managed
// dictionaries keeps the attributes inline until one is asked for); `known` false when the
// object keeps its attributes in a way not handled here.
PyObject* instance_dict(PyObject* obj, bool& known);
// The same for the instance attributes of `obj` (true when it has none).
bool instance_str_keys(PyObject* obj);
// `obj` keeps its attributes inline and has none (it was just made, say).
bool no_attributes(PyObject* obj);
// `obj` has no instance attributes at all.
bool no_instance_attrs(PyObject* obj);
// obj.<name> read straight from the object's inline values where that is what the generic
// attribute read does (its class reads attributes the generic way and has no attribute of that
// name, the name is one of the class's instance keys, the value is there): a new reference, or
// NULL, with no error set, where that is not known here and the caller reads it the usual way.
PyObject* inline_attr(PyObject* obj, PyObject* name);
// obj.<name> = value as object.__setattr__ does it (into the inline values where the interpreter's
// own specialised store would put it): 0, or -1 with an error.
int generic_store(PyObject* obj, PyObject* name, PyObject* value);
// The same for a name of the package's, which remembers where it was last found.
int generic_store(PyObject* obj, const Name& name, PyObject* value);
PyObject* inline_attr(PyObject* obj, const Name& name);
// `obj` certainly keeps no instance attribute `name` (so a class attribute of that name is
// what reading it finds); false when it has one or that is not known here.
bool lacks_attr(PyObject* obj, const Name& name);
// The values `obj` keeps inline, in the order they were stored, into `out` (borrowed, at most
// `max`): their number, or -1 when it keeps them otherwise (or more).
int inline_values(PyObject* obj, PyObject** out, int max);
// The number of attributes `obj` keeps inline, -1 when it does not keep them so.
int inline_count(PyObject* obj);
// The same value borrowed.
PyObject* inline_slot(PyObject* obj, PyObject* name);
// The attributes of `obj` while it keeps them inline and has no dictionary: 1 when they are
// exactly the `n` interned `names` (a static array), with their values (borrowed) in that order
// in `values`; 0 when it keeps others or lacks one; -1 when it keeps them otherwise.
int inline_exactly(PyObject* obj, PyObject* const* names, int n, PyObject** values);
// obj.<name> as PyObject_GetOptionalAttr gives it: 1 and a new reference, 0 when missing, -1
// on an error.
int optional_attr(PyObject* obj, PyObject* name, PyObject** out);
int optional_attr(PyObject* obj, const Name& name, PyObject** out);
// Checks the layout the inline reads assume against the interpreter's own reads; until it has
// passed, inline_attr gives NULL. Run where making a class may run code.
void check_inline_layout();
// Whether that check passed.
bool inline_layout_ok();

// Releasing `v` runs no code of the caller's: a value of a built-in type without references
// to other objects.
inline bool inert(PyObject* v) {
    PyTypeObject* tp = Py_TYPE(v);
    return tp == &PyLong_Type || tp == &PyBool_Type || v == Py_None || tp == &PyBytes_Type ||
           tp == &PyUnicode_Type || tp == &PyFloat_Type;
}

// Where the two ways for `key` begin in a two-way table of N entries.
template <class E, size_t N>
size_t first_way(E (&)[N], const void* key, uintptr_t salt) {
    static_assert(N >= 2 && (N & (N - 1)) == 0);
    uint64_t h = ((uint64_t)(uintptr_t)key ^ salt) * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & (N - 2);
}

// The entry for `key` in a two-way table of facts remembered per object: the entry that
// `matches`, or, on a miss, the one to fill (its former occupant kept in the other way).
template <class E, size_t N, class M>
E& remembered(E (&table)[N], const void* key, uintptr_t salt, M matches) {
    size_t i = first_way(table, key, salt);
    if (matches(table[i])) return table[i];
    if (matches(table[i + 1])) return table[i + 1];
    table[i + 1] = table[i];
    return table[i];
}

}  // namespace vorn::guard

namespace vorn::probe {

// The fast paths, each counted as taken or refused in test builds.
enum Path {
    STORE, INIT_STORES, CONSTRUCT, BASE_WRITE,
    ENUM_MEMBER, ENUM_VALUE, STREAM_METHOD, NEW_STREAM, WRITE_BACK_HANDLER, SWITCH_DIRECT,
    DIRECT_CALL, READ_TREE, CALLER_STORE, WRITE_TREE, BUFFER_READ, BUFFER_WRITE, BUFFER_POSITION,
    ZEROED_BUFFER, INLINE_READ,
    INLINE_STORE, CLASS_CALL, FIXED_CHECK, SMALL_INT, COMPARE, FUNCTION_CALL, PATH_COUNT
};
extern const char* const path_names[PATH_COUNT];

#ifdef VORN_PROBES
extern unsigned long long counts[PATH_COUNT][2];
// Engine allocations left before one fails (0: none fails).
extern long long fail_allocation_after;
// Names made after load (each one a name missing from the tables made at load).
extern unsigned long long late_names;
inline void note(Path p, bool taken) { counts[p][taken ? 1 : 0]++; }
#else
inline void note(Path, bool) {}
#endif

}  // namespace vorn::probe
