// VornData: a minimal data body selector. A format byte, then the body of that format:
// format 0x01 as VornDefaultRequestResponse, any other format as raw bytes. An empty body
// (len_data 0) has neither.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Expr len_data = attr("len_data");
const Expr zero = lit(0), one = lit(1);
const Expr present = bin(Expr::GT, len_data, zero);
const Expr body_len = bin(Expr::SUB, len_data, one);
const Expr format = attr("format");

const UserType default_body{{"vorn_default_request_response"},
                            {"VornDefaultRequestResponse"},
                            false,
                            {{Name{"len_data"}, &body_len}}};
const Field default_case = child("body", default_body);
const Field raw_body = bytes("body", body_len);
const Switch by_format{&format, {{&one, &default_case}}, &raw_body};

// Data body of a frame: a format byte and the body of that format.
ClassDecl VornData{
    .name = "VornData",
    .params = {"len_data"},
    .fields = {when(u1("format"), present), when(switch_on("body", by_format), present)},
};

int exec(PyObject* m) {
    if (load_runtime(m, false) < 0) return -1;
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_default_request_response",
                         "vorn_default_request_response") < 0)
        return -1;
    return add_class(module_ctx(m), VornData);
}

}  // namespace

VORN_MODULE(vorn_data, exec)
