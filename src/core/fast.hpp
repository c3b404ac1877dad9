// Fast paths: what the runtime's own Python code would do, done natively, taken only while that
// code is the runtime's own (guard.hpp). Every other case takes the faithful path of calling
// the runtime.
//
// A fast path calls nothing that can run the caller's code between taking the state it works
// on (the stream's buffer, position and bit state, the object's attributes) and putting the
// state back: no comparison or hash of a caller's value, no look-up in a dictionary with keys
// other than exact strings, no release of a value whose release runs code. What it cannot
// prove free of such code it leaves to the faithful path, before it has taken anything.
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

// The runtime is its own (and the facts about it current).
bool runtime();
// Recognises the runtime at module load, so that a change made later ends its facts.
int prepare();

// 1 when `io` qualifies (fills `s`), 0 when it does not, -1 on error.
int stream(PyObject* io, Stream& s, bool writing);
// io.BytesIO's own methods, called without looking them up each time (the type is immutable).
PyObject* bio_read(PyObject* bio, PyObject* n);           // bio.read(n)
PyObject* bio_write(PyObject* bio, PyObject* b);          // bio.write(b)
PyObject* bio_call(PyObject* bio, int method);            // bio.tell() / bio.getvalue()
PyObject* bio_seek(PyObject* bio, Py_ssize_t pos, int whence);
enum { BIO_TELL, BIO_GETVALUE };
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

// The stream's `_size` (-1 with an error when unusable).
Py_ssize_t stream_size(Stream& s);
// The stream's attribute `name` (borrowed; NULL when missing, or with an error).
PyObject* stream_attr(Stream& s, PyObject* name);
// Writes the changed parts of the bit state back into the stream.
int put_state(Stream& s, const BitState& now);

// Gives a class of the package the attribute-store slot that does what the runtime's
// __setattr__ does natively, for the caller's stores too, while that is the class's __setattr__.
int own_setattro(PyObject* cls);
// The class called through construct() where that holds (a vectorcall of its own, and an
// allocation slot of its own that keeps the interpreter from running __init__'s code itself).
int own_vectorcall(PyObject* cls);
// The package's classes' allocation: PyType_GenericAlloc.
PyObject* alloc(PyTypeObject* tp, Py_ssize_t n);

// self.<name> = value as ReadWriteKaitaiStruct.__setattr__ does it.
int store(PyObject* self, PyObject* name, PyObject* value);

// Stores a run of fields of one object. Where the object's __setattr__ is the runtime's and
// no class attribute of those names runs code, `_dirty` is set once, before the first field
// that marks it, as storing them one by one leaves it.
class Setter {
    PyObject* self_;
    bool native_;
    bool fresh_;
    bool dirty_set_ = false;
    int replace(const Name& name, PyObject* value);

public:
    // `names_plain`: no class attribute of the names to be stored runs code; `fresh`: a new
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
size_t settled(PyObject* self, PyObject* const* names, size_t n);
int store(PyObject* self, const Name& n, PyObject* v);
// Every attribute `self` keeps inline can be replaced without running code: each value inert,
// held elsewhere too, or `kept` (the value of an attribute not replaced, which keeps holding
// it): settled for any names at once. False where it keeps a dictionary.
bool all_settled(PyObject* self, PyObject* kept);

// An object whose attribute reads have no side effects for the names involved: generic
// attribute access, no class attribute shadowing `_io`, exact-str keys in its class
// dictionaries and its own. Cached per type.
bool plain_object(PyObject* self);
// A class (of metaclass type) whose attributes are looked up without running code.
bool plain_class(PyObject* cls);
// cls.<name> (borrowed) where the look-up runs no code and finds no descriptor: a class whose
// metaclass looks attributes up as type does, with no attribute of that name. NULL otherwise.
PyObject* class_attr(PyObject* cls, PyObject* name);
// A class whose instances store attributes through the runtime's own __setattr__.
bool runtime_setattr(PyObject* cls);
// A class attribute named like a field would make reading the field run code.
bool field_is_plain(PyObject* self, PyObject* name);
// field_is_plain for each of `names`, remembered per type under `key`.
bool names_plain(PyObject* self, const void* key, PyObject* const* names, size_t n);

// The runtime's own KaitaiStream class, or NULL.
PyObject* ks_type();
PyObject* bytesio_type();
// KaitaiStream.read_bytes as the runtime defines it
PyObject* recognised_read_bytes();
// Raises the runtime's error class `cls` (looked up in its module now) with `args`.
void raise_ks(const char* cls, PyObject* args);

// What KaitaiStream.resolve_enum(en, v) gives (new ref): the member of `en` with value `v`, or
// `v` itself when no member has it; NULL with no error when not certain to match it.
PyObject* enum_member(PyObject* en, PyObject* v);
// An enumeration whose resolution is done natively, with a certain outcome for every exact int
// and no code run.
bool is_enum(PyObject* en);
// The `value` of an enum member (new ref), NULL with no error when not certain.
PyObject* enum_value(PyObject* member);

// super(cls, self)._write__seq is the runtime's own, found without running code, and `self`'s
// attributes are read without running code.
bool runtime_base_write(PyObject* cls, PyObject* self);
// The part of runtime_base_write that holds for every instance of `tp` (while the class's
// version and the epoch do).
bool runtime_base_write_class(PyObject* cls, PyTypeObject* tp);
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

// Releasing `v` as its last holder runs no code: an inert value, or a stream of the runtime
// (its buffer, lists, write-back records) holding only such values, `depth` levels down.
bool released_quietly(PyObject* v, int depth);

// KaitaiStream(BytesIO(arg)) (new ref) built natively, NULL with no error when not applicable.
PyObject* new_stream(PyObject* ks_global, PyObject* bio_global, PyObject* arg);
// KaitaiStream(BytesIO(bytearray(n))) (new ref), the same way.
PyObject* new_zeroed_stream(Py_ssize_t n);

}  // namespace vorn::fast
