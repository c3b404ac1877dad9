// Internals shared by the engine's files: the boundary with the interpreter's and the
// runtime's own code (the layouts, facts and native operations), the value kinds (kinds.cpp),
// the field engine (engine.cpp) and the tree reads and writes (plan.cpp).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout.h"
#include "vorn.hpp"

namespace vorn {
struct Plan;
}

// ---------------------------------------------------------------- the test builds' counts

namespace vorn::probe {

// The engine's shortcuts, each counted as taken or refused in test builds.
enum Path {
    STORE, INIT_STORES, CONSTRUCT, BASE_WRITE, ENUM_MEMBER, ENUM_VALUE, STREAM_METHOD, NEW_STREAM,
    WRITE_BACK_HANDLER, SWITCH_DIRECT, DIRECT_CALL, READ_TREE, CALLER_STORE, WRITE_TREE,
    BUFFER_READ, BUFFER_WRITE, BUFFER_POSITION, ZEROED_BUFFER, INLINE_READ, INLINE_STORE,
    FIXED_CHECK, SMALL_INT, COMPARE, FUNCTION_CALL, FETCH_CHILD, PATH_COUNT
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
// dictionaries keeps the attributes inline until one is asked for); `known` false when the
// object keeps its attributes in a way not handled here.
inline PyObject* instance_dict(PyObject* obj, bool& known) {
    PyTypeObject* tp = Py_TYPE(obj);
    known = true;
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
        // a dictionary made on demand; until then the attributes are inline values, whose
        // keys are always exact strings
        return *(PyObject**)((char*)obj + VORN_MANAGED_DICT_OFFSET);
    }
    if (tp->tp_dictoffset > 0) return *(PyObject**)((char*)obj + tp->tp_dictoffset);
    known = tp->tp_dictoffset == 0;
    return nullptr;
}

// The value at index `ix` of the object's inline values (borrowed), or NULL.
inline PyObject* value_at(PyObject* obj, Py_ssize_t ix) {
    vorn_InlineValues* vals = values_of(obj);
    return ix >= 0 && vals->valid && ix < vals->capacity ? vals->values[ix] : nullptr;
}

// obj.<name> = value at index `ix` as the interpreter's own specialised store does (the
// insertion order kept), or through the generic store where that cannot be (ix < 0 among them).
inline int store_at(PyObject* obj, Py_ssize_t ix, PyObject* name, PyObject* value) {
    vorn_InlineValues* vals = values_of(obj);
    bool known;
    bool here = ix >= 0 && vals->valid && ix < vals->capacity && !instance_dict(obj, known) &&
                (vals->values[ix] || vals->size < vals->capacity);
    probe::note(probe::INLINE_STORE, here);
    if (!here) return PyObject_GenericSetAttr(obj, name, value);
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
// `max`): their number, or -1 when it keeps them otherwise (or more).
int inline_values(PyObject* obj, PyObject** out, int max);
// Their number, -1 when it does not keep them so.
int inline_count(PyObject* obj);
// The self-test of these layouts against the interpreter's own reads and stores, run at load.
void check_inline_layout();
bool inline_layout_ok();

// io.BytesIO's object: each operation is done on the object itself where it is exactly an open
// io.BytesIO in the plain state (no memory lent out, a buffer of its own for writes), and calls
// the method otherwise.
// Its self-test, run once io.BytesIO is known (facts::bio_class) and again only for another one.
void check_bytesio_layout();
bool bytesio_layout_ok();
bool bytesio_init_ok();
PyObject* bio_read(PyObject* bio, PyObject* n);       // bio.read(n)
PyObject* bio_write(PyObject* bio, PyObject* b);      // bio.write(b)
PyObject* bio_tell(PyObject* bio);                    // bio.tell()
PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence);
PyObject* bio_seek_to(PyObject* bio, PyObject* pos);  // bio.seek(pos)
// The bytes of an exact, open io.BytesIO from its position on, where they lie (nothing is
// copied or moved): its buffer object (held), the position and the bytes left. False, with
// nothing done, where the buffer's state is not the plain one or its layout is not known.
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
    uint64_t epoch = 0;  // the epoch of the last inspection
    bool ok = false;
    PyObject* ks = nullptr;  // (borrowed: held by the inspection)
    PyObject* bytesio = nullptr;
    PyObject* rwks = nullptr;
    PyObject* wbh = nullptr;
};
extern Recognised recognised;
bool recognise();
inline bool runtime() { return recognised.epoch == epoch ? recognised.ok : recognise(); }
inline PyObject* ks_type() { return runtime() ? recognised.ks : nullptr; }
inline PyObject* bytesio_type() { return runtime() ? recognised.bytesio : nullptr; }
inline PyObject* rwks_type() { return runtime() ? recognised.rwks : nullptr; }
inline PyObject* wbh_type() { return runtime() ? recognised.wbh : nullptr; }
// Recognises the runtime and checks the layouts at module load.
int prepare();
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
// No class attribute of the name at `s` runs code when read.
inline bool plain_slot(Slot s) { return s != DESCRIPTOR && s != OPAQUE; }
// Names the facts keep a slot for (each name made gets a number below; a name without one is
// looked up on its class at each use, and never read inline).
constexpr uint16_t MAX_NAMES = 1024;

