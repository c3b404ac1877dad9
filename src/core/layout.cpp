// The interpreter's layouts read and changed in place (layout.h): inline values and shared keys,
// the managed dictionary pointer, and io.BytesIO's object. The inline values and io.BytesIO's
// object are used only once a self-test found them behaving as the interpreter's own code does
// (the first when a module loads, the second once io.BytesIO is known); until then, or where it
// failed, the generic reads and stores and the buffer's own methods are used.
#include "engine.hpp"

namespace vorn::layout {

bool inline_layout_ok = false;
bool bytesio_layout_ok = false;
bool bytesio_init_ok = false;

namespace {

PyObject* bio_checked = nullptr;    // the class the self-test ran on

// The {key, value} pairs after the keys' hash table.
PyObject** entries_of(const vorn_SharedKeys* keys) {
    return (PyObject**)(const_cast<char*>(keys->indices) + ((size_t)1 << keys->log2_index_bytes));
}

enum { READ, WRITE, TELL, SEEK };  // the methods, in the order of facts::bio_class

// BytesIO.<method>(*args) called; an error where the class is not known (never called then)
template <class... A>
PyObject* call_bio(int method, A... a) {
    PyObject* m = facts::bio_class.methods[method];
    if (!m) return PyErr_Format(PyExc_SystemError, "io.BytesIO is not known");
    PyObject* args[] = {a...};
    return PyObject_Vectorcall(m, args, sizeof...(a), nullptr);
}

}  // namespace

// ---------------------------------------------------------------- inline values

bool inline_class(PyTypeObject* tp) {
    constexpr unsigned long need =
        Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_INLINE_VALUES | Py_TPFLAGS_MANAGED_DICT;
    return inline_layout_ok && (tp->tp_flags & need) == need &&
           tp->tp_basicsize == sizeof(PyObject);
}

const vorn_SharedKeys* shared_keys(PyTypeObject* tp) {
    auto* keys = (const vorn_SharedKeys*)((PyHeapTypeObject*)tp)->ht_cached_keys;
    return keys && keys->kind == VORN_SPLIT_KEYS ? keys : nullptr;
}

Py_ssize_t find_key(const vorn_SharedKeys* keys, PyObject* name, Py_ssize_t interned) {
    PyObject** entries = entries_of(keys);
    // the keys are exact strs: two interned ones are equal only as one object, any other pair
    // is compared by contents (no code runs)
    bool name_interned = PyUnicode_CHECK_INTERNED(name);
    Py_ssize_t i = 0;
    if (name_interned) {
        for (; i < interned; i++) {
            if (entries[2 * i] == name) return i;
        }
    }
    if (i == keys->nentries) return -1;
    Py_ssize_t len = PyUnicode_GET_LENGTH(name);
    for (; i < keys->nentries; i++) {
        PyObject* k = entries[2 * i];
        if (k == name) return i;
        if ((name_interned && PyUnicode_CHECK_INTERNED(k)) || PyUnicode_GET_LENGTH(k) != len ||
            PyUnicode_KIND(k) != PyUnicode_KIND(name))
            continue;
        if (memcmp(PyUnicode_DATA(k), PyUnicode_DATA(name), (size_t)len * PyUnicode_KIND(k)) == 0)
            return i;
    }
    return -1;
}

Py_ssize_t interned_keys(const vorn_SharedKeys* keys, Py_ssize_t from) {
    PyObject** entries = entries_of(keys);
    while (from < keys->nentries && PyUnicode_CHECK_INTERNED(entries[2 * from])) from++;
    return from;
}

PyObject* key_at(const vorn_SharedKeys* keys, Py_ssize_t i) { return entries_of(keys)[2 * i]; }

int make_keys(PyTypeObject* tp, const std::vector<PyObject*>& names) {
    if (!inline_class(tp) || !shared_keys(tp)) return 0;
    // (a new class's instances: each one made takes from the room left for new keys)
    Ref obj(tp->tp_alloc(tp, 0));
    if (!obj) return -1;
    for (PyObject* n : names) {
        if (n && !_PyType_Lookup(tp, n) && PyObject_GenericSetAttr(obj.get(), n, Py_None) < 0) return -1;
    }
    return 0;
}

int inline_values(PyObject* obj, PyObject** out, int max) {
    if (!inline_class(Py_TYPE(obj)) || instance_dict(obj)) return -1;
    vorn_InlineValues* vals = values_of(obj);
    if (!vals->valid || (out && vals->size > max)) return -1;
    auto* order = (uint8_t*)&vals->values[vals->capacity];
    for (int i = 0; out && i < vals->size; i++) out[i] = vals->values[order[i]];
    return vals->size;
}

void check_inline_layout() {
    if (inline_layout_ok) return;
    // a class of the usual kind, an instance with attributes set and deleted, its dictionary
    // asked for and extended: every read of the values must find what the interpreter reads
    PyObject* saved = PyErr_GetRaisedException();
    Ref ns(PyDict_New());
    Ref cls(ns ? PyObject_CallFunction((PyObject*)&PyType_Type, "s()O", "probe", ns.get()) : nullptr);
    Ref a(PyUnicode_InternFromString("a")), b(PyUnicode_InternFromString("b")),
        c(PyUnicode_InternFromString("c"));
    Ref obj(cls && a && b && c ? PyObject_CallNoArgs(cls.get()) : nullptr);
    Ref one(PyLong_FromLong(1)), two(PyLong_FromLong(2));
    bool ok = obj && one && two && PyObject_SetAttr(obj.get(), a.get(), one.get()) == 0 &&
              PyObject_SetAttr(obj.get(), b.get(), two.get()) == 0;
    inline_layout_ok = ok;
    auto tp = ok ? (PyTypeObject*)cls.get() : nullptr;
    ok = ok && inline_class(tp) && shared_keys(tp);
    auto read = [&](PyObject* o, PyObject* n) { return value_at(o, find_key(shared_keys(tp), n)); };
    ok = ok && read(obj.get(), a.get()) == one.get() && read(obj.get(), b.get()) == two.get() &&
         read(obj.get(), c.get()) == nullptr;
    PyObject* listed[3] = {};
    ok = ok && inline_values(obj.get(), listed, 3) == 2 && listed[0] == one.get() &&
         listed[1] == two.get();
    ok = ok && PyObject_DelAttr(obj.get(), a.get()) == 0 && !read(obj.get(), a.get()) &&
         read(obj.get(), b.get()) == two.get() && inline_count(obj.get()) == 1;
    // stores into a second instance, in an order of their own, read back the interpreter's way
    Ref obj2(ok ? PyObject_CallNoArgs(cls.get()) : nullptr);
    auto store = [&](PyObject* o, PyObject* n, PyObject* v) {
        return store_at(o, find_key(shared_keys(tp), n), n, v) == 0;
    };
    ok = ok && obj2 && store(obj2.get(), b.get(), two.get()) && store(obj2.get(), a.get(), two.get()) &&
         store(obj2.get(), a.get(), one.get());
    Ref items(ok ? PyObject_GenericGetDict(obj2.get(), nullptr) : nullptr);
    Ref items_listed(items ? PyDict_Items(items.get()) : nullptr);
    Ref want(items_listed ? Py_BuildValue("[(OO)(OO)]", b.get(), two.get(), a.get(), one.get())
                          : nullptr);
    ok = ok && want && PyObject_RichCompareBool(items_listed.get(), want.get(), Py_EQ) == 1;
    // a key first made by a str that is not interned: found by the interned name
    Ref raw(ok ? PyUnicode_FromString("vorn_probe") : nullptr);
    Ref name(raw ? PyUnicode_InternFromString("vorn_probe") : nullptr);
    ok = ok && name && name.get() != raw.get() &&
         PyDict_SetItem(items.get(), raw.get(), one.get()) == 0 &&
         read(obj2.get(), name.get()) == one.get();
    // a dictionary asked for shares the values, until it takes a key that is not an exact str:
    // then no read of the values may still find the old one
    Ref d(ok ? PyObject_GenericGetDict(obj.get(), nullptr) : nullptr);
    ok = ok && d && instance_dict(obj.get()) == d.get() &&
         PyDict_SetItem(d.get(), b.get(), one.get()) == 0 && read(obj.get(), b.get()) == one.get();
    Ref key(ok ? PyLong_FromLong(7) : nullptr);
    ok = ok && key && PyDict_SetItem(d.get(), key.get(), two.get()) == 0 &&
         PyDict_SetItem(d.get(), b.get(), two.get()) == 0 &&
         (!read(obj.get(), b.get()) || read(obj.get(), b.get()) == two.get()) &&
         inline_count(obj.get()) < 0;
    inline_layout_ok = ok;
    PyErr_Clear();
    PyErr_SetRaisedException(saved);
}

// ---------------------------------------------------------------- io.BytesIO

void check_bytesio_layout() {
    PyObject* bytesio = facts::bio_class.type;
    if (!bytesio || bytesio == bio_checked) return;
    bio_checked = bytesio;
    bytesio_layout_ok = bytesio_init_ok = false;
    // one object of each state, read here and through its methods
    PyObject* saved = PyErr_GetRaisedException();
    auto* tp = (PyTypeObject*)bytesio;
    bool ok = tp->tp_basicsize == (Py_ssize_t)sizeof(vorn_BytesIO) &&
              tp->tp_weaklistoffset == offsetof(vorn_BytesIO, weakreflist) &&
              tp->tp_dictoffset == offsetof(vorn_BytesIO, dict);
    Ref init(ok ? PyBytes_FromString("vorn") : nullptr);
    Ref bio(init ? PyObject_CallOneArg(bytesio, init.get()) : nullptr);
    auto* b = (vorn_BytesIO*)bio.get();
    ok = bio && Py_TYPE(bio.get()) == tp && b->buf == init.get() && b->pos == 0 &&
         b->string_size == 4 && !b->exports;
    ok = ok && Ref(PyObject_CallMethod(bio.get(), "seek", "n", (Py_ssize_t)2)) && b->pos == 2;
    Ref q(ok ? PyBytes_FromString("QR") : nullptr);
    ok = q && Ref(PyObject_CallMethod(bio.get(), "write", "O", q.get())) && b->buf != init.get() &&
         b->pos == 4 && b->string_size == 4 && PyBytes_CheckExact(b->buf) &&
         memcmp(PyBytes_AS_STRING(b->buf), "voQR", 4) == 0;
    Ref view(ok ? PyObject_CallMethod(bio.get(), "getbuffer", nullptr) : nullptr);
    ok = view && b->exports == 1 && Ref(PyObject_CallMethod(view.get(), "release", nullptr)) &&
         !b->exports && Ref(PyObject_CallMethod(bio.get(), "close", nullptr)) && !b->buf;
    Ref ab(ok ? PyByteArray_FromStringAndSize("ab", 2) : nullptr);
    Ref bio2(ab ? PyObject_CallOneArg(bytesio, ab.get()) : nullptr);
    auto* b2 = (vorn_BytesIO*)bio2.get();
    bool init_ok = bio2 && PyBytes_CheckExact(b2->buf) && PyBytes_GET_SIZE(b2->buf) == 3 &&
                   b2->string_size == 2 && b2->pos == 0 && !b2->exports && !b2->dict &&
                   memcmp(PyBytes_AS_STRING(b2->buf), "ab", 2) == 0;
    PyErr_Clear();
    PyErr_SetRaisedException(saved);
    bytesio_layout_ok = ok;
    bytesio_init_ok = ok && init_ok;
}

PyObject* bio_read(PyObject* bio, PyObject* n) {
    Py_ssize_t count;
    if (vorn_BytesIO* b = native::buffer_read(bio, n, count)) {
        PyObject* r = PyBytes_FromStringAndSize(PyBytes_AS_STRING(b->buf) + b->pos, count);
        if (r) b->pos += count;
        return r;
    }
    return call_bio(READ, bio, n);
}

bool bio_view(PyObject* bio, View& v) {
    vorn_BytesIO* b = native::buffer_view(bio);
    if (!b) return false;
    Py_ssize_t left = b->string_size - b->pos;
    v.buf = Ref(Py_NewRef(b->buf));
    v.pos = b->pos;
    v.have = left < 0 ? 0 : left;
    v.p = (const uint8_t*)PyBytes_AS_STRING(b->buf) + (left < 0 ? 0 : b->pos);
    return true;
}

PyObject* bio_write(PyObject* bio, PyObject* b) {
    if (vorn_BytesIO* o = native::buffer_write(bio, b)) {
        Py_ssize_t len = PyBytes_GET_SIZE(b);
        memcpy(PyBytes_AS_STRING(o->buf) + o->pos, PyBytes_AS_STRING(b), (size_t)len);
        o->pos += len;
        if (o->string_size < o->pos) o->string_size = o->pos;
        return PyLong_FromSsize_t(len);
    }
    return call_bio(WRITE, bio, b);
}

PyObject* bio_tell(PyObject* bio) {
    if (vorn_BytesIO* b = native::buffer_position(bio)) return PyLong_FromSsize_t(b->pos);
    return call_bio(TELL, bio);
}

PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence) {
    if (vorn_BytesIO* b = native::buffer_position(bio, pos, whence)) {
        b->pos = pos;
        return PyLong_FromSsize_t(pos);
    }
    Ref p(PyLong_FromSsize_t(pos));
    Ref w(p ? PyLong_FromLong(whence) : nullptr);
    if (!w) return nullptr;
    return call_bio(SEEK, bio, p.get(), w.get());
}

