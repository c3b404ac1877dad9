// VornDefaultRequestResponse: the body of data format 0x01.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Values of the read_write byte of this body.
EnumDecl ReadWriteFlags{"ReadWriteFlags", {{"read", 0}, {"write", 1}}};

const Expr len_data = attr("len_data");
const Expr four = lit(4);
// object_id takes 3 bytes and read_write 1, so the payload gets what is left. VornData with
// len_data 8 passes 7 here, which leaves 3 payload bytes. A len_data of 4 leaves an empty payload.
const Expr payload_len = bin(Expr::SUB, len_data, four);

// Takes len_data from the caller, as VornData's format 0x01 branch passes it, because the payload
// size is not stored in the body itself.
ClassDecl VornDefaultRequestResponse{
    .name = "VornDefaultRequestResponse",
    .doc = "Body of data format 0x01, shared by requests and responses: a three-byte object id,\n"
           "a read/write flag and a payload. A request's payload is usually empty, a response's\n"
           "usually not.",
    .params = {"len_data"},
    .enums = {&ReadWriteFlags},
    .fields = {bytes("object_id", 3), enum_u1("read_write", ReadWriteFlags),
               bytes("payload", payload_len)},
};

int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    return add_class(module_ctx(m), VornDefaultRequestResponse);
}

}  // namespace

VORN_MODULE(vorn_default_request_response, exec)