// What holds for an enumeration class of the runtime's enum module as shipped.
struct Enum {
    bool int_values = false;           // every member's value an exact int: a miss is certain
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
    Py_ssize_t keys_seen = -1;     // the shared keys' entries when a name was last not found
    Py_ssize_t keys_interned = 0;  // the shared keys known to be interned strs, from the first
    // where instances keep a value of a name that is also a class attribute (-1: nowhere), found
    // when the shared keys had `seen` entries: a few names, each in the place of its number
    struct Keyed {
        uint16_t id = 0xFFFF;
        int16_t ix = -1;
        Py_ssize_t seen = -1;
    };
    std::array<Keyed, 4> keyed{};
    std::array<Slot, MAX_NAMES> slots;
    void reset();
};
constexpr unsigned int NAMESPACE = 0xFFFFFFFFu;

// Entries of two ways, a key hashed to the first.
constexpr size_t TABLE = 512;
extern Facts table[TABLE];
inline size_t first_way(const void* key) {
    uint64_t h = (uint64_t)(uintptr_t)key * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & (TABLE - 2);
}
Facts* of_slow(PyTypeObject* tp);
// The facts of a class (never NULL).
inline Facts* of(PyTypeObject* tp) {
    // (an entry of a class without a version tag is never kept under its key)
    Facts* f = &table[first_way(tp)];
    if (f->key == (PyObject*)tp && f->tag == tp->tp_version_tag && f->epoch == epoch) [[likely]]
        return f;
    f++;
    if (f->key == (PyObject*)tp && f->tag == tp->tp_version_tag && f->epoch == epoch) return f;
    return of_slow(tp);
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
    PyObject* v = layout::value_at(obj, s);
    probe::note(probe::INLINE_READ, v != nullptr);
    return Py_XNewRef(v);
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
        if (f_->key != (PyObject*)tp_ || f_->tag != tp_->tp_version_tag || f_->epoch != epoch)
            [[unlikely]] f_ = of(tp_);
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
    if (n.seen_class == tp && n.seen_tag == tp->tp_version_tag && n.seen_epoch == epoch) [[likely]]
        return inline_value(obj, n.seen_slot);
    Facts& f = *of(tp);
    Slot s = slot_of(f, tp, n);
    if (s >= 0 && f.tag && f.key == (PyObject*)tp) {
        n.seen_class = tp;
        n.seen_tag = f.tag;
        n.seen_slot = s;
        n.seen_epoch = epoch;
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
// A class (of metaclass type) whose attributes are looked up without running code.
bool plain_class(PyObject* cls);
// cls.<name> (borrowed) where the look-up runs no code and finds no descriptor: a class whose
// metaclass is type or enum's own (whose changes end the epoch), with no attribute of that name.
// NULL otherwise.
PyObject* class_attr(PyObject* cls, PyObject* name);

}  // namespace vorn::facts

namespace vorn {
// The number of a name made (a name's interned string), 0xFFFF when it is none of the engine's;
// `dirties` set as storing it marks a record dirty.
uint16_t name_id(PyObject* key, bool& dirties);
}  // namespace vorn

// ---------------------------------------------------------------- native operations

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
    bool fresh_;
    bool dirty_set_ = false;
    int replace(const Name& name, PyObject* value);

public:
    // `names_plain`: the stores go through the runtime's __setattr__, done natively, and no
    // class attribute of the names to be stored runs code (names_plain()); `fresh`: a new
    // object, or one whose replaced values were found to release nothing that runs code
    Setter(PyObject* self, bool names_plain, bool fresh = false);
    int operator()(const Name& name, PyObject* value);
    // code of the caller's may have run since the last store: it may have changed the class
    // (its __setattr__, a class attribute of a name stored) or the object, so every later store
    // is decided as the caller's stores are
    void reset() {
        native_ = false;
        dirty_set_ = false;
        fresh_ = false;
    }
};
// How many of `names`, from the first, `self` can have replaced without running code: reading
// each runs none, and releasing its value runs none either.
constexpr size_t MAX_SETTLED = 64;  // the most names it looks at
size_t settled(PyObject* self, const Name* const* names, size_t n);
// Every attribute `self` keeps inline can be replaced without running code: each value inert,
// held elsewhere too, or `kept` (the value of an attribute not replaced, which keeps holding
// it): settled for any names at once. False where it keeps a dictionary.
bool all_settled(PyObject* self, PyObject* kept);
// Stores of `names` into `self` go through the runtime's __setattr__, done natively, and no
// class attribute of those names runs code.
bool names_plain(PyObject* self, const Name* const* names, size_t n);

