// The profile log 2 record module of the package root: the record class the decoder builds
// (the record codec itself) and its one-line printer, which shows element B's readings only
// for a twin-element record.
#include "vorn_profile_log_record_printing.hpp"

namespace {
using namespace vorn;
using namespace vorn::profile_log;

const Expr twin = attr("is_twin_element");

const Printer element_b{
    {},
    {text(", active_export_b="), value("active_export_b"), text(", reactive_import_b="),
     value("reactive_import_b"), text(", reactive_export_b="), value("reactive_export_b")}};

const Printer record_printer{
    {},
    {text("VornProfileLog2Record(timestamp="), value("timestamp"), text(", status="),
     nested("status", status_printer), text(", active_export_a="), value("active_export_a"),
     text(", reactive_import_a="), value("reactive_import_a"), text(", reactive_export_a="),
     value("reactive_export_a"), text(", voltage="), value("voltage"),
     nested(nullptr, element_b, &twin), text(")")}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_log_2_record",
                    "VornProfileLog2Record", "VornProfileLog2Record") < 0)
        return -1;
    static const Name printer{"vorn_profile_log_2_record_pretty_print"};
    return add_printer(module_ctx(m), printer, record_printer,
                       "VornProfileLog2Record");
}

}  // namespace

VORN_MODULE(vorn_profile_log_2_record, exec)
