/* An extension module with nothing in it, built under each of the package's module names: the
   import of all of them is what loading that many shared objects costs at all. */
#include <Python.h>

#define VORN_CAT2(a, b) a##b
#define VORN_CAT(a, b) VORN_CAT2(a, b)
#define VORN_STR2(a) #a
#define VORN_STR(a) VORN_STR2(a)

static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, VORN_STR(VORN_EMPTY_NAME), NULL, 0, NULL};

PyMODINIT_FUNC VORN_CAT(PyInit_, VORN_EMPTY_NAME)(void) { return PyModuleDef_Init(&def); }
