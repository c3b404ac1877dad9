// VornProfileThreePhaseIntervalRecord: one interval of a three-phase response block, a value
// per channel and the record's status flags (2 + 4 x num_channel_data bytes).
#include "vorn.hpp"

namespace {
using namespace vorn;

const Expr num_channel_data = attr("num_channel_data");
const UserType status{{"vorn_profile_three_phase_interval_record_status"},
                      {"VornProfileThreePhaseIntervalRecordStatus"},
                      false,
                      {}};

// One interval record of a three-phase response block: an unsigned 32-bit little-endian value for
// each of the block's channels, then two status bytes.
ClassDecl VornProfileThreePhaseIntervalRecord{
    .name = "VornProfileThreePhaseIntervalRecord",
    .params = {"num_channel_data"},
    .fields = {repeat(u4le("channel_data"), num_channel_data), child("status", status)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_profile_three_phase_interval_record_status",
                         "vorn_profile_three_phase_interval_record_status") < 0)
        return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalRecord);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_interval_record, exec)
