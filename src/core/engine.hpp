// Internals shared by the engine's files: the boundary with the interpreter's and the
// runtime's own code (the layouts, facts and native operations), the value kinds (kinds.cpp),
// the field engine (engine.cpp) and the tree reads and writes (plan.cpp). The words the comments
// use (plain, settled, quiet, inert, fresh, own, the faithful path) are defined once, at the
// head of the README's "Inside the engine".
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "layout.h"
#include "vorn.hpp"

namespace vorn {
struct Plan;
}
namespace vorn::detail {
struct Env;
struct FieldOp;
}

// ---------------------------------------------------------------- the test builds' counts

namespace vorn::probe {

// The engine's shortcuts, each counted as taken or refused in test builds.
enum Path {
    STORE, INIT_STORES, CONSTRUCT, BASE_WRITE, ENUM_MEMBER, ENUM_VALUE, STREAM_METHOD, NEW_STREAM,
    WRITE_BACK_HANDLER, SWITCH_DIRECT, DIRECT_CALL, READ_TREE, CALLER_STORE, WRITE_TREE,
    BUFFER_READ, BUFFER_WRITE, BUFFER_POSITION, ZEROED_BUFFER, INLINE_READ, INLINE_STORE,
    FIXED_CHECK, SMALL_INT, COMPARE, FUNCTION_CALL, FETCH_CHILD, RUNTIME_SETATTR, SETTLED,
    OWN_RECORD, OWN_WRITER, RELEASES_QUIET, OWN_BUILTIN, LIST_ITEMS, PATH_COUNT
};
extern const char* const* const path_names;  // by path

#ifdef VORN_PROBES
extern unsigned long long counts[PATH_COUNT][2];
// Engine allocations left before one fails (0: none fails).
extern long long fail_allocation_after;
// Names made after load (each one a name missing from the tables made at load).
extern unsigned long long late_names;
// Signatures compiled at import (each one missing from the build's precompiled codes).
extern unsigned long long compiled_codes;
inline void note(Path p, bool taken) { counts[p][taken ? 1 : 0]++; }
#else
inline void note(Path, bool) {}
#endif
// `taken`, counted
inline bool counted(Path p, bool taken) {
    note(p, taken);
    return taken;
}

}  // namespace vorn::probe

// ---------------------------------------------------------------- the interpreter's layouts

namespace vorn::layout {

// Instances of `tp` keep their attributes as inline values under shared keys (layout.h).
bool inline_class(PyTypeObject* tp);
// The class's shared keys, or NULL.
const vorn_SharedKeys* shared_keys(PyTypeObject* tp);
// Where `name` (an exact str) sits among the keys, or -1; the first `interned` keys are known
// to be interned strs.
Py_ssize_t find_key(const vorn_SharedKeys* keys, PyObject* name, Py_ssize_t interned = 0);
// How many keys, from the first, are interned strs (the first `from` known to be).
Py_ssize_t interned_keys(const vorn_SharedKeys* keys, Py_ssize_t from);
// Key `i` of `keys` (borrowed), i below keys->nentries.
PyObject* key_at(const vorn_SharedKeys* keys, Py_ssize_t i);
// Makes `names` (exact strs, in order) keys of the class's instances, before any instance of it
// exists: one instance made and dropped, with no code of the class's run. A name the class has
// an attribute of is left out.
int make_keys(PyTypeObject* tp, const std::vector<PyObject*>& names);
// Where an object of an inline class keeps its values.
inline vorn_InlineValues* values_of(PyObject* obj) {
    return (vorn_InlineValues*)((char*)obj + sizeof(PyObject));
}
// The instance dictionary of `obj` when it has one (borrowed, possibly NULL: a class of managed
// dictionaries keeps the attributes inline until one is asked for); `*known`, where given, set
// false when the object keeps its attributes in a way not handled here (and left otherwise).
inline PyObject* instance_dict(PyObject* obj, bool* known = nullptr) {
    PyTypeObject* tp = Py_TYPE(obj);
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
        // a dictionary made on demand; until then the attributes are inline values, whose
        // keys are always exact strings
        return *(PyObject**)((char*)obj + VORN_MANAGED_DICT_OFFSET);
    }
    if (tp->tp_dictoffset > 0) return *(PyObject**)((char*)obj + tp->tp_dictoffset);
    if (known) *known = tp->tp_dictoffset == 0;
    return nullptr;
}

// The value at index `ix` of the object's inline values (borrowed), or NULL.
inline PyObject* value_at(PyObject* obj, Py_ssize_t ix) {
    vorn_InlineValues* vals = values_of(obj);
    return ix >= 0 && vals->valid && ix < vals->capacity ? vals->values[ix] : nullptr;
}

}  // namespace vorn::layout

// ---------------------------------------------------------------- the boundary, inline

// The decisions of native.cpp that sit on the hottest paths, kept inline here.
namespace vorn::native {

// The value a read of the object's inline value `ix` finds (borrowed), or NULL where it is not
// known there.
inline PyObject* inline_read(PyObject* obj, Py_ssize_t ix) {
    PyObject* v = layout::value_at(obj, ix);
    probe::note(probe::INLINE_READ, v != nullptr);
    return v;
}

// A store at index `ix` of the object's inline values is what the interpreter's own specialised
// store does: the values valid and no dictionary made. (An empty value below the capacity always
// has room in the order: it keeps one byte per value held.)
inline bool inline_store(PyObject* obj, Py_ssize_t ix) {
    vorn_InlineValues* vals = layout::values_of(obj);
    bool here = ix >= 0 && vals->valid && ix < vals->capacity && !layout::instance_dict(obj);
    return probe::counted(probe::INLINE_STORE, here);
}

}  // namespace vorn::native

