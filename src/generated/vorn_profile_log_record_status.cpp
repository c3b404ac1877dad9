// VornProfileLogRecordStatus: the 16 status flags of a half-hourly profile log record.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Fields are read in the listed order, one bit each, so unused_4 to unused_10 and reset make up
// the first byte, and valid_data to unused_3 make up the second.
ClassDecl VornProfileLogRecordStatus{
    .name = "VornProfileLogRecordStatus",
    .doc = "Profile log records reserve two bytes for status flags. This type defines the flags\n"
           "in those two bytes.",
    .fields = {flag("unused_4"), flag("unused_5"), flag("unused_6"), flag("unused_7"),
               flag("unused_8"), flag("unused_9"), flag("unused_10"), flag("reset"),
               flag("valid_data"), flag("power_fail"), flag("minor_time_error"),
               flag("major_time_error"), flag("comms_error"), flag("unused_1"),
               flag("unused_2"), flag("unused_3")},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLogRecordStatus);
}

}  // namespace

VORN_MODULE(vorn_profile_log_record_status, exec)
