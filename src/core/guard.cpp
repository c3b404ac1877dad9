// Watchers that end the epoch, key checks, and the path counters of test builds.
#include "guard.hpp"

#include <new>

namespace vorn::guard {

uint64_t epoch = 1;

namespace {

int dict_watcher = -1;
int type_watcher = -1;
bool tried = false;
bool ok = false;

int on_dict(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    epoch++;
    return 0;
}

int on_type(PyTypeObject*) {
    epoch++;
    return 0;
}

int on_function(PyFunction_WatchEvent event, PyFunctionObject*, PyObject*) {
    if (event == PyFunction_EVENT_MODIFY_CODE || event == PyFunction_EVENT_MODIFY_DEFAULTS ||
        event == PyFunction_EVENT_MODIFY_KWDEFAULTS)
        epoch++;
    return 0;
}

}  // namespace

bool ready() {
    if (!tried) {
        tried = true;
        dict_watcher = PyDict_AddWatcher(on_dict);
        type_watcher = dict_watcher >= 0 ? PyType_AddWatcher(on_type) : -1;
        ok = type_watcher >= 0 && PyFunction_AddWatcher(on_function) >= 0;
        PyErr_Clear();
    }
    return ok;
}

int watch_dict(PyObject* d) { return ready() ? PyDict_Watch(dict_watcher, d) : 0; }
int watch_type(PyObject* t) {
    if (!ready()) return 0;
    if (PyType_Watch(type_watcher, t) < 0) return -1;
    // the interpreter tells the watchers of a change only while the class (and so each of its
    // bases) has a version tag: it is given one, and a class that has run out of them is refused
    if (!PyUnstable_Type_AssignVersionTag((PyTypeObject*)t)) {
        PyErr_SetString(PyExc_RuntimeError, "class cannot be watched");
        return -1;
    }
    return 0;
}

bool str_keys(PyObject* d) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

bool mro_str_keys(PyTypeObject* tp) {
    PyObject* mro = tp->tp_mro;
    if (!mro) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); i++) {
        PyTypeObject* b = (PyTypeObject*)PyTuple_GET_ITEM(mro, i);
        if (!b->tp_dict && !(b->tp_flags & Py_TPFLAGS_HEAPTYPE)) continue;  // built in: fixed
        if (!b->tp_dict || !str_keys(b->tp_dict)) return false;
    }
    return true;
}

namespace {
struct ModuleMemo {
    PyObject* d = nullptr;
    uint64_t epoch = 0;
    bool plain = false;
};
ModuleMemo module_memo[128];
}  // namespace

bool module_plain(PyObject* d) {
    auto same = [&](const ModuleMemo& c) { return c.d == d && c.epoch == epoch; };
    ModuleMemo& m = remembered(module_memo, d, 0, same);
    if (same(m)) return m.plain;
    if (watch_dict(d) < 0) {
        PyErr_Clear();
        return false;
    }
    m = ModuleMemo{d, epoch, ready() && str_keys(d)};
    return m.plain;
}

PyObject* instance_dict(PyObject* obj, bool& known) {
    PyTypeObject* tp = Py_TYPE(obj);
    known = true;
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
        // a dictionary made on demand; until then the attributes are inline values, whose
        // keys are always exact strings
        return *(PyObject**)((char*)obj - 3 * (Py_ssize_t)sizeof(PyObject*));
    }
    if (tp->tp_dictoffset > 0) return *(PyObject**)((char*)obj + tp->tp_dictoffset);
    known = tp->tp_dictoffset == 0;
    return nullptr;
}

bool instance_str_keys(PyObject* obj) {
    bool known;
    PyObject* d = instance_dict(obj, known);
    return known && (!d || str_keys(d));
}

bool no_instance_attrs(PyObject* obj) {
    PyTypeObject* tp = Py_TYPE(obj);
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) return false;  // not needed for these
    bool known;
    PyObject* d = instance_dict(obj, known);
    return known && (!d || PyDict_GET_SIZE(d) == 0);
}

namespace {
int count_value(PyObject*, void* n) {
    ++*(int*)n;
    return 0;
}
}  // namespace

bool no_attributes(PyObject* obj) {
    if (!(Py_TYPE(obj)->tp_flags & Py_TPFLAGS_MANAGED_DICT)) return false;
    bool known;
    if (instance_dict(obj, known)) return false;
    if (int kept = inline_count(obj); kept >= 0) return kept == 0;
    int n = 0;
    return PyObject_VisitManagedDict(obj, count_value, &n) == 0 && n == 0;
}