namespace vorn::layout {

// obj.<name> = value at index `ix` as the interpreter's own specialised store does (the
// insertion order kept), or through the generic store where that cannot be (ix < 0 among them).
inline int store_at(PyObject* obj, Py_ssize_t ix, PyObject* name, PyObject* value) {
    if (!native::inline_store(obj, ix)) return PyObject_GenericSetAttr(obj, name, value);
    vorn_InlineValues* vals = values_of(obj);
    PyObject* old = vals->values[ix];
    vals->values[ix] = Py_NewRef(value);
    if (old) {
        Py_DECREF(old);
    } else {
        auto* order = (uint8_t*)&vals->values[vals->capacity];
        order[vals->size++] = (uint8_t)ix;
    }
    return 0;
}

// The values `obj` keeps inline, in the order they were stored, into `out` (borrowed, at most
// `max`; NULL: none taken): their number, or -1 when it keeps them otherwise (or more).
int inline_values(PyObject* obj, PyObject** out, int max);
inline int inline_count(PyObject* obj) { return inline_values(obj, nullptr, 0); }
// `visit(v)` for each attribute value `o` keeps inline (32 at most), or else for each its
// managed dictionary's visit finds, until one answers false: false then.
template <class V>
bool each_value(PyObject* o, V visit) {
    PyObject* kept[32];
    int n = inline_values(o, kept, 32);
    for (int i = 0; i < n; i++) {
        if (!visit(kept[i])) return false;
    }
    if (n >= 0) return true;
    struct Walk {
        V& visit;
        bool ok;
    } w{visit, true};
    visitproc step = [](PyObject* v, void* arg) {
        Walk& w = *(Walk*)arg;
        w.ok = w.ok && w.visit(v);
        return 0;
    };
    return PyObject_VisitManagedDict(o, step, &w) == 0 && w.ok;
}

// The self-test of these layouts against the interpreter's own reads and stores, run at load.
void check_inline_layout();
extern bool inline_layout_ok;  // (what it found)

// io.BytesIO's object: each operation is done on the object itself where it is exactly an open
// io.BytesIO in its usual state (no memory lent out, a buffer of its own for writes), and calls
// the method otherwise.
// Its self-test, run once io.BytesIO is known (facts::bio_class) and again only for another one.
void check_bytesio_layout();
// what it found: io.BytesIO's object as known here, and BytesIO(bytearray(n)) leaving what
// zeroed_bio makes
extern bool bytesio_layout_ok, bytesio_init_ok;
PyObject* bio_read(PyObject* bio, PyObject* n);       // bio.read(n)
PyObject* bio_write(PyObject* bio, PyObject* b);      // bio.write(b), `b` exact bytes
PyObject* bio_tell(PyObject* bio);                    // bio.tell()
PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence);
PyObject* bio_seek_to(PyObject* bio, PyObject* pos);  // bio.seek(pos)
// The bytes of an exact, open io.BytesIO from its position on, where they lie (nothing is
// copied or moved): its buffer object (held), the position and the bytes left. False, with
// nothing done, where the buffer's state is not the usual one or its layout is not known.
struct View {
    Ref buf;
    const uint8_t* p = nullptr;
    Py_ssize_t pos = 0;
    Py_ssize_t have = 0;
};
bool bio_view(PyObject* bio, View& v);
// io.BytesIO(bytearray(n)) (new ref), made without the bytearray where the layout is known.
PyObject* zeroed_bio(Py_ssize_t n);
// A buffer without attributes of its own.
bool no_instance_attrs(PyObject* bio);

}  // namespace vorn::layout

// ---------------------------------------------------------------- facts

