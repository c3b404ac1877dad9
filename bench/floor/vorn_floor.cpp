// Benchmark floors: for a few operations, the least work that leaves the same objects as the
// package does. Each routine allocates the package's own classes with tp_alloc, stores every
// attribute through the generic store in the order and number the runtime's __setattr__ gives
// (`_dirty = True` before each field, `_parent` and `_root`), takes enumeration members from
// their value maps and does one BytesIO read per stream (the frame: two, its length is in its
// header). Nothing is looked up by name at call time beyond the values a write must read, and
// nothing is validated beyond what keeps the C code in bounds. Built for `make bench` only,
// never installed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <initializer_list>

namespace {

// An owned reference, released at scope end.
struct Ref {
    // The held reference, or null; the destructor drops whatever is still here, so code that hands
    // the object on calls release() first.
    PyObject* p;
    explicit Ref(PyObject* o = nullptr) : p(o) {}
    // Copying is deleted so two Refs never drop the same reference; results leave through
    // release().
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p); }
    PyObject* get() const { return p; }
    // Hands the reference to the caller and empties the Ref, so its destructor does nothing; every
    // success path returns an object this way.
    PyObject* release() {
        PyObject* o = p;
        p = nullptr;
        return o;
    }
    explicit operator bool() const { return p != nullptr; }
};

// What setup() was given, or found on it.
struct Classes {
    PyObject* ks = nullptr;        // KaitaiStream
    PyObject* bytesio = nullptr;   // io.BytesIO
    PyObject* wbh = nullptr;       // KaitaiStream.WriteBackHandler
    PyObject* log = nullptr;       // VornEventLogResponse
    PyObject* log_rec = nullptr;   // VornEventLogResponse.EventRec
    PyObject* log_rw = nullptr;    // VornEventLogResponse.ReadWriteFlags._value2member_map_
    PyObject* log_ids = nullptr;   // VornEventLogResponse.EventIdType._value2member_map_
    PyObject* frame = nullptr;     // VornFrame
    PyObject* data = nullptr;      // VornData
    PyObject* body = nullptr;      // VornDefaultRequestResponse
    PyObject* body_rw = nullptr;   // VornDefaultRequestResponse.ReadWriteFlags._value2member_map_
    PyObject* msg = nullptr;       // VornMessage
    PyObject* time_rec = nullptr;  // VornMessage.TimeRec
    PyObject* time_id = nullptr;   // VornMessage.ObjectIdType.time
    PyObject* days = nullptr;      // VornMessage.DayOfWeekType._value2member_map_
    PyObject* bio_read = nullptr;  // BytesIO.read, BytesIO.write, BytesIO.getvalue
    PyObject* bio_write = nullptr;
    PyObject* bio_getvalue = nullptr;
    // Set only by a setup() that found every class; each floor checks it through need_setup()
    // before using any field here.
    bool ready = false;
} C;

// Attribute names, interned once at module init so each store and read passes the same string
// object and no name is built at call time.
PyObject *s_io, *s_dirty, *s_parent, *s_root, *s_bits_left, *s_bits, *s_bits_le,
    *s_bits_write_mode, *s_write_back_handler, *s_child_streams, *s_size, *s_pos, *s_handler,
    *s_object_id, *s_read_write, *s_events, *s_timestamp, *s_event_id, *s_event_set,
    *s_frame_delimeter, *s_frame_length, *s_destination_device_type, *s_destination_address,
    *s_source_device_type, *s_source_address, *s_control, *s_m_len_data, *s_raw_data, *s_data,
    *s_crc16, *s_len_data, *s_format, *s_body, *s_payload, *s_len_message, *s_message, *s_year,
    *s_month, *s_date, *s_hour, *s_minute, *s_second, *s_day_of_week, *s_value_;

