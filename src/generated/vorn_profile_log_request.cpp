// VornProfileLogRequest: the body of a profile log request.
#include "vorn.hpp"

namespace {
using namespace vorn;

// The body is only the 4-byte timestamp, big-endian, unlike the little-endian timestamps inside
// the log records.
ClassDecl VornProfileLogRequest{
    .name = "VornProfileLogRequest",
    .doc = "The request travels under the data formats 0x03 and 0x04 of VornData. The caller\n"
           "must set the format in the wrapping VornData: the format byte is no part of this\n"
           "body.",
    .fields = {u4be("timestamp")},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLogRequest);
}

}  // namespace

VORN_MODULE(vorn_profile_log_request, exec)
