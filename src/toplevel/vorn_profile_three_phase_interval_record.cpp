// vorn_frame_protocol.vorn_profile_three_phase_interval_record: the interval record codec with
// a one-line text form that embeds the status text.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_interval_record_pretty_print"};

ClassSpec VornProfileThreePhaseIntervalRecord =
    str_class("VornProfileThreePhaseIntervalRecord", printer_name);

// The channel values are joined first; the label is `values`.
const Printer printer{
    {{Piece::JOIN_STR, nullptr, Name{"channel_data"}}},
    {{Piece::TEXT, "VornProfileThreePhaseIntervalRecord(values=("},
     {Piece::PRE, nullptr, {}, {}, 0},
     {Piece::TEXT, "), status="},
     {Piece::VIA, nullptr, Name{"status"},
      Name{"vorn_profile_three_phase_interval_record_status_pretty_print"}},
     {Piece::TEXT, ")"}}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record",
                    "VornProfileThreePhaseIntervalRecord",
                    "VornProfileThreePhaseIntervalRecordGenerated") < 0)
        return -1;
    if (import_from(m, "vorn_frame_protocol.vorn_profile_three_phase_interval_record_status",
                    "vorn_profile_three_phase_interval_record_status_pretty_print",
                    "vorn_profile_three_phase_interval_record_status_pretty_print") < 0)
        return -1;
    ModCtx ctx = module_ctx(m);
    if (add_class(ctx, VornProfileThreePhaseIntervalRecord,
                  "VornProfileThreePhaseIntervalRecordGenerated") < 0)
        return -1;
    return add_printer(ctx, printer_name, printer,
                       "VornProfileThreePhaseIntervalRecordGenerated");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_interval_record, exec)