namespace vorn::facts {

// Bumped by every change to a watched dictionary, a watched class (or one of its bases) and by
// every change of a function's code or defaults. A fact derived from watched objects holds for
// as long as the epoch it was derived in.
extern uint64_t epoch;
// Bumped with the epoch by the changes the runtime's inspection depends on: of the runtime's
// namespaces and classes, and of any function's code or defaults (a codec module's namespace
// filling up at import leaves the runtime as it was found).
extern uint64_t runtime_epoch;

// Registers the watchers (once per process); false when the interpreter has no free watcher,
// in which case every fast path stays off.
bool ready();
// Watch a class: 0, or -1 with an error set. It is watched again after each change (a change
// takes its version tag, without which no change is told).
int watch_type(PyObject* t);
// Releasing `v` runs no code of the caller's: a value of a built-in type without references
// to other objects.
inline bool inert(PyObject* v) {
    PyTypeObject* tp = Py_TYPE(v);
    return tp == &PyLong_Type || tp == &PyBool_Type || v == Py_None || tp == &PyBytes_Type ||
           tp == &PyUnicode_Type || tp == &PyFloat_Type;
}

// io.BytesIO and its methods read, write, tell and seek, as the runtime's loading found
// them (all NULL until then, all set at once; held for the process): the one copy the buffer
// operations use.
struct BytesIOClass {
    PyObject* type = nullptr;
    PyObject* methods[4] = {};
};
extern BytesIOClass bio_class;

// The runtime is its own (and the facts about it current); its classes and functions while it is.
struct Recognised {
    uint64_t epoch = 0;  // the runtime epoch of the last inspection
    bool ok = false;
    PyObject* ks = nullptr;  // (borrowed: held by the inspection)
    PyObject* bytesio = nullptr;
    PyObject* rwks = nullptr;
    PyObject* wbh = nullptr;
    PyObject* enum_value = nullptr;       // Enum.value's property, where it keeps its fget
    Py_ssize_t enum_value_fget_ix = -1;   //   among its inline values, and that fget (held by
    PyObject* enum_value_fget = nullptr;  //   the inspection)
};
extern Recognised recognised;
bool recognise();
inline bool runtime() { return recognised.epoch == runtime_epoch ? recognised.ok : recognise(); }
inline PyObject* ks_type() { return runtime() ? recognised.ks : nullptr; }
inline PyObject* bytesio_type() { return runtime() ? recognised.bytesio : nullptr; }
inline PyObject* rwks_type() { return runtime() ? recognised.rwks : nullptr; }
inline PyObject* wbh_type() { return runtime() ? recognised.wbh : nullptr; }
// Enum.value gives the member's `_value_`: its property's fget is still the one inspected (set
// again, it changes no watched dictionary)
inline bool enum_value_own() {
    return runtime() && layout::value_at(recognised.enum_value, recognised.enum_value_fget_ix) ==
                            recognised.enum_value_fget;
}
PyObject* runtime_setattr_function();
// Raises the runtime's error class `cls` (looked up in its module now) with `args`.
void raise_ks(const char* cls, PyObject* args);

// Where a name sits among the inline values of a class's instances: an index, or what keeps a
// generic read or store from them.
using Slot = int16_t;
constexpr Slot NOT_KEY = -1,     // not among the class's instance keys (when last looked)
    CLASS_ATTR = -2,             // a class attribute of that name, no descriptor
    DESCRIPTOR = -3,             // a class attribute of that name that runs code when read
    NO_INLINE = -4,              // no class attribute, and instances keep no inline values
    UNKNOWN = -5,                // not looked for yet
    OPAQUE = -6;                 // not looked for: the look-up could run code, or the read is
                                 //   not generic
// No class attribute of the name at `s` runs code when read. (Asked only of classes found plain,
// whose look-ups are OPAQUE only for a name that could not be made: its store or read fails.)
inline bool plain_slot(Slot s) { return s != DESCRIPTOR; }
// Names the facts keep a slot for (each name made gets a number below; a name without one is
// looked up on its class at each use, and never read inline).
constexpr uint16_t MAX_NAMES = 1024;

// What holds for an enumeration class of the runtime's enum module as shipped.
struct Enum {
    bool int_values = false;           // an int missing from the value map resolves to itself
    PyObject* value2member = nullptr;  // borrowed from the class, watched
    // the members of the values 0..255, borrowed from the value map (NULL: no member)
    std::array<PyObject*, 256> small{};
};

// A switch whose case values are members of one class: each an instance of the class itself,
// found on it without running code (class_attr), and the first case of each.
struct Cases {
    const Switch* sw = nullptr;
    bool ok = false;                      // every member found
    bool int_free = true;                 // no member is an int (so none equals an int)
    std::vector<PyObject*> members;       // by case (borrowed: members live as their class)
    std::unordered_map<PyObject*, int> index;
};

// What the engine knows of a class (or of a module's namespace), one entry each in one table,
// valid for the class's version tag and the epoch it was made in. An entry holds until the
// next look-up of another class, which may take its place: copy what is kept beyond that.
struct Facts {
    PyObject* key = nullptr;
    unsigned int tag = 0;
    uint64_t epoch = 0;
    bool ns_plain = false;         // a namespace: its keys exact strs, and watched
    PyObject* builtins_of = nullptr;  // a namespace: the builtins its code was last run with,
    bool builtins_own = false;        //   and whether every builtin the codecs name is their own
    bool str_keys = false;         // every class of the MRO keeps str keys only
    bool plain = false;            // generic attribute reads, no class attribute `_io`, str keys
    bool runtime_setattr = false;  // __setattr__ is the runtime's own (done natively)
    bool own_init = false;         // __init__ is the package's generic one
    PyObject* fetch = nullptr;     // where plain: its _fetch_instances (borrowed: its class
    bool fetch_empty = false;      //   holds it), and whether that is a function whose body
                                   //   is `pass`
    PyObject* init = nullptr;      // the class's __init__ (borrowed: its class holds it)
    Prepared init_call{};
    const ClassDecl* init_decl = nullptr;  // the declaration of the __init__ last run on it,
    bool init_names_plain = false;         //   and whether its stores are the runtime's, plain
    std::unique_ptr<Enum> en;      // an enumeration class
    std::shared_ptr<Plan> plan;    // the one-pass plan of the last records read from it
    PyObject* writer = nullptr;    // its _write__seq, where a tree write may do its work
    bool writer_made = false;      //   (borrowed: the class holds it)
    std::vector<Cases> switches;   // switches whose cases are its members
    Py_ssize_t keys_seen = 0;      // the shared keys' entries when a name was last not found
    Py_ssize_t keys_interned = 0;  // the shared keys known to be interned strs, from the first
    // where instances keep a value of a name that is also a class attribute (-1: nowhere), found
    // when the shared keys had `seen` entries: a few names, each in the place of its number
    struct Keyed {
        uint16_t id;
        int16_t ix;
        Py_ssize_t seen;
    };
    std::array<Keyed, 4> keyed{};
    std::array<Slot, MAX_NAMES> slots{};
    // the entry is the one of `k` (a class of version tag `t`, or a namespace) and still holds
    bool holds(const void* k, unsigned int t) const { return key == k && tag == t && epoch == facts::epoch; }
    // (an entry is all zeros until reset() claims it: the table takes no memory until used)
    void reset() {
        *this = Facts{};
        keys_seen = -1;
        keyed.fill(Keyed{0xFFFF, -1, -1});
        slots.fill(UNKNOWN);
    }
};
constexpr unsigned int NAMESPACE = 0xFFFFFFFFu;

// Entries of two ways, a key hashed to the first. Room for many more classes than are in use, so
// that three in use rarely share a pair (an entry untouched takes no memory).
constexpr size_t TABLE = 4096;
// (never destroyed: a destructor run at exit would touch every page of it)
struct Table {
    union {
        Facts at[TABLE];
    };
    constexpr Table() : at{} {}
    ~Table() {}
    Facts& operator[](size_t i) { return at[i]; }
};
extern constinit Table table;
inline size_t first_way(const void* key) {
    uint64_t h = (uint64_t)(uintptr_t)key * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & (TABLE - 2);
}
// The entry of a class (or, not `is_class`, of a namespace), found or made.
Facts* of_slow(PyObject* key, bool is_class);
// The facts of a class (never NULL).
inline Facts* of(PyTypeObject* tp) {
    // (an entry of a class without a version tag is never kept under its key)
    Facts* f = &table[first_way(tp)];
    if (f->holds(tp, tp->tp_version_tag)) [[likely]]
        return f;
    return f[1].holds(tp, tp->tp_version_tag) ? f + 1 : of_slow((PyObject*)tp, true);
}
// A module's namespace watched, with str keys only: looking a name up in it runs no code.
bool namespace_plain(PyObject* d);
// The name of `b`.
const Name& builtin_name(Builtin b);
// `v` is the interpreter's own builtin `b`.
bool own_builtin(Builtin b, PyObject* v);
// Every builtin the codecs' code names is the interpreter's own in the namespace `globals` run
// with `builtins`: neither names it otherwise (both watched, with str keys).
bool builtins_own(PyObject* globals, PyObject* builtins);
// The facts of an enumeration class of the runtime's enum module, NULL for any other.
const Enum* enum_of(PyTypeObject* en);
// The cases of `sw` on the class `en` (kept with its facts: valid until another class's facts
// are looked up).
const Cases& switch_cases(PyTypeObject* en, const Switch& sw);

// Where `key` (the name numbered `id`) sits on instances of the class of facts `f`.
Slot find_slot(Facts& f, PyTypeObject* tp, PyObject* key, uint16_t id);
inline Slot slot_of(Facts& f, PyTypeObject* tp, PyObject* key, uint16_t id) {
    if (id < MAX_NAMES) {
        Slot s = f.slots[id];
        if (s != UNKNOWN && s != NOT_KEY) [[likely]]
            return s;
    }
    return find_slot(f, tp, key, id);
}
inline Slot slot_of(Facts& f, PyTypeObject* tp, const Name& n) { return slot_of(f, tp, n.o, n.id); }

// The value `obj` keeps inline at slot `s` (a new reference), or NULL with no error.
inline PyObject* inline_value(PyObject* obj, Slot s) {
    return Py_XNewRef(native::inline_read(obj, s));
}

// The facts of one class kept at hand by a user of many of its names: the entry is looked up
// again only where it no longer holds them (another class took its place, the class changed, the
// epoch ended).
class Held {
    PyTypeObject* tp_;
    Facts* f_;

public:
    explicit Held(PyTypeObject* tp) : tp_(tp), f_(of(tp)) {}
    Facts& get() {
        if (!f_->holds(tp_, tp_->tp_version_tag)) [[unlikely]]
            f_ = of(tp_);
        return *f_;
    }
    Slot slot(const Name& n) { return slot_of(get(), tp_, n); }
    // obj.<n> (a new reference) for an instance `obj` of the class where it is among its inline
    // values, as inline_attr(); NULL with no error otherwise
    PyObject* inline_attr(PyObject* obj, const Name& n) { return inline_value(obj, slot(n)); }
};

// obj.<name> read straight from the object's inline values where that is what the generic
// attribute read does: a new reference, or NULL, with no error set, where that is not known here.
inline PyObject* inline_attr(PyObject* obj, const Name& n) {
    PyTypeObject* tp = Py_TYPE(obj);
    // (a version tag is given to one class only, and once: where that version keeps a name
    // stays, its keys being only added to)
    if (n.seen_tag == tp->tp_version_tag) [[likely]]
        return inline_value(obj, n.seen_slot);
    Facts& f = *of(tp);
    Slot s = slot_of(f, tp, n);
    // (an entry kept under the class's key has its version tag: one without is never kept)
    if (s >= 0 && f.key == (PyObject*)tp) {
        n.seen_tag = f.tag;
        n.seen_slot = s;
    }
    return inline_value(obj, s);
}
// obj.<name> as PyObject_GetOptionalAttr gives it: 1 and a new reference, 0 when missing, -1
// on an error.
int optional_attr(PyObject* obj, const Name& n, PyObject** out);
// obj.<key> = value as object.__setattr__ does it (`key` an exact str, the name numbered `id`):
// 0, or -1 with an error.
int generic_store(PyObject* obj, PyObject* key, uint16_t id, PyObject* value);
inline int generic_store(PyObject* obj, const Name& n, PyObject* value) {
    PyObject* key = n.get();
    return key ? generic_store(obj, key, n.id, value) : -1;
}
// `obj` certainly keeps no instance attribute `n` (so a class attribute of that name is what
// reading it finds); false when it has one or that is not known here.
bool lacks_attr(PyObject* obj, const Name& n);
// No class attribute named `n` runs code when read on `obj`.
bool name_plain(PyObject* obj, const Name& n);
// The instance attributes of `obj` have str keys only (true when it has none).
bool instance_str_keys(PyObject* obj);
// `obj` keeps its attributes inline and has none (it was just made, say).
bool no_attributes(PyObject* obj);
// An object whose attribute reads have no side effects for the names involved: generic
// attribute access, no class attribute shadowing `_io`, exact-str keys in its class
// dictionaries and its own.
bool plain_object(PyObject* obj);
// The class `cls` (an exact type: its metaclass is type) has its attributes looked up without
// running code.
bool plain_class(PyObject* cls);
// cls.<name> (borrowed) where the look-up runs no code and finds no descriptor: a class whose
// metaclass is type or enum's own (whose changes end the epoch), with no attribute of that name.
// NULL otherwise.
PyObject* class_attr(PyObject* cls, PyObject* name);

}  // namespace vorn::facts

