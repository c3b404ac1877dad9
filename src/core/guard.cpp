// Watchers that end the epoch, key checks, and the path counters of test builds.
#include "guard.hpp"

#include <new>

namespace vorn::guard {

uint64_t epoch = 1;

namespace {

int dict_watcher = -1;
int type_watcher = -1;
bool tried = false;
bool ok = false;

int on_dict(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    epoch++;
    return 0;
}

int on_type(PyTypeObject*) {
    epoch++;
    return 0;
}

int on_function(PyFunction_WatchEvent event, PyFunctionObject*, PyObject*) {
    if (event == PyFunction_EVENT_MODIFY_CODE || event == PyFunction_EVENT_MODIFY_DEFAULTS ||
        event == PyFunction_EVENT_MODIFY_KWDEFAULTS)
        epoch++;
    return 0;
}

}  // namespace

bool ready() {
    if (!tried) {
        tried = true;
        dict_watcher = PyDict_AddWatcher(on_dict);
        type_watcher = dict_watcher >= 0 ? PyType_AddWatcher(on_type) : -1;
        ok = type_watcher >= 0 && PyFunction_AddWatcher(on_function) >= 0;
        PyErr_Clear();
    }
    return ok;
}

int watch_dict(PyObject* d) { return ready() ? PyDict_Watch(dict_watcher, d) : 0; }
int watch_type(PyObject* t) {
    if (!ready()) return 0;
    if (PyType_Watch(type_watcher, t) < 0) return -1;
    // the interpreter tells the watchers of a change only while the class (and so each of its
    // bases) has a version tag: it is given one, and a class that has run out of them is refused
    if (!PyUnstable_Type_AssignVersionTag((PyTypeObject*)t)) {
        PyErr_SetString(PyExc_RuntimeError, "class cannot be watched");
        return -1;
    }
    return 0;
}

bool str_keys(PyObject* d) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

namespace {
struct ModuleMemo {
    PyObject* d = nullptr;
    uint64_t epoch = 0;
    bool plain = false;
};
ModuleMemo module_memo[128];
}  // namespace

bool module_plain(PyObject* d) {
    auto same = [&](const ModuleMemo& c) { return c.d == d && c.epoch == epoch; };
    ModuleMemo& m = remembered(module_memo, d, 0, same);
    if (same(m)) return m.plain;
    if (watch_dict(d) < 0) {
        PyErr_Clear();
        return false;
    }
    m = ModuleMemo{d, epoch, ready() && str_keys(d)};
    return m.plain;
}

PyObject* instance_dict(PyObject* obj, bool& known) {
    PyTypeObject* tp = Py_TYPE(obj);
    known = true;
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
        // a dictionary made on demand; until then the attributes are inline values, whose
        // keys are always exact strings
        return *(PyObject**)((char*)obj - 3 * (Py_ssize_t)sizeof(PyObject*));
    }
    if (tp->tp_dictoffset > 0) return *(PyObject**)((char*)obj + tp->tp_dictoffset);
    known = tp->tp_dictoffset == 0;
    return nullptr;
}

bool instance_str_keys(PyObject* obj) {
    bool known;
    PyObject* d = instance_dict(obj, known);
    return known && (!d || str_keys(d));
}

bool no_instance_attrs(PyObject* obj) {
    PyTypeObject* tp = Py_TYPE(obj);
    if (tp->tp_flags & Py_TPFLAGS_MANAGED_DICT) return false;  // not needed for these
    bool known;
    PyObject* d = instance_dict(obj, known);
    return known && (!d || PyDict_GET_SIZE(d) == 0);
}

namespace {
int count_value(PyObject*, void* n) {
    ++*(int*)n;
    return 0;
}
}  // namespace

bool no_attributes(PyObject* obj) {
    if (!(Py_TYPE(obj)->tp_flags & Py_TPFLAGS_MANAGED_DICT)) return false;
    bool known;
    if (instance_dict(obj, known)) return false;
    int n = 0;
    return PyObject_VisitManagedDict(obj, count_value, &n) == 0 && n == 0;
}

bool inert(PyObject* v) {
    PyTypeObject* tp = Py_TYPE(v);
    return tp == &PyLong_Type || tp == &PyBool_Type || v == Py_None || tp == &PyBytes_Type ||
           tp == &PyUnicode_Type || tp == &PyFloat_Type;
}

}  // namespace vorn::guard

namespace vorn::probe {

const char* const path_names[PATH_COUNT] = {
    "read_run", "write_run", "read_list", "write_list", "store", "init_stores", "construct",
    "base_write", "enum_member", "enum_value", "stream_method", "new_stream",
    "write_back_handler", "switch_direct", "direct_call", "read_tree", "caller_store",
    "write_tree"};

#ifdef VORN_PROBES
unsigned long long counts[PATH_COUNT][2] = {};
long long fail_allocation_after = 0;
#endif

}  // namespace vorn::probe

#ifdef VORN_PROBES
// Test builds: the engine's own allocations can be made to fail, to prove that out of memory
// surfaces as MemoryError. The engine is linked with its calls of operator new(size_t) routed
// here (--wrap), so nothing else in the process is affected.
extern "C" void* __real__Znwm(std::size_t n);
extern "C" void* __wrap__Znwm(std::size_t n) {
    if (vorn::probe::fail_allocation_after > 0 && --vorn::probe::fail_allocation_after == 0)
        throw std::bad_alloc();
    return __real__Znwm(n);
}
#endif
