// VornProfileLog1Record: one 14-byte record of the half-hourly profile log 1.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Names the status child's class and its module; exec imports that module under this same name
// before adding the class, and returns -1 without adding it if the import fails.
const UserType status{{"vorn_profile_log_record_status"}, {"VornProfileLogRecordStatus"}, false, {}};

// Fields are read in this order: a little-endian 4-byte timestamp, the 2-byte status flags, then
// two little-endian 4-byte import values, so 4 + 2 + 4 + 4 = 14 bytes.
ClassDecl VornProfileLog1Record{
    .name = "VornProfileLog1Record",
    .doc = "Profile logs are a special kind of message of the VORN protocol. The response to a\n"
           "profile log 1 request is a fixed 80 bytes that contain four of these 14-byte records.",
    .fields = {u4le("timestamp"), child("status", status), u4le("import_a"), u4le("import_b")},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_profile_log_record_status",
                         "vorn_profile_log_record_status") < 0)
        return -1;
    return add_class(module_ctx(m), VornProfileLog1Record);
}

}  // namespace

VORN_MODULE(vorn_profile_log_1_record, exec)
