// VornProfileLog2Record: one record of the half-hourly profile log 2, 22 bytes from a
// single-element meter, 34 bytes (with element B) from a twin-element meter.
#include "vorn.hpp"

namespace {
using namespace vorn;

const UserType status{{"vorn_profile_log_record_status"}, {"VornProfileLogRecordStatus"}, false, {}};
// The three element B fields are read only when the record is built with a true is_twin_element;
// otherwise they are skipped and take no bytes.
const Expr twin = attr("is_twin_element");

// Without element B a record is 4 + 2 + 4 x 4 = 22 bytes; with it, 12 more, so 34. Three
// single-element records take 66 bytes and two twin-element records take 68.
ClassDecl VornProfileLog2Record{
    .name = "VornProfileLog2Record",
    .doc = "Profile logs are a special kind of message of the VORN protocol. The response to a\n"
           "profile log 2 request takes one of two forms, depending on whether the meter is a\n"
           "twin-element meter; both return 80 bytes. A single-element meter returns three\n"
           "22-byte records for three half-hour periods, a twin-element meter two 34-byte\n"
           "records for two half-hour periods.",
    .params = {"is_twin_element"},
    .fields = {u4le("timestamp"), child("status", status), u4le("active_export_a"),
               u4le("reactive_import_a"), u4le("reactive_export_a"), u4le("voltage"),
               when(u4le("active_export_b"), twin), when(u4le("reactive_import_b"), twin),
               when(u4le("reactive_export_b"), twin)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    // The status child resolves through this imported module, so the import has to succeed before
    // add_class runs; a failure returns -1 and adds no class.
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_profile_log_record_status",
                         "vorn_profile_log_record_status") < 0)
        return -1;
    return add_class(module_ctx(m), VornProfileLog2Record);
}

}  // namespace

VORN_MODULE(vorn_profile_log_2_record, exec)
