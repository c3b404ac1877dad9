// VornProfileThreePhaseIntervalsRequest: the 13-byte body of data format 0x14.
#include "vorn.hpp"

namespace {
using namespace vorn;

EnumDecl ProfileNumber{"ProfileNumber", {{"profile_0", 0}, {"profile_1", 1}, {"reset", 255}}};

ClassDecl VornProfileThreePhaseIntervalsRequest{
    .name = "VornProfileThreePhaseIntervalsRequest",
    .doc = "Request for the interval profile of a three-phase meter, by profile number and time\n"
           "window. It is the body of data format 0x14: the format byte must be 0x14 and is set\n"
           "by VornData, so this codec neither holds nor writes it. The meter answers over\n"
           "several response frames whose data portions make up response blocks.",
    .enums = {&ProfileNumber},
    .fields = {enum_u1("profile_number", ProfileNumber), u4be("start_time"), u4be("end_time"),
               bytes("trailing_fixed", 4)},
};

int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    return add_class(module_ctx(m), VornProfileThreePhaseIntervalsRequest);
}

}  // namespace

VORN_MODULE(vorn_profile_three_phase_intervals_request, exec)
