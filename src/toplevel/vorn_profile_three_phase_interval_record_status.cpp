// vorn_frame_protocol.vorn_profile_three_phase_interval_record_status: the record status
// codec with a one-line text form.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_interval_record_status_pretty_print"};

ClassSpec VornProfileThreePhaseIntervalRecordStatus =
    str_class("VornProfileThreePhaseIntervalRecordStatus", printer_name);

const Printer printer{
    {},
    {{Piece::TEXT, "VornProfileThreePhaseIntervalRecordStatus(valid_data="},
     {Piece::VALUE, nullptr, Name{"valid_data"}},
     {Piece::TEXT, ", power_fail="},
     {Piece::VALUE, nullptr, Name{"power_fail"}},
     {Piece::TEXT, ", phase_1_voltage_failure="},
     {Piece::VALUE, nullptr, Name{"phase_1_voltage_failure"}},
     {Piece::TEXT, ", phase_2_voltage_failure="},
     {Piece::VALUE, nullptr, Name{"phase_2_voltage_failure"}},
     {Piece::TEXT, ", phase_3_voltage_failure="},
     {Piece::VALUE, nullptr, Name{"phase_3_voltage_failure"}},
     {Piece::TEXT, ", security_access="},
     {Piece::VALUE, nullptr, Name{"security_access"}},
     {Piece::TEXT, ", md_reset="},
     {Piece::VALUE, nullptr, Name{"md_reset"}},
     {Piece::TEXT, ", time_update="},
     {Piece::VALUE, nullptr, Name{"time_update"}},
     {Piece::TEXT, ", log_reset="},
     {Piece::VALUE, nullptr, Name{"log_reset"}},
     {Piece::TEXT, ", )"}}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record_status",
                    "VornProfileThreePhaseIntervalRecordStatus",
                    "VornProfileThreePhaseIntervalRecordStatusGenerated") < 0)
        return -1;
    ModCtx ctx = module_ctx(m);
    if (add_class(ctx, VornProfileThreePhaseIntervalRecordStatus,
                  "VornProfileThreePhaseIntervalRecordStatusGenerated") < 0)
        return -1;
    return add_printer(ctx, printer_name, printer,
                       "VornProfileThreePhaseIntervalRecordStatusGenerated");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_interval_record_status, exec)