namespace {

// The layouts of CPython 3.13 (with the GIL) behind a class's shared instance keys and an
// object's inline values; check_inline_layout confirms them before the first inline read.
static_assert(PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000);
#ifdef Py_GIL_DISABLED
#error "inline attribute reads assume the build with the GIL"
#endif
struct SharedKeys {
    Py_ssize_t refcnt;
    uint8_t log2_size;
    uint8_t log2_index_bytes;
    uint8_t kind;
    uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
    char indices[];
};
struct InlineValues {
    uint8_t capacity;
    uint8_t size;
    uint8_t embedded;
    uint8_t valid;  // 0 once the values have moved to a dictionary of the object's own
    PyObject* values[1];
};
constexpr uint8_t SPLIT_KEYS = 2;

bool layout_ok = false;

// Instances of `tp` keep their attributes in inline values, as laid out above.
bool inline_class(PyTypeObject* tp) {
    constexpr unsigned long need =
        Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_INLINE_VALUES | Py_TPFLAGS_MANAGED_DICT;
    return layout_ok && (tp->tp_flags & need) == need && tp->tp_basicsize == sizeof(PyObject);
}

// Where `name` sits in the values of instances of `tp`, per class version: an index, NOT_PLAIN
// (a class attribute of that name, or a class not handled), or NOT_YET (no such instance key
// while the keys had `entries` entries; keys are only ever added).
constexpr Py_ssize_t NOT_PLAIN = -2, NOT_YET = -1;
struct SlotMemo {
    PyTypeObject* tp = nullptr;
    PyObject* name = nullptr;
    unsigned int tag = 0;
    int16_t ix = NOT_PLAIN;  // shared keys hold at most 30 entries
    int16_t entries = 0;
};
static_assert(sizeof(SlotMemo) == 24);
SlotMemo slot_memo[2048];

SharedKeys* shared_keys(PyTypeObject* tp) {
    auto* keys = (SharedKeys*)((PyHeapTypeObject*)tp)->ht_cached_keys;
    return keys && keys->kind == SPLIT_KEYS ? keys : nullptr;
}

// The {key, value} pairs after the keys' hash table.
PyObject** entries_of(const SharedKeys* keys) {
    return (PyObject**)(const_cast<char*>(keys->indices) + ((size_t)1 << keys->log2_index_bytes));
}

InlineValues* values_of(PyObject* obj) { return (InlineValues*)((char*)obj + sizeof(PyObject)); }

Py_ssize_t find_key(SharedKeys* keys, PyObject* name) {
    PyObject** entries = entries_of(keys);
    for (Py_ssize_t i = 0; i < keys->nentries; i++) {
        if (entries[2 * i] == name) return i;  // {key, value} pairs; names are interned
    }
    return NOT_YET;
}

// Fills `m` for `name` on `tp`: an index where a generic read of it finds no class attribute
// and takes the instance's inline values. What it checks of the class holds for as long as the
// class's version: a new `__getattribute__` or `__getattr__` changes it.
void learn_slot(SlotMemo& m, PyTypeObject* tp, PyObject* name) {
    m = SlotMemo{tp, name, 0, NOT_PLAIN, 0};
    if (!PyUnstable_Type_AssignVersionTag(tp)) return;  // no tag: nothing is remembered
    m.tag = tp->tp_version_tag;
    if (!inline_class(tp) || tp->tp_getattro != PyObject_GenericGetAttr) return;
    SharedKeys* keys = shared_keys(tp);
    if (!keys || !PyUnicode_CheckExact(name) || !PyUnicode_CHECK_INTERNED(name) ||
        !mro_str_keys(tp) || _PyType_Lookup(tp, name))
        return;
    m.entries = (int16_t)keys->nentries;
    m.ix = (int16_t)find_key(keys, name);
}

}  // namespace

PyObject* inline_attr(PyObject* obj, PyObject* name) {
    return Py_XNewRef(inline_slot(obj, name));
}

bool inline_layout_ok() { return layout_ok; }

