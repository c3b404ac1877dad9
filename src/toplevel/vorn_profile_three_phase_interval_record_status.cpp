// vorn_frame_protocol.vorn_profile_three_phase_interval_record_status: the record status
// codec with a one-line text form.
#include "vorn.hpp"

namespace {
using namespace vorn;

// The interval record module imports this exact name from this module to print its status field,
// so renaming it here also means changing it there.
const Name printer_name{"vorn_profile_three_phase_interval_record_status_pretty_print"};

// The class is declared with printer_name, the same name exec passes to add_printing_module along
// with the printer.
ClassDecl VornProfileThreePhaseIntervalRecordStatus =
    str_class("VornProfileThreePhaseIntervalRecordStatus", printer_name);

// The first list is empty, so nothing is joined beforehand. The nine flags are printed in a fixed
// order as label=value pairs, using each field's own value.
const Printer printer{
    {},
    {text("VornProfileThreePhaseIntervalRecordStatus(valid_data="), value("valid_data"),
     text(", power_fail="), value("power_fail"),
     text(", phase_1_voltage_failure="), value("phase_1_voltage_failure"),
     text(", phase_2_voltage_failure="), value("phase_2_voltage_failure"),
     text(", phase_3_voltage_failure="), value("phase_3_voltage_failure"),
     text(", security_access="), value("security_access"),
     text(", md_reset="), value("md_reset"),
     text(", time_update="), value("time_update"),
     text(", log_reset="), value("log_reset"),
     text(", )")}};

int exec(PyObject* m) {
    // The only import is the generated class, brought in under its Generated alias, which is also
    // the final argument.
    return add_printing_module(
        m,
        {{"vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record_status",
          "VornProfileThreePhaseIntervalRecordStatus", "VornProfileThreePhaseIntervalRecordStatusGenerated"}},
        VornProfileThreePhaseIntervalRecordStatus, printer_name, printer,
        "VornProfileThreePhaseIntervalRecordStatusGenerated");
}

}  // namespace

// This module name must match the path the interval record module imports its status printer from.
VORN_MODULE(vorn_profile_three_phase_interval_record_status, exec)
