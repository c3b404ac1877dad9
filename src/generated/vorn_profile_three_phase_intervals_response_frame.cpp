// VornProfileThreePhaseIntervalsResponseFrame: one of the frames a three-phase intervals
// response comes back in: block and frame numbers with their last-of flags, then the data.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Body of one three-phase intervals response frame: a byte holding the block number (7 bits) and a
// last-block flag (lowest bit), a byte holding the frame number within the block (7 bits) and a
// last-frame flag, then the frame's share of the block's data up to the end of the body. The data
// portions of a block's frames, in frame order, make up the response block.
ClassDecl VornProfileThreePhaseIntervalsResponseFrame{
    .name = "VornProfileThreePhaseIntervalsResponseFrame",
    .fields = {bits("block_number", 7), flag("block_is_last_flag"), bits("frame_number", 7),
               flag("frame_is_last_flag"), bytes_eos("frame_data")},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalsResponseFrame);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_response_frame, exec)
