// Fast paths: what the runtime's own Python code would do, done natively, taken only while
// the runtime classes involved are exactly as inspected (checked by type version tags).
// Every other case takes the faithful path of calling the runtime.
#pragma once

#include "vorn.hpp"

namespace vorn::fast {

// The state a KaitaiStream keeps about a pending partial byte.
struct BitState {
    long long bits_left = 0;
    unsigned long long bits = 0;
    bool bits_le = false;
    bool bits_write_mode = false;
};

// An exact KaitaiStream over an exact io.BytesIO, with an unchanged runtime.
struct Stream {
    PyObject* ks = nullptr;    // borrowed
    PyObject* dict = nullptr;  // owned: the stream's attributes
    PyObject* bio = nullptr;   // borrowed from dict
    BitState st;
    ~Stream() { Py_XDECREF(dict); }
};

// 1 when `io` qualifies (fills `s`), 0 when it does not, -1 on error.
int stream(PyObject* io, Stream& s, bool writing);
// io.BytesIO's own methods, called without looking them up each time (the type is immutable).
PyObject* bio_read(PyObject* bio, PyObject* n);           // bio.read(n)
PyObject* bio_write(PyObject* bio, PyObject* b);          // bio.write(b)
PyObject* bio_call(PyObject* bio, int method);            // bio.tell() / bio.getvalue()
PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence);
enum { BIO_TELL, BIO_GETVALUE };

// The stream's `_size` (-1 with an error when unusable).
Py_ssize_t stream_size(Stream& s);
// Writes the changed parts of the bit state back into the stream.
int put_state(Stream& s, const BitState& now);

// self.<name> = value as ReadWriteKaitaiStruct.__setattr__ does it.
int store(PyObject* self, PyObject* name, PyObject* value);

// Stores a run of fields of one object. Where the object's __setattr__ is the runtime's and
// no class attribute of those names runs code, `_dirty` is set once, before the first field
// that marks it, as storing them one by one leaves it.
class Setter {
    PyObject* self_;
    bool native_;
    bool dirty_set_ = false;

public:
    // `names_plain`: no class attribute of the names to be stored runs code
    Setter(PyObject* self, bool names_plain);
    int operator()(const Name& name, PyObject* value);
    // code of the caller's may have run since the last store: mark dirty again when needed
    void reset() { dirty_set_ = false; }
};
int store(PyObject* self, const Name& n, PyObject* v);

// An object whose attribute reads have no side effects for the names involved: generic
// attribute access, no class attribute shadowing `_io`. Cached per type.
bool plain_object(PyObject* self);
// A class attribute named like a field would make reading the field run code.
bool field_is_plain(PyObject* self, PyObject* name);
// field_is_plain for each of `names`, remembered per type under `key`.
bool names_plain(PyObject* self, const void* key, PyObject* const* names, size_t n);

// The runtime's own KaitaiStream class and its module namespace, or NULL.
PyObject* ks_type();
PyObject* ks_globals();
PyObject* bytesio_type();
// Raises the runtime's error class `cls` (looked up in its module now) with `args`.
void raise_ks(const char* cls, PyObject* args);

// What KaitaiStream.resolve_enum(en, v) gives (new ref): the member of `en` with value `v`, or
// `v` itself when no member has it; NULL with no error when not certain to match it.
PyObject* enum_member(PyObject* en, PyObject* v);
// The `value` of an enum member (new ref), NULL with no error when not certain.
PyObject* enum_value(PyObject* member);

// super(cls, self)._write__seq(io) done natively: 1 done, 0 not applicable, -1 error.
int base_write(PyObject* cls, PyObject* self, PyObject* io);

// cls(*args) (new ref) for a codec class whose __init__ is the generic one: the instance made
// and initialised as calling the class does. NULL with no error when not applicable.
PyObject* construct(PyObject* cls, PyObject* const* args, size_t nargs);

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

}  // namespace vorn::fast
