// Decoder of profile log 2 responses: a big-endian request timestamp, then two twin-element
// or three single-element log 2 records read through the record module, and the response's
// one-line text.
#include "vorn.hpp"

namespace {
using namespace vorn;

const Expr twin = attr("is_twin_element");
const Expr two = lit(2), three = lit(3);
const Expr count = if_attr("is_twin_element", two, three);
const UserType record{{"VornProfileLog2Record"}, {}, false, {{Name{"is_twin_element"}, &twin}}};

const Printer text{{},
                   {{Piece::TEXT, "VornProfileLog2Response(records="},
                    {Piece::JOIN_VIA, nullptr, {"records"}, {"vorn_profile_log_2_record_pretty_print"}},
                    {Piece::TEXT, ")"}}};

ClassDecl VornProfileLog2Response{
    .name = "VornProfileLog2Response",
    .params = {"is_twin_element"},  // its base's, which the record count reads
    .fields = {u4be("request_timestamp"), repeat(child("records", record), count)},
    .extras = {{Extra::METHOD, "_read", op_read, {"_read", {"self"}}},
               {Extra::METHOD, "__str__", printer_impl, {"__str__", {"self"}}, &text}},
    .ops = false,
};

// (is_twin_element, profile_log): the flag reduced to True or False, the stream by `_io`
const Decoder decode{{"VornProfileLog2Response"}, 1, {0}, {"_io"}, {&PyBool_Type, &PyBytes_Type}};

int exec(PyObject* m) {
    if (import_all(m, {{"vorn_frame_protocol.generated.vorn_profile_log_2_response",
                        "VornProfileLog2Response", "VornProfileLog2ResponseGenerated"},
                       {"vorn_frame_protocol.vorn_profile_log_2_record", "VornProfileLog2Record"},
                       {"vorn_frame_protocol.vorn_profile_log_2_record",
                        "vorn_profile_log_2_record_pretty_print"},
                       {"kaitaistruct", "BytesIO"},
                       {"kaitaistruct", "KaitaiStream"}}) < 0 ||
        add_class(module_ctx(m), VornProfileLog2Response, "VornProfileLog2ResponseGenerated") < 0)
        return -1;
    return add_decoder(module_ctx(m),
                       {"vorn_decode_profile_log_2_response", {"is_twin_element", "profile_log"}},
                       decode);
}

}  // namespace

VORN_MODULE(vorn_profile_log_2_response, exec)
