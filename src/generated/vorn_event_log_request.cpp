// VornEventLogRequest: the 4-byte body of data format 0x05.
#include "vorn.hpp"

namespace {
using namespace vorn;

// A fixed 4-byte layout with no len_data parameter, unlike the default body, so its size never
// depends on the frame that carries it.
ClassDecl VornEventLogRequest{
    .name = "VornEventLogRequest",
    .doc = "Event log request, the body of data format 0x05. It has the shape of the first four\n"
           "bytes of the default body (object id, read/write flag, payload), except that the\n"
           "read/write byte becomes log_idx, an index from 0 to 9 that selects one range of\n"
           "event log entries, and no payload follows. The format byte 0x05 is not part of this\n"
           "body: set the format and the read/write value properly when building the VornData\n"
           "that carries it.",
    .fields = {bytes("object_id", 3), u1("log_idx")},
};

// Passes false to load_runtime, as VornData does. VornData also declares no enumerations, while
// every module here that declares one passes true.
int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornEventLogRequest);
}

}  // namespace

VORN_MODULE(vorn_event_log_request, exec)
