// Every kind of value field once: how the runtime's code reads, writes and checks it (the
// generated code's statements, in their order) and how the engine decodes and encodes it
// natively. Every path uses these rows: one field at a time, whole-tree reads and one-pass writes.
#include "engine.hpp"

namespace vorn::detail {

int Resolve::prepare(Func* f, const ClassDecl& d, const EnumDecl& enumeration) {
    Ref ks(global(f, names::KaitaiStream));
    fn = Ref(ks ? getattr(ks.get(), names::resolve_enum) : nullptr);
    Ref top(fn ? global(f, top_of(d).nm) : nullptr);
    en = Ref(top ? getattr(top.get(), enumeration.nm) : nullptr);
    return en ? 0 : -1;
}

namespace {

// ---------------------------------------------------------------- the runtime's way


// `<resolve>(self._io.read_<kind>())`, a flag `!= 0`
PyObject* read_number(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    Resolve resolve;
    if (fd.en && resolve.prepare(e.f, e.decl, *fd.en) < 0) return nullptr;
    Ref raw(fd.kind == K::BITS
                ? io_call(e, names::read_bits_int_be,
                          [&](Args& a) { return a.push(PyLong_FromLong(fd.bits)); })
                : io_call0(e, op.kind->ints->read));
    if (!raw) return nullptr;
    if (fd.en) return resolve(raw.get());
    if (fd.as_bool) {
        Ref zero(PyLong_FromLong(0));
        return zero ? PyObject_RichCompare(raw.get(), zero.get(), Py_NE) : nullptr;
    }
    return raw.release();
}

// `self._io.write_<kind>(<value>)`: a member's `.value`, a flag's `int()`
int write_number(Env& e, const FieldOp& op, const Source& src) {
    const Field& fd = *op.fd;
    auto value = [&]() -> PyObject* {
        Ref int_fn;
        if (fd.as_bool && !lookup(e.f, Builtin::INT, int_fn)) return nullptr;
        Ref v(src.get());
        if (!v) return nullptr;
        if (fd.en) return getattr(v.get(), names::value);
        if (fd.as_bool) return int_fn ? call1(int_fn.get(), v.get()) : PyNumber_Long(v.get());
        return v.release();
    };
    Ref r(fd.kind == K::BITS
              ? io_call(e, names::write_bits_int_be,
                        [&](Args& a) { return a.push(PyLong_FromLong(fd.bits)) && a.push(value()); })
              : io_call(e, op.kind->ints->write, [&](Args& a) { return a.push(value()); }));
    return r ? 0 : -1;
}

// The size of a field of a fixed or a computed size.
PyObject* size_of(Env& e, const Field& fd) {
    return fd.size == Size::FIXED ? PyLong_FromLong(fd.n) : eval(e.f, e.self, *fd.size_expr);
}

// `self._io.read_bytes(<size>)` or `self._io.read_bytes_full()`, text `.decode("ASCII")`
PyObject* read_run(Env& e, const FieldOp& op) {
    const Field& fd = *op.fd;
    Ref b(fd.size == Size::EOS ? io_call0(e, names::read_bytes_full)
                               : io_call(e, names::read_bytes, [&](Args& a) { return a.push(size_of(e, fd)); }));
    if (!b || fd.kind == K::BYTES) return b.release();
    Ref m(getattr(b.get(), names::decode));
    return m ? call1(m.get(), names::ASCII.get()) : nullptr;
}

// `self._io.write_bytes(<value>)`, text `.encode("ASCII")` first
int write_run(Env& e, const FieldOp& op, const Source& src) {
    Ref r(io_call(e, names::write_bytes, [&](Args& a) {
        Ref v(src.get());
        if (!v) return false;
        if (op.fd->kind == K::BYTES) return a.push(v.release());
        Ref m(getattr(v.get(), names::encode));
        return m && a.push(call1(m.get(), names::ASCII.get()));
    }));
    return r ? 0 : -1;
}



// `len(self.x) != <size>`, then the contents of a fixed field
int check_bytes(Env& e, const FieldOp& op, const Source& src) {
    const Field& fd = *op.fd;
    if (fd.size != Size::FIXED && fd.size != Size::EXPR) return 0;
    if (rule(e, fd.name, [&] { return len_of(e, src); }, [&] { return size_of(e, fd); }) < 0) return -1;
    return fd.contents ? validate(e, fd) : 0;
}

// `len(self.x.encode("ASCII")) != <size>`
int check_text(Env& e, const FieldOp& op, const Source& src) {
    const Field& fd = *op.fd;
    if (fd.size != Size::FIXED) return 0;
    auto encoded_len = [&] { return len_of(e, src, true); };
    return rule(e, fd.name, encoded_len, [&] { return PyLong_FromLong(fd.n); });
}

// A fixed-size field whose value, read without running code, is an exact bytes (or ASCII str)
// of that size and any contents it must have: the check's comparisons would all pass, and
// nothing it does could be seen.
bool holds_sized(const FieldOp& op, PyObject* o) {
    const Field& fd = *op.fd;
    if (fd.kind == K::STR)
        return PyUnicode_CheckExact(o) && PyUnicode_IS_ASCII(o) && PyUnicode_GET_LENGTH(o) == fd.n;
    return PyBytes_CheckExact(o) && PyBytes_GET_SIZE(o) == fd.n && has_contents(fd, o);
}

// ---------------------------------------------------------------- natively

long long py_mod8(long long v) { return ((v % 8) + 8) % 8; }

Py_ssize_t bytes_of_value(const FieldOp&, Py_ssize_t w, long long& left) {
    left = 0;
    return w;
}

// A read of n bits takes the bytes the pending bits do not cover.
Py_ssize_t bytes_of_bits(const FieldOp& op, Py_ssize_t, long long& left) {
    long long needed = op.fd->bits - left;
    left = py_mod8(-needed);
    return needed > 0 ? (Py_ssize_t)((needed - 1) / 8 + 1) : 0;
}

// The runtime compares a read of this many bytes or more with what is left before it reads.
constexpr Py_ssize_t BIG_READ = 8 * 1024 * 1024;

// A read of a byte-aligned value resets the bit reader, then takes its bytes.
const char* take_bytes(Py_ssize_t w, Cursor& c) {
    c.st.bits_left = 0;
    c.st.bits = 0;
    if (c.at + w > c.have) {
        c.run_out(w, w < BIG_READ);
        return nullptr;
    }
    const char* q = (const char*)c.p + c.at;
    c.at += w;
    return q;
}

Answer decode_int(const FieldOp& op, Py_ssize_t w, Cursor& c, PyObject** out) {
    const IntKind& k = *op.kind->ints;
    const uint8_t* p = (const uint8_t*)take_bytes(w, c);
    if (!p) return Answer::END;
    uint64_t u = 0;
    for (int b = 0; b < k.width; b++) u |= (uint64_t)p[k.big_endian ? k.width - 1 - b : b] << (8 * b);
    int shift = 64 - 8 * k.width;  // (signed: the sign bit moved to the top and back)
    *out = k.is_signed ? PyLong_FromLongLong((int64_t)(u << shift) >> shift)
                       : PyLong_FromUnsignedLongLong(u);
    return *out ? Answer::DONE : Answer::ERROR;
}

// read_bits_int_be(n), most significant bit first
Answer decode_bits(const FieldOp& op, Py_ssize_t, Cursor& c, PyObject** out) {
    const Field& fd = *op.fd;
    native::BitState& st = c.st;
    st.bits_write_mode = false;
    long long needed = fd.bits - st.bits_left;
    Py_ssize_t nb = bytes_of_bits(op, 0, st.bits_left);
    unsigned long long res;
    if (nb > 0) {
        if (c.at + nb > c.have) {
            c.run_out(nb, true);
            return Answer::END;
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
    *out = fd.as_bool ? Py_NewRef(res ? Py_True : Py_False) : PyLong_FromUnsignedLongLong(res);
    return *out ? Answer::DONE : Answer::ERROR;
}

Answer decode_bytes(const FieldOp&, Py_ssize_t w, Cursor& c, PyObject** out) {
    Py_ssize_t at = c.at;
    const char* q = take_bytes(w, c);
    if (!q) return Answer::END;
    // io.BytesIO's read hands out its buffer itself when one read of more than a byte takes
    // the whole of it from the start
    bool whole = w > 1 && c.src && c.base + at == 0 && w == PyBytes_GET_SIZE(c.src);
    *out = whole ? Py_NewRef(c.src) : PyBytes_FromStringAndSize(q, w);
    return *out ? Answer::DONE : Answer::ERROR;
}

Answer decode_text(const FieldOp&, Py_ssize_t w, Cursor& c, PyObject** out) {
    const char* q = take_bytes(w, c);
    if (!q) return Answer::END;
    *out = PyUnicode_DecodeASCII(q, w, "strict");
    return *out ? Answer::DONE : Answer::ERROR;
}

// An exact int that fits a long long, into x; false (no error set) otherwise.
bool exact_long(PyObject* v, long long& x) {
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;  // (an exact int: out of range is told here, never raised)
    x = PyLong_AsLongLongAndOverflow(v, &overflow);
    return !overflow;
}

// An exact int that struct packs with the kind's format, `room` bytes left: appended.
Answer pack_int(const IntKind& k, PyObject* v, Py_ssize_t room, std::vector<char>& out) {
    if (!PyLong_CheckExact(v) || k.width > room) return Answer::NOT_HERE;
    // in range: the value's bits above the width are all its sign (signed) or none (unsigned)
    int bits = 8 * k.width;
    uint64_t u;
    bool fits;
    if (k.is_signed) {
        long long x = 0;
        fits = exact_long(v, x) && (bits == 64 || (x >> (bits - 1)) == 0 || (x >> (bits - 1)) == -1);
        u = (uint64_t)x;
    } else {
        u = PyLong_AsUnsignedLongLong(v);  // (a negative or too large value fails)
        fits = !(u == (uint64_t)-1 && PyErr_Occurred()) && (bits == 64 || (u >> bits) == 0);
        PyErr_Clear();
    }
    if (!fits) return Answer::NOT_HERE;
    for (int b = 0; b < k.width; b++) {
        int at = k.big_endian ? k.width - 1 - b : b;
        out.push_back((char)((u >> (8 * at)) & 0xFF));
    }
    return Answer::DONE;
}

// The number a field writes: a member's value, a flag as 0 or 1 (a new reference, or NULL with
// no error where the runtime must decide).
PyObject* number_of(const Field& fd, PyObject* v) {
    if (fd.en) return native::enum_value(v);
    if (fd.as_bool && PyBool_Check(v)) return PyLong_FromLong(v == Py_True);
    return Py_NewRef(v);
}

Answer encode_int(const FieldOp& op, PyObject* value, Out& o) {
    if (o.st.bits_left > 0) return Answer::NOT_HERE;  // a pending partial byte: left to the runtime
    Ref v(number_of(*op.fd, value));
    if (!v) return PyErr_Occurred() ? Answer::ERROR : Answer::NOT_HERE;
    return pack_int(*op.kind->ints, v.get(), o.full - o.here, o.bytes);
}

// write_bits_int_be(n, value): whole bytes written as they fill, the rest kept pending
Answer encode_bits(const FieldOp& op, PyObject* value, Out& o) {
    Ref v(number_of(*op.fd, value));
    if (!v) return PyErr_Occurred() ? Answer::ERROR : Answer::NOT_HERE;
    long long raw;
    if (!exact_long(v.get(), raw)) return Answer::NOT_HERE;
    native::BitState& st = o.st;
    auto room = [&](Py_ssize_t n, Py_ssize_t at) { return n <= o.full - at; };
    int n = op.fd->bits;
    unsigned long long val = (unsigned long long)raw & ((1ULL << n) - 1);
    long long to_write = st.bits_left + n;
    long long needed = (to_write - 1) / 8 + 1 - (st.bits_left > 0 ? 1 : 0);
    if (!room(needed, o.here + (st.bits_left > 0 ? 1 : 0))) return Answer::NOT_HERE;
    long long nbytes = to_write / 8;
    long long new_left = to_write % 8;
    if (nbytes > 0) {
        if (!room(nbytes, o.here)) return Answer::NOT_HERE;
        unsigned long long whole = (val >> new_left) | (st.bits << (n - new_left));
        for (long long b = nbytes - 1; b >= 0; b--) o.bytes.push_back((char)((whole >> (8 * b)) & 0xFF));
        st.bits = val & ((1ULL << new_left) - 1);
    } else {
        st.bits = (st.bits << n) | val;
    }
    st.bits_left = new_left;
    st.bits_le = false;
    st.bits_write_mode = true;
    return Answer::DONE;
}

Answer append(const char* b, Py_ssize_t n, Out& o) {
    if (o.st.bits_left > 0 || n > o.full - o.here) return Answer::NOT_HERE;
    o.bytes.insert(o.bytes.end(), b, b + n);
    return Answer::DONE;
}

Answer encode_bytes(const FieldOp&, PyObject* v, Out& o) {
    if (!PyBytes_CheckExact(v)) return Answer::NOT_HERE;
    return append(PyBytes_AS_STRING(v), PyBytes_GET_SIZE(v), o);
}

Answer encode_text(const FieldOp&, PyObject* v, Out& o) {
    if (!PyUnicode_CheckExact(v) || !PyUnicode_IS_ASCII(v)) return Answer::NOT_HERE;
    return append((const char*)PyUnicode_DATA(v), PyUnicode_GET_LENGTH(v), o);
}

// ---------------------------------------------------------------- sizes

// Fixed-size values of up to a MiB, sizes computed from other fields and values that run to the
// end of the stream are read natively.
constexpr Py_ssize_t MAX_FIXED = 1 << 20;

Py_ssize_t width_of_int(const Field&, const IntKind* k) { return k->width; }
Py_ssize_t width_of_bits(const Field& fd, const IntKind*) { return fd.bits >= 1 && fd.bits <= 56 ? 0 : NOT_NATIVE; }
Py_ssize_t width_of_run(const Field& fd, const IntKind*) {
    if (fd.size == Size::FIXED) return fd.n >= 0 && fd.n <= MAX_FIXED ? fd.n : NOT_NATIVE;
    if (fd.size == Size::EOS) return TO_END;
    return fd.size == Size::EXPR && fd.kind == K::BYTES ? COMPUTED : NOT_NATIVE;
}

// The fixed-size integer kinds (VORN_INT_KINDS), in that order.
const IntKind ints[] = {
#define INT_ROW(name, k, width, big, sign, format) \
    {width, big, sign, Name{"read_" #name}, Name{"write_" #name}, "packer_" #name, format},
    VORN_INT_KINDS(INT_ROW)
#undef INT_ROW
};

// What the build checks of each: its name says its sign, width and byte order ("s4le": signed,
// 4 bytes, little-endian; no order for one byte), and its struct format says the same.
constexpr bool int_kind_agrees(const char* name, int width, bool big, bool sign, const char* format) {
    if (name[0] != (sign ? 's' : 'u') || (width != 1 && width != 2 && width != 4 && width != 8))
        return false;
    if (name[1] != '0' + width) return false;
    const char* order = width == 1 ? "" : big ? "be" : "le";
    for (int i = 0;; i++) {
        if (name[2 + i] != order[i]) return false;
        if (!order[i]) break;
    }
    const char* letters = sign ? "bhiq" : "BHIQ";
    char letter = letters[width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3];
    if (width == 1) return format[0] == letter && !format[1];
    return format[0] == (big ? '>' : '<') && format[1] == letter && !format[2];
}
#define INT_AGREES(name, k, width, big, sign, format)                                           \
    static_assert(int_kind_agrees(#name, width, big, sign, format),                           \
                  "the integer kind " #name ": its name, width, order, sign and format disagree");
VORN_INT_KINDS(INT_AGREES)
#undef INT_AGREES

// One row per kind of value field, at its place in K.
constexpr std::array<Kind, (size_t)K::COUNT> make_kinds() {
    std::array<Kind, (size_t)K::COUNT> t{};
    int row = 0;
#define INT_KIND(name, k, ...)                                                                  \
    t[(size_t)K::k] = {K::k, &ints[row++], true, read_number, write_number, check_none, nullptr, \
                       width_of_int, bytes_of_value, decode_int, encode_int};
    VORN_INT_KINDS(INT_KIND)
#undef INT_KIND
    t[(size_t)K::BITS] = {K::BITS, nullptr, true, read_number, write_number, check_none, nullptr,
                          width_of_bits, bytes_of_bits, decode_bits, encode_bits};
    t[(size_t)K::BYTES] = {K::BYTES, nullptr, false, read_run, write_run, check_bytes, holds_sized,
                           width_of_run, bytes_of_value, decode_bytes, encode_bytes};
    t[(size_t)K::STR] = {K::STR, nullptr, false, read_run, write_run, check_text, holds_sized,
                         width_of_run, bytes_of_value, decode_text, encode_text};
    return t;
}
constexpr std::array<Kind, (size_t)K::COUNT> kinds = make_kinds();

// Every kind has its row, but a child and a switch, which have none.
constexpr bool rows_complete() {
    for (size_t i = 0; i < kinds.size(); i++) {
        bool row = kinds[i].read != nullptr;
        if (row != ((K)i != K::USER && (K)i != K::SWITCH) || (row && kinds[i].kind != (K)i))
            return false;
    }
    return true;
}
static_assert(rows_complete(), "a kind of value field without its row in kinds");

}  // namespace

// if not self.x == contents: raise ValidationNotEqualError(contents, self.x, self._io, path)
int validate(Env& e, const Field& fd) {
    const Contents& c = *fd.contents;
    Ref expected(PyBytes_FromStringAndSize(c.bytes, c.len));
    Ref actual(expected ? getattr(e.self, fd.name) : nullptr);
    if (!actual) return -1;
    int eq = equal(actual.get(), expected.get());
    if (eq != 0) return eq < 0 ? -1 : 0;
    raise_runtime_error(e.f, names::ValidationNotEqualError, [&](PyObject** out) {
        return (out[0] = PyBytes_FromStringAndSize(c.bytes, c.len)) && (out[1] = getattr(e.self, fd.name)) &&
                       (out[2] = getattr(e.self, names::_io)) && (out[3] = PyUnicode_FromString(c.path))
                   ? 4
                   : -1;
    });
    return -1;
}

int end_rule(Env& e, const Name& name, bool at_end) {
    int eof = truth_steal(io_call0(e, names::is_eof));
    if (eof < 0) return -1;
    if ((bool)eof == at_end) return 0;
    return consistency_error(
        e, name,
        [&]() -> PyObject* {
            Ref size(io_call0(e, names::size));
            Ref pos(size ? io_call0(e, names::pos) : nullptr);
            return pos ? PyNumber_Subtract(size.get(), pos.get()) : nullptr;
        },
        [] { return PyLong_FromLong(0); });
}

PyObject* len_of(Env& e, const Source& src, bool encoded) {
    Ref len_fn;
    if (!lookup(e.f, Builtin::LEN, len_fn)) return nullptr;
    Ref v(src.get());
    if (v && encoded) {
        // .encode("ASCII")
        Ref m(getattr(v.get(), names::encode));
        v = Ref(m ? call1(m.get(), names::ASCII.get()) : nullptr);
    }
    return v ? len_call(len_fn.get(), v.get()) : nullptr;
}

const Kind* kind_of(K k) {
    size_t i = (size_t)k;
    return i < kinds.size() && kinds[i].read ? &kinds[i] : nullptr;
}

std::span<const IntKind> int_kinds() { return ints; }

bool compile(const std::vector<Field>& fields, std::vector<FieldOp>& ops) {
    auto one = [](auto& self, const Field& fd, FieldOp& op) -> bool {
        op.fd = &fd;
        bool listed = fd.rep != Rep::NONE;
        op.fetched = fd.cond || listed || fd.kind == K::USER || fd.kind == K::SWITCH;
        // contents only on one bytes field of the contents' size, read once
        if (fd.contents && (fd.kind != K::BYTES || listed || fd.size != Size::FIXED ||
                            fd.n != fd.contents->len))
            return false;
        if (listed && (fd.kind == K::SWITCH || (fd.kind == K::USER && fd.size != Size::NONE)))
            return false;
        op.kind = kind_of(fd.kind);
        op.end_each = fd.rep == Rep::EOS;
        op.end_after = op.end_each || (!listed && op.kind && fd.size == Size::EOS);
        if (op.kind) {
            op.width = op.kind->width(fd, op.kind->ints);
            return true;
        }
        if (fd.kind == K::USER) return fd.type != nullptr;
        if (fd.kind != K::SWITCH || !fd.sw) return false;
        // the cases' fields in order, then the fallback
        op.branches.resize(fd.sw->cases.size() + (fd.sw->fallback ? 1 : 0));
        for (size_t i = 0; i < fd.sw->cases.size(); i++) {
            if (!self(self, *fd.sw->cases[i].field, op.branches[i])) return false;
        }
        return !fd.sw->fallback || self(self, *fd.sw->fallback, op.branches.back());
    };
    ops.resize(fields.size());
    for (size_t i = 0; i < fields.size(); i++) {
        if (!one(one, fields[i], ops[i])) return false;
    }
    return true;
}

int check_none(Env&, const FieldOp&, const Source&) { return 0; }

}  // namespace vorn::detail
