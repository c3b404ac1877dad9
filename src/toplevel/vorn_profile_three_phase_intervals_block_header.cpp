// vorn_frame_protocol.vorn_profile_three_phase_intervals_block_header: the block header codec
// with a one-line text form; the start time is shown as a date and time.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Name printer_name{"vorn_profile_three_phase_intervals_block_header_pretty_print"};

ClassSpec VornProfileThreePhaseIntervalsBlockHeader =
    str_class("VornProfileThreePhaseIntervalsBlockHeader", printer_name);

// The channel ids are joined first, each by its hex().
const Printer printer{
    {{Piece::JOIN_HEX, nullptr, Name{"channel_ids"}}},
    {{Piece::TEXT, "VornProfileThreePhaseIntervalsBlockHeader(block_start_time="},
     {Piece::VIA, nullptr, Name{"block_start_time"}, Name{"vorn_epoch_seconds_to_datetime"}},
     {Piece::TEXT, ", interval_duration="},
     {Piece::VALUE, nullptr, Name{"interval_duration"}},
     {Piece::TEXT, ", num_channel_ids="},
     {Piece::VALUE, nullptr, Name{"num_channel_ids"}},
     {Piece::TEXT, ", channel_ids=("},
     {Piece::PRE, nullptr, {}, {}, 0},
     {Piece::TEXT, "))"}}};

int exec(PyObject* m) {
    if (import_from(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_block_header",
                    "VornProfileThreePhaseIntervalsBlockHeader",
                    "VornProfileThreePhaseIntervalsBlockHeaderGenerated") < 0)
        return -1;
    if (import_from(m, "vorn_frame_protocol.util", "vorn_epoch_seconds_to_datetime",
                    "vorn_epoch_seconds_to_datetime") < 0)
        return -1;
    ModCtx ctx = module_ctx(m);
    if (add_class(ctx, VornProfileThreePhaseIntervalsBlockHeader,
                  "VornProfileThreePhaseIntervalsBlockHeaderGenerated") < 0)
        return -1;
    return add_printer(ctx, printer_name, printer,
                       "VornProfileThreePhaseIntervalsBlockHeaderGenerated");
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_block_header, exec)
