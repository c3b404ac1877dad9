// VornProfileThreePhaseIntervalRecordStatus: the two status bytes of a three-phase interval
// record, nine flags most significant bit first and seven reserved bits.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Status flags of a three-phase interval record: two bytes, flags taken from the most significant
// bit of the first byte on, the last seven bits reserved.
ClassDecl VornProfileThreePhaseIntervalRecordStatus{
    .name = "VornProfileThreePhaseIntervalRecordStatus",
    .fields = {flag("valid_data"), flag("power_fail"), flag("phase_1_voltage_failure"),
               flag("phase_2_voltage_failure"), flag("phase_3_voltage_failure"),
               flag("security_access"), flag("md_reset"), flag("time_update"), flag("log_reset"),
               bits("reserved", 7)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalRecordStatus);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_interval_record_status, exec)
