// Test builds only: which path the engine's operations took, and failing engine allocations.
#include "engine.hpp"

namespace {

PyObject* counts(PyObject*, PyObject*) {
    PyObject* d = PyDict_New();
    if (!d) return nullptr;
    for (int p = 0; p < vorn::probe::PATH_COUNT; p++) {
        // The tuple puts index 1 first, so each value reads (counts[p][1], counts[p][0]), matching
        // the (taken, refused) order in the method's docstring.
        PyObject* pair = Py_BuildValue("(KK)", vorn::probe::counts[p][1], vorn::probe::counts[p][0]);
        if (!pair || PyDict_SetItemString(d, vorn::probe::path_names[p], pair) < 0) {
            // pair may be null here, hence XDECREF. The partly filled dict is dropped and the
            // pending Python error is passed up.
            Py_XDECREF(pair);
            Py_DECREF(d);
            return nullptr;
        }
        Py_DECREF(pair);
    }
    return d;
}

PyObject* reset(PyObject*, PyObject*) {
    // Both slots of every path are zeroed, so a following counts() reports (0, 0) for each path.
    for (auto& c : vorn::probe::counts) c[0] = c[1] = 0;
    Py_RETURN_NONE;
}

PyObject* fail_allocation_after(PyObject*, PyObject* n) {
    long long v = PyLong_AsLongLong(n);
    // -1 together with a pending error means the argument was not an int or overflowed long long.
    // A genuine -1 passes through and is stored like any other value.
    if (v == -1 && PyErr_Occurred()) return nullptr;
    vorn::probe::fail_allocation_after = v;
    Py_RETURN_NONE;
}

PyObject* epoch(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(vorn::facts::epoch); }

PyObject* late_names(PyObject*, PyObject*) {
    return PyLong_FromUnsignedLongLong(vorn::probe::late_names);
}

PyObject* compiled_codes(PyObject*, PyObject*) {
    return PyLong_FromUnsignedLongLong(vorn::probe::compiled_codes);
}

// Whether a class with the one field of each shape below would build: {shape: bool}.
PyObject* shapes(PyObject*, PyObject*) {
    using namespace vorn;
    // These statics are built on the first call and kept for the process, so the table's fields
    // can point at them safely.
    static const Expr one = lit(1), len = attr("n");
    static const UserType type{Name{"T"}, Name{}, true, {}};
    static const Field branch = u1("x");
    static const Switch sw{&one, {{&one, &branch}}, nullptr};
    static const Contents magic{"VO", 2, "/seq/0"};
    static const std::pair<const char*, Field> table[] = {
        {"u1", u1("x")},
        {"u1 list", repeat(u1("x"), 2)},
        {"child list", repeat_eos(child("x", type))},
        {"switch", switch_on("x", sw)},
        {"switch list", repeat(switch_on("x", sw), 2)},
        {"sized child", VORN_SIZED_CHILD("x", type, len)},
        {"sized child list", repeat(VORN_SIZED_CHILD("x", type, len), 2)},
        {"contents", contents("x", magic)},
        {"contents list", repeat(contents("x", magic), 2)},
        {"contents of a computed size", [] { Field f = bytes("x", len); f.contents = &magic; return f; }()},
    };
    Ref d(PyDict_New());
    if (!d) return nullptr;
    for (auto& [shape, fd] : table) {
        std::vector<Field> fields{fd};
        std::vector<detail::FieldOp> ops;
        // Each shape is compiled alone in a one-field list. It counts as buildable only when
        // compile reports success through guarded.
        bool ok = guarded([&] { return detail::compile(fields, ops) ? 1 : 0; }) == 1;
        // If checking a shape raised a Python error, that error is returned instead of a False
        // entry; the Ref frees the partial dict.
        if (PyErr_Occurred() || PyDict_SetItemString(d.get(), shape, ok ? Py_True : Py_False) < 0)
            return nullptr;
    }
    // Ownership of the dict passes to the caller.
    return d.release();
}

PyMethodDef methods[] = {
    {"counts", counts, METH_NOARGS, "{path: (taken, refused)} since the last reset"},
    {"reset", reset, METH_NOARGS, "Zero the counts."},
    {"fail_allocation_after", fail_allocation_after, METH_O,
     "Make the n-th engine allocation from now fail (0: none)."},
    {"epoch", epoch, METH_NOARGS, "The guard epoch."},
    {"late_names", late_names, METH_NOARGS, "Names made after load, since the process began."},
    {"compiled_codes", compiled_codes, METH_NOARGS,
     "Signatures compiled at import (not precompiled by the build), since the process began."},
    {"shapes", shapes, METH_NOARGS, "Which shapes of field a class may be built with."},
    {nullptr, nullptr, 0, nullptr}};

// m_size -1 is used because all the state lives in the process-wide vorn::probe globals, not in
// per-module storage.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "vorn_probe", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_vorn_probe(void) { return PyModule_Create(&def); }