namespace vorn {
// The code takes its entry's parameters, every one by position, and no keyword-only one. (A
// *args or **kwargs of its own binds nothing more in the calls taken natively: no keywords, no
// more arguments than parameters.)
inline bool positional(const PyCodeObject* co, const Entry* e) {
    return co->co_argcount == PyTuple_GET_SIZE(e->params) && !co->co_kwonlyargcount;
}
// Binds a call without keywords of one of the engine's functions (held by the caller) into `b`:
// false where the interpreter's own call must bind it (func.cpp).
bool bind(PyFunctionObject* fo, const Entry* e, PyObject* const* args, Py_ssize_t nargs, Bound& b);
// The number of a name made (a name's interned string), 0xFFFF when it is none of the engine's;
// `dirties` set as storing it marks a record dirty.
uint16_t name_id(PyObject* key, bool& dirties);
}  // namespace vorn

// ---------------------------------------------------------------- native operations

// native.cpp: every decision to go native and the native operations themselves.

namespace vorn::native {

// `not key.startswith('_') or key in {'_parent', '_root'} or key.startswith('_unnamed')`
bool marks_dirty(PyObject* key);
// Whether the class's __setattr__ is the runtime's own, done natively (facts.cpp's use).
bool learn_runtime_setattr(PyTypeObject* tp, bool plain, PyObject* init);
// The package's classes' own store slot: the runtime's __setattr__ done natively where it is the
// class's.
int own_setattro(PyObject* cls);

// self.<name> = value as the class's __setattr__ does it.
int store(PyObject* self, const Name& n, PyObject* v);

// Stores a run of fields of one object. Where the object's __setattr__ is the runtime's and
// no class attribute of those names runs code, `_dirty` is set once, before the first field
// that marks it, as storing them one by one leaves it.
class Setter {
    PyObject* self_;
    facts::Held facts_;
    bool native_;
    bool settled_;
    bool dirty_set_ = false;
    int replace(const Name& name, PyObject* value);

public:
    // `names_plain`: the stores go through the runtime's __setattr__, done natively, and no
    // class attribute of the names to be stored runs code (names_plain()); `settled`: the
    // values the stores replace release nothing that runs code (a new object has none)
    Setter(PyObject* self, bool names_plain, bool settled = false);
    int operator()(const Name& name, PyObject* value);
    // code of the caller's may have run since the last store: it may have changed the class
    // (its __setattr__, a class attribute of a name stored) or the object, so every later store
    // is decided as the caller's stores are
    void reset() {
        native_ = false;
        dirty_set_ = false;
        settled_ = false;
    }
};
// How many of `names`, from the first, `self` can have replaced without running code: reading
// each runs none, and releasing its value runs none either.
constexpr size_t MAX_SETTLED = 64;  // the most names it looks at
size_t settled(PyObject* self, const Name* const* names, size_t n);

// cls(*args) (new ref) for a codec class whose __init__ is the generic one: the instance made
// and initialised as calling the class does. NULL with no error when not applicable.
PyObject* construct(PyObject* cls, PyObject* const* args, size_t nargs);
// An instance of `tp` made as object.__new__ makes it, then its __init__ `init` run on it (bound
// into `b`, the object's place first): a new reference.
inline PyObject* made(PyTypeObject* tp, Func init, Bound& b) {
    Ref obj(tp->tp_alloc(tp, 0));
    if (!obj) return nullptr;
    b.a[0] = obj.get();
    Ref r(init_fresh(&init, b.a));
    return r ? obj.release() : nullptr;
}

// super(cls, self)._write__seq is the runtime's own, found without running code, and `self`'s
// attributes are read without running code.
bool runtime_base_write(PyObject* cls, PyObject* self);
// The part of runtime_base_write that holds for every instance of `tp`.
bool runtime_base_write_class(PyObject* cls, PyTypeObject* tp);
// super(cls, self)._write__seq(io) done natively: 1 done, 0 not applicable, -1 error.
int base_write(PyObject* cls, PyObject* self, PyObject* io);

// What KaitaiStream.resolve_enum(en, v) gives (new ref) for `v` an exact int (a value decoded
// here) and `en` an enumeration code_free_enum() accepted in this epoch (so a miss is certain):
// the member of `en` with value `v`, or `v` itself when no member has it; NULL with no error
// where the look-up fails.
PyObject* enum_member(PyObject* en, PyObject* v);
// The `value` of an enum member (new ref), NULL with no error when not certain.
PyObject* enum_value(PyObject* member);

// The state a KaitaiStream keeps about a pending partial byte.
struct BitState {
    long long bits_left = 0;
    unsigned long long bits = 0;
    bool bits_le = false;
    bool bits_write_mode = false;
};

// An exact KaitaiStream over an exact io.BytesIO, with an unchanged runtime.
struct Stream {
    PyObject* ks = nullptr;    // borrowed from the caller
    PyObject* dict = nullptr;  // owned: the stream's dictionary, once one is needed (its
                               // attributes are read inline until then)
    PyObject* bio = nullptr;   // owned
    BitState st;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();
};
// 1 when `io` qualifies (fills `s`), 0 when it does not, -1 on error.
int stream(PyObject* io, Stream& s, bool writing);
// The stream's attribute (borrowed; NULL when missing, or with an error).
PyObject* stream_attr(Stream& s, const Name& n);
// The stream's `_size` (-1 with an error when unusable).
Py_ssize_t stream_size(Stream& s);
// Writes the changed parts of the bit state back into the stream.
int put_state(Stream& s, const BitState& now);

// Methods of an exact KaitaiStream done natively, as their code does them: each gives what the
// method returns (new ref), or NULL with no error when not applicable.
PyObject* stream_pos(PyObject* io);                         // io.pos()
PyObject* stream_seek(PyObject* io, PyObject* n);           // io.seek(n)
PyObject* stream_add_child(PyObject* io, PyObject* child);  // io.add_child_stream(child)
PyObject* stream_to_byte_array(PyObject* io);               // io.to_byte_array()
PyObject* stream_write_bytes(PyObject* io, PyObject* buf);  // io.write_bytes(buf)
// KaitaiStream.WriteBackHandler(pos, handler), with `ks_global` the class named KaitaiStream
PyObject* new_write_back_handler(PyObject* ks_global, PyObject* pos, PyObject* handler);

// KaitaiStream(BytesIO(arg)) (new ref) built natively, NULL with no error when not applicable.
PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg);
// KaitaiStream(BytesIO(bytearray(n))) (new ref) built natively, for a tree write into a stream
// of the runtime's.
PyObject* new_zeroed_stream(Py_ssize_t n);