PyObject* bio_seek_to(PyObject* bio, PyObject* pos) { return call_bio(SEEK, bio, pos); }

// io.BytesIO(bytearray(n)): for n > 0 the object as its __init__ leaves it (its write of the
// initial value unshares the empty buffer into one of n + 1 bytes), made without the bytearray
// and the calls where the layout is known
PyObject* zeroed_bio(Py_ssize_t n) {
    PyObject* bytesio = facts::bio_class.type;
    auto* tp = (PyTypeObject*)bytesio;
    if (!native::zeroed_buffer(n)) {
        if (!bytesio) return PyErr_Format(PyExc_SystemError, "io.BytesIO is not known");
        Ref zeros(PyByteArray_FromStringAndSize(nullptr, n));
        if (!zeros) return nullptr;
        memset(PyByteArray_AS_STRING(zeros.get()), 0, (size_t)n);
        return PyObject_CallOneArg(bytesio, zeros.get());
    }
    Ref bio(tp->tp_new(tp, Py_GetConstantBorrowed(Py_CONSTANT_EMPTY_TUPLE), nullptr));
    Ref buf(bio ? PyBytes_FromStringAndSize(nullptr, n + 1) : nullptr);
    if (!buf) return nullptr;
    memset(PyBytes_AS_STRING(buf.get()), 0, (size_t)n + 1);
    auto* b = (vorn_BytesIO*)bio.get();
    Py_XSETREF(b->buf, buf.release());
    b->string_size = n;
    b->pos = 0;
    return bio.release();
}

bool no_instance_attrs(PyObject* bio) {
    bool known = true;
    PyObject* d = instance_dict(bio, &known);
    return known && (!d || PyDict_GET_SIZE(d) == 0);
}

}  // namespace vorn::layout
