// vorn_frame_protocol.util: time conversion for the three-phase printers. Block start times
// count seconds from the Unix epoch, 1970-01-01 00:00:00 UTC.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name VORN_EPOCH{"VORN_EPOCH"}, timedelta{"timedelta"}, seconds{"seconds"};
// seconds_keyword is the kwnames tuple for vectorcall. It is built once, and the null check in
// exec keeps later loads from rebuilding it.
PyObject* seconds_keyword = nullptr;  // ("seconds",), made at load and kept

// VORN_EPOCH + timedelta(seconds=seconds)
PyObject* epoch_seconds_to_datetime(Func* f, PyObject* const* a) {
    Ref epoch(global(f, VORN_EPOCH));
    if (!epoch) return nullptr;
    Ref td_type(global(f, timedelta));
    if (!td_type) return nullptr;
    PyObject* args[1] = {a[0]};
    // nargsf 0 with kwnames ("seconds",) passes a[0] as the keyword seconds=. For example, 86400
    // becomes timedelta(days=1), and the sum is 1970-01-02 00:00 UTC.
    Ref td(PyObject_Vectorcall(td_type.get(), args, 0, seconds_keyword));
    if (!td) return nullptr;
    return PyNumber_Add(epoch.get(), td.get());
}

int exec(PyObject* m) {
    if (intern_all({&VORN_EPOCH, &timedelta, &seconds}) < 0) return -1;
    if (!seconds_keyword && !(seconds_keyword = PyTuple_Pack(1, seconds.o))) return -1;
    for (const char* n : {"datetime", "timedelta", "timezone"}) {
        if (import_from(m, "datetime", n, n) < 0) return -1;
    }
    // VORN_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
    Ref dt(PyObject_GetAttrString(m, "datetime"));
    // Each step runs only when the one before it succeeded, so the single check on kw covers the
    // whole chain.
    Ref tz(dt ? PyObject_GetAttrString(m, "timezone") : nullptr);
    Ref utc(tz ? PyObject_GetAttrString(tz.get(), "utc") : nullptr);
    Ref args(utc ? Py_BuildValue("(iii)", 1970, 1, 1) : nullptr);
    Ref kw(args ? Py_BuildValue("{sO}", "tzinfo", utc.get()) : nullptr);
    if (!kw) return -1;
    PyObject* epoch = PyObject_Call(dt.get(), args.get(), kw.get());
    if (!epoch) return -1;
    // PyModule_AddObjectRef takes its own reference, so the local one is released whether or not
    // adding succeeded.
    int rc = PyModule_AddObjectRef(m, "VORN_EPOCH", epoch);
    Py_DECREF(epoch);
    if (rc < 0) return -1;
    static const FuncDesc desc{"vorn_epoch_seconds_to_datetime", {"seconds"}, 0};
    // The return annotation is the string "datetime", not the class.
    Ref ann(Py_BuildValue("{ss}", "return", "datetime"));
    if (!ann) return -1;
    return add_function(module_ctx(m), desc, epoch_seconds_to_datetime, nullptr, ann.get());
}

}  // namespace

VORN_MODULE(util, exec)
