// VornProfileLog1Response: the base of the profile log 1 response decoder. It holds the stream
// it is built with; the decoder in the package root reads the timestamp and the records.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Response to a profile log 1 request: a big-endian timestamp and four log 1 records. Decoded by
// vorn_frame_protocol.vorn_profile_log_1_response.
ClassDecl VornProfileLog1Response{
    .name = "VornProfileLog1Response",
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLog1Response);
}

}  // namespace

VORN_MODULE(vorn_profile_log_1_response, exec)
