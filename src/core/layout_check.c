/* Compares the layouts of layout.h with the interpreter's own headers: a build against an
 * interpreter that lays them out otherwise fails here. */
#define Py_BUILD_CORE 1
#include <stddef.h>

#include "layout.h"
#include "internal/pycore_dict.h"
#include "internal/pycore_object.h"

/* Each use fails the build unless our field has the same offset and the same size as the
   interpreter's, and the failure message names our struct and field. */
#define SAME_FIELD(ours, theirs, field, their_field)                                          \
    _Static_assert(offsetof(ours, field) == offsetof(theirs, their_field) &&                  \
                       sizeof(((ours*)0)->field) == sizeof(((theirs*)0)->their_field),         \
                   #ours "." #field)

/* The header of the shared keys, field by field: entries_of relies on log2_index_bytes and
   nentries sitting exactly here. */
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, refcnt, dk_refcnt);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, log2_size, dk_log2_size);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, log2_index_bytes, dk_log2_index_bytes);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, kind, dk_kind);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, version, dk_version);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, usable, dk_usable);
SAME_FIELD(vorn_SharedKeys, PyDictKeysObject, nentries, dk_nentries);
/* The indices are a flexible array with no size of their own, so only where they start is
   compared. */
_Static_assert(offsetof(vorn_SharedKeys, indices) == offsetof(PyDictKeysObject, dk_indices),
               "vorn_SharedKeys.indices");
/* shared_keys accepts a class's cached keys only when their kind equals this value. */
_Static_assert(VORN_SPLIT_KEYS == DICT_KEYS_SPLIT, "split keys");
/* the entries of split keys: {key, value} */
_Static_assert(sizeof(PyDictUnicodeEntry) == 2 * sizeof(PyObject*) &&
                   offsetof(PyDictUnicodeEntry, me_key) == 0,
               "split keys' entries");

SAME_FIELD(vorn_InlineValues, PyDictValues, capacity, capacity);
SAME_FIELD(vorn_InlineValues, PyDictValues, size, size);
SAME_FIELD(vorn_InlineValues, PyDictValues, embedded, embedded);
SAME_FIELD(vorn_InlineValues, PyDictValues, valid, valid);
SAME_FIELD(vorn_InlineValues, PyDictValues, values, values);

/* The managed dictionary pointer sits three pointers before the object, and the dictionary is its
   first field. */
_Static_assert(VORN_MANAGED_DICT_OFFSET == MANAGED_DICT_OFFSET, "managed dictionary");
_Static_assert(offsetof(PyManagedDictPointer, dict) == 0, "managed dictionary pointer");
