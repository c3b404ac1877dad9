// Decoding functions: bytes in, a codec that has been read out.
#include "vorn.hpp"

namespace vorn {

// The function's implementation, its data the Decoder.
static PyObject* decoder_impl(Func* f, PyObject* const* a) {
    const Decoder& d = *(const Decoder*)f->data;
    // the arguments: the flags, then the stream
    PyObject* args[MAX_PARAMS + 1];
    size_t nflags = 0;
    for (int i : d.flags) {
        int t = PyObject_IsTrue(a[i]);
        if (t < 0) return nullptr;
        args[nflags++] = t ? Py_True : Py_False;
    }
    // if type(data) is not bytes: raise TypeError(f"data must be bytes, not {type(data).__name__}")
    PyObject* data = a[d.data];
    PyObject* name = PyTuple_GET_ITEM(f->en->params, d.data);
    if (require_type(f, data, Builtin::BYTES, name, " must be bytes, not ") < 0) return nullptr;
    // _io = KaitaiStream(BytesIO(data))
    Ref io(stream_of(f, [&] { return Py_NewRef(data); }));
    if (!io) return nullptr;
    // obj = <cls>(<flags...>, io) or <cls>(<flags...>, <io_keyword>=io)
    Ref cls(global(f, d.cls));
    if (!cls) return nullptr;
    args[nflags] = io.get();
    PyObject* kw = d.io_keyword ? d.io_keyword.get() : nullptr;
    Ref kwnames(kw ? PyTuple_Pack(1, kw) : nullptr);
    if (d.io_keyword && !kwnames) return nullptr;
    Ref obj(PyObject_Vectorcall(cls.get(), args, d.io_keyword ? nflags : nflags + 1,
                                kwnames.get()));
    if (!obj) return nullptr;
    // obj._read()
    Ref r(call_method0(obj.get(), names::_read));
    return r ? obj.release() : nullptr;
}

int add_decoder(const ModCtx& m, const FuncDesc& desc, const Decoder& d) {
    if (intern_all({&d.cls, &d.io_keyword}) < 0) return -1;
    Ref ann(PyDict_New());
    if (!ann) return -1;
    for (size_t i = 0; i < d.types.size() && i < desc.params.size(); i++) {
        if (PyDict_SetItemString(ann.get(), desc.params[i], (PyObject*)d.types[i]) < 0) return -1;
    }
    Ref cls(loaded_name(m, d.cls.s));
    if (!cls || PyDict_SetItemString(ann.get(), "return", cls.get()) < 0) return -1;
    return add_function(m, desc, decoder_impl, &d, ann.get());
}

}  // namespace vorn
