// VornProfileLog2Response: the base of the profile log 2 response decoder. It holds the form
// flag and the stream it is built with; the decoder in the package root reads the records.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Response to a profile log 2 request: a big-endian timestamp and three log 2 records (single-
// element meter) or two (twin-element meter). Decoded by
// vorn_frame_protocol.vorn_profile_log_2_response.
ClassDecl VornProfileLog2Response{
    .name = "VornProfileLog2Response",
    .params = {"is_twin_element"},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLog2Response);
}

}  // namespace

VORN_MODULE(vorn_profile_log_2_response, exec)
