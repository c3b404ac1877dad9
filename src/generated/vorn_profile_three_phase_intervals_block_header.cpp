// VornProfileThreePhaseIntervalsBlockHeader: the header of a three-phase response block,
// 6 + 3 x num_channel_ids bytes.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Expr num_channel_ids = attr("num_channel_ids");

// Header of a three-phase intervals response block: the start time of the block's first interval
// (seconds, unsigned 32-bit big-endian, like the request's times), the interval length in minutes,
// the channel count and a 3-byte id for each channel.
ClassDecl VornProfileThreePhaseIntervalsBlockHeader{
    .name = "VornProfileThreePhaseIntervalsBlockHeader",
    .fields = {u4be("block_start_time"), u1("interval_duration"), u1("num_channel_ids"),
               repeat(bytes("channel_ids", 3), num_channel_ids)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalsBlockHeader);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_block_header, exec)
