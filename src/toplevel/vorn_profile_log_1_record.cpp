// The profile log 1 record module of the package root: the record class the decoder builds
// (the record codec itself) and its one-line printer.
#include "vorn_profile_log_record_printing.hpp"

namespace {
using namespace vorn;
using namespace vorn::profile_log;

const Printer record_printer{
    {},
    {text("VornProfileLog1Record(timestamp="), value("timestamp"), text(", status="),
     nested("status", status_printer), text(", import_a="), value("import_a"),
     text(", import_b="), value("import_b"), text(")")}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_log_1_record",
                    "VornProfileLog1Record", "VornProfileLog1Record") < 0)
        return -1;
    static const Name printer{"vorn_profile_log_1_record_pretty_print"};
    return add_printer(module_ctx(m), printer, record_printer,
                       "VornProfileLog1Record");
}

}  // namespace

VORN_MODULE(vorn_profile_log_1_record, exec)
