// One-line text forms: fixed pieces and attribute values, in order.
#include <cstring>

#include "vorn.hpp"

namespace vorn {

namespace {

// Texts collected before they are joined; owns its references.
class Texts {
    // The first 24 references sit in the fixed array and the rest in the vector; at(i) chooses the
    // store by index.
    static constexpr Py_ssize_t INLINE = 24;
    PyObject* small_[INLINE];
    std::vector<PyObject*> more_;
    // Counts every held reference across both stores; the destructor releases exactly this many.
    Py_ssize_t n_ = 0;

public:
    // Every held text is released here, so an early return from join_items or print needs no other
    // cleanup.
    ~Texts() {
        for (Py_ssize_t i = 0; i < n_; i++) Py_DECREF(at(i));
    }
    // Expects 0 <= i < size(); nothing checks the bound.
    PyObject* at(Py_ssize_t i) const { return i < INLINE ? small_[i] : more_[(size_t)(i - INLINE)]; }
    Py_ssize_t size() const { return n_; }
    // takes the reference; false (with the reference released) when there is no text
    bool add(PyObject* t) {
        if (!t) return false;
        if (n_ < INLINE) {
            small_[n_++] = t;
            return true;
        }
        // push_back can throw; the text was not stored, so it is released here, n_ stays as it was
        // and a MemoryError is set.
        try {
            more_.push_back(t);
        } catch (...) {
            Py_DECREF(t);
            PyErr_NoMemory();
            return false;
        }
        n_++;
        return true;
    }
    // the texts joined with `sep` (NULL: nothing between them); each must be a str
    PyObject* join(PyObject* sep) const {
        Py_ssize_t len = 0;
        // Starting at 0x7F makes an empty or all-ASCII result a compact ASCII string.
        Py_UCS4 maxc = 0x7F;
        for (Py_ssize_t i = 0; i < n_; i++) {
            PyObject* t = at(i);
            if (!PyUnicode_Check(t)) {
                PyErr_Format(PyExc_TypeError, "sequence item %zd: expected str instance, %.80s found",
                             i, Py_TYPE(t)->tp_name);
                return nullptr;
            }
            len += PyUnicode_GET_LENGTH(t);
            if (PyUnicode_MAX_CHAR_VALUE(t) > maxc) maxc = PyUnicode_MAX_CHAR_VALUE(t);
        }
        // Example: texts "a", "bc", "d" with ", " give 4 + 2 * 2 = 8 characters, "a, bc, d"; with
        // no separator or a single text no separator length is added.
        Py_ssize_t seplen = sep && n_ > 1 ? PyUnicode_GET_LENGTH(sep) : 0;
        len += seplen * (n_ > 1 ? n_ - 1 : 0);
        // Summing the lengths and the widest character first lets the result be allocated once, at
        // its final size and narrowest fitting kind.
        Ref out(PyUnicode_New(len, maxc));
        if (!out) return nullptr;
        Py_ssize_t pos = 0;
        auto copy = [&](PyObject* t, Py_ssize_t tl) {
            if (!tl) return true;
            // maxc covers every piece's widest character, so a one-byte result means every piece
            // also stores one-byte data that memcpy can copy directly.
            if (PyUnicode_KIND(out.get()) == PyUnicode_1BYTE_KIND) {  // so is every piece
                std::memcpy(PyUnicode_1BYTE_DATA(out.get()) + pos, PyUnicode_1BYTE_DATA(t), (size_t)tl);
            } else if (PyUnicode_CopyCharacters(out.get(), pos, t, 0, tl) < 0) {
                return false;
            }
            pos += tl;
            return true;
        };
        for (Py_ssize_t i = 0; i < n_; i++) {
            // The separator goes before every text except the first.
            if (i && seplen && !copy(sep, seplen)) return nullptr;
            PyObject* t = at(i);
            if (!copy(t, PyUnicode_GET_LENGTH(t))) return nullptr;
        }
        return out.release();
    }
};

// b.hex() of an exact bytes object (whose class cannot be changed): its bytes as lowercase
// hexadecimal digits.
PyObject* hex_of(PyObject* b) {
    static const char digits[] = "0123456789abcdef";
    Py_ssize_t n = PyBytes_GET_SIZE(b);
    // A maximum of 127 makes a compact ASCII string, whose one-byte buffer is filled in directly.
    PyObject* s = PyUnicode_New(2 * n, 127);
    if (!s) return nullptr;
    const auto* in = (const unsigned char*)PyBytes_AS_STRING(b);
    Py_UCS1* out = PyUnicode_1BYTE_DATA(s);
    for (Py_ssize_t i = 0; i < n; i++) {
        // Each byte becomes two digits, high half first: 0xA5 (165) gives 165 >> 4 = 10, 'a', and
        // 165 & 15 = 5, '5'.
        out[2 * i] = (Py_UCS1)digits[in[i] >> 4];
        out[2 * i + 1] = (Py_UCS1)digits[in[i] & 15];
    }
    return s;
}

// Every item's text is made before anything is joined.
PyObject* join_items(Func* f, const Piece& p, PyObject* items) {
    Ref it(PyObject_GetIter(items));
    if (!it) return nullptr;
    Texts parts;
    // PyIter_Next returns NULL both at the end and on error; the PyErr_Occurred check after the
    // loop tells them apart.
    while (PyObject* raw = PyIter_Next(it.get())) {
        Ref item(raw);
        PyObject* text = nullptr;
        if (p.shows == Piece::JOIN_HEX) {
            text = PyBytes_CheckExact(item.get()) ? hex_of(item.get()) : call_method0(item.get(), names::hex);
        } else if (p.shows == Piece::JOIN_VIA) {
            // The function is looked up again for each item.
            Ref fn(global(f, p.func));
            if (fn) text = call1(fn.get(), item.get());
        } else {
            // str(v), looked up for each item as the generator's code looks it up
            Ref str_fn;
            if (lookup(f, Builtin::STR, str_fn))
                text = str_fn ? call1(str_fn.get(), item.get()) : PyObject_Str(item.get());
        }
        // A failed conversion ends the join, and parts releases the texts made so far.
        if (!parts.add(text)) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    PyObject* sep = names::comma_space.get();
    // A text that is not a str, such as a hex method returning something else, makes join raise
    // TypeError.
    return sep ? parts.join(sep) : nullptr;
}

// Returns a new reference, or NULL with an error set.
PyObject* piece_text(Func* f, const Piece& p, PyObject* rec, const Texts& pre) {
    if (p.when) {
        int t = test(f, rec, *p.when);
        if (t < 0) return nullptr;
        // A failed condition still yields a text (an empty one), so every piece fills one slot and
        // PRE indices keep pointing at the right texts.
        if (!t) return PyUnicode_New(0, 0);
    }
    switch (p.shows) {
        case Piece::TEXT:
            return Py_NewRef(p.text_obj);
        case Piece::PRE:
            // While the pre texts are being built, pre holds only the pieces before the current
            // one.
            return Py_NewRef(pre.at(p.index));
        case Piece::NESTED: {
            // Without an attribute the sub-printer prints the same record; with one it prints that
            // attribute's value.
            if (!p.attr) return print(f, *p.sub, rec);
            Ref v(getattr(rec, p.attr));
            return v ? print(f, *p.sub, v.get()) : nullptr;
        }
        case Piece::JOIN_STR:
        case Piece::JOIN_HEX:
        case Piece::JOIN_VIA: {
            Ref items(getattr(rec, p.attr));
            return items ? join_items(f, p, items.get()) : nullptr;
        }
        default:
            break;
    }
    // HEX, VIA and any other kind fall through to the attribute read below.
    Ref fn;
    if (p.shows == Piece::VIA) {
        // The function is fetched before the attribute is read.
        fn = Ref(global(f, p.func));
        if (!fn) return nullptr;
    }
    Ref v(getattr(rec, p.attr));
    if (!v) return nullptr;
    if (p.shows == Piece::HEX) v = Ref(call_method0(v.get(), names::hex));
    if (p.shows == Piece::VIA) v = Ref(call1(fn.get(), v.get()));
    // exact str as is, exact int in decimal, bool and exact float by repr, anything else by
    // format(v, "")
    PyObject* o = v.get();
    // A failed hex or VIA call leaves o NULL, and the NULL is returned with its error.
    if (!o || PyUnicode_CheckExact(o)) return v.release();
    // bool is not an exact int, so True and False pass this test and reach the check below.
    if (PyLong_CheckExact(o)) return PyObject_Str(o);
    if (PyBool_Check(o)) return Py_XNewRef((o == Py_True ? names::text_true : names::text_false).get());
    if (PyFloat_CheckExact(o)) return PyObject_Repr(o);
    return PyObject_Format(o, nullptr);
}

}  // namespace

PyObject* print(Func* f, const Printer& p, PyObject* rec) {
    Texts pre;
    for (const Piece& piece : p.pre) {
        // Pre pieces come first so the main pieces can reuse their texts by index.
        if (!pre.add(piece_text(f, piece, rec, pre))) return nullptr;
    }
    Texts parts;
    for (const Piece& piece : p.pieces) {
        if (!parts.add(piece_text(f, piece, rec, pre))) return nullptr;
    }
    // With no separator the texts are simply concatenated.
    return parts.join(nullptr);
}

PyObject* printer_impl(Func* f, PyObject* const* a) {
    // f->data is the Printer registered by add_printer; a[0] is the record.
    return print(f, *(const Printer*)f->data, a[0]);
}

// Impl of a __str__ whose data is the name (Name*) of the module's printing function.
static PyObject* str_via_printer_impl(Func* f, PyObject* const* a) {
    // text = <printer>(self)
    Ref fn(global(f, *(const Name*)f->data));
    // The printing function is looked up on every call.
    if (!fn) return nullptr;
    Ref r(call1(fn.get(), a[0]));
    if (!r) return nullptr;
    // if text is not None and type(text) is not str:
    //     raise TypeError(f"Expected str, got {type(text).__name__}")
    if (r.get() != Py_None && require_type(f, r.get(), Builtin::STR, nullptr, "Expected str, got ") < 0)
        return nullptr;
    // None is returned unchanged; any other result has already passed the str check.
    return r.release();
}

ClassDecl str_class(const char* name, const Name& printer) {
    // Only the address of the printer name is stored, so that name must outlive the class.
    Extra str{.member = Extra::METHOD, .name = "__str__", .impl = str_via_printer_impl,
              .desc = {"__str__", {"self"}, 0}, .data = &printer, .returns = "str"};
    return ClassDecl{.name = name, .extras = {str}, .ops = false};
}

// Makes each text object only once, skipping those already made, and interns names and conditions,
// recursing into sub-printers; on the first failure it returns -1 and keeps what was already done.
int make_printer(const Printer& p) {
    for (const auto* list : {&p.pre, &p.pieces}) {
        for (const Piece& piece : *list) {
            if (piece.shows == Piece::TEXT && !piece.text_obj &&
                !(piece.text_obj = PyUnicode_FromString(piece.text)))
                return -1;
            if (intern_all({&piece.attr, &piece.func}) < 0 || intern_expr(piece.when) < 0) return -1;
            if (piece.sub && make_printer(*piece.sub) < 0) return -1;
        }
    }
    return 0;
}

int add_printer(const ModCtx& m, const Name& printer, const Printer& p, const char* rec_annotation) {
    if (printer.intern() < 0 || make_printer(p) < 0) return -1;
    // The annotations dict is {"rec": rec_annotation, "return": "str"}.
    Ref ann(Py_BuildValue("{ssss}", "rec", rec_annotation, "return", "str"));
    if (!ann) return -1;
    FuncDesc desc{printer.s, {"rec"}, 0};
    // Only the address of p is stored as the function's data, so p must outlive the module
    // function.
    return add_function(m, desc, printer_impl, &p, ann.get());
}

int add_printing_module(PyObject* module, const std::vector<Import>& imports, ClassDecl& cls,
                        const Name& printer, const Printer& p, const char* rec_annotation) {
    if (import_all(module, imports) < 0 || printer.intern() < 0) return -1;
    ModCtx m = module_ctx(module);
    // Example: a class named "Point" gets the base name "PointGenerated".
    std::string base = std::string(cls.name) + "Generated";
    if (add_class(m, cls, base.c_str()) < 0) return -1;
    return add_printer(m, printer, p, rec_annotation);
}

}  // namespace vorn
