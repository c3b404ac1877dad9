// VornProfileLogResponse: the body of a profile log response, read coarsely.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Expr len_data = attr("len_data");
const Expr five = lit(5);
// With len_data 5 only the 4-byte timestamp is read. With 6 or more, exactly 80 payload bytes
// follow, whatever len_data's exact value is.
const Expr has_payload = bin(Expr::GT, len_data, five);

ClassDecl VornProfileLogResponse{
    .name = "VornProfileLogResponse",
    .doc = "Body of a profile log response, for profile logs 1 and 2 alike.",
    .params = {"len_data"},
    .fields = {u4le("timestamp"), when(bytes("payload", 80), has_payload)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    return add_class(module_ctx(m), VornProfileLogResponse);
}

}  // namespace

VORN_MODULE(vorn_profile_log_response, exec)
