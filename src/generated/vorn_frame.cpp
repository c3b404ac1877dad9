// VornFrame: the frame envelope.
#include "vorn.hpp"

namespace {
using namespace vorn;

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
const Contents delimiter{"~", 1, "/seq/0"};
const UserType vorn_data{{"vorn_data"}, {"VornData"}, false, {{Name{"len_data"}, &len_data}}};

const Name frame_length{"frame_length"}, control{"control"}, VornFrameName{"VornFrame"},
    AckNakCodesName{"AckNakCodes"};

PyObject* frame_attr_op(PyObject* self, const Name& name, PyObject* (*op)(PyObject*, PyObject*),
                        long c) {
    Ref v(getattr(self, name));
    Ref k(v ? PyLong_FromLong(c) : nullptr);
    return k ? op(v.get(), k.get()) : nullptr;
}

PyObject* compute_len_data(Func*, PyObject* self) {
    return frame_attr_op(self, frame_length, PyNumber_Subtract, 12);
}

PyObject* compute_seq_num(Func*, PyObject* self) {
    return frame_attr_op(self, control, PyNumber_And, 1);
}

// KaitaiStream.resolve_enum(VornFrame.AckNakCodes, self.control & 128)
PyObject* compute_ack_nak_code(Func* f, PyObject* self) {
    Ref ks(global(f, names::KaitaiStream));
    Ref resolve(ks ? getattr(ks.get(), names::resolve_enum) : nullptr);
    Ref cls(resolve ? global(f, VornFrameName) : nullptr);
    Ref en(cls ? getattr(cls.get(), AckNakCodesName) : nullptr);
    Ref code(en ? frame_attr_op(self, control, PyNumber_And, 0x80) : nullptr);
    if (!code) return nullptr;
    PyObject* args[2] = {en.get(), code.get()};
    return PyObject_Vectorcall(resolve.get(), args, 2, nullptr);
}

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
    .extras = {{Extra::CACHED, "len_data", nullptr, compute_len_data},
               {Extra::CACHED, "seq_num", nullptr, compute_seq_num},
               {Extra::CACHED, "ack_nak_code", nullptr, compute_ack_nak_code}},
};

int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    if (import_module_as(m, "vorn_frame_protocol.generated.vorn_data", "vorn_data") < 0) return -1;
    return add_class(module_ctx(m), VornFrame);
}

}  // namespace

VORN_MODULE(vorn_frame, exec)
