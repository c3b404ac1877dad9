// VornFrame: the frame envelope.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Codes that ack_nak_code is resolved against, after the control byte is masked.
EnumDecl AckNakCodes{"AckNakCodes",
                     {{"ok", 0},
                      {"fcs_error", 1},
                      {"format_error", 2},
                      {"frame_len_incorrect", 3},
                      {"max_data_payload_exceeded", 4},
                      {"uknown_object_id", 5},
                      {"security_not_granted", 6},
                      {"frame_addr_incorrect", 7}}};

const Expr len_data = attr("len_data");
const Expr frame_length_attr = attr("frame_length"), control_attr = attr("control");
const Expr twelve = lit(12), one = lit(1);
// Cached as len_data. A frame_length of 20 gives a len_data of 8, which VornData splits into 1
// format byte and 7 body bytes.
const Expr len_data_value = bin(Expr::SUB, frame_length_attr, twelve);  // self.frame_length - 12
// Keeps bit 0 of control, so a control of 0x81 gives a seq_num of 1.
const Expr seq_num_value = bin(Expr::BITAND, control_attr, one);        // self.control & 1
// The frame must open with the single byte '~', which is read as fixed contents.
const Contents delimiter{"~", 1, "/seq/0"};
// Passes the frame's computed len_data as VornData's len_data parameter. VornData uses it to
// decide whether a format byte is present and how long the body is.
const UserType vorn_data{{"vorn_data"}, {"VornData"}, false, {{Name{"len_data"}, &len_data}}};

const Expr ack_nak_mask = lit(128);
// Only bit 7 survives the mask, so the value looked up in AckNakCodes is 0 or 128. For example, a
// control of 0x81 gives 128.
const Expr control_and_128 = bin(Expr::BITAND, control_attr, ack_nak_mask);  // self.control & 128

ClassDecl VornFrame{
    .name = "VornFrame",
    .doc = "The VORN protocol lets a client program talk to the meter maker's smart meters.\n"
           "All information is exchanged in frames of one fixed format; this class describes\n"
           "that frame as the maker's interface document defines it.",
    .enums = {&AckNakCodes},
    .fields = {contents("frame_delimeter", delimiter), u1("frame_length"),
               bytes("destination_device_type", 1), bytes("destination_address", 3),
               bytes("source_device_type", 1), bytes("source_address", 3), u1("control"),
               VORN_SIZED_CHILD("data", vorn_data, len_data), bytes("crc16", 2)},
    .extras = {{Extra::CACHED, "len_data", nullptr, {}, nullptr, nullptr, &len_data_value},
               {Extra::CACHED, "seq_num", nullptr, {}, nullptr, nullptr, &seq_num_value},
               // KaitaiStream.resolve_enum(VornFrame.AckNakCodes, self.control & 128)
               {Extra::CACHED, "ack_nak_code", nullptr, {}, nullptr, nullptr, &control_and_128,
                &AckNakCodes}},
};

// The vorn_data module is imported under that name before add_class, because the type of the data
// field names that module.
int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_data", "vorn_data") < 0) return -1;
    return add_class(module_ctx(m), VornFrame);
}

}  // namespace

VORN_MODULE(vorn_frame, exec)
