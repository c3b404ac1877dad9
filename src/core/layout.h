/* The interpreter's own layouts the engine reads and changes in place (CPython 3.13 with the GIL):
 * a class's shared instance keys, an object's inline values and its managed dictionary pointer,
 * and io.BytesIO's object. layout_check.c compares the first three with the interpreter's own
 * headers when the engine is built; io.BytesIO's object has no header, and a self-test at load
 * compares it with what its methods report (layout.cpp). C and C++. */
#ifndef VORN_LAYOUT_H
#define VORN_LAYOUT_H

#include <Python.h>
#include <stdint.h>

#if PY_VERSION_HEX < 0x030D0000 || PY_VERSION_HEX >= 0x030E0000
#error "the layouts are CPython 3.13's"
#endif
#ifdef Py_GIL_DISABLED
#error "the layouts are those of the build with the GIL"
#endif

/* A class's shared instance keys (PyDictKeysObject of kind split): a hash table of indices,
 * then {key, value} entries. */
typedef struct {
    Py_ssize_t refcnt;
    uint8_t log2_size;
    uint8_t log2_index_bytes;
    uint8_t kind;
    uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
    char indices[];
} vorn_SharedKeys;
#define VORN_SPLIT_KEYS 2

/* An object's inline values (PyDictValues), the order they were stored in after them. */
typedef struct {
    uint8_t capacity;
    uint8_t size;
    uint8_t embedded;
    uint8_t valid; /* 0 once the values moved to a dictionary of the object's own */
    PyObject* values[1];
} vorn_InlineValues;

/* Where an object of a class of managed dictionaries keeps its dictionary, once it has one. */
#define VORN_MANAGED_DICT_OFFSET (-3 * (Py_ssize_t)sizeof(PyObject*))

/* io.BytesIO's object (Modules/_io/bytesio.c). */
typedef struct {
    PyObject_HEAD
    PyObject* buf; /* NULL once closed */
    Py_ssize_t pos;
    Py_ssize_t string_size;
    PyObject* dict;
    PyObject* weakreflist;
    Py_ssize_t exports;
} vorn_BytesIO;

#endif
