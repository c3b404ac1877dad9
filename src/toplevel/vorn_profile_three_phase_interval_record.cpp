// vorn_frame_protocol.vorn_profile_three_phase_interval_record: the interval record codec with
// a one-line text form that embeds the status text.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_interval_record_pretty_print"};

ClassDecl VornProfileThreePhaseIntervalRecord =
    str_class("VornProfileThreePhaseIntervalRecord", printer_name);

// The channel values are joined first; the label is `values`.
const Printer printer{
    {piece(Piece::JOIN_STR, "channel_data")},
    {text("VornProfileThreePhaseIntervalRecord(values=("), pre(0), text("), status="),
     piece(Piece::VIA, "status", "vorn_profile_three_phase_interval_record_status_pretty_print"),
     text(")")}};

int exec(PyObject* m) {
    return add_printing_module(
        m,
        {{"vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record",
          "VornProfileThreePhaseIntervalRecord", "VornProfileThreePhaseIntervalRecordGenerated"},
         {"vorn_frame_protocol.vorn_profile_three_phase_interval_record_status",
          "vorn_profile_three_phase_interval_record_status_pretty_print"}},
        VornProfileThreePhaseIntervalRecord, printer_name, printer,
        "VornProfileThreePhaseIntervalRecordGenerated");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_interval_record, exec)