// ---- the decisions the other files act on (each counted under its probe name)

// (init_stores_plain, item_holds and field_holds: inline, at the end of this file)
// What init_stores_plain finds for a class the first time, kept with its facts.
bool learn_init_stores(PyObject* self, const ClassDecl& decl);
// The package's function `obj.<meth>` finds on an object built natively, where the object
// has no attribute of that name of its own (borrowed): run on it without being looked up and
// bound. NULL where the method is looked up and called (DIRECT_CALL).
PyObject* fresh_method(PyObject* obj, const Name& meth);
// How child._fetch_instances() runs: not at all (its body is `pass`), as the package's function
// `m` on the child, or looked up and called (FETCH_CHILD).
enum class Fetch { CALL, SKIP, OWN };
Fetch fetch_child(PyObject* child, PyObject*& m);
// A call of the package's function `fo` (entry `e`, NULL: not one) runs on the caller's
// arguments as they are: every parameter given by position, nothing else to bind (FUNCTION_CALL,
// counted where taken).
bool call_as_given(PyFunctionObject* fo, const Entry* e, size_t nargsf, PyObject* kwnames);
// Otherwise, it runs on the arguments bound into `b` by the package's binder; false where the
// interpreter's own call binds them (FUNCTION_CALL).
bool call_by_binder(PyFunctionObject* fo, const Entry* e, PyObject* const* args, size_t nargsf,
                    PyObject* kwnames, Bound& b);