// cls(*args) (new ref) for a codec class whose __init__ is the generic one: the instance made
// and initialised as calling the class does. NULL with no error when not applicable.
PyObject* construct(PyObject* cls, PyObject* const* args, size_t nargs);

// super(cls, self)._write__seq is the runtime's own, found without running code, and `self`'s
// attributes are read without running code.
bool runtime_base_write(PyObject* cls, PyObject* self);
// The part of runtime_base_write that holds for every instance of `tp`.
bool runtime_base_write_class(PyObject* cls, PyTypeObject* tp);
// super(cls, self)._write__seq(io) done natively: 1 done, 0 not applicable, -1 error.
int base_write(PyObject* cls, PyObject* self, PyObject* io);

// What KaitaiStream.resolve_enum(en, v) gives (new ref) for `v` an exact int (a value decoded
// here) and `en` an enumeration is_enum() accepted in this epoch (so a miss is certain): the
// member of `en` with value `v`, or `v` itself when no member has it; NULL with no error where
// the look-up fails.
PyObject* enum_member(PyObject* en, PyObject* v);
// An enumeration whose resolution is done natively, with a certain outcome for every exact int
// and no code run.
bool is_enum(PyObject* en);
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

// Releasing `v` as its last holder runs no code: an inert value, or a stream of the runtime
// (its buffer, lists, write-back records) holding only such values, `depth` levels down.
bool released_quietly_slow(PyObject* v, int depth);
inline bool released_quietly(PyObject* v, int depth) {
    return facts::inert(v) || released_quietly_slow(v, depth);
}

// KaitaiStream(BytesIO(arg)) (new ref) built natively, NULL with no error when not applicable.
PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg);
// KaitaiStream(BytesIO(bytearray(n))) (new ref), the same way.
PyObject* new_zeroed_stream(Py_ssize_t n);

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
struct Cursor {
    const uint8_t* p;
    Py_ssize_t have;
    Py_ssize_t at;
    native::BitState st;
    PyObject* src = nullptr;
    Py_ssize_t base = 0;
};

// Bytes written natively: appended to `bytes`, `here` being the stream position of the next
// one and `full` the stream's size, with the bit writer's state.
struct Out {
    std::vector<char>& bytes;
    native::BitState& st;
    Py_ssize_t here;
    Py_ssize_t full;
};

struct FieldOp;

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
    // the value of `w` bytes at the cursor: DONE (`*out` set), END (`requested` set), ERROR
    Answer (*decode)(const FieldOp&, Py_ssize_t w, Cursor&, PyObject** out, Py_ssize_t& requested);
    // the bytes the runtime's write of `v` gives: DONE (appended), NOT_HERE, ERROR
    Answer (*encode)(const FieldOp&, PyObject* v, Out&);
};
// len(<the value at src>) (a new reference), `len` looked up first as the code looks it up.
PyObject* len_of(Env& e, const Source& src);
// The row of a value kind, or NULL (a child or a switch).
const Kind* kind_of(K k);
// The fixed-size integer kinds.
std::span<const IntKind> int_kinds();
// Makes the names of the integer kinds' methods (once): 0, or -1 with an error.
int int_kind_names();

// A field compiled once, when its class is built, from its declaration row.
struct FieldOp {
    const Field* fd;
    const Kind* kind = nullptr;      // value fields
    Py_ssize_t width = NOT_NATIVE;   // see Kind::width
    bool fetched = false;            // _fetch_instances does something for it (a condition, a
                                     // count or a child)
    std::vector<FieldOp> branches;   // a switch: its cases' fields in order, then the fallback
};
// The compiled fields of `fields` (throws std::bad_alloc); false where a field's kind is unknown
// or its shape is one the engine cannot run (a list of switches or of sized children, contents
// on anything but one bytes field of a fixed size).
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
