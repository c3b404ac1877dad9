// vorn_frame_protocol.vorn_profile_three_phase_intervals_block_header: the block header codec
// with a one-line text form; the start time is shown as a date and time.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_intervals_block_header_pretty_print"};

ClassDecl VornProfileThreePhaseIntervalsBlockHeader =
    str_class("VornProfileThreePhaseIntervalsBlockHeader", printer_name);

// The channel ids are joined first, each by its hex().
const Printer printer{
    {piece(Piece::JOIN_HEX, "channel_ids")},
    {text("VornProfileThreePhaseIntervalsBlockHeader(block_start_time="),
     piece(Piece::VIA, "block_start_time", "vorn_epoch_seconds_to_datetime"),
     text(", interval_duration="), value("interval_duration"),
     text(", num_channel_ids="), value("num_channel_ids"),
     text(", channel_ids=("), pre(0), text("))")}};

int exec(PyObject* m) {
    return add_printing_module(
        m,
        {{"vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_block_header",
          "VornProfileThreePhaseIntervalsBlockHeader", "VornProfileThreePhaseIntervalsBlockHeaderGenerated"},
         {"vorn_frame_protocol.util", "vorn_epoch_seconds_to_datetime"}},
        VornProfileThreePhaseIntervalsBlockHeader, printer_name, printer,
        "VornProfileThreePhaseIntervalsBlockHeaderGenerated");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_block_header, exec)
