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

ClassSpec VornProfileLog2Response{
    .name = "VornProfileLog2Response",
    .fields = {u4be("request_timestamp"), repeat(child("records", record), count)},
    .extras = {{Extra::METHOD, "_read", op_read, nullptr, {"_read", {"self"}}},
               {Extra::METHOD, "__str__", printer_impl, nullptr, {"__str__", {"self"}}, &text}},
    .ops = false,
};

const Decoder decode{{"VornProfileLog2Response"}, 1, {0}, {"_io"}};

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
    Ref ann(Py_BuildValue("{sOsOsN}", "is_twin_element", &PyBool_Type, "profile_log", &PyBytes_Type,
                          "return",
                          PyObject_GetAttrString(m, "VornProfileLog2Response")));
    return ann ? add_function(module_ctx(m), {"vorn_decode_profile_log_2_response", {"is_twin_element", "profile_log"}},
                              decoder_impl, &decode, ann.get())
               : -1;
}

}  // namespace

VORN_MODULE(vorn_profile_log_2_response, exec)