// The code's builtin `b` is the interpreter's own, so that its work is done natively
// (OWN_BUILTIN); otherwise `*v` is what the name finds (a new reference), or NULL with an error.
bool own_builtin(Func* f, Builtin b, PyObject** v);
// obj.<n> (a new reference) from an object whose reads run no code, or none.
Ref plain_read(PyObject* obj, const Name& n);
// self.<name> read without running code (the object plain, no class attribute of that name that
// runs code): a new reference, or NULL with no error.
PyObject* plain_attr(PyObject* self, const Name& name);
// self.<name> read so (into `l`, NULL where it cannot be) is an exact list: appended to and
// subscripted as the list itself (LIST_ITEMS).
bool own_list(PyObject* self, const Name& name, Ref& l);
// The same, for a walk of its items by `range` and `len`: those the interpreter's own (LIST_ITEMS).
bool walked_list(Func* f, PyObject* self, const Name& name, Ref& l);
// The cases of a switch on `on` whose outcome is known without the walk: its case values members
// of one enumeration, found without running code, compared by identity, `on` one of them or an
// int that equals none (SWITCH_DIRECT). NULL where the walk runs.
const facts::Cases* direct_cases(PyObject* globals, const Switch& sw, PyObject* on);
// a == b known without running code (two exact ints of one digit, or objects compared by
// identity): 1 equal, 0 not, -1 where the comparison runs (COMPARE).
int known_equal(PyObject* a, PyObject* b);
// `v` an exact int of one digit, its value in `out` (SMALL_INT, counted where taken).
bool small_int(PyObject* v, long long& out);
// l <op> r computed on the numbers: two exact ints of one digit and no division by zero, their
// values in `a` and `b` (SMALL_INT).
bool small_int_op(Expr::Op op, PyObject* l, PyObject* r, long long& a, long long& b);

// io.BytesIO's object, done on in place (layout.cpp does it): each gives the buffer where the
// operation qualifies, NULL where its method runs.
// bio.read(n): `count` bytes (what is left, at most) copied out, where that is what the method
// makes: not the buffer handed out whole (BUFFER_READ).
vorn_BytesIO* buffer_read(PyObject* bio, PyObject* n, Py_ssize_t& count);
// The bytes of the buffer read where they lie: an open buffer lending nothing out (BUFFER_READ).
vorn_BytesIO* buffer_view(PyObject* bio);
// bio.write(b): bytes copied in place, within the buffer, which nothing else holds (BUFFER_WRITE).
vorn_BytesIO* buffer_write(PyObject* bio, PyObject* b);
// bio.tell(), bio.seek(pos, whence): a position set or read on an open buffer (BUFFER_POSITION).
vorn_BytesIO* buffer_position(PyObject* bio, Py_ssize_t pos = 0, int whence = 0);
// io.BytesIO(bytearray(n)) made without the bytearray and the calls (ZEROED_BUFFER).
bool zeroed_buffer(Py_ssize_t n);

// `KaitaiStream.resolve_enum(<top class>.<enum>, ...)` prepared as a field's code prepares it,
// where the look-ups run no code and the resolution's outcome is certain: the enumeration
// (borrowed), or NULL with no error (ENUM_MEMBER). The class watched with `watch`.
PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch);

// `cls` builds its instances with object.__new__ and the package's __init__, reads them with the
// package's generic _read, stores through the runtime's __setattr__ and has no class attribute
// that runs code named like a field: its records are read as its own _read would (OWN_RECORD).
// `init` and `read` its functions (borrowed).
bool own_record(PyObject* cls, PyObject*& init, PyObject*& read);
// The class's attribute for each of the `cached` values is the package's own property, and
// nothing of the class's runs code where the value is cached.
bool own_cached(PyObject* cls, std::span<const Extra* const> cached);
// The package's own _write__seq of the records of `d` on `tp` (borrowed), or NULL.
PyObject* own_write(PyTypeObject* tp, const ClassDecl& d);
// `obj` written by `w`, the class's writer found for the records of `d`: its attributes read
// without running code (OWN_WRITER).
bool writes_natively(PyObject* obj, PyObject* w, const ClassDecl& d);
// A record read in one pass replaces the values of `names` (`n` of them, room for one more)
// of `self`: it is plain, their stores are the runtime's and plain, the class's `cached` values
// are the package's own and, unless `fresh`, not computed yet and its replaced values settled.
bool replaceable(PyObject* self, const Name** names, size_t n, bool fresh,
                 std::span<const Extra* const> cached);