// Fills every s_ slot from its text; on the first failure it returns -1 with the interpreter's
// error set.
int intern_all() {
    struct {
        PyObject** slot;
        const char* text;
    } names[] = {{&s_io, "_io"}, {&s_dirty, "_dirty"}, {&s_parent, "_parent"},
                 {&s_root, "_root"}, {&s_bits_left, "bits_left"}, {&s_bits, "bits"},
                 {&s_bits_le, "bits_le"}, {&s_bits_write_mode, "bits_write_mode"},
                 {&s_write_back_handler, "write_back_handler"},
                 {&s_child_streams, "child_streams"}, {&s_size, "_size"}, {&s_pos, "pos"},
                 {&s_handler, "handler"}, {&s_object_id, "object_id"},
                 {&s_read_write, "read_write"}, {&s_events, "events"},
                 {&s_timestamp, "timestamp"}, {&s_event_id, "event_id"},
                 {&s_event_set, "event_set"}, {&s_frame_delimeter, "frame_delimeter"},
                 {&s_frame_length, "frame_length"},
                 {&s_destination_device_type, "destination_device_type"},
                 {&s_destination_address, "destination_address"},
                 {&s_source_device_type, "source_device_type"},
                 {&s_source_address, "source_address"}, {&s_control, "control"},
                 {&s_m_len_data, "_m_len_data"}, {&s_raw_data, "_raw_data"}, {&s_data, "data"},
                 {&s_crc16, "crc16"}, {&s_len_data, "len_data"}, {&s_format, "format"},
                 {&s_body, "body"}, {&s_payload, "payload"}, {&s_len_message, "len_message"},
                 {&s_message, "message"}, {&s_year, "year"}, {&s_month, "month"},
                 {&s_date, "date"}, {&s_hour, "hour"}, {&s_minute, "minute"},
                 {&s_second, "second"}, {&s_day_of_week, "day_of_week"},
                 {&s_value_, "_value_"}};
    for (auto& n : names) {
        *n.slot = PyUnicode_InternFromString(n.text);
        if (!*n.slot) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- stores and reads

// A store the runtime's __setattr__ makes once: names starting with "_" other than the two links.
inline int put(PyObject* o, PyObject* name, PyObject* v) {
    // The generic store goes straight to the instance's dictionary or descriptors, so a
    // __setattr__ the class defines never runs; the floors make its effects themselves.
    return PyObject_GenericSetAttr(o, name, v);
}

// A store that marks the object dirty first, as the runtime's __setattr__ does for fields and
// for `_parent` and `_root`.
inline int mark(PyObject* o, PyObject* name, PyObject* v) {
    // Two stores: `_dirty = True`, then the value. If the first fails, the second is not tried. A
    // record with five fields thus takes ten generic stores for its fields alone.
    return PyObject_GenericSetAttr(o, s_dirty, Py_True) < 0 ? -1 : PyObject_GenericSetAttr(o, name, v);
}

// mark() of a value made here (stolen).
inline int mark_new(PyObject* o, PyObject* name, PyObject* v) {
    // A failed constructor leaves a null here with its error already set, so the failure passes on
    // as it is; the stolen reference is dropped whether or not the store worked.
    if (!v) return -1;
    int r = mark(o, name, v);
    Py_DECREF(v);
    return r;
}

// Reads without any __getattribute__ or __getattr__ the class defines, matching put() for stores.
inline PyObject* get(PyObject* o, PyObject* name) { return PyObject_GenericGetAttr(o, name); }

// A member of the enumeration with this value map, or the value itself, as resolve_enum gives.
PyObject* member(PyObject* map, long v) {
    // The key is an int made from `v`: a value of 7 that is not in the map gives back the int 7,
    // and a value that is found gives its member as a new reference.
    Ref key(PyLong_FromLong(v));
    if (!key) return nullptr;
    PyObject* m = PyDict_GetItemWithError(map, key.get());
    if (m) return Py_NewRef(m);
    // A null from the dict with no error set means the value is absent; with an error set, the
    // error goes on.
    return PyErr_Occurred() ? nullptr : key.release();
}

// Calls an unbound function with `self` as its first argument, as BytesIO.read(bio, n) would, so
// no bound method is made per call.
PyObject* call2(PyObject* method, PyObject* self, PyObject* arg) {
    PyObject* args[2] = {self, arg};
    return PyObject_Vectorcall(method, args, 2, nullptr);
}

// bio.read(n), which must give n bytes.
PyObject* read_exact(PyObject* bio, Py_ssize_t n) {
    // If the int cannot be made, `r` stays empty and the null returns through release() with the
    // error set.
    Ref count(PyLong_FromSsize_t(n));
    Ref r(count ? call2(C.bio_read, bio, count.get()) : nullptr);
    // A short read, such as 10 bytes when 64 are wanted, becomes an EOFError; an error from read
    // itself passes on unchanged.
    if (r && (!PyBytes_CheckExact(r.get()) || PyBytes_GET_SIZE(r.get()) != n)) {
        PyErr_Format(PyExc_EOFError, "floor: %zd bytes wanted", n);
        return nullptr;
    }
    return r.release();
}

PyObject* bytes_at(const char* p, Py_ssize_t n) { return PyBytes_FromStringAndSize(p, n); }

uint32_t u32le(const unsigned char* p) {
    // Little-endian: bytes 01 00 00 00 give 1, and 00 01 00 00 give 256.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A fresh instance of `cls`, nothing stored.
inline PyObject* alloc(PyObject* cls) {
    // tp_alloc gives a zeroed instance without running __new__ or __init__, so the object has no
    // attributes until the stores that follow.
    PyTypeObject* tp = (PyTypeObject*)cls;
    return tp->tp_alloc(tp, 0);
}

// The start of a codec object's __init__: _io, then _parent and _root (each marking it dirty).
PyObject* new_object(PyObject* cls, PyObject* io, PyObject* parent, PyObject* root) {
    // The stores run in this order: `_io`, `_dirty`, `_parent`, `_dirty`, `_root`. `_io` goes
    // through put() and so sets no flag. A null `root` makes the object its own root.
    Ref o(alloc(cls));
    if (!o || put(o.get(), s_io, io) < 0 || mark(o.get(), s_parent, parent) < 0 ||
        mark(o.get(), s_root, root ? root : o.get()) < 0)
        return nullptr;
    return o.release();
}

// KaitaiStream(BytesIO(arg)): the eight attributes its __init__ sets, in its order.
PyObject* new_stream(PyObject* arg, Py_ssize_t size) {
    // A failed BytesIO call leaves `ks` null with the error set, and the single test below catches
    // it.
    Ref bio(PyObject_CallOneArg(C.bytesio, arg));
    Ref ks(bio ? alloc(C.ks) : nullptr);
    Ref zero(PyLong_FromLong(0));
    Ref children(PyList_New(0));
    Ref sz(PyLong_FromSsize_t(size));
    if (!ks || !zero || !children || !sz) return nullptr;
    PyObject* s = ks.get();
    // The same order as the stream constructor's stores, `_io` first and `_size` last; one zero
    // int serves both bits_left and bits.
    if (put(s, s_io, bio.get()) < 0 || put(s, s_bits_left, zero.get()) < 0 ||
        put(s, s_bits, zero.get()) < 0 || put(s, s_bits_le, Py_False) < 0 ||
        put(s, s_bits_write_mode, Py_False) < 0 || put(s, s_write_back_handler, Py_None) < 0 ||
        put(s, s_child_streams, children.get()) < 0 || put(s, s_size, sz.get()) < 0)
        return nullptr;
    return ks.release();
}

bool need_setup() {
    if (C.ready) return false;
    PyErr_SetString(PyExc_RuntimeError, "floor: setup() has not been called");
    return true;
}

// ---------------------------------------------------------------- event log response read

// VornEventLogResponse(io)._read()
PyObject* event_log_read(PyObject*, PyObject* io) {
    if (need_setup()) return nullptr;
    // The response is top-level, with parent None and itself as root. Its bytes come from the
    // BytesIO found at `io._io`.
    Ref r(new_object(C.log, io, Py_None, nullptr));
    Ref bio(r ? get(io, s_io) : nullptr);
    // One read of 64 bytes: a 3-byte object id, a 1-byte read/write flag, then ten records of 6
    // bytes (4 + 60 = 64).
    Ref buf(bio ? read_exact(bio.get(), 64) : nullptr);
    if (!buf) return nullptr;
    const unsigned char* p = (const unsigned char*)PyBytes_AS_STRING(buf.get());
    PyObject* self = r.get();
    Ref events(PyList_New(0));
    // `events` is stored while the list is still empty, and records are appended afterwards, so
    // the list is on the object before any record exists.
    if (mark_new(self, s_object_id, bytes_at((const char*)p, 3)) < 0 ||
        mark_new(self, s_read_write, member(C.log_rw, p[3])) < 0 || !events ||
        mark(self, s_events, events.get()) < 0)
        return nullptr;
    // Record i starts at 4 + 6*i: record 0 at 4, record 9 at 58, ending at byte 63. Each record is
    // nested, with the response as both its parent and its root.
    for (int i = 0; i < 10; i++) {
        const unsigned char* e = p + 4 + 6 * i;
        Ref rec(new_object(C.log_rec, io, self, self));
        // A record holds a 4-byte little-endian timestamp, a 1-byte event id resolved through the
        // EventIdType map, and a 1-byte event set kept as a plain int.
        if (!rec || mark_new(rec.get(), s_timestamp, PyLong_FromUnsignedLong(u32le(e))) < 0 ||
            mark_new(rec.get(), s_event_id, member(C.log_ids, e[4])) < 0 ||
            mark_new(rec.get(), s_event_set, PyLong_FromLong(e[5])) < 0 ||
            PyList_Append(events.get(), rec.get()) < 0)
            return nullptr;
    }
    return r.release();
}

// ---------------------------------------------------------------- frame read

// VornFrame(io)._read() for a frame whose data has format 1 (a default body).
PyObject* frame_read(PyObject*, PyObject* io) {
    if (need_setup()) return nullptr;
    // Two reads from the same BytesIO: the 11-byte header, then the data and CRC, whose size comes
    // from the header.
    Ref f(new_object(C.frame, io, Py_None, nullptr));
    Ref bio(f ? get(io, s_io) : nullptr);
    Ref head(bio ? read_exact(bio.get(), 11) : nullptr);
    if (!head) return nullptr;
    const char* h = PyBytes_AS_STRING(head.get());
    // Only the delimiter byte and the length byte are checked; the other header bytes are kept as
    // read.
    if (h[0] != '~') {
        PyErr_SetString(PyExc_ValueError, "floor: not a frame");
        return nullptr;
    }
    // frame_length covers the header after the delimiter, the data and the CRC. A length byte of
    // 20 gives len_data 8, so 10 more bytes are read and the frame spans 11 + 8 + 2 = 21 bytes.
    long len_data = (unsigned char)h[1] - 12;
    // A default body needs at least five bytes (format 1, object id 3, read/write 1), so any
    // length byte below 17 is refused; this also keeps the payload length len_data - 5 from going
    // negative.
    if (len_data < 5) {
        PyErr_SetString(PyExc_ValueError, "floor: not a frame with a default body");
        return nullptr;
    }
    Ref rest(read_exact(bio.get(), len_data + 2));
    if (!rest) return nullptr;
    const char* t = PyBytes_AS_STRING(rest.get());
    // The first data byte is the data's format; any value other than 1 is a body this routine does
    // not build.
    if (t[0] != 1) {
        PyErr_SetString(PyExc_ValueError, "floor: not a default body");
        return nullptr;
    }
    PyObject* self = f.get();
    Ref ld(PyLong_FromLong(len_data));
    Ref raw(bytes_at(t, len_data));
    // Header fields are stored in wire order, each marked dirty; then `_m_len_data` and
    // `_raw_data` are stored without marking.
    if (!ld || !raw || mark_new(self, s_frame_delimeter, bytes_at(h, 1)) < 0 ||
        mark_new(self, s_frame_length, PyLong_FromLong((unsigned char)h[1])) < 0 ||
        mark_new(self, s_destination_device_type, bytes_at(h + 2, 1)) < 0 ||
        mark_new(self, s_destination_address, bytes_at(h + 3, 3)) < 0 ||
        mark_new(self, s_source_device_type, bytes_at(h + 6, 1)) < 0 ||
        mark_new(self, s_source_address, bytes_at(h + 7, 3)) < 0 ||
        mark_new(self, s_control, PyLong_FromLong((unsigned char)h[10])) < 0 ||
        put(self, s_m_len_data, ld.get()) < 0 || put(self, s_raw_data, raw.get()) < 0)
        return nullptr;
    // the data in its own stream, the body reading on from it
    Ref sub(new_stream(raw.get(), len_data));
    // The data gets its own KaitaiStream over the raw bytes, with no parent and itself as root;
    // its len_data is the same int object the frame caches.
    Ref data(sub ? new_object(C.data, sub.get(), Py_None, nullptr) : nullptr);
    if (!data || mark(data.get(), s_len_data, ld.get()) < 0 || mark(self, s_data, data.get()) < 0)
        return nullptr;
    // The data's bytes are read again from the substream, as the data's own read would take them,
    // so `q` holds the same len_data bytes as `t`.
    Ref sub_bio(get(sub.get(), s_io));
    Ref d(sub_bio ? read_exact(sub_bio.get(), len_data) : nullptr);
    if (!d) return nullptr;
    const unsigned char* q = (const unsigned char*)PyBytes_AS_STRING(d.get());
    // format is stored before the body is made. The body's len_data is len_data - 1 (7 for
    // len_data 8), because the format byte is not part of the body.
    Ref body(mark_new(data.get(), s_format, PyLong_FromLong(q[0])) < 0
                 ? nullptr
                 : new_object(C.body, sub.get(), Py_None, nullptr));
    // The body is attached to the data before its own fields are stored. The payload is everything
    // from byte 5 on, and the CRC, the two bytes after the data in `t`, is stored on the frame
    // last.
    if (!body || mark_new(body.get(), s_len_data, PyLong_FromLong(len_data - 1)) < 0 ||
        mark(data.get(), s_body, body.get()) < 0 ||
        mark_new(body.get(), s_object_id, bytes_at((const char*)q + 1, 3)) < 0 ||
        mark_new(body.get(), s_read_write, member(C.body_rw, q[4])) < 0 ||
        mark_new(body.get(), s_payload, bytes_at((const char*)q + 5, len_data - 5)) < 0 ||
        mark_new(self, s_crc16, bytes_at(t + len_data, 2)) < 0)
        return nullptr;
    return f.release();
}

// ---------------------------------------------------------------- message read

// VornMessage(len_message, object_id, io)._read() for ObjectIdType.time.
PyObject* message_read(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (need_setup()) return nullptr;
    // The object id must be the very member setup() found as ObjectIdType.time, compared by
    // identity; an equal int is refused.
    if (nargs != 3 || args[1] != C.time_id) {
        PyErr_SetString(PyExc_TypeError, "floor: message_read(len_message, ObjectIdType.time, io)");
        return nullptr;
    }
    PyObject* io = args[2];
    Ref m(new_object(C.msg, io, Py_None, nullptr));
    // len_message and object_id are stored as given, in parameter order, after the three links.
    if (!m || mark(m.get(), s_len_message, args[0]) < 0 || mark(m.get(), s_object_id, args[1]) < 0)
        return nullptr;
    // The time record is made and stored on the message before any byte is read.
    Ref rec(new_object(C.time_rec, io, m.get(), m.get()));
    if (!rec || mark(m.get(), s_message, rec.get()) < 0) return nullptr;
    Ref bio(get(io, s_io));
    // Seven bytes: year, month, date, hour, minute and second, each a plain int, then the day of
    // the week resolved through its value map.
    Ref buf(bio ? read_exact(bio.get(), 7) : nullptr);
    if (!buf) return nullptr;
    const unsigned char* p = (const unsigned char*)PyBytes_AS_STRING(buf.get());
    PyObject* names[6] = {s_year, s_month, s_date, s_hour, s_minute, s_second};
    for (int i = 0; i < 6; i++) {
        if (mark_new(rec.get(), names[i], PyLong_FromLong(p[i])) < 0) return nullptr;
    }
    if (mark_new(rec.get(), s_day_of_week, member(C.days, p[6])) < 0) return nullptr;
    return m.release();
}

// ---------------------------------------------------------------- request frame build, check, write

// VornFrame(), VornData(len_data), VornDefaultRequestResponse(len_data)
PyObject* new_frame(PyObject*, PyObject*) {
    if (need_setup()) return nullptr;
    // A frame built from nothing: `_io` and `_parent` are None, the frame is its own root, and it
    // has no fields yet.
    return new_object(C.frame, Py_None, Py_None, nullptr);
}

// Shared by new_data and new_body: the same links as new_frame, then len_data, stored as passed
// and marked dirty.
PyObject* new_sized(PyObject* cls, PyObject* len_data) {
    if (need_setup()) return nullptr;
    Ref o(new_object(cls, Py_None, Py_None, nullptr));
    return o && mark(o.get(), s_len_data, len_data) == 0 ? o.release() : nullptr;
}

PyObject* new_data(PyObject*, PyObject* len_data) { return new_sized(C.data, len_data); }
PyObject* new_body(PyObject*, PyObject* len_data) { return new_sized(C.body, len_data); }

// frame._check(); data._check(); body._check(): the frame caches len_data on the way.
PyObject* check(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    // Only the number of arguments is checked; the three objects are taken as frame, data and body
    // in that order.
    if (nargs != 3) {
        PyErr_SetString(PyExc_TypeError, "floor: check(frame, data, body)");
        return nullptr;
    }
    // frame_length is read back and len_data derived from it, so 20 gives 8; a value that is not
    // an int fails here with the conversion's error.
    Ref fl(get(args[0], s_frame_length));
    long n = fl ? PyLong_AsLong(fl.get()) : -1;
    if (n == -1 && PyErr_Occurred()) return nullptr;
    Ref ld(PyLong_FromLong(n - 12));
    // The cache goes through put(), so it sets no `_dirty` before the flags are cleared.
    if (!ld || put(args[0], s_m_len_data, ld.get()) < 0) return nullptr;
    // Each of the three objects ends with `_dirty = False`.
    for (Py_ssize_t i = 0; i < 3; i++) {
        if (put(args[i], s_dirty, Py_False) < 0) return nullptr;
    }
    Py_RETURN_NONE;
}

// The write-back of the data's stream: self._raw_data = child.to_byte_array(), written into
// the parent stream where the data goes. `self` is (frame, child stream).
PyObject* write_back(PyObject* self, PyObject* parent) {
    // `self` is the (frame, child stream) tuple given to PyCFunction_New in write(); the child's
    // BytesIO holds the data as written.
    Ref child_bio(get(PyTuple_GET_ITEM(self, 1), s_io));
    Ref raw(child_bio ? PyObject_CallOneArg(C.bio_getvalue, child_bio.get()) : nullptr);
    // The frame's `_raw_data` becomes the child's whole buffer, stored through put() and so not
    // marked dirty.
    if (!raw || put(PyTuple_GET_ITEM(self, 0), s_raw_data, raw.get()) < 0) return nullptr;
    Ref bio(get(parent, s_io));
    // The bytes go in at the parent BytesIO's current position; this function does no seek of its
    // own.
    Ref r(bio ? call2(C.bio_write, bio.get(), raw.get()) : nullptr);
    return r ? Py_NewRef(Py_None) : nullptr;
}

PyMethodDef write_back_def = {"handler", write_back, METH_O, nullptr};

// A bytes field of exactly n bytes, copied to `to`.
int copy_field(PyObject* o, PyObject* name, Py_ssize_t n, char* to) {
    // A missing attribute fails with the read's error. A value of another type or length, such as
    // a 2-byte source_address, raises a ValueError that names the field.
    Ref v(get(o, name));
    if (!v) return -1;
    if (!PyBytes_CheckExact(v.get()) || PyBytes_GET_SIZE(v.get()) != n) {
        PyErr_Format(PyExc_ValueError, "floor: %U is not %zd bytes", name, n);
        return -1;
    }
    // Each caller fixes n to the width of the slot it writes, so `to` receives exactly that many
    // bytes.
    memcpy(to, PyBytes_AS_STRING(v.get()), n);
    return 0;
}

// A u1 field into `to`.
int u1_field(PyObject* o, PyObject* name, char* to) {
    Ref v(get(o, name));
    // A missing attribute or a non-int gives -1 with an error set. The test below turns any value
    // outside 0..255, such as 256 or a real -1, into a ValueError.
    long x = v ? PyLong_AsLong(v.get()) : -1;
    if (x == -1 && PyErr_Occurred()) return -1;
    if (x < 0 || x > 255) {
        PyErr_Format(PyExc_ValueError, "floor: %U is not a byte", name);
        return -1;
    }
    *to = (char)x;
    return 0;
}

// frame._write__seq(io) for a frame around a default body (its data's format 1): one write of
// the frame, the data's region left zero, into io; one write of the data into its own stream,
// registered with io for the write-back.
PyObject* write(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (need_setup()) return nullptr;
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "floor: write(frame, io)");
        return nullptr;
    }
    PyObject *self = args[0], *io = args[1];
    // The frame's `_io` becomes the target stream before anything is written; it goes through
    // put() and so is not marked dirty.
    if (put(self, s_io, io) < 0) return nullptr;
    Ref ld(get(self, s_m_len_data));
    // len_data is the cache that check() leaves. The range 5..255 limits it to a default body and
    // to the wire buffer; a conversion error, if any, is kept.
    Py_ssize_t len_data = ld ? PyLong_AsSsize_t(ld.get()) : -1;
    if (len_data < 5 || len_data > 255) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "floor: not a default body");
        return nullptr;
    }
    // Large enough for the longest frame, 11 + 255 + 2 = 268 bytes, and zero-filled so the data
    // region goes out as zeros.
    char wire[1 + 255 + 12] = {0};
    char* w = wire;
    // Each field lands at its wire offset; the CRC goes right after the data region, at 19 for
    // len_data 8. frame_length is written as stored and is not compared with len_data.
    if (copy_field(self, s_frame_delimeter, 1, w) < 0 || u1_field(self, s_frame_length, w + 1) < 0 ||
        copy_field(self, s_destination_device_type, 1, w + 2) < 0 ||
        copy_field(self, s_destination_address, 3, w + 3) < 0 ||
        copy_field(self, s_source_device_type, 1, w + 6) < 0 ||
        copy_field(self, s_source_address, 3, w + 7) < 0 || u1_field(self, s_control, w + 10) < 0 ||
        copy_field(self, s_crc16, 2, w + 11 + len_data) < 0)
        return nullptr;
    Ref out_bio(get(io, s_io));
    // One write of 13 + len_data bytes (21 for len_data 8) to the target's BytesIO.
    Ref frame_bytes(out_bio ? bytes_at(wire, 13 + len_data) : nullptr);
    Ref written(frame_bytes ? call2(C.bio_write, out_bio.get(), frame_bytes.get()) : nullptr);
    if (!written) return nullptr;

    // the data's stream, its write-back registered with io
    Ref zeros(PyByteArray_FromStringAndSize(nullptr, 0));
    // The bytearray is resized to len_data and its new bytes are zeroed next, so the substream
    // starts over len_data zeros.
    if (!zeros || PyByteArray_Resize(zeros.get(), len_data) < 0) return nullptr;
    memset(PyByteArray_AS_STRING(zeros.get()), 0, len_data);
    // The substream is appended in place to the list read from io's child_streams.
    Ref sub(new_stream(zeros.get(), len_data));
    Ref children(sub ? get(io, s_child_streams) : nullptr);
    if (!children || PyList_Append(children.get(), sub.get()) < 0) return nullptr;
    // 11 is the data's offset in the frame, right after the header, and becomes the handler
    // record's pos.
    Ref pos(PyLong_FromLong(11));
    // The tuple becomes the handler's self, so the write-back can reach both the frame and the
    // substream.
    Ref closure(pos ? PyTuple_Pack(2, self, sub.get()) : nullptr);
    Ref handler(closure ? PyCFunction_New(&write_back_def, closure.get()) : nullptr);
    // The handler record comes from tp_alloc and receives pos and handler through generic stores;
    // it is then set as the substream's write_back_handler.
    Ref wbh(handler ? alloc(C.wbh) : nullptr);
    if (!wbh || put(wbh.get(), s_pos, pos.get()) < 0 || put(wbh.get(), s_handler, handler.get()) < 0 ||
        put(sub.get(), s_write_back_handler, wbh.get()) < 0)
        return nullptr;

    // the data and its body into the data's stream
    Ref data(get(self, s_data));
    // The data and then the body take the substream as their `_io`, neither marked dirty; the body
    // is read only if the data's store succeeded.
    Ref body(data && put(data.get(), s_io, sub.get()) == 0 ? get(data.get(), s_body) : nullptr);
    if (!body || put(body.get(), s_io, sub.get()) < 0) return nullptr;
    char* b = wire;  // reused for the data's bytes
    // The byte comes from the `_value_` of the read_write member, read with the generic read.
    Ref rw(get(body.get(), s_read_write));
    Ref rw_value(rw ? get(rw.get(), s_value_) : nullptr);
    long v = rw_value ? PyLong_AsLong(rw_value.get()) : -1;
    // Data layout: format at 0, object id at 1..3, read/write at 4, payload from 5. The payload
    // must be exactly len_data - 5 bytes, which is 3 for len_data 8.
    if ((v == -1 && PyErr_Occurred()) || u1_field(data.get(), s_format, b) < 0 ||
        copy_field(body.get(), s_object_id, 3, b + 1) < 0 ||
        copy_field(body.get(), s_payload, len_data - 5, b + 5) < 0)
        return nullptr;
    // Only the low byte of the flag's value is written.
    b[4] = (char)v;
    Ref sub_bio(get(sub.get(), s_io));
    Ref data_bytes(sub_bio ? bytes_at(b, len_data) : nullptr);
    // One write of the data into the substream; in io the frame's data region stays zero until the
    // write-back copies it.
    Ref done(data_bytes ? call2(C.bio_write, sub_bio.get(), data_bytes.get()) : nullptr);
    return done ? Py_NewRef(Py_None) : nullptr;
}

