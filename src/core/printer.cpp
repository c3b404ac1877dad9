// One-line text forms: fixed pieces and attribute values, in order.
#include "vorn.hpp"

namespace vorn {

// Exact str as is, exact int in decimal, exact float by repr, anything else by format(v, "").
PyObject* format_value(PyObject* v) {
    if (PyUnicode_CheckExact(v)) return Py_NewRef(v);
    if (PyLong_CheckExact(v)) return PyObject_Str(v);
    if (PyFloat_CheckExact(v)) return PyObject_Repr(v);
    return PyObject_Format(v, nullptr);
}

namespace {

// Every item's text is made before anything is joined.
PyObject* join_items(Func* f, const Piece& p, PyObject* items) {
    Ref sep(PyUnicode_FromString(", "));
    Ref it(sep ? PyObject_GetIter(items) : nullptr);
    Ref parts(it ? PyList_New(0) : nullptr);
    if (!parts) return nullptr;
    while (PyObject* raw = PyIter_Next(it.get())) {
        Ref item(raw);
        Ref text;
        if (p.kind == Piece::JOIN_HEX) {
            text = Ref(call_method0(item.get(), names::hex));
        } else if (p.kind == Piece::JOIN_VIA) {
            Ref fn(global(f, p.func));
            if (fn) text = Ref(call1(fn.get(), item.get()));
        } else {
            text = Ref(PyObject_Str(item.get()));
        }
        if (!text || PyList_Append(parts.get(), text.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return PyUnicode_Join(sep.get(), parts.get());
}

PyObject* piece_text(Func* f, const Piece& p, PyObject* rec, PyObject* pre) {
    if (p.when) {
        int t = truth_steal(eval(f, rec, *p.when));
        if (t < 0) return nullptr;
        if (!t) return PyUnicode_FromString("");
    }
    switch (p.kind) {
        case Piece::TEXT:
            if (!p.text_obj) p.text_obj = PyUnicode_FromString(p.text);
            return Py_XNewRef(p.text_obj);
        case Piece::PRE:
            return Py_NewRef(PyList_GET_ITEM(pre, p.index));
        case Piece::NESTED: {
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
    Ref fn;
    if (p.kind == Piece::VIA) {
        fn = Ref(global(f, p.func));
        if (!fn) return nullptr;
    }
    Ref v(getattr(rec, p.attr));
    if (!v) return nullptr;
    if (p.kind == Piece::HEX) v = Ref(call_method0(v.get(), names::hex));
    if (p.kind == Piece::VIA) v = Ref(call1(fn.get(), v.get()));
    return v ? format_value(v.get()) : nullptr;
}

}  // namespace

PyObject* print(Func* f, const Printer& p, PyObject* rec) {
    Ref pre(PyList_New(0));
    if (!pre) return nullptr;
    for (const Piece& piece : p.pre) {
        Ref t(piece_text(f, piece, rec, pre.get()));
        if (!t || PyList_Append(pre.get(), t.get()) < 0) return nullptr;
    }
    Ref parts(PyList_New(0));
    if (!parts) return nullptr;
    for (const Piece& piece : p.pieces) {
        Ref t(piece_text(f, piece, rec, pre.get()));
        if (!t || PyList_Append(parts.get(), t.get()) < 0) return nullptr;
    }
    Ref empty(PyUnicode_FromString(""));
    return empty ? PyUnicode_Join(empty.get(), parts.get()) : nullptr;
}

PyObject* printer_impl(Func* f, PyObject* const* a) {
    return print(f, *(const Printer*)f->data, a[0]);
}

PyObject* str_via_printer_impl(Func* f, PyObject* const* a) {
    Ref fn(global(f, *(const Name*)f->data));
    if (!fn) return nullptr;
    Ref r(call1(fn.get(), a[0]));
    if (!r) return nullptr;
    if (PyUnicode_CheckExact(r.get()) || r.get() == Py_None) return r.release();
    PyErr_Format(PyExc_TypeError, "__str__ returned non-string (type %.200s)",
                 Py_TYPE(r.get())->tp_name);
    return nullptr;
}

ClassSpec str_class(const char* name, const Name& printer) {
    ClassSpec spec{.name = name, .ops = false};
    Extra str{Extra::METHOD, "__str__", str_via_printer_impl};
    str.desc = {"__str__", {"self"}, 0};
    str.data = &printer;
    str.returns = "str";
    spec.extras.push_back(std::move(str));
    return spec;
}

int add_printer(const ModCtx& m, const Name& printer, const Printer& p, const char* rec_annotation) {
    Ref ann(Py_BuildValue("{ssss}", "rec", rec_annotation, "return", "str"));
    if (!ann) return -1;
    FuncDesc desc{printer.s, {"rec"}, 0};
    return add_function(m, desc, printer_impl, &p, ann.get());
}

}  // namespace vorn
