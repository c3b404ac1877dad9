// vorn_frame_protocol.vorn_profile_three_phase_intervals_response_frame: the response frame
// codec with a one-line text form.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_intervals_response_frame_pretty_print"};

ClassSpec VornProfileThreePhaseIntervalsResponseFrame{
    .name = "VornProfileThreePhaseIntervalsResponseFrame",
    .extras = {{.kind = Extra::METHOD,
                .name = "__str__",
                .impl = str_via_printer_impl,
                .desc = {"__str__", {"self"}, 0},
                .data = &printer_name,
                .returns = "str"}},
    .ops = false,
};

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
    Ref ann(Py_BuildValue("{ssss}", "rec", "VornProfileThreePhaseIntervalsResponseFrame", "return",
                          "str"));
    if (!ann) return -1;
    static const FuncDesc desc{printer_name.s, {"rec"}, 0};
    return add_function(ctx, desc, printer_impl, &printer, ann.get());
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_response_frame, exec)
