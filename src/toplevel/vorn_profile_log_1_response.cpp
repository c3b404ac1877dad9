// Decoder of profile log 1 responses: a big-endian request timestamp, then four log 1
// records read through the record module, and the response's one-line text.
#include "vorn.hpp"

namespace {
using namespace vorn;

// The record class is found by name in this module, where exec imports it from the record module;
// this is why it needs no module entry of its own.
const UserType record{{"VornProfileLog1Record"}, {}, false, {}};

const Printer text{{},
                   {{Piece::TEXT, "VornProfileLog1Response(records="},
                    {Piece::JOIN_VIA, nullptr, {"records"}, {"vorn_profile_log_1_record_pretty_print"}},
                    {Piece::TEXT, ")"}}};

// The body is a big-endian 4-byte request timestamp, then four 14-byte records, 4 + 56 = 60 bytes.
// The class is added on top of the generated base imported as VornProfileLog1ResponseGenerated.
ClassDecl VornProfileLog1Response{
    .name = "VornProfileLog1Response",
    .fields = {u4be("request_timestamp"), repeat(child("records", record), 4)},
    .extras = {{Extra::METHOD, "_read", op_read, {"_read", {"self"}}},
               {Extra::METHOD, "__str__", printer_impl, {"__str__", {"self"}}, &text}},
    .ops = false,
};

// The decoder takes the single profile_log argument, typed as bytes, and builds a
// VornProfileLog1Response from it.
const Decoder decode{{"VornProfileLog1Response"}, 0, {}, {}, {&PyBytes_Type}};

int exec(PyObject* m) {
    // The imports run first: the generated base, the record class, the record printer that __str__
    // joins through, and the stream classes all have to be module names before add_class. The ||
    // stops at the first failure.
    if (import_all(m, {{"vorn_frame_protocol.generated.vorn_profile_log_1_response",
                        "VornProfileLog1Response", "VornProfileLog1ResponseGenerated"},
                       {"vorn_frame_protocol.vorn_profile_log_1_record", "VornProfileLog1Record"},
                       {"vorn_frame_protocol.vorn_profile_log_1_record",
                        "vorn_profile_log_1_record_pretty_print"},
                       {"kaitaistruct", "BytesIO"},
                       {"kaitaistruct", "KaitaiStream"}}) < 0 ||
        add_class(module_ctx(m), VornProfileLog1Response, "VornProfileLog1ResponseGenerated") < 0)
        return -1;
    // The decoder is added last, after the class it builds exists in the module.
    return add_decoder(module_ctx(m), {"vorn_decode_profile_log_1_response", {"profile_log"}},
                       decode);
}

}  // namespace

VORN_MODULE(vorn_profile_log_1_response, exec)
