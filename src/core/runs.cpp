// Runs of plain fields read or written with one call on an exact KaitaiStream over an exact
// BytesIO. What the runtime's methods would do field by field is mirrored here: the bytes, the
// stream position, the bit reader/writer state, the values stored one by one in order, and
// the same end-of-stream error at the same field with the earlier fields already stored.
// Anything unusual returns the work to the faithful path before anything observable happened.
#include <vector>

#include "engine.hpp"
#include "fast.hpp"
#include "guard.hpp"

namespace vorn::detail {

namespace {

bool value_kind(const Field& fd) {
    if (fd.rep != Rep::NONE) return false;
    if (int_kind(fd.kind)) return true;
    switch (fd.kind) {
        case K::BITS: return fd.bits >= 1 && fd.bits <= 56;
        case K::BYTES: return fd.size == Size::FIXED ? fd.n >= 0 && fd.n < BIG_READ
                                                     : fd.size == Size::EXPR;
        case K::STR: return fd.size == Size::FIXED && fd.n >= 0 && fd.n < BIG_READ;
        default: return false;
    }
}

// The bytes of a fixed-size value field.
int width(const Field& fd) {
    const IntKind* k = int_kind(fd.kind);
    return k ? k->width : (int)fd.n;
}

long long py_mod8(long long v) { return ((v % 8) + 8) % 8; }

PyObject* decode_int(K kind, const uint8_t* p) {
    const IntKind& k = *int_kind(kind);
    uint64_t u = 0;
    for (int b = 0; b < k.width; b++) u |= (uint64_t)p[k.big_endian ? k.width - 1 - b : b] << (8 * b);
    if (!k.is_signed) return PyLong_FromUnsignedLongLong(u);
    int shift = 64 - 8 * k.width;
    return PyLong_FromLongLong((int64_t)(u << shift) >> shift);
}

// Appends v as the runtime's struct packing of `kind` would, or returns false when the runtime
// should decide (not an exact int, out of range, or not `room` bytes left).
bool pack_int(K kind, PyObject* v, Py_ssize_t room, std::vector<char>& out) {
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || (x == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    const IntKind& k = *int_kind(kind);
    int bits = 8 * k.width;
    long long lo = k.is_signed ? -(1LL << (bits - 1)) : 0;
    long long hi = k.is_signed ? (1LL << (bits - 1)) - 1 : (long long)((1ULL << bits) - 1);
    if (x < lo || x > hi || k.width > room) return false;
    uint64_t u = (uint64_t)x;
    for (int b = 0; b < k.width; b++) {
        int at = k.big_endian ? k.width - 1 - b : b;
        out.push_back((char)((u >> (8 * at)) & 0xFF));
    }
    return true;
}

}  // namespace

void raise_eos(Py_ssize_t requested, Py_ssize_t available) {
    Ref msg(PyUnicode_FromFormat("requested %zd bytes, but only %zd bytes available", requested,
                                 available));
    Ref args(msg ? Py_BuildValue("(Onn)", msg.get(), requested, available) : nullptr);
    if (args) fast::raise_ks("EndOfStreamError", args.get());
}

namespace {

// The bytes gathered for a write, written to the buffer in one call.
int flush(fast::Stream& s, const std::vector<char>& out) {
    if (out.empty()) return 0;
    Ref b(PyBytes_FromStringAndSize(out.data(), (Py_ssize_t)out.size()));
    Ref r(b ? fast::bio_write(s.bio, b.get()) : nullptr);
    return r ? 0 : -1;
}

// A list field of plain fixed-size integers, which the list runs handle.
bool int_list(const Field& fd) { return int_kind(fd.kind) && !fd.en; }

// Keys the memo of "no class attribute of these names runs code" by the run's first field and
// its length.
const void* names_key(const Field* f, size_t count) { return (const char*)f + count; }

bool names_plain(Env& e, const Field* f, size_t count) {
    PyObject* names[MAX_RUN];
    for (size_t k = 0; k < count; k++) names[k] = f[k].name.get();
    return fast::names_plain(e.self, names_key(f, count), names, count);
}

// The fields of a run whose stored values can be replaced without running code (their old
// values and `_dirty`'s): how many, from the first.
size_t settled(Env& e, const Field* f, size_t count) {
    PyObject* names[MAX_RUN + 1];
    names[0] = names::_dirty.get();
    for (size_t k = 0; k < count; k++) names[k + 1] = f[k].name.get();
    size_t n = fast::settled(e.self, names, count + 1);
    return n ? n - 1 : 0;
}

// The object's stream, when the object and the stream qualify: 1, 0 (not), -1 (error).
int run_stream(Env& e, fast::Stream& s, bool writing, Ref* io_out = nullptr) {
    if (!fast::plain_object(e.self)) return 0;
    PyObject* io = nullptr;
    if (guard::optional_attr(e.self, names::_io, &io) <= 0) {
        PyErr_Clear();
        return 0;
    }
    Ref held(io);
    int ok = fast::stream(io, s, writing);
    if (io_out) *io_out = std::move(held);
    return ok;
}

// The stream to write to, its size and its position: 1, 0 (not taken), -1 (error).
int write_stream(Env& e, fast::Stream& s, Py_ssize_t& full, Py_ssize_t& pos) {
    int ok = run_stream(e, s, true);
    if (ok <= 0) return ok;
    full = fast::stream_size(s);
    Ref t(fast::bio_call(s.bio, fast::BIO_TELL));
    if (!t) return -1;
    pos = PyLong_AsSsize_t(t.get());
    if ((full == -1 || pos == -1) && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return 1;
}

// bio.read(n) as a bytes object
PyObject* bio_read(fast::Stream& s, Py_ssize_t n) {
    Ref count(n < 0 ? Py_NewRef(Py_None) : PyLong_FromSsize_t(n));
    PyObject* r = count ? fast::bio_read(s.bio, count.get()) : nullptr;
    if (r && !PyBytes_CheckExact(r)) {
        Py_DECREF(r);
        PyErr_SetString(PyExc_SystemError, "unexpected read result");
        return nullptr;
    }
    return r;
}

// Commits the state a run leaves and raises EndOfStreamError as the runtime's read would.
int end_of_stream(fast::Stream& s, const fast::BitState& st, Py_ssize_t requested,
                  Py_ssize_t available) {
    if (fast::put_state(s, st) < 0) return -1;
    raise_eos(requested, available);
    return -1;
}

}  // namespace

PyObject* plain_global(PyObject* g, const Name& n) {
    PyObject* key = n.get();
    if (!key || !guard::module_plain(g)) return nullptr;
    PyObject* v = PyDict_GetItemWithError(g, key);
    if (!v) PyErr_Clear();
    return v;
}

PyObject* plain_member(PyObject* owner, const Name& n, bool watch) {
    PyObject* key = n.get();
    if (!key) return nullptr;
    if (PyType_CheckExact(owner)) {
        if (!fast::plain_class(owner) || (watch && guard::watch_type(owner) < 0)) {
            PyErr_Clear();
            return nullptr;
        }
        PyObject* v = _PyType_Lookup((PyTypeObject*)owner, key);
        return v && !Py_TYPE(v)->tp_descr_get ? v : nullptr;
    }
    if (PyModule_CheckExact(owner)) {
        PyObject* d = PyModule_GetDict(owner);
        return d ? plain_global(d, n) : nullptr;
    }
    return nullptr;
}

PyObject* code_free_enum(PyObject* g, const ClassDecl& d, const Field& fd, bool watch) {
    PyObject* ks = plain_global(g, names::KaitaiStream);
    PyObject* top = ks && ks == fast::ks_type() ? plain_global(g, top_of(d).nm) : nullptr;
    PyObject* en = top ? plain_member(top, fd.en->nm, watch) : nullptr;
    bool native = en && fast::is_enum(en);
    probe::note(probe::ENUM_MEMBER, native);
    return native ? en : nullptr;
}

Py_ssize_t field_bytes(const Field& fd, Py_ssize_t w, long long& left) {
    if (fd.kind != K::BITS) {
        left = 0;
        return w;
    }
    long long needed = fd.bits - left;
    left = py_mod8(-needed);
    return needed > 0 ? (Py_ssize_t)((needed - 1) / 8 + 1) : 0;
}

PyObject* take(const Field& fd, Py_ssize_t w, Cursor& c, Py_ssize_t& requested) {
    fast::BitState& st = c.st;
    if (fd.kind == K::BITS) {
        st.bits_write_mode = false;
        long long needed = fd.bits - st.bits_left;
        st.bits_left = py_mod8(-needed);
        unsigned long long res;
        if (needed > 0) {
            Py_ssize_t nb = (Py_ssize_t)((needed - 1) / 8 + 1);
            if (c.at + nb > c.have) {
                requested = nb;
                return nullptr;
            }
            unsigned long long raw = 0;
            for (Py_ssize_t b = 0; b < nb; b++) raw = (raw << 8) | c.p[c.at + b];
            c.at += nb;
            res = (raw >> st.bits_left) | (st.bits << needed);
            st.bits = raw;
        } else {
            res = st.bits >> -needed;
        }
        st.bits &= (1ULL << st.bits_left) - 1;
        return fd.as_bool ? Py_NewRef(res ? Py_True : Py_False) : PyLong_FromUnsignedLongLong(res);
    }
    st.bits_left = 0;
    st.bits = 0;
    if (c.at + w > c.have) {
        requested = w;
        return nullptr;
    }
    const char* q = (const char*)c.p + c.at;
    // io.BytesIO's read hands out its buffer itself when one read of more than a byte takes
    // the whole of it from the start
    if (fd.kind == K::BYTES && w > 1 && c.src && c.base + c.at == 0 && w == PyBytes_GET_SIZE(c.src)) {
        c.at += w;
        return Py_NewRef(c.src);
    }
    c.at += w;
    return fd.kind == K::BYTES ? PyBytes_FromStringAndSize(q, w)
           : fd.kind == K::STR ? PyUnicode_DecodeASCII(q, w, "strict")
                               : decode_int(fd.kind, (const uint8_t*)q);
}

size_t read_run_len(const Field* f, size_t n, bool cond_held) {
    size_t k = 0;
    while (k < n && k < MAX_RUN && value_kind(f[k]) && (!f[k].cond || (k == 0 && cond_held)) &&
           (k == 0 || f[k].size != Size::EXPR)) {
        if (f[k++].contents) break;
    }
    return k;
}

size_t write_run_len(const Field* f, size_t n, bool cond_held) {
    size_t k = 0;
    while (k < n && k < MAX_RUN && value_kind(f[k]) && (!f[k].cond || (k == 0 && cond_held))) k++;
    return k;
}

int read_run(Env& e, const Field* f, size_t count) {
    // The object and its stream, read without running code, or the faithful path reads.
    fast::Stream s;
    Ref io;
    int ok = names_plain(e, f, count) ? run_stream(e, s, false, &io) : 0;
    if (ok <= 0) {
        probe::note(probe::READ_RUN, false);
        return ok;
    }
    // self._io.read_bytes(<size>): the size is evaluated after the method is fetched, and may
    // run code of the caller's, so everything is taken again after it
    Py_ssize_t first_size = -1;
    if (f[0].size == Size::EXPR) {
        Ref m(getattr(io.get(), names::read_bytes));
        if (!m) return -1;
        Ref n(eval(e.f, e.self, *f[0].size_expr));
        if (!n) return -1;
        e.fresh = false;  // the caller's code may have run
        int overflow = 0;
        long long v = PyLong_CheckExact(n.get()) ? PyLong_AsLongLongAndOverflow(n.get(), &overflow) : -1;
        ok = !overflow && v >= 0 && v < BIG_READ && PyMethod_Check(m.get()) &&
             PyMethod_GET_FUNCTION(m.get()) == fast::recognised_read_bytes() &&
             PyMethod_GET_SELF(m.get()) == io.get() && names_plain(e, f, count);
        if (ok) {
            Ref io2;
            ok = run_stream(e, s, false, &io2);
            if (ok < 0) return -1;
            ok = ok && io2.get() == io.get() && settled(e, f, 1) == 1;
        }
        if (!ok) {
            // the runtime reads with what was fetched and evaluated
            probe::note(probe::READ_RUN, false);
            Ref b(call1(m.get(), n.get()));
            return b && setattr(e.self, f[0].name, b.get()) == 0 ? 1 : -1;
        }
        first_size = (Py_ssize_t)v;
    }
    // the enumerations, looked up as the fields' code does, where that runs no code; a field
    // whose look-up or store would run code ends the run before it
    Ref enums[MAX_RUN];
    size_t n_settled = e.fresh ? count : settled(e, f, count);
    for (size_t k = 0; k < count; k++) {
        if (k >= n_settled) {
            count = k;
            break;
        }
        if (!f[k].en) continue;
        enums[k] = Ref::borrow(code_free_enum(e.f->globals, e.decl, f[k], false));
        if (!enums[k]) {
            PyErr_Clear();
            count = k;
            break;
        }
    }
    probe::note(probe::READ_RUN, count > 0);
    if (count == 0) return 0;  // nothing evaluated yet: a size is only evaluated for a run
    auto size_of = [&](size_t k) -> Py_ssize_t { return k == 0 && first_size >= 0 ? first_size : width(f[k]); };
    Py_ssize_t total = 0;
    long long left = s.st.bits_left;
    for (size_t k = 0; k < count; k++) total += field_bytes(f[k], size_of(k), left);
    // From here until the state is put back nothing runs code of the caller's.
    Ref buf(bio_read(s, total));
    if (!buf) return -1;
    Cursor c{(const uint8_t*)PyBytes_AS_STRING(buf.get()), PyBytes_GET_SIZE(buf.get()), 0, s.st,
             buf.get()};
    fast::Setter set(e.self, true, true);  // the values replaced were found to be settled
    // a failure after the bytes were taken leaves the stream where reading the fields one by
    // one would have left it
    auto fail = [&]() {
        PyObject *et, *ev, *tb;
        PyErr_Fetch(&et, &ev, &tb);
        fast::put_state(s, c.st);
        if (c.have > c.at) Ref(fast::bio_seek(s.bio, c.at - c.have, 1));
        PyErr_Restore(et, ev, tb);
        return -1;
    };
    for (size_t k = 0; k < count; k++) {
        const Field& fd = f[k];
        Py_ssize_t requested = 0;
        Ref v(take(fd, size_of(k), c, requested));
        if (requested) return end_of_stream(s, c.st, requested, c.have - c.at);
        if (!v) return fail();
        if (fd.en) {
            Ref m(fast::enum_member(enums[k].get(), v.get()));
            if (!m) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "enumeration changed");
                return fail();
            }
            v = std::move(m);
        }
        if (set(fd.name, v.get()) < 0) return fail();
    }
    fast::BitState st = c.st;
    if (fast::put_state(s, st) < 0) return -1;
    // the runtime's checks follow the last field's store
    const Field& last = f[count - 1];
    if (last.contents && validate(e, last) < 0) return -1;
    return (int)count;
}

int encode_value(const Field& fd, PyObject* value, fast::BitState& st, Py_ssize_t here,
                 Py_ssize_t full, std::vector<char>& out) {
    auto room = [&](Py_ssize_t n, Py_ssize_t at) { return n <= full - at; };
    Ref v(Py_NewRef(value));
    if (fd.en) {
        v = Ref(fast::enum_value(v.get()));
        if (!v) return 0;
    } else if (fd.as_bool && PyBool_Check(v.get())) {
        v = Ref(PyLong_FromLong(v.get() == Py_True));
        if (!v) return -1;
    }
    if (fd.kind == K::BITS) {
        if (!PyLong_CheckExact(v.get())) return 0;
        int overflow = 0;
        long long raw = PyLong_AsLongLongAndOverflow(v.get(), &overflow);
        if (overflow || (raw == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return 0;
        }
        int n = fd.bits;
        unsigned long long val = (unsigned long long)raw & ((1ULL << n) - 1);
        long long to_write = st.bits_left + n;
        long long needed = (to_write - 1) / 8 + 1 - (st.bits_left > 0 ? 1 : 0);
        if (!room(needed, here + (st.bits_left > 0 ? 1 : 0))) return 0;
        long long nbytes = to_write / 8;
        long long new_left = to_write % 8;
        if (nbytes > 0) {
            if (!room(nbytes, here)) return 0;
            unsigned long long whole = (val >> new_left) | (st.bits << (n - new_left));
            for (long long b = nbytes - 1; b >= 0; b--) out.push_back((char)((whole >> (8 * b)) & 0xFF));
            st.bits = val & ((1ULL << new_left) - 1);
        } else {
            st.bits = (st.bits << n) | val;
        }
        st.bits_left = new_left;
        st.bits_le = false;
        st.bits_write_mode = true;
        return 1;
    }
    if (st.bits_left > 0) return 0;  // a pending partial byte: left to the runtime
    if (fd.kind == K::BYTES) {
        if (!PyBytes_CheckExact(v.get())) return 0;
        Py_ssize_t n = PyBytes_GET_SIZE(v.get());
        if (!room(n, here)) return 0;
        const char* b = PyBytes_AS_STRING(v.get());
        out.insert(out.end(), b, b + n);
        return 1;
    }
    if (fd.kind == K::STR) {
        if (!PyUnicode_CheckExact(v.get()) || !PyUnicode_IS_ASCII(v.get())) return 0;
        Py_ssize_t n = PyUnicode_GET_LENGTH(v.get());
        if (!room(n, here)) return 0;
        const char* b = (const char*)PyUnicode_DATA(v.get());
        out.insert(out.end(), b, b + n);
        return 1;
    }
    return pack_int(fd.kind, v.get(), full - here, out) ? 1 : 0;
}

Py_ssize_t write_run(Env& e, const Field* f, size_t count) {
    fast::Stream s;
    Py_ssize_t full, pos;
    int ok = names_plain(e, f, count) ? write_stream(e, s, full, pos) : 0;
    probe::note(probe::WRITE_RUN, ok > 0);
    if (ok <= 0) return ok;
    // From here until the state is put back nothing runs code of the caller's: the values are
    // the object's own attributes, read with no class attribute of their names.
    std::vector<char> out;
    fast::BitState st = s.st;
    size_t k = 0;
    for (; k < count; k++) {
        const Field& fd = f[k];
        PyObject* got = nullptr;
        if (guard::optional_attr(e.self, fd.name, &got) <= 0) {
            PyErr_Clear();
            break;
        }
        Ref v(got);
        int done = encode_value(fd, v.get(), st, pos + (Py_ssize_t)out.size(), full, out);
        if (done < 0) return -1;
        if (!done) break;
    }
    if (flush(s, out) < 0) return -1;
    if (fast::put_state(s, st) < 0) return -1;
    return (Py_ssize_t)k;
}

// Lists of fixed-size integers: `self.x.append(self._io.read_...())` per element.
int read_list(Env& e, const Field& fd, Py_ssize_t n) {
    if (!int_list(fd)) return 0;
    fast::Stream s;
    PyObject* name = fd.name.get();
    int ok = name && fast::names_plain(e.self, &fd.name, &name, 1)
                 ? run_stream(e, s, false)
                 : 0;
    if (ok < 0) return -1;
    PyObject* got = nullptr;
    if (ok && guard::optional_attr(e.self, name, &got) < 0) return -1;
    Ref list(got);
    int w = width(fd);
    ok = ok && list && PyList_CheckExact(list.get()) &&
         !(n < 0 && s.st.bits_left > 0) &&  // the first end test looks at the bit reader
         n <= BIG_READ / w;
    probe::note(probe::READ_LIST, ok);
    if (!ok) return 0;
    // From here until the state is put back nothing runs code of the caller's.
    Ref buf(bio_read(s, n < 0 ? -1 : n * w));
    if (!buf) return -1;
    const uint8_t* p = (const uint8_t*)PyBytes_AS_STRING(buf.get());
    Py_ssize_t have = PyBytes_GET_SIZE(buf.get());
    fast::BitState st = s.st;
    Py_ssize_t items = n < 0 ? (have + w - 1) / w : n;
    for (Py_ssize_t i = 0; i < items; i++) {
        st.bits_left = 0;
        st.bits = 0;
        Py_ssize_t at = i * w;
        if (at + w > have) return end_of_stream(s, st, w, have - at);
        Ref v(decode_int(fd.kind, p + at));
        if (!v || PyList_Append(list.get(), v.get()) < 0) {
            fast::put_state(s, st);
            return -1;
        }
    }
    return fast::put_state(s, st) < 0 ? -1 : 1;
}

Py_ssize_t write_list(Env& e, const Field& fd, PyObject* list, Py_ssize_t from, Py_ssize_t n) {
    if (!int_list(fd) || fd.rep == Rep::EOS || from >= n) return from;
    PyObject* name = fd.name.get();
    fast::Stream s;
    Py_ssize_t full = 0, pos = 0;
    int ok = name && PyList_CheckExact(list) && fast::names_plain(e.self, &fd.name, &name, 1)
                 ? write_stream(e, s, full, pos)
                 : 0;
    if (ok < 0) return -1;
    ok = ok && s.st.bits_left == 0;
    probe::note(probe::WRITE_LIST, ok);
    if (!ok) return from;
    // the items are exact ints of a list nothing else changes meanwhile
    std::vector<char> out;
    Py_ssize_t i = from;
    for (; i < n && i < PyList_GET_SIZE(list); i++) {
        if (!pack_int(fd.kind, PyList_GET_ITEM(list, i), full - (pos + (Py_ssize_t)out.size()), out))
            break;
    }
    if (flush(s, out) < 0) return -1;
    return i;
}

}  // namespace vorn::detail