// ---------------------------------------------------------------- setup

PyObject* value_map(PyObject* en) {
    // The enumeration's value-to-member dict, the map that member() searches.
    return PyObject_GetAttrString(en, "_value2member_map_");
}

PyObject* setup(PyObject*, PyObject* args, PyObject* kw) {
    static const char* kwlist[] = {"KaitaiStream", "BytesIO", "VornEventLogResponse", "VornFrame",
                                   "VornData", "VornDefaultRequestResponse", "VornMessage",
                                   nullptr};
    PyObject *ks, *bio, *log, *frame, *data, *body, *msg;
    // All seven arguments are keyword-only and each must be a type, for example
    // BytesIO=io.BytesIO.
    if (!PyArg_ParseTupleAndKeywords(args, kw, "$O!O!O!O!O!O!O!", (char**)kwlist, &PyType_Type,
                                     &ks, &PyType_Type, &bio, &PyType_Type, &log, &PyType_Type,
                                     &frame, &PyType_Type, &data, &PyType_Type, &body,
                                     &PyType_Type, &msg))
        return nullptr;
    // Everything is gathered in a local Classes first, so a failed setup leaves the current C
    // untouched.
    Classes c;
    c.ks = Py_NewRef(ks);
    c.bytesio = Py_NewRef(bio);
    c.log = Py_NewRef(log);
    c.frame = Py_NewRef(frame);
    c.data = Py_NewRef(data);
    c.body = Py_NewRef(body);
    c.msg = Py_NewRef(msg);
    Ref log_rw(PyObject_GetAttrString(log, "ReadWriteFlags"));
    Ref log_ids(PyObject_GetAttrString(log, "EventIdType"));
    Ref body_rw(PyObject_GetAttrString(body, "ReadWriteFlags"));
    Ref days(PyObject_GetAttrString(msg, "DayOfWeekType"));
    Ref ids(PyObject_GetAttrString(msg, "ObjectIdType"));
    c.wbh = PyObject_GetAttrString(ks, "WriteBackHandler");
    c.log_rec = PyObject_GetAttrString(log, "EventRec");
    c.time_rec = PyObject_GetAttrString(msg, "TimeRec");
    // Every lookup runs even after an earlier one has failed; any null left behind is caught by
    // the checks below.
    c.time_id = ids ? PyObject_GetAttrString(ids.get(), "time") : nullptr;
    c.log_rw = log_rw ? value_map(log_rw.get()) : nullptr;
    c.log_ids = log_ids ? value_map(log_ids.get()) : nullptr;
    c.body_rw = body_rw ? value_map(body_rw.get()) : nullptr;
    c.days = days ? value_map(days.get()) : nullptr;
    c.bio_read = PyObject_GetAttrString(bio, "read");
    c.bio_write = PyObject_GetAttrString(bio, "write");
    c.bio_getvalue = PyObject_GetAttrString(bio, "getvalue");
    PyObject** all[] = {&c.wbh,     &c.log_rec, &c.time_rec, &c.time_id,  &c.log_rw,
                        &c.log_ids, &c.body_rw, &c.days,     &c.bio_read, &c.bio_write,
                        &c.bio_getvalue};
    bool ok = true;
    // `ok` turns false at the first null, and the `&&` then keeps the dict and type checks below
    // from touching a null pointer.
    for (auto p : all) ok = ok && *p;
    for (PyObject* m : {c.log_rw, c.log_ids, c.body_rw, c.days}) ok = ok && PyDict_CheckExact(m);
    for (PyObject* t : {c.wbh, c.log_rec, c.time_rec}) ok = ok && PyType_Check(t);
    if (!ok) {
        // An object of the wrong kind gets a TypeError, while a failed lookup keeps its own error.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "floor: unexpected classes");
        PyObject** mine[] = {&c.ks, &c.bytesio, &c.log, &c.frame, &c.data, &c.body, &c.msg};
        // Py_CLEAR skips nulls, so every reference taken so far is released, whichever step
        // failed.
        for (auto p : mine) Py_CLEAR(*p);
        for (auto p : all) Py_CLEAR(*p);
        return nullptr;
    }
    // the classes stay for the life of the process; a second setup replaces them
    Classes old = C;
    C = c;
    C.ready = true;
    PyObject* olds[] = {old.ks,      old.bytesio, old.wbh,      old.log,      old.log_rec,
                        old.log_rw,  old.log_ids, old.frame,    old.data,     old.body,
                        old.body_rw, old.msg,     old.time_rec, old.time_id,  old.days,
                        old.bio_read, old.bio_write, old.bio_getvalue};
    for (PyObject* o : olds) Py_XDECREF(o);
    Py_RETURN_NONE;
}