namespace {
// Which of a set of names each entry of a class's shared keys is (-1: none of them), for as
// long as the keys hold the same entries.
struct RoleMemo {
    const SharedKeys* keys = nullptr;
    Py_ssize_t entries = -1;
    PyObject* const* names = nullptr;
    int8_t role[32];
};
RoleMemo role_memo[8];
}  // namespace

int inline_exactly(PyObject* obj, PyObject* const* names, int n, PyObject** values) {
    PyTypeObject* tp = Py_TYPE(obj);
    bool known;
    if (!inline_class(tp) || instance_dict(obj, known)) return -1;
    SharedKeys* keys = shared_keys(tp);
    InlineValues* vals = values_of(obj);
    if (!keys || !vals->valid || n > 32 || keys->nentries > 32) return -1;
    RoleMemo& m = role_memo[((uintptr_t)keys >> 6) & 7];
    if (m.keys != keys || m.entries != keys->nentries || m.names != names) {
        PyObject** entries = entries_of(keys);
        m = RoleMemo{keys, keys->nentries, names, {}};
        for (Py_ssize_t i = 0; i < keys->nentries; i++) {
            m.role[i] = -1;
            for (int k = 0; k < n; k++) {
                if (entries[2 * i] == names[k]) m.role[i] = (int8_t)k;
            }
        }
    }
    Py_ssize_t end = keys->nentries < vals->capacity ? keys->nentries : vals->capacity;
    int found = 0;
    for (Py_ssize_t i = 0; i < end; i++) {
        PyObject* v = vals->values[i];
        if (!v) continue;
        if (m.role[i] < 0) return 0;
        values[m.role[i]] = v;
        found++;
    }
    return found == n ? 1 : 0;
}

