// vorn_frame_protocol.vorn_profile_three_phase_intervals_response_frame: the response frame
// codec with a one-line text form.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Name under which add_printing_module registers this module's printer.
const Name printer_name{"vorn_profile_three_phase_intervals_response_frame_pretty_print"};

ClassDecl VornProfileThreePhaseIntervalsResponseFrame =
    str_class("VornProfileThreePhaseIntervalsResponseFrame", printer_name);

// The first list is empty, so nothing is joined beforehand. frame_data goes through the HEX piece,
// and the block and frame numbers and flags are printed as plain values.
const Printer printer{
    {},
    {text("VornProfileThreePhaseIntervalsResponseFrame(block_number="), value("block_number"),
     text(", block_is_last_flag="), value("block_is_last_flag"),
     text(", frame_number="), value("frame_number"),
     text(", frame_is_last_flag="), value("frame_is_last_flag"),
     text(", frame_data="), piece(Piece::HEX, "frame_data"),
     text(")")}};

// Only the generated class is imported, because the printer uses no VIA piece and so needs no
// helper function.
int exec(PyObject* m) {
    // the record is annotated with this module's own class, not the base alias
    return add_printing_module(
        m,
        {{"vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_response_frame",
          "VornProfileThreePhaseIntervalsResponseFrame",
          "VornProfileThreePhaseIntervalsResponseFrameGenerated"}},
        VornProfileThreePhaseIntervalsResponseFrame, printer_name, printer,
        "VornProfileThreePhaseIntervalsResponseFrame");
}

}  // namespace

// Registers exec under this module name, matching the vorn_frame_protocol path in the file's
// header comment.
VORN_MODULE(vorn_profile_three_phase_intervals_response_frame, exec)