// The casts through void(*)() let the fastcall and keyword functions fill PyCFunction slots; the
// flags tell the interpreter their real signatures.
PyMethodDef methods[] = {
    {"setup", (PyCFunction)(void (*)())setup, METH_VARARGS | METH_KEYWORDS,
     "setup(*, KaitaiStream, BytesIO, VornEventLogResponse, VornFrame, VornData, "
     "VornDefaultRequestResponse, VornMessage): the classes the floors make."},
    {"event_log_read", event_log_read, METH_O,
     "event_log_read(io): what VornEventLogResponse(io)._read() leaves."},
    {"frame_read", frame_read, METH_O,
     "frame_read(io): what VornFrame(io)._read() leaves, for a default body."},
    {"message_read", (PyCFunction)(void (*)())message_read, METH_FASTCALL,
     "message_read(len_message, ObjectIdType.time, io): what VornMessage(...)._read() leaves."},
    {"new_frame", new_frame, METH_NOARGS, "VornFrame()"},
    {"new_data", new_data, METH_O, "VornData(len_data)"},
    {"new_body", new_body, METH_O, "VornDefaultRequestResponse(len_data)"},
    {"check", (PyCFunction)(void (*)())check, METH_FASTCALL,
     "check(frame, data, body): what the three _check() calls leave."},
    {"write", (PyCFunction)(void (*)())write, METH_FASTCALL,
     "write(frame, io): what frame._write__seq(io) leaves, for a default body."},
    {nullptr, nullptr, 0, nullptr}};

// An m_size of -1 fits a module whose state lives in the process-wide C and the interned names.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "vorn_floor",
                   "Benchmark floors: the least work leaving the package's objects.", -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_vorn_floor(void) {
    // Names are interned on the first init only; a set s_io shows that intern_all has already run.
    if (!s_io && intern_all() < 0) return nullptr;
    return PyModule_Create(&def);
}
