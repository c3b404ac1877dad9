// Test builds only: which path the engine's operations took, and failing engine allocations.
#include "engine.hpp"

namespace {

PyObject* counts(PyObject*, PyObject*) {
    PyObject* d = PyDict_New();
    if (!d) return nullptr;
    for (int p = 0; p < vorn::probe::PATH_COUNT; p++) {
        PyObject* pair = Py_BuildValue("(KK)", vorn::probe::counts[p][1], vorn::probe::counts[p][0]);
        if (!pair || PyDict_SetItemString(d, vorn::probe::path_names[p], pair) < 0) {
            Py_XDECREF(pair);
            Py_DECREF(d);
            return nullptr;
        }
        Py_DECREF(pair);
    }
    return d;
}

PyObject* reset(PyObject*, PyObject*) {
    for (auto& c : vorn::probe::counts) c[0] = c[1] = 0;
    Py_RETURN_NONE;
}

PyObject* fail_allocation_after(PyObject*, PyObject* n) {
    long long v = PyLong_AsLongLong(n);
    if (v == -1 && PyErr_Occurred()) return nullptr;
    vorn::probe::fail_allocation_after = v;
    Py_RETURN_NONE;
}

PyObject* epoch(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(vorn::facts::epoch); }

PyObject* late_names(PyObject*, PyObject*) {
    return PyLong_FromUnsignedLongLong(vorn::probe::late_names);
}

PyMethodDef methods[] = {
    {"counts", counts, METH_NOARGS, "{path: (taken, refused)} since the last reset"},
    {"reset", reset, METH_NOARGS, "Zero the counts."},
    {"fail_allocation_after", fail_allocation_after, METH_O,
     "Make the n-th engine allocation from now fail (0: none)."},
    {"epoch", epoch, METH_NOARGS, "The guard epoch."},
    {"late_names", late_names, METH_NOARGS, "Names made after load, since the process began."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef def = {PyModuleDef_HEAD_INIT, "vorn_probe", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_vorn_probe(void) { return PyModule_Create(&def); }