// A record's tree read in one pass, where `holds` (its plan and the record allow it): its `_io`
// (read into `io`, its `_root` into `root`) the runtime's stream at a byte boundary (`s`):
// 1 taken, 0 refused, -1 error (READ_TREE).
int read_in_one_pass(PyObject* self, bool holds, Stream& s, Ref& io, Ref& root);
// Where the buffer's bytes cannot be read where they lie, a tree of `fixed` layout reads them
// out; any other is left to the records (READ_TREE, counted where refused).
bool read_out(bool fixed);
// The stream a tree write writes into (`target`): `io`, or the record's own where it is None,
// a stream of the runtime's (`s`): 1, 0 where not, -1 error.
int write_target(PyObject* self, PyObject* io, Ref& target, Stream& s);
// A record's tree written in one pass: the write `planned` (its plan, records, values and room
// allow it, nothing changed yet) and the values it replaces released quietly (WRITE_TREE).
bool write_in_one_pass(bool planned, std::span<const Ref> replaced);

}  // namespace vorn::native

namespace vorn::detail {

struct Env {
    Func* f;
    const ClassDecl& decl;
    PyObject* self;
};

inline const ClassDecl& top_of(const ClassDecl& s) {
    const ClassDecl* p = &s;
    while (p->outer) p = p->outer;
    return *p;
}

// ---------------------------------------------------------------- the runtime's statements

// Releases up to four owned arguments.
struct Args {
    PyObject* a[MAX_PARAMS + 1] = {};
    int n = 0;
    ~Args() {
        for (auto* p : a) Py_XDECREF(p);
    }
    bool push(PyObject* p) {
        if (!p) return false;
        if (n == MAX_PARAMS + 1) {
            Py_DECREF(p);
            PyErr_SetString(PyExc_SystemError, "too many arguments for a child");
            return false;
        }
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
        return (out[1] = actual()) && (out[2] = expected()) ? 3 : -1;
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

// KaitaiStream.resolve_enum and the enumeration `<Top>.<en>` of the top-level class of `d`,
// looked up as `KaitaiStream.resolve_enum(<Top>.<en>, <value>)` looks them up, before the value
// is computed; then the call.
struct Resolve {
    Ref fn, en;
    int prepare(Func* f, const ClassDecl& d, const EnumDecl& enumeration);
    PyObject* operator()(PyObject* raw) {
        PyObject* args[2] = {en.get(), raw};
        return PyObject_Vectorcall(fn.get(), args, 2, nullptr);
    }
};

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
    PyObject* index = nullptr;  // the item by this index (borrowed) where `item` is unset
    PyObject* get() const {
        Ref v(getattr(self, name));
        if (!v || (item < 0 && !index)) return v.release();
        if (index) return PyObject_GetItem(v.get(), index);
        Ref idx(PyLong_FromSsize_t(item));
        return idx ? PyObject_GetItem(v.get(), idx.get()) : nullptr;
    }
};

// `for i in range(n): body(i)`, `range_fn` what builtin(f, RANGE) gave: `body` gets the index
// as a number (Py_ssize_t, the interpreter's own range) or as the object iterated (NULL then).
template <class Body>
int each_in_range(PyObject* range_fn, PyObject* n, Body body) {
    if (!range_fn) {
        Ref idx(PyNumber_Index(n));
        if (!idx) return -1;
        Py_ssize_t c = PyNumber_AsSsize_t(idx.get(), nullptr);  // (a huge one runs until it fails)
        for (Py_ssize_t i = 0; i < c; i++) {
            if (body(i, nullptr) < 0) return -1;
        }
        return 0;
    }
    Ref r(PyObject_CallOneArg(range_fn, n));
    Ref it(r ? PyObject_GetIter(r.get()) : nullptr);
    if (!it) return -1;
    while (PyObject* raw = PyIter_Next(it.get())) {
        Ref i(raw);
        if (body(-1, i.get()) < 0) return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

// `for i in range(len(self.<name>)): body(<self.name[i]>)`, `range` and `len` looked up as the
// code looks them up: `body` gets the item's source.
template <class Body>
int each_item(Func* f, PyObject* self, const Name& name, Body body) {
    Ref range_fn, len_fn;
    if (!lookup(f, Builtin::RANGE, range_fn) || !lookup(f, Builtin::LEN, len_fn)) return -1;
    Ref l(getattr(self, name));
    if (!l) return -1;
    Ref n(len_call(len_fn.get(), l.get()));
    if (!n) return -1;
    l = Ref();
    return each_in_range(range_fn.get(), n.get(), [&](Py_ssize_t i, PyObject* index) {
        return body(Source{self, name, i, index});
    });
}

// Bytes taken from, and the bit reader's state, as the runtime's reads would leave them.
// `src`, where set, is the bytes object a buffer's read hands out whole: p[0] lies at `base`
// in it.
// A read that runs out leaves what the runtime's read leaves: every byte taken, and the bytes it
// asked for and those there were kept for its error (`requested` -1 until then).
struct Cursor {
    const uint8_t* p;
    Py_ssize_t have;
    Py_ssize_t at;
    native::BitState st;
    PyObject* src = nullptr;
    Py_ssize_t base = 0;
    Py_ssize_t requested = -1, available = 0;
    // a read of `n` bytes that finds fewer: refused (`taken`: with every byte read first)
    void run_out(Py_ssize_t n, bool taken) {
        requested = n;
        available = have - at;
        if (taken) at = have;
    }
};

// Bytes written natively: appended to `bytes`, `here` being the stream position of the next
// one and `full` the stream's size, with the bit writer's state.
struct Out {
    std::vector<char>& bytes;
    native::BitState& st;
    Py_ssize_t here;
    Py_ssize_t full;
};

// A fixed-size integer kind (VORN_INT_KINDS): its size, byte order, sign, and the stream's
// methods and struct packer (name and format) that read and write it.
struct IntKind {
    uint8_t width;
    bool big_endian;
    bool is_signed;
    Name read;
    Name write;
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
    bool number;          // its values are numbers (exact ints or bools) that expressions use
    // the runtime's way: the generated code's statements, in their order
    PyObject* (*read)(Env&, const FieldOp&);                   // the value read (new ref)
    int (*write)(Env&, const FieldOp&, const Source&);         // 0, or -1 with an error
    int (*check)(Env&, const FieldOp&, const Source&);         // the kind's rules
    // a field of a fixed size: the check's rules hold for the value `v` (read without running
    // code) without a look at it that could be seen (NULL: never known)
    bool (*holds)(const FieldOp&, PyObject* v);
    // natively: the width of a field of this kind (bytes, 0 for bits, COMPUTED, TO_END,
    // NOT_NATIVE)
    Py_ssize_t (*width)(const Field&, const IntKind*);
    // the bytes a read of it takes, `left` bits pending in the bit reader (updated)
    Py_ssize_t (*bytes)(const FieldOp&, Py_ssize_t w, long long& left);
    // the value of `w` bytes at the cursor: DONE (`*out` set), END (the cursor's run_out), ERROR
    Answer (*decode)(const FieldOp&, Py_ssize_t w, Cursor&, PyObject** out);
    // the bytes the runtime's write of `v` gives: DONE (appended), NOT_HERE, ERROR
    Answer (*encode)(const FieldOp&, PyObject* v, Out&);
};
// The check of a kind whose values the generated code checks nothing of (`pass`).
int check_none(Env&, const FieldOp&, const Source&);
// len(<the value at src>) (a new reference), `len` looked up first as the code looks it up; of
// the value's ASCII encoding where `encoded`.
PyObject* len_of(Env& e, const Source& src, bool encoded = false);
// if not self.x == contents: raise ValidationNotEqualError(...)
int validate(Env& e, const Field& fd);
// The end-of-stream rule of a write, the runtime's way: `if not self._io.is_eof(): raise
// ConsistencyError(name, size - pos, 0)` where `at_end`, `if self._io.is_eof(): ...` otherwise.
int end_rule(Env& e, const Name& name, bool at_end);
// The row of a value kind, or NULL (a child or a switch).
const Kind* kind_of(K k);
// The fixed-size integer kinds.
std::span<const IntKind> int_kinds();

// A field compiled once, when its class is built, from its declaration row.
struct FieldOp {
    const Field* fd;
    const Kind* kind = nullptr;      // value fields
    Py_ssize_t width = NOT_NATIVE;   // see Kind::width
    bool fetched = false;            // _fetch_instances does something for it (a condition, a
                                     // count or a child)
    // the end-of-stream rule of its write: a list to the end of the stream writes each item
    // where the stream is not at its end, and a list or a value to the end leaves it there
    bool end_each = false, end_after = false;
    std::vector<FieldOp> branches;   // a switch: its cases' fields in order, then the fallback
};
// An exact bytes object `v` holds the contents the field must have (true where it has none).
inline bool has_contents(const Field& fd, PyObject* v) {
    const Contents* c = fd.contents;
    return !c || (PyBytes_GET_SIZE(v) == c->len && memcmp(PyBytes_AS_STRING(v), c->bytes, (size_t)c->len) == 0);
}
// The compiled fields of `fields` (throws std::bad_alloc); false where a field's kind is unknown
// or its shape is one the engine cannot run (a list of switches or of sized children, contents
// on anything but one bytes field of the contents' size).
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


// A module-level name of the namespace `g` (borrowed), looked up where that runs no code (NULL
// with no error where it could).
PyObject* plain_global(PyObject* g, const Name& n);
// A class's (or a module's) attribute that is no descriptor, looked up the same way, the class
// watched with `watch`.
PyObject* plain_member(PyObject* owner, const Name& n, bool watch);

}  // namespace vorn::detail

// ---------------------------------------------------------------- the boundary, inline (fields)

// The decisions of native.cpp on the fields' and constructors' paths, kept inline here.
namespace vorn::native {

// __init__'s stores of `decl`'s names (`_io`, `_parent`, `_root`, the parameters) into `self` go
// through the runtime's __setattr__, done natively, and no class attribute of them runs code:
// found once per class (INIT_STORES).
inline bool init_stores_plain(PyObject* self, const ClassDecl& decl) {
    const facts::Facts* f = facts::of(Py_TYPE(self));
    bool plain = f->init_decl == &decl ? f->init_names_plain : learn_init_stores(self, decl);
    return probe::counted(probe::INIT_STORES, plain);
}

// The check's rules of a fixed-size field hold for `item` (a list's item taken without running
// code, or NULL), seen without a look that could be seen (FIXED_CHECK).
inline bool item_holds(const detail::FieldOp& op, PyObject* item) {
    return probe::counted(probe::FIXED_CHECK, item && op.kind->holds(op, item));
}

// The same for the field `self.<name>` itself, where its kind can tell and its rules' `len` is
// the interpreter's own (FIXED_CHECK, counted where asked).
inline bool field_holds(detail::Env& e, const detail::FieldOp& op) {
    if (!op.kind || !op.kind->holds || op.fd->size != Size::FIXED || !builtins_own(e.f))
        return false;
    Ref v(facts::inline_attr(e.self, op.fd->name));
    return probe::counted(probe::FIXED_CHECK, v && op.kind->holds(op, v.get()));
}

}  // namespace vorn::native
