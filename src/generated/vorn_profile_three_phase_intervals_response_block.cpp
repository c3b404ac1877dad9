// VornProfileThreePhaseIntervalsResponseBlock: a block header, then as many interval records
// as the block length and the header's channel count leave room for.
#include "vorn.hpp"

namespace {
using namespace vorn;

// (len_data - 6 - n * 3) // (2 + n * 4), n = block_header.num_channel_ids read at each use
const Expr block_header = attr("block_header");
// n reads the header that has already been parsed, so block_header must stay ahead of intervals in
// the field list, or the record count would have no channel count to use.
const Expr n = attr(block_header, "num_channel_ids");
const Expr len_data = attr("len_data");
const Expr six = lit(6), three = lit(3), two = lit(2), four = lit(4);
const Expr after_fixed = bin(Expr::SUB, len_data, six);
const Expr ids_size = bin(Expr::MUL, n, three);
const Expr records_size = bin(Expr::SUB, after_fixed, ids_size);
const Expr values_size = bin(Expr::MUL, n, four);
const Expr record_size = bin(Expr::ADD, two, values_size);
// Worked example: with 2 channels and len_data 42, 42 - 6 - 6 = 30 bytes remain and each record
// takes 2 + 8 = 10, so 3 records are read. With len_data 45 the floor division still gives 3, and
// the 3 spare bytes are left unread.
const Expr record_count = bin(Expr::FLOORDIV, records_size, record_size);

const UserType header{{"vorn_profile_three_phase_intervals_block_header"},
                      {"VornProfileThreePhaseIntervalsBlockHeader"},
                      false,
                      {}};
// Each record gets num_channel_data bound to the same header channel count, so every interval
// reads one 4-byte value per channel, then its 2 status bytes.
const UserType record{{"vorn_profile_three_phase_interval_record"},
                      {"VornProfileThreePhaseIntervalRecord"},
                      false,
                      {{Name{"num_channel_data"}, &n}}};

ClassDecl VornProfileThreePhaseIntervalsResponseBlock{
    .name = "VornProfileThreePhaseIntervalsResponseBlock",
    .doc = "Three-phase intervals are requested from meters by a profile request. Responses are\n"
           "returned over a number of frames; a block is the data portion of several frames\n"
           "joined together, plus a block header. This module defines the shape of a block.",
    .params = {"len_data"},
    .fields = {child("block_header", header), repeat(child("intervals", record), record_count)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    // Both imports must succeed before add_class, because the header and record children are
    // resolved through these module names; either failure returns -1.
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record",
                         "vorn_profile_three_phase_interval_record") < 0)
        return -1;
    if (import_module_as(m,
                         "vorn_frame_protocol.generated.vorn_profile_three_phase_intervals_block_header",
                         "vorn_profile_three_phase_intervals_block_header") < 0)
        return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalsResponseBlock);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_response_block, exec)
