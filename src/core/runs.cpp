// Runs of plain fields read or written with one call on an exact KaitaiStream over an exact
// BytesIO. What the runtime's methods would do field by field is mirrored here: the bytes, the
// stream position, the bit reader/writer state, the values stored one by one in order, and
// the same end-of-stream error at the same field with the earlier fields already stored.
// Anything unusual returns the work to the faithful path before anything observable happened.
#include <string>

#include "engine.hpp"
#include "fast.hpp"

namespace vorn::detail {

namespace {

// Reads of 8 MiB or more go through the runtime, which checks the size first.
constexpr Py_ssize_t BIG_READ = 8 * 1024 * 1024;

bool value_kind(const Field& fd) {
    if (fd.rep != Rep::NONE) return false;
    switch (fd.kind) {
        case K::U1: case K::U2LE: case K::U4LE: case K::S4LE: case K::U4BE: return true;
        case K::BITS: return fd.bits >= 1 && fd.bits <= 56;
        case K::BYTES: return fd.size == Size::FIXED ? fd.n >= 0 && fd.n < BIG_READ
                                                     : fd.size == Size::EXPR;
        case K::STR: return fd.size == Size::FIXED && fd.n >= 0 && fd.n < BIG_READ;
        default: return false;
    }
}

int width(const Field& fd) {
    switch (fd.kind) {
        case K::U1: return 1;
        case K::U2LE: return 2;
        case K::BYTES: case K::STR: return (int)fd.n;
        default: return 4;
    }
}

long long py_mod8(long long v) { return ((v % 8) + 8) % 8; }

uint32_t u32le(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

PyObject* decode_int(K k, const uint8_t* p) {
    switch (k) {
        case K::U1: return PyLong_FromLong(p[0]);
        case K::U2LE: return PyLong_FromLong(p[0] | (p[1] << 8));
        case K::U4LE: return PyLong_FromUnsignedLong(u32le(p));
        case K::S4LE: return PyLong_FromLong((int32_t)u32le(p));
        default:
            return PyLong_FromUnsignedLong(((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16) |
                                           ((unsigned long)p[2] << 8) | (unsigned long)p[3]);
    }
}

// Appends v as the runtime's struct packing of `k` would, or returns false when the runtime
// should decide (not an exact int, out of range, or not `room` bytes left).
bool pack_int(K k, PyObject* v, Py_ssize_t room, std::string& out) {
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || (x == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    int w = k == K::U1 ? 1 : k == K::U2LE ? 2 : 4;
    bool fits = k == K::U1     ? x >= 0 && x <= 0xFF
                : k == K::U2LE ? x >= 0 && x <= 0xFFFF
                : k == K::S4LE ? x >= INT32_MIN && x <= INT32_MAX
                               : x >= 0 && x <= 0xFFFFFFFFLL;
    if (!fits || w > room) return false;
    uint32_t u = (uint32_t)x;
    if (k == K::U4BE) {
        for (int b = 3; b >= 0; b--) out.push_back((char)((u >> (8 * b)) & 0xFF));
    } else {
        for (int b = 0; b < w; b++) out.push_back((char)((u >> (8 * b)) & 0xFF));
    }
    return true;
}

void raise_eos(Py_ssize_t requested, Py_ssize_t available) {
    Ref msg(PyUnicode_FromFormat("requested %zd bytes, but only %zd bytes available", requested,
                                 available));
    Ref args(msg ? Py_BuildValue("(Onn)", msg.get(), requested, available) : nullptr);
    if (args) fast::raise_ks("EndOfStreamError", args.get());
}

// The bytes gathered for a write, written to the buffer in one call.
int flush(fast::Stream& s, const std::string& out) {
    if (out.empty()) return 0;
    Ref b(PyBytes_FromStringAndSize(out.data(), (Py_ssize_t)out.size()));
    Ref r(b ? fast::bio_write(s.bio, b.get()) : nullptr);
    return r ? 0 : -1;
}

// A list field of plain fixed-size integers, which the list runs handle.
bool int_list(const Field& fd) {
    return !(fd.kind == K::BITS || fd.kind == K::BYTES || fd.kind == K::STR || fd.en ||
             fd.kind == K::USER || fd.kind == K::SWITCH);
}

// Keys the memo of "no class attribute of these names runs code" by the run's first field and
// its length.
const void* names_key(const Field* f, size_t count) { return (const char*)f + count; }

bool names_plain(Env& e, const Field* f, size_t count) {
    PyObject* names[MAX_RUN];
    for (size_t k = 0; k < count; k++) names[k] = f[k].name.get();
    return fast::names_plain(e.self, names_key(f, count), names, count);
}

// The stream of a plain object, when it qualifies: 1, 0 (not), -1 (error).
int run_stream(Env& e, fast::Stream& s, bool writing) {
    if (!fast::plain_object(e.self)) return 0;
    Ref io(getattr(e.self, names::_io));
    if (!io) {
        PyErr_Clear();
        return 0;
    }
    return fast::stream(io.get(), s, writing);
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

}  // namespace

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
    fast::Stream s;
    int ok = run_stream(e, s, false);
    if (ok <= 0) return ok;
    // a size expression, only first, is evaluated where reading the field alone would
    Py_ssize_t first_size = -1;
    if (f[0].size == Size::EXPR) {
        Ref n(eval(e.f, e.self, *f[0].size_expr));
        if (!n) return -1;
        int overflow = 0;
        long long v = PyLong_CheckExact(n.get()) ? PyLong_AsLongLongAndOverflow(n.get(), &overflow) : -1;
        if (!PyLong_CheckExact(n.get()) || overflow || v < 0 || v >= BIG_READ) {
            // the runtime decides what such a count does
            Ref io(getattr(e.self, names::_io));
            Ref m(io ? getattr(io.get(), names::read_bytes) : nullptr);
            Ref v2(m ? call1(m.get(), n.get()) : nullptr);
            if (!v2 || setattr(e.self, f[0].name, v2.get()) < 0) return -1;
            return 1;
        }
        first_size = (Py_ssize_t)v;
    }
    // the enumerations, looked up before anything is read
    Ref enums[MAX_RUN];
    for (size_t k = 0; k < count; k++) {
        if (!f[k].en) continue;
        Ref ks(global(e.f, names::KaitaiStream));
        Ref top(ks ? global(e.f, top_of(e.decl).nm) : nullptr);
        Ref en(top ? getattr(top.get(), f[k].en->nm) : nullptr);
        if (!en || ks.get() != fast::ks_type()) {
            PyErr_Clear();
            return 0;
        }
        enums[k] = std::move(en);
    }
    auto size_of = [&](size_t k) -> Py_ssize_t { return k == 0 && first_size >= 0 ? first_size : width(f[k]); };
    Py_ssize_t total = 0;
    long long left = s.st.bits_left;
    for (size_t k = 0; k < count; k++) {
        if (f[k].kind == K::BITS) {
            long long needed = f[k].bits - left;
            left = py_mod8(-needed);
            if (needed > 0) total += (Py_ssize_t)((needed - 1) / 8 + 1);
        } else {
            left = 0;
            total += size_of(k);
        }
    }
    Ref buf(bio_read(s, total));
    if (!buf) return -1;
    const uint8_t* p = (const uint8_t*)PyBytes_AS_STRING(buf.get());
    Py_ssize_t have = PyBytes_GET_SIZE(buf.get()), at = 0;
    fast::BitState st = s.st;
    fast::Setter set(e.self, names_plain(e, f, count));
    // a failure after the bytes were taken leaves the stream where reading the fields one by
    // one would have left it
    auto fail = [&](bool give_back) {
        PyObject *et, *ev, *tb;
        PyErr_Fetch(&et, &ev, &tb);
        fast::put_state(s, st);
        if (give_back && have > at) Ref(fast::bio_seek(s.bio, at - have, 1));
        PyErr_Restore(et, ev, tb);
        return -1;
    };
    for (size_t k = 0; k < count; k++) {
        const Field& fd = f[k];
        Ref v;
        if (fd.kind == K::BITS) {
            st.bits_write_mode = false;
            long long needed = fd.bits - st.bits_left;
            st.bits_left = py_mod8(-needed);
            unsigned long long res;
            if (needed > 0) {
                Py_ssize_t nb = (Py_ssize_t)((needed - 1) / 8 + 1);
                if (at + nb > have) {
                    raise_eos(nb, have - at);
                    return fail(false);
                }
                unsigned long long raw = 0;
                for (Py_ssize_t b = 0; b < nb; b++) raw = (raw << 8) | p[at + b];
                at += nb;
                res = (raw >> st.bits_left) | (st.bits << needed);
                st.bits = raw;
            } else {
                res = st.bits >> -needed;
            }
            st.bits &= (1ULL << st.bits_left) - 1;
            v = fd.as_bool ? Ref::borrow(res ? Py_True : Py_False) : Ref(PyLong_FromUnsignedLongLong(res));
        } else {
            st.bits_left = 0;
            st.bits = 0;
            Py_ssize_t w = size_of(k);
            if (at + w > have) {
                raise_eos(w, have - at);
                return fail(false);
            }
            const char* q = (const char*)p + at;
            at += w;
            v = Ref(fd.kind == K::BYTES  ? PyBytes_FromStringAndSize(q, w)
                    : fd.kind == K::STR  ? PyUnicode_DecodeASCII(q, w, "strict")
                                         : decode_int(fd.kind, (const uint8_t*)q));
        }
        if (!v) return fail(true);
        if (fd.en) {
            PyObject* en = enums[k].get();
            Ref m(fast::enum_member(en, v.get()));
            if (!m && PyErr_Occurred()) return fail(true);
            if (!m) {  // no member of that value (or an unusual enumeration): the runtime decides
                Ref resolve(getattr(fast::ks_type(), names::resolve_enum));
                PyObject* args[2] = {en, v.get()};
                m = Ref(resolve ? PyObject_Vectorcall(resolve.get(), args, 2, nullptr) : nullptr);
                if (!m) return fail(true);
            }
            v = std::move(m);
        }
        if (set(fd.name, v.get()) < 0) return fail(true);
    }
    if (fast::put_state(s, st) < 0) return -1;
    const Field& last = f[count - 1];
    if (last.contents && validate(e, last) < 0) return -1;
    return (int)count;
}

Py_ssize_t write_run(Env& e, const Field* f, size_t count) {
    if (!fast::plain_object(e.self) || !names_plain(e, f, count)) return 0;
    fast::Stream s;
    Py_ssize_t full, pos;
    int ok = write_stream(e, s, full, pos);
    if (ok <= 0) return ok;
    std::string out;
    fast::BitState st = s.st;
    size_t k = 0;
    auto room = [&](Py_ssize_t n, Py_ssize_t at) { return n <= full - at; };
    // no class attribute has these names: reading one is a look-up in the instance dict
    Ref attrs(PyObject_GenericGetDict(e.self, nullptr));
    if (!attrs) return -1;
    for (; k < count; k++) {
        const Field& fd = f[k];
        Ref v(Py_XNewRef(PyDict_GetItemWithError(attrs.get(), fd.name.get())));
        if (!v) {
            PyErr_Clear();
            break;
        }
        if (fd.en) {
            v = Ref(fast::enum_value(v.get()));
            if (!v) break;
        } else if (fd.as_bool && PyBool_Check(v.get())) {
            v = Ref(PyLong_FromLong(v.get() == Py_True));
            if (!v) return -1;
        }
        Py_ssize_t here = pos + (Py_ssize_t)out.size();
        if (fd.kind == K::BITS) {
            if (!PyLong_CheckExact(v.get())) break;
            int overflow = 0;
            long long raw = PyLong_AsLongLongAndOverflow(v.get(), &overflow);
            if (overflow || (raw == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                break;
            }
            int n = fd.bits;
            unsigned long long val = (unsigned long long)raw & ((1ULL << n) - 1);
            long long to_write = st.bits_left + n;
            long long needed = (to_write - 1) / 8 + 1 - (st.bits_left > 0 ? 1 : 0);
            if (!room(needed, here + (st.bits_left > 0 ? 1 : 0))) break;
            long long nbytes = to_write / 8;
            long long new_left = to_write % 8;
            if (nbytes > 0) {
                if (!room(nbytes, here)) break;
                unsigned long long whole = (val >> new_left) | (st.bits << (n - new_left));
                for (long long b = nbytes - 1; b >= 0; b--) out.push_back((char)((whole >> (8 * b)) & 0xFF));
                st.bits = val & ((1ULL << new_left) - 1);
            } else {
                st.bits = (st.bits << n) | val;
            }
            st.bits_left = new_left;
            st.bits_le = false;
            st.bits_write_mode = true;
            continue;
        }
        if (st.bits_left > 0) break;  // a pending partial byte: left to the runtime
        if (fd.kind == K::BYTES) {
            if (!PyBytes_CheckExact(v.get())) break;
            Py_ssize_t n = PyBytes_GET_SIZE(v.get());
            if (!room(n, here)) break;
            out.append(PyBytes_AS_STRING(v.get()), (size_t)n);
            continue;
        }
        if (fd.kind == K::STR) {
            if (!PyUnicode_CheckExact(v.get()) || !PyUnicode_IS_ASCII(v.get())) break;
            Py_ssize_t n = PyUnicode_GET_LENGTH(v.get());
            if (!room(n, here)) break;
            out.append((const char*)PyUnicode_DATA(v.get()), (size_t)n);
            continue;
        }
        if (!pack_int(fd.kind, v.get(), full - here, out)) break;
    }
    if (flush(s, out) < 0) return -1;
    if (fast::put_state(s, st) < 0) return -1;
    return (Py_ssize_t)k;
}

// Lists of fixed-size integers: `self.x.append(self._io.read_...())` per element.
int read_list(Env& e, const Field& fd, Py_ssize_t n) {
    if (!int_list(fd)) return 0;
    PyObject* name = fd.name.get();
    if (!name || !fast::names_plain(e.self, &fd.name, &name, 1)) return 0;
    fast::Stream s;
    int ok = run_stream(e, s, false);
    if (ok <= 0) return ok;
    Ref list(PyObject_GenericGetAttr(e.self, name));
    if (!list || !PyList_CheckExact(list.get())) {
        PyErr_Clear();
        return 0;
    }
    if (n < 0 && s.st.bits_left > 0) return 0;  // the first end test looks at the bit reader
    int w = width(fd);
    if (n > BIG_READ / w) return 0;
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
        if (at + w > have) {
            raise_eos(w, have - at);
            fast::put_state(s, st);
            return -1;
        }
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
    if (!name || !PyList_CheckExact(list) || !fast::names_plain(e.self, &fd.name, &name, 1))
        return from;
    fast::Stream s;
    Py_ssize_t full, pos;
    int ok = write_stream(e, s, full, pos);
    if (ok <= 0) return ok < 0 ? -1 : from;
    if (s.st.bits_left > 0) return from;
    std::string out;
    Py_ssize_t i = from;
    for (; i < n && i < PyList_GET_SIZE(list); i++) {
        if (!pack_int(fd.kind, PyList_GET_ITEM(list, i), full - (pos + (Py_ssize_t)out.size()), out))
            break;
    }
    if (flush(s, out) < 0) return -1;
    return i;
}

}  // namespace vorn::detail
