// VornProfileLogRequest: the body of a profile log request.
#include "vorn.hpp"

namespace {
using namespace vorn;

ClassDecl VornProfileLogRequest{
    .name = "VornProfileLogRequest",
    .doc = "Body of a profile log request: the time of the records asked for. It travels under\n"
           "the data formats 0x03 and 0x04 of VornData; the caller sets the format in the\n"
           "wrapping VornData, since the format byte is no part of this body.",
    .fields = {u4be("timestamp")},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLogRequest);
}

}  // namespace

VORN_MODULE(vorn_profile_log_request, exec)
