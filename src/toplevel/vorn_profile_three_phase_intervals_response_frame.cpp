// vorn_frame_protocol.vorn_profile_three_phase_intervals_response_frame: the response frame
// codec with a one-line text form.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_intervals_response_frame_pretty_print"};

ClassSpec VornProfileThreePhaseIntervalsResponseFrame =
    str_class("VornProfileThreePhaseIntervalsResponseFrame", printer_name);

const Printer printer{
    {},
    {{Piece::TEXT, "VornProfileThreePhaseIntervalsResponseFrame(block_number="},
     {Piece::VALUE, nullptr, Name{"block_number"}},
     {Piece::TEXT, ", block_is_last_flag="},
     {Piece::VALUE, nullptr, Name{"block_is_last_flag"}},
     {Piece::TEXT, ", frame_number="},
     {Piece::VALUE, nullptr, Name{"frame_number"}},
     {Piece::TEXT, ", frame_is_last_flag="},
     {Piece::VALUE, nullptr, Name{"frame_is_last_flag"}},
     {Piece::TEXT, ", frame_data="},
     {Piece::HEX, nullptr, Name{"frame_data"}},
     {Piece::TEXT, ")"}}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_response_frame",
                    "VornProfileThreePhaseIntervalsResponseFrame",
                    "VornProfileThreePhaseIntervalsResponseFrameGenerated") < 0)
        return -1;
    ModCtx ctx = module_ctx(m);
    if (add_class(ctx, VornProfileThreePhaseIntervalsResponseFrame,
                  "VornProfileThreePhaseIntervalsResponseFrameGenerated") < 0)
        return -1;
    // the record is annotated with this module's own class, not the base alias
    return add_printer(ctx, printer_name, printer,
                       "VornProfileThreePhaseIntervalsResponseFrame");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_response_frame, exec)