namespace {

// The memo's entry for `name` on `tp`, learnt on a miss, or for a name that was not an
// instance key when last looked (it may have been added since).
[[gnu::noinline]] const SlotMemo& slot_slow(PyTypeObject* tp, PyObject* name) {
    auto same = [&](const SlotMemo& m) {
        return m.tp == tp && m.name == name && m.tag == tp->tp_version_tag;
    };
    SlotMemo& m = remembered(slot_memo, tp, (uintptr_t)name, same);
    if (!same(m)) learn_slot(m, tp, name);
    if (m.ix == NOT_YET) {
        SharedKeys* keys = shared_keys(tp);
        if (keys && keys->nentries != m.entries) {
            m.entries = (int16_t)keys->nentries;
            m.ix = (int16_t)find_key(keys, name);
        }
    }
    return m;
}

// The index of `name` among the inline values of `tp`'s instances (negative: none, or a class
// attribute of that name).
inline Py_ssize_t slot_of(PyTypeObject* tp, PyObject* name) {
    const SlotMemo* m = &slot_memo[first_way(slot_memo, tp, (uintptr_t)name)];
    if (m->tp != tp || m->name != name) m++;
    if (m->tp == tp && m->name == name && m->tag == tp->tp_version_tag && m->ix != NOT_YET)
        return m->ix;
    return slot_slow(tp, name).ix;
}

// A name met with the instances of many classes (`_io`, `_dirty`, ...) keeps a small table of
// them, one entry per class (by its address) after the first.
struct NameSlot {
    PyTypeObject* tp = nullptr;
    unsigned int tag = 0;
    short ix = NOT_PLAIN;
};
constexpr size_t NAME_SLOTS = 64;
inline NameSlot& name_slot(const Name& n, PyTypeObject* tp) {
    return ((NameSlot*)n.slots)[((uintptr_t)tp >> 6) & (NAME_SLOTS - 1)];
}

[[gnu::noinline]] Py_ssize_t slot_of_slow(PyTypeObject* tp, const Name& n) {
    PyObject* key = n.get();
    if (!key) {
        PyErr_Clear();
        return NOT_PLAIN;
    }
    Py_ssize_t ix = slot_of(tp, key);
    unsigned int tag = tp->tp_version_tag;
    if (ix == NOT_YET || !tag) return ix;
    if (n.slot_tp && n.slot_tp != tp && !n.slots) n.slots = new (std::nothrow) NameSlot[NAME_SLOTS];
    if (n.slots) {
        name_slot(n, tp) = NameSlot{tp, tag, (short)ix};
    } else {
        n.slot_tp = tp;
        n.slot_tag = tag;
        n.slot_ix = (short)ix;
    }
    return ix;
}

// slot_of through the name's own record of the classes it was found for.
inline Py_ssize_t slot_of(PyTypeObject* tp, const Name& n) {
    if (n.slot_tp == tp && n.slot_tag == tp->tp_version_tag) return n.slot_ix;
    if (n.slots) {
        const NameSlot& e = name_slot(n, tp);
        if (e.tp == tp && e.tag == tp->tp_version_tag) return e.ix;
    }
    return slot_of_slow(tp, n);
}

// The store of generic_store once the name's index is known.
int store_at(PyObject* obj, Py_ssize_t ix, PyObject* name, PyObject* value) {
    InlineValues* vals = values_of(obj);
    bool known;
    bool inline_ok = ix >= 0 && vals->valid && ix < vals->capacity && !instance_dict(obj, known) &&
                     (vals->values[ix] || vals->size < vals->capacity);
    probe::note(probe::INLINE_STORE, inline_ok);
    if (!inline_ok) return PyObject_GenericSetAttr(obj, name, value);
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

PyObject* value_at(PyObject* obj, Py_ssize_t ix) {
    InlineValues* vals = values_of(obj);
    PyObject* v = ix >= 0 && vals->valid && ix < vals->capacity ? vals->values[ix] : nullptr;
    probe::note(probe::INLINE_READ, v != nullptr);
    return v;
}

}  // namespace

int inline_values(PyObject* obj, PyObject** out, int max) {
    bool known;
    if (!inline_class(Py_TYPE(obj)) || instance_dict(obj, known)) return -1;
    InlineValues* vals = values_of(obj);
    if (!vals->valid || vals->size > max) return -1;
    auto* order = (uint8_t*)&vals->values[vals->capacity];
    for (int i = 0; i < vals->size; i++) out[i] = vals->values[order[i]];
    return vals->size;
}

int inline_count(PyObject* obj) {
    if (!inline_class(Py_TYPE(obj))) return -1;
    InlineValues* vals = values_of(obj);
    return vals->valid ? vals->size : -1;
}

bool lacks_attr(PyObject* obj, const Name& name) {
    PyTypeObject* tp = Py_TYPE(obj);
    PyObject* key = name.get();
    if (!key || inline_count(obj) < 0) {
        PyErr_Clear();
        return false;
    }
    bool known;
    SharedKeys* keys = shared_keys(tp);
    if (!keys || instance_dict(obj, known)) return false;
    Py_ssize_t ix = find_key(keys, key);
    InlineValues* vals = values_of(obj);
    return ix < 0 || ix >= vals->capacity || !vals->values[ix];
}

PyObject* inline_slot(PyObject* obj, PyObject* name) {
    return value_at(obj, slot_of(Py_TYPE(obj), name));
}

PyObject* inline_attr(PyObject* obj, const Name& name) {
    return Py_XNewRef(value_at(obj, slot_of(Py_TYPE(obj), name)));
}

// As the interpreter's own specialised store does: into the inline values while the object has
// no dictionary, the insertion order kept with them.
int generic_store(PyObject* obj, PyObject* name, PyObject* value) {
    if (!value) return PyObject_GenericSetAttr(obj, name, value);
    return store_at(obj, slot_of(Py_TYPE(obj), name), name, value);
}

int generic_store(PyObject* obj, const Name& name, PyObject* value) {
    Py_ssize_t ix = slot_of(Py_TYPE(obj), name);
    PyObject* key = name.get();
    return key ? store_at(obj, ix, key, value) : -1;
}

int optional_attr(PyObject* obj, PyObject* name, PyObject** out) {
    if ((*out = inline_attr(obj, name))) return 1;
    return PyObject_GetOptionalAttr(obj, name, out);
}

int optional_attr(PyObject* obj, const Name& name, PyObject** out) {
    if ((*out = inline_attr(obj, name))) return 1;
    PyObject* key = name.get();
    return key ? PyObject_GetOptionalAttr(obj, key, out) : -1;
}

void check_inline_layout() {
    if (layout_ok) return;
    // a class of the usual kind, an instance with attributes set and deleted, its dictionary
    // asked for and extended: every inline read found must be what the interpreter reads
    PyObject* saved = PyErr_GetRaisedException();
    Ref ns(PyDict_New());
    Ref cls(ns ? PyObject_CallFunction((PyObject*)&PyType_Type, "s()O", "probe", ns.get()) : nullptr);
    Ref a(PyUnicode_InternFromString("a")), b(PyUnicode_InternFromString("b")),
        c(PyUnicode_InternFromString("c"));
    Ref obj(cls && a && b && c ? PyObject_CallNoArgs(cls.get()) : nullptr);
    Ref one(PyLong_FromLong(1)), two(PyLong_FromLong(2));
    bool ok = obj && one && two && PyObject_SetAttr(obj.get(), a.get(), one.get()) == 0 &&
              PyObject_SetAttr(obj.get(), b.get(), two.get()) == 0;
    layout_ok = ok;
    auto agrees = [&](PyObject* n, PyObject* want) {
        Ref got(inline_attr(obj.get(), n));
        return got.get() == want;
    };
    ok = ok && agrees(a.get(), one.get()) && agrees(b.get(), two.get()) && agrees(c.get(), nullptr);
    static PyObject* set_ba[2];
    static PyObject* set_a[1];
    set_ba[0] = b.get(), set_ba[1] = a.get(), set_a[0] = a.get();
    PyObject* values[2] = {};
    ok = ok && inline_exactly(obj.get(), set_ba, 2, values) == 1 && values[0] == two.get() &&
         values[1] == one.get() && inline_exactly(obj.get(), set_a, 1, values) == 0;
    ok = ok && PyObject_DelAttr(obj.get(), a.get()) == 0 && agrees(a.get(), nullptr) &&
         agrees(b.get(), two.get());
    // stores into a second instance, in an order of their own, read back the interpreter's way
    Ref obj2(ok ? PyObject_CallNoArgs(cls.get()) : nullptr);
    ok = ok && obj2 && generic_store(obj2.get(), b.get(), two.get()) == 0 &&
         generic_store(obj2.get(), a.get(), two.get()) == 0 &&
         generic_store(obj2.get(), a.get(), one.get()) == 0;
    Ref items(ok ? PyObject_GenericGetDict(obj2.get(), nullptr) : nullptr);
    Ref listed(items ? PyDict_Items(items.get()) : nullptr);
    Ref want(listed ? Py_BuildValue("[(OO)(OO)]", b.get(), two.get(), a.get(), one.get()) : nullptr);
    ok = ok && want && PyObject_RichCompareBool(listed.get(), want.get(), Py_EQ) == 1;
    Ref d(ok ? PyObject_GenericGetDict(obj.get(), nullptr) : nullptr);
    ok = ok && d && PyDict_SetItem(d.get(), b.get(), one.get()) == 0 && agrees(b.get(), one.get());
    Ref key(ok ? PyLong_FromLong(7) : nullptr);
    ok = ok && key && PyDict_SetItem(d.get(), key.get(), two.get()) == 0 &&
         PyDict_SetItem(d.get(), b.get(), two.get()) == 0;
    if (ok) {
        // the values moved out with the non-str key: no inline read may still find the old one
        Ref got(inline_attr(obj.get(), b.get()));
        ok = !got || got.get() == two.get();
    }
    layout_ok = ok;
    PyErr_Clear();
    PyErr_SetRaisedException(saved);
}

}  // namespace vorn::guard

namespace vorn::probe {

const char* const path_names[PATH_COUNT] = {
    "store", "init_stores", "construct",
    "base_write", "enum_member", "enum_value", "stream_method", "new_stream",
    "write_back_handler", "switch_direct", "direct_call", "read_tree", "caller_store",
    "write_tree", "buffer_read", "buffer_write", "buffer_position", "zeroed_buffer", "inline_read", "inline_store", "class_call",
    "fixed_check", "small_int", "compare", "function_call"};

#ifdef VORN_PROBES
unsigned long long counts[PATH_COUNT][2] = {};
long long fail_allocation_after = 0;
unsigned long long late_names = 0;
#endif

}  // namespace vorn::probe

#ifdef VORN_PROBES
// Test builds: the engine's own allocations can be made to fail, to prove that out of memory
// surfaces as MemoryError. The engine is linked with its calls of operator new(size_t) routed
// here (--wrap), so nothing else in the process is affected.
extern "C" void* __real__Znwm(std::size_t n);
extern "C" void* __wrap__Znwm(std::size_t n) {
    if (vorn::probe::fail_allocation_after > 0 && --vorn::probe::fail_allocation_after == 0)
        throw std::bad_alloc();
    return __real__Znwm(n);
}
#endif
