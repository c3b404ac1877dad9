// VornProfileThreePhaseIntervalsRequest: the 13-byte body of data format 0x14.
#include "vorn.hpp"

namespace {
using namespace vorn;

// These are the values the profile_number byte is read and written through: 0, 1, and 255 for
// reset.
EnumDecl ProfileNumber{"ProfileNumber", {{"profile_0", 0}, {"profile_1", 1}, {"reset", 255}}};

// The body is 1 + 4 + 4 + 4 = 13 bytes: the profile number, the big-endian start and end times,
// and four raw trailing bytes.
ClassDecl VornProfileThreePhaseIntervalsRequest{
    .name = "VornProfileThreePhaseIntervalsRequest",
    .doc = "The format byte of this request must be 0x14. VornData sets it, so this codec\n"
           "neither holds nor writes that byte.",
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
