// VornEventLogResponse: the 64-byte event log response, ten dated events.
#include "vorn.hpp"

namespace {
using namespace vorn;

// Codes for each event record's event_id byte. The values skip 12 to 14, 45 to 60, 79, 82 and 100
// to 103, so those values have no member. Several names repeat with a _2 suffix on the later
// value, such as non_legal_time at 25 and non_legal_time_2 at 69, or spare_0040 at 23 and
// spare_0040_2 at 67.
EnumDecl EventIdType{"EventIdType",
                     {{"bm_over_current", 1},
                      {"bm_faulty_contactor", 2},
                      {"bm_reverse_energy_detect", 3},
                      {"bm_terminal_cover_removed", 4},
                      {"bm_watchdog_reset", 5},
                      {"bm_nv_write_exceeded", 6},
                      {"bm_metrology_error", 7},
                      {"bm_memory_error", 8},
                      {"bm_module_removed", 9},
                      {"bm_magnetic_fraud", 10},
                      {"bm_non_legal_time", 11},
                      {"bm_spad_1_write", 15},
                      {"bm_spad_2_write", 16},
                      {"dsp_error", 17},
                      {"bm_comms_error", 18},
                      {"gw_comms_error", 19},
                      {"pf_tag_1_error", 20},
                      {"pf_tag_2_error", 21},
                      {"spare_0020", 22},
                      {"spare_0040", 23},
                      {"spare_0080", 24},
                      {"non_legal_time", 25},
                      {"memory_type", 26},
                      {"memory_error", 27},
                      {"watchdog_reset", 28},
                      {"sw_image_wdog", 29},
                      {"sw_image_hes_previous", 30},
                      {"sw_image_applied", 31},
                      {"sw_image_bad", 32},
                      {"event_power_up", 33},
                      {"event_power_dn", 34},
                      {"event_image_received", 35},
                      {"event_log_reset_id", 36},
                      {"event_image_error", 37},
                      {"daily_log_snapshot", 38},
                      {"billing_log_snapshot", 39},
                      {"do_bind_command", 40},
                      {"do_unbind_command", 41},
                      {"new_image_applied", 42},
                      {"watchdog_image_applied", 43},
                      {"previous_image_applied", 44},
                      {"hes_msg_pending", 61},
                      {"sm_comms_error", 62},
                      {"wan_comms_error", 63},
                      {"han_comms_error_gas", 64},
                      {"han_comms_error_ihu", 65},
                      {"han_api_not_responding", 66},
                      {"spare_0040_2", 67},
                      {"spare_0080_2", 68},
                      {"non_legal_time_2", 69},
                      {"memory_type_2", 70},
                      {"memory_error_2", 71},
                      {"watchdog_reset_2", 72},
                      {"sw_image_wdog_2", 73},
                      {"sw_image_hes_previous_2", 74},
                      {"sw_image_applied_2", 75},
                      {"sw_image_bad_2", 76},
                      {"event_image_received_2", 77},
                      {"event_log_reset_id_2", 78},
                      {"han_device_joined", 80},
                      {"han_device_left", 81},
                      {"invalid_wan_message", 83},
                      {"event_power_up_2", 84},
                      {"event_power_down", 85},
                      {"last_gasp_sent_to_hes", 86},
                      {"alarm_sent_to_hes", 87},
                      {"event_image_error_2", 88},
                      {"gw_do_unbind_command", 89},
                      {"gw_do_bind_command", 90},
                      {"gw_new_image_applied", 91},
                      {"gw_watchdog_image_applied", 92},
                      {"gw_previous_image_applied", 93},
                      {"gsm_reset_no_connection", 94},
                      {"status_word_reset", 95},
                      {"zigbee_get_sw_ver_err", 96},
                      {"zigbee_send_mac_link_err", 97},
                      {"zigbee_shutodwn_err", 98},
                      {"zigbee_active_image_err", 99},
                      {"listening_socket_aborted", 104},
                      {"auto_roaming_disable", 105}}};

// This module's own flag; the default body's ReadWriteFlags is a separate enumeration.
EnumDecl ReadWriteFlags{"ReadWriteFlags", {{"read", 0}, {"write", 1}}};

// One 6-byte event: a little-endian 4-byte timestamp, one event code byte read through
// EventIdType, and an event_set byte. It is declared with top = false and is listed among
// VornEventLogResponse's nested classes, so it exists only inside that class.
ClassDecl EventRec{
    .name = "EventRec",
    .top = false,
    .fields = {u4le("timestamp"), enum_u1("event_id", EventIdType), u1("event_set")},
};

// Names EventRec through its enclosing class VornEventLogResponse. The true flag matches the
// nested records of VornMessage. The references to classes of imported modules, VornData's body
// and VornFrame's data, pass false instead.
const UserType event_rec{{"VornEventLogResponse"}, {"EventRec"}, true, {}};

// The body is 3 + 1 + 10 × 6 = 64 bytes in all. The count of events is fixed at 10, and no
// len_data parameter is taken, so the layout never depends on the frame length. Both enumerations
// are attached here, and EventRec is registered through .nested.
ClassDecl VornEventLogResponse{
    .name = "VornEventLogResponse",
    .enums = {&EventIdType, &ReadWriteFlags},
    .fields = {bytes("object_id", 3), enum_u1("read_write", ReadWriteFlags),
               repeat(child("events", event_rec), 10)},
    .nested = {&EventRec},
};

// Needs no module import. EventRec is nested in this class, and ReadWriteFlags is this module's
// own declaration rather than the default body's.
int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    return add_class(module_ctx(m), VornEventLogResponse);
}

}  // namespace

VORN_MODULE(vorn_event_log_response, exec)
