// VornMessage: the message body codec. The body's layout depends on the object id, so the one
// field `message` switches on `object_id` over the payload records nested in the class.
#include <algorithm>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>

#include "vorn.hpp"

namespace {
using namespace vorn;

// ---------------------------------------------------------------- value enumerations

EnumDecl ObjectIdType{"ObjectIdType", {}};  // members: build_tables()

// Used by TimeRec's day_of_week byte.
EnumDecl DayOfWeekType{"DayOfWeekType",
                       {{"sunday", 0},
                        {"monday", 1},
                        {"tuesday", 2},
                        {"wednesday", 3},
                        {"thursday", 4},
                        {"friday", 5},
                        {"saturday", 6}}};

// Used by the first one-bit field of ThreePhaseHardwareConfigurationRec.
EnumDecl ThreePhaseMeterType{"ThreePhaseMeterType",
                             {{"cx_ct_operated", 0}, {"ax_whole_current", 1}}};

// Read as a whole byte by BacklightRec. Values 1 to 30 form a run, while 0x66, 0x77 and 0xFF are
// separate settings outside that run.
EnumDecl BacklightSettingType{"BacklightSettingType",
                              {{"normal_sp_or_always_off_3p", 0},
                               {"n1_seconds_turn_off_3p", 1},
                               {"n2_seconds_turn_off_3p", 2},
                               {"n3_seconds_turn_off_3p", 3},
                               {"n4_seconds_turn_off_3p", 4},
                               {"n5_seconds_turn_off_3p", 5},
                               {"n6_seconds_turn_off_3p", 6},
                               {"n7_seconds_turn_off_3p", 7},
                               {"n8_seconds_turn_off_3p", 8},
                               {"n9_seconds_turn_off_3p", 9},
                               {"n10_seconds_turn_off_3p", 10},
                               {"n11_seconds_turn_off_3p", 11},
                               {"n12_seconds_turn_off_3p", 12},
                               {"n13_seconds_turn_off_3p", 13},
                               {"n14_seconds_turn_off_3p", 14},
                               {"n15_seconds_turn_off_3p", 15},
                               {"n16_seconds_turn_off_3p", 16},
                               {"n17_seconds_turn_off_3p", 17},
                               {"n18_seconds_turn_off_3p", 18},
                               {"n19_seconds_turn_off_3p", 19},
                               {"n20_seconds_turn_off_3p", 20},
                               {"n21_seconds_turn_off_3p", 21},
                               {"n22_seconds_turn_off_3p", 22},
                               {"n23_seconds_turn_off_3p", 23},
                               {"n24_seconds_turn_off_3p", 24},
                               {"n25_seconds_turn_off_3p", 25},
                               {"n26_seconds_turn_off_3p", 26},
                               {"n27_seconds_turn_off_3p", 27},
                               {"n28_seconds_turn_off_3p", 28},
                               {"n29_seconds_turn_off_3p", 29},
                               {"n30_seconds_turn_off_3p", 30},
                               {"always_off_sp", 0x66},
                               {"always_on_sp", 0x77},
                               {"always_on_3p", 0xFF}}};

EnumDecl ThreePhaseMiddleOutput{"ThreePhaseMiddleOutput",
                                {{"auxiliary_relay_fitted", 0}, {"pulse_output_fitted", 1}}};

// Read as a whole byte by LoadSwitchRec.
EnumDecl LoadSwitchSettingType{"LoadSwitchSettingType",
                               {{"normal_button_always", 0x00},
                                {"no_button_prepay_mode", 0x66},
                                {"no_button_credit_mode", 0x77},
                                {"never_button_required", 0x88}}};

// Shared by six of the eight one-bit fields of ThreePhaseHardwareConfigurationRec.
EnumDecl ThreePhaseFittedFlag{"ThreePhaseFittedFlag", {{"not_fitted", 0}, {"fitted", 1}}};

// ---------------------------------------------------------------- object ids

// Every object id but the block-by-rate grid, in ascending order.
const EnumMember object_ids[] = {
    {"firmware_version", 0x000201},
    {"three_phase_hardware_configuration", 0x000503},
    {"instantaneous_active_power", 0x010700},
    {"three_phase_total_active_import", 0x010800},
    {"three_phase_total_active_export", 0x020800},
    {"instantaneous_reactive_power", 0x030700},
    {"three_phase_total_reactive_import", 0x030800},
    {"three_phase_total_reactive_export", 0x040800},
    {"three_phase_total_apparent_import", 0x090800},
    {"instantaneous_current", 0x0B0700},
    {"average_current", 0x0B1800},
    {"instantaneous_voltage", 0x0C0700},
    {"average_voltage", 0x0C1800},
    {"tariff_time_switch_element_a_or_single", 0x0D0000},
    {"tariff_time_switch_element_b", 0x0D00FF},
    {"instantaneous_power_factor", 0x0D0700},
    {"instantaneous_frequency", 0x0E0700},
    {"average_frequency", 0x0E1800},
    {"three_phase_total_apparent_export", 0x100800},
    {"element_a_instantaneous_active_power_import", 0x150700},
    {"three_phase_instantaneous_voltage_l1", 0x200700},
    {"element_b_instantaneous_active_power_import", 0x290700},
    {"three_phase_instantaneous_voltage_l2", 0x340700},
    {"three_phase_instantaneous_voltage_l3", 0x480700},
    {"serial", 0x600100},
    {"hardware_version", 0x608000},
    {"time", 0x800800},
    {"three_phase_read", 0xD7060A},
    {"three_phase_initiate_read", 0xD70A0C},
    {"active_import_demand", 0xD79600},
    {"active_export_demand", 0xD79601},
    {"reactive_import_demand", 0xD79602},
    {"reactive_export_demand", 0xD79603},
    {"reactive_energy_quadrant_1_demand", 0xD79604},
    {"reactive_energy_quadrant_2_demand", 0xD79605},
    {"reactive_energy_quadrant_3_demand", 0xD79606},
    {"reactive_energy_quadrant_4_demand", 0xD79607},
    {"three_phase_serial", 0xD7FF10},
    {"prepay_balance", 0xFFC802},
    {"prepay_token_send", 0xFFC803},
    {"tariff_active_prepayment_emergency_credit", 0xFFC805},
    {"tariff_active_prepayment_ecredit_availability", 0xFFC806},
    {"tariff_active_prepayment_debt_recovery_rate", 0xFFC807},
    {"tariff_future_prepayment_emergency_credit", 0xFFC808},
    {"tariff_future_prepayment_ecredit_availability", 0xFFC809},
    {"tariff_future_prepayment_debt_recovery_rate", 0xFFC80A},
    {"monetary_info_transaction_count", 0xFFC83E},
    {"monetary_info_transaction_details", 0xFFC840},
    {"tariff_active_gas", 0xFFC964},
    {"tariff_future_gas", 0xFFC965},
    {"tariff_future_element_b_tou_rate_1", 0xFFF601},
    {"tariff_future_element_b_tou_rate_2", 0xFFF602},
    {"tariff_future_element_b_tou_rate_3", 0xFFF603},
    {"tariff_future_element_b_tou_rate_4", 0xFFF604},
    {"tariff_active_element_b_tou_rate_1", 0xFFF701},
    {"tariff_active_element_b_tou_rate_2", 0xFFF702},
    {"tariff_active_element_b_tou_rate_3", 0xFFF703},
    {"tariff_active_element_b_tou_rate_4", 0xFFF704},
    {"csq_net_op", 0xFFFD1D},
    {"daylight_savings_correction_flag", 0xFFFF0B},
    {"decimal_places_displayed_in_energy_registers", 0xFFFF0C},
    {"prepay_enabled_flag", 0xFFFF0D},
    {"prepay_no_debt_recovery_when_emergency_credit_flag", 0xFFFF0E},
    {"prepay_no_standing_charge_when_power_fail_flag", 0xFFFF0F},
    {"backlight", 0xFFFF10},
    {"load_switch", 0xFFFF11},
    {"tariff_active_threshold_values", 0xFFFF1E},
    {"tariff_future_threshold_values", 0xFFFF1F},
    {"tariff_active_threshold_mask", 0xFFFF20},
    {"tariff_future_threshold_mask", 0xFFFF21},
    {"tariff_active_standing_charge", 0xFFFF22},
    {"tariff_future_standing_charge", 0xFFFF23},
    {"tariff_future_activation_datetime", 0xFFFF24},
    {"tariff_active_tou_rate", 0xFFFF2B},
    {"tariff_active_block_rate", 0xFFFF2C},
    {"tariff_active_price_index_current", 0xFFFF2D},
    {"tariff_active_price", 0xFFFF2E},
    {"event_log", 0xFFFF49},
    {"tariff_active_element_b_tou_rate", 0xFFFF4B},
    {"tariff_active_element_b_price_index_current", 0xFFFF4C},
    {"tariff_active_element_b_price", 0xFFFF4D},
    {"tariff_active_tou_flag", 0xFFFF4E},
    {"tariff_future_tou_flag", 0xFFFF4F},
    {"read_element_b", 0xFFFFF8},
    {"read_element_a", 0xFFFFFC},
};

// The block-by-rate grid of the active and the future tariff: block X, rate Y (1..8 each).
struct Grid {
    // The word that grid_member places after "tariff_" in every generated member name.
    const char* tariff;
    // Members of a grid take the value base + 8 × (block − 1) + rate, so they fill base + 1 to
    // base + 64 without gaps.
    long base;
};
// The future members span 0xFFF801 to 0xFFF840 and the active members span 0xFFF901 to 0xFFF940.
// Neither range overlaps the other or any value in object_ids.
const Grid future_grid{"future", 0xFFF800}, active_grid{"active", 0xFFF900};
// Grid members are appended to ObjectIdType in this order, future first, before the sort.
const Grid* const grids[] = {&future_grid, &active_grid};

// For example, the future grid with block 3 and rate 5 gives "tariff_future_block_3_rate_5".
std::string grid_member(const Grid& g, int block, int rate) {
    std::string s = "tariff_";
    s.append(g.tariff).append("_block_").append(std::to_string(block));
    return s.append("_rate_").append(std::to_string(rate));
}
// For example, the future grid with block 2 and rate 3 gives 0xFFF800 + 8 + 3 = 0xFFF80B.
long grid_value(const Grid& g, int block, int rate) { return g.base + 8 * (block - 1) + rate; }

// ---------------------------------------------------------------- payload records

const Name VornMessageName{"VornMessage"};

// #var makes each class name equal to its variable name, and top = false marks it as nested. The
// macro sets no doc, so ReadingRec, which has one, is written out in full.
#define RECORD(var, ...) ClassDecl var{.name = #var, .top = false, .fields = {__VA_ARGS__}}

RECORD(MonetaryInfoTransactionCountRec, u2le("count"));
RECORD(ThreePhaseInstantaneousVoltageL1Rec, u2le("voltage"));
// Reads ASCII text up to the end of the stream. Both serial and three_phase_serial select it.
RECORD(SerialRec, ascii_eos("serial"));
// Signed, unlike the other whole-value records, so a balance can be negative.
RECORD(PrepayBalanceRec, s4le("balance"));
// Four little-endian 4-byte registers, 16 bytes in all. Both read_element_a and read_element_b
// select it.
ClassDecl ReadingRec{
    .name = "ReadingRec",
    .doc = "A single reading of element A or B: the element's total registers, as the meter's\n"
           "object list defines them.",
    .top = false,
    .fields = {u4le("import_active"), u4le("export_active"), u4le("import_reactive"),
               u4le("export_reactive")},
};
// A fixed 20-character ASCII token.
RECORD(PrepayTokenSendRec, ascii("token", 20));
RECORD(U1ValueRec, u1("value"));
// Eight one-bit fields read through their enumerations, followed by 3 bytes kept as raw bytes.
RECORD(ThreePhaseHardwareConfigurationRec, enum_bit("meter_type", ThreePhaseMeterType),
       enum_bit("middle_output_terminals", ThreePhaseMiddleOutput),
       enum_bit("disconnect_switch", ThreePhaseFittedFlag),
       enum_bit("gsm_communications", ThreePhaseFittedFlag),
       enum_bit("real_time_clock", ThreePhaseFittedFlag),
       enum_bit("magnetic_detection", ThreePhaseFittedFlag),
       enum_bit("terminal_cover_tamper_switch", ThreePhaseFittedFlag),
       enum_bit("top_cover_tamper_switch", ThreePhaseFittedFlag), bytes("unused", 3));
RECORD(LoadSwitchRec, enum_u1("setting", LoadSwitchSettingType));
// 8 raw bytes followed by two 4-byte little-endian values, 16 bytes in all. The payment value is
// signed.
RECORD(MonetaryInfoTransactionDetailsRec, bytes("undecoded_bytes", 8), u4le("payment_time"),
       s4le("payment_value"));
// A 3-bit field followed by a 5-bit field, one byte together.
RECORD(CsqNetOpRec, bits("network_operator", 3), bits("csq", 5));
// One flag per rate in a single byte, in the order rate8 first and rate1 last.
RECORD(TariffThresholdMaskRec, flag("rate8"), flag("rate7"), flag("rate6"), flag("rate5"),
       flag("rate4"), flag("rate3"), flag("rate2"), flag("rate1"));
RECORD(ThreePhaseInstantaneousVoltageL3Rec, u2le("voltage"));
RECORD(FlagRec, u1("enabled_flag"));
RECORD(InstantaneousVoltageRec, u2le("voltage"));
// Collects single bytes until the stream ends, so firmware_version can have any length.
RECORD(FirmwareRec, repeat_eos(u1("version_bytes")));
RECORD(ThreePhaseInstantaneousVoltageL2Rec, u2le("voltage"));
RECORD(U4leValueRec, u4le("value"));
RECORD(HardwareRec, ascii_eos("hardware"));
RECORD(BacklightRec, enum_u1("setting", BacklightSettingType));
// A fixed 80-byte block of raw switch settings, shared by the element A and element B time switch
// ids.
RECORD(TariffTimeSwitchSettingsRec, bytes("switch_settings", 80));
// Seven 2-byte little-endian thresholds, 14 bytes in all.
RECORD(TariffThresholdValuesRec, u2le("th1"), u2le("th2"), u2le("th3"), u2le("th4"), u2le("th5"),
       u2le("th6"), u2le("th7"));
// Seven single bytes. The last one is read through DayOfWeekType.
RECORD(TimeRec, u1("year"), u1("month"), u1("date"), u1("hour"), u1("minute"), u1("second"),
       enum_u1("day_of_week", DayOfWeekType));
// The fallback branch. It keeps everything that remains as raw bytes, so an object id with no
// case, such as average_current or event_log, still parses.
RECORD(DefaultRec, bytes_eos("payload"));
RECORD(InstantaneousActivePowerRec, u2le("power"));

#undef RECORD

// In the order of definition in VornMessage.
ClassDecl* const records[] = {
    &MonetaryInfoTransactionCountRec, &ThreePhaseInstantaneousVoltageL1Rec, &SerialRec,
    &PrepayBalanceRec, &ReadingRec, &PrepayTokenSendRec, &U1ValueRec,
    &ThreePhaseHardwareConfigurationRec, &LoadSwitchRec, &MonetaryInfoTransactionDetailsRec,
    &CsqNetOpRec, &TariffThresholdMaskRec, &ThreePhaseInstantaneousVoltageL3Rec, &FlagRec,
    &InstantaneousVoltageRec, &FirmwareRec, &ThreePhaseInstantaneousVoltageL2Rec, &U4leValueRec,
    &HardwareRec, &BacklightRec, &TariffTimeSwitchSettingsRec, &TariffThresholdValuesRec,
    &TimeRec, &DefaultRec, &InstantaneousActivePowerRec,
};

// ---------------------------------------------------------------- dispatch

// The case list: object ids tested in this order, each with the record it selects. A grid row
// stands for its 64 members, blocks 1 to 8, and within each block rate 8 first, then 1 to 7.
struct CaseRow {
    // The ObjectIdType member this row tests. It is null for grid rows, which name their members
    // through grid instead.
    const char* member;
    // The record this row selects, which is looked up in branch_of to find its branch.
    ClassDecl* rec;
    // Non-null marks a grid row, which build_tables expands into 64 cases, all selecting rec.
    const Grid* grid = nullptr;
};
// Cases are tested in this order, not in value order. Several ids share one record: for example,
// InstantaneousActivePowerRec is chosen by three ids, the first of which is
// element_b_instantaneous_active_power_import.
const CaseRow case_rows[] = {
    {"element_b_instantaneous_active_power_import", &InstantaneousActivePowerRec},
    {"monetary_info_transaction_count", &MonetaryInfoTransactionCountRec},
    {"three_phase_instantaneous_voltage_l1", &ThreePhaseInstantaneousVoltageL1Rec},
    {"serial", &SerialRec},
    {"three_phase_serial", &SerialRec},
    {"prepay_balance", &PrepayBalanceRec},
    {"read_element_b", &ReadingRec},
    {"read_element_a", &ReadingRec},
    {"prepay_token_send", &PrepayTokenSendRec},
    {"tariff_active_tou_rate", &U1ValueRec},
    {"tariff_active_block_rate", &U1ValueRec},
    {"tariff_active_price_index_current", &U1ValueRec},
    {"tariff_active_element_b_tou_rate", &U1ValueRec},
    {"tariff_active_element_b_price_index_current", &U1ValueRec},
    {"tariff_future_tou_flag", &U1ValueRec},
    {"three_phase_hardware_configuration", &ThreePhaseHardwareConfigurationRec},
    {"load_switch", &LoadSwitchRec},
    {"monetary_info_transaction_details", &MonetaryInfoTransactionDetailsRec},
    {"csq_net_op", &CsqNetOpRec},
    {"tariff_active_threshold_mask", &TariffThresholdMaskRec},
    {"tariff_future_threshold_mask", &TariffThresholdMaskRec},
    {"three_phase_instantaneous_voltage_l3", &ThreePhaseInstantaneousVoltageL3Rec},
    {"daylight_savings_correction_flag", &FlagRec},
    {"prepay_enabled_flag", &FlagRec},
    {"prepay_no_debt_recovery_when_emergency_credit_flag", &FlagRec},
    {"prepay_no_standing_charge_when_power_fail_flag", &FlagRec},
    {"instantaneous_voltage", &InstantaneousVoltageRec},
    {"firmware_version", &FirmwareRec},
    {"three_phase_instantaneous_voltage_l2", &ThreePhaseInstantaneousVoltageL2Rec},
    {"three_phase_total_active_import", &U4leValueRec},
    {"three_phase_total_active_export", &U4leValueRec},
    {"three_phase_total_reactive_import", &U4leValueRec},
    {"three_phase_total_reactive_export", &U4leValueRec},
    {"three_phase_total_apparent_import", &U4leValueRec},
    {"three_phase_total_apparent_export", &U4leValueRec},
    {"tariff_active_prepayment_emergency_credit", &U4leValueRec},
    {"tariff_active_prepayment_ecredit_availability", &U4leValueRec},
    {"tariff_active_prepayment_debt_recovery_rate", &U4leValueRec},
    {"tariff_future_prepayment_emergency_credit", &U4leValueRec},
    {"tariff_future_prepayment_ecredit_availability", &U4leValueRec},
    {"tariff_future_prepayment_debt_recovery_rate", &U4leValueRec},
    {"tariff_active_gas", &U4leValueRec},
    {"tariff_future_gas", &U4leValueRec},
    {"tariff_future_element_b_tou_rate_1", &U4leValueRec},
    {"tariff_future_element_b_tou_rate_2", &U4leValueRec},
    {"tariff_future_element_b_tou_rate_3", &U4leValueRec},
    {"tariff_future_element_b_tou_rate_4", &U4leValueRec},
    {"tariff_active_element_b_tou_rate_1", &U4leValueRec},
    {"tariff_active_element_b_tou_rate_2", &U4leValueRec},
    {"tariff_active_element_b_tou_rate_3", &U4leValueRec},
    {"tariff_active_element_b_tou_rate_4", &U4leValueRec},
    {"tariff_active_standing_charge", &U4leValueRec},
    {"tariff_future_standing_charge", &U4leValueRec},
    {"tariff_future_activation_datetime", &U4leValueRec},
    {"tariff_active_price", &U4leValueRec},
    {"tariff_active_element_b_price", &U4leValueRec},
    {"hardware_version", &HardwareRec},
    {"backlight", &BacklightRec},
    {"tariff_time_switch_element_a_or_single", &TariffTimeSwitchSettingsRec},
    {"tariff_time_switch_element_b", &TariffTimeSwitchSettingsRec},
    {"tariff_active_threshold_values", &TariffThresholdValuesRec},
    {"tariff_future_threshold_values", &TariffThresholdValuesRec},
    {"time", &TimeRec},
    {"instantaneous_active_power", &InstantaneousActivePowerRec},
    {"element_a_instantaneous_active_power_import", &InstantaneousActivePowerRec},
    {nullptr, &U4leValueRec, &future_grid},
    {nullptr, &U4leValueRec, &active_grid},
};
// The order of rates within each block of a grid. Block 1 of the future grid is therefore tested
// as 0xFFF808 first, then 0xFFF801 to 0xFFF807.
const int grid_rate_order[] = {8, 1, 2, 3, 4, 5, 6, 7};

// The switch tests the instance's object_id parameter.
const Expr object_id = attr("object_id");
const Expr vorn_message = global_name("VornMessage");
// The root of every case value, which add_case completes as VornMessage.ObjectIdType.<member>.
const Expr object_id_type = attr(vorn_message, "ObjectIdType");

// Built once: the strings behind the generated names, the case values and the branches.
std::deque<std::string> strings;
// The switch keeps pointers to these case values. std::deque push_back never moves existing
// elements, so each earlier pointer stays valid as more are added, which a growing vector would
// not guarantee.
std::deque<Expr> case_values;
// Kept in a deque for the same reason: each branch is built from rec_types.back(), and later
// pushes must not move that element.
std::deque<UserType> rec_types;
// branch_of and the switch cases hold pointers into this deque, so its elements must not move when
// it grows.
std::deque<Field> branches;  // one `message` child per record class
// Starts with no cases and no fallback. build_tables fills the cases, the parallel member names
// and the fallback.
Switch by_object_id{&object_id, {}, nullptr, VornMessageName, Name{"ObjectIdType"}, {}};

// Stores a generated grid member name and returns its c_str(). The deque never moves the stored
// strings, so the pointer stays valid as long as the deque holds the string.
const char* keep(std::string s) { return strings.emplace_back(std::move(s)).c_str(); }

// VornMessage.ObjectIdType.<member>, selecting `branch`
void add_case(const char* member, const Field* branch) {
    // The case value is the attribute path to this member of ObjectIdType.
    case_values.push_back(attr(object_id_type, member));
    // Cases are appended, so the order of add_case calls is the order in which the ids are tested.
    by_object_id.cases.push_back(Case{&case_values.back(), branch});
    // members runs parallel to cases: entry i names the member of case i.
    by_object_id.members.push_back(Name{member});
}

// Fills ObjectIdType, the record branches and the switch. exec calls it before add_class, because
// VornMessage refers to both ObjectIdType and by_object_id.
void build_tables() {
    // Set only at the very end, so a bad_alloc partway through leaves it false, and the next exec
    // rebuilds the tables.
    static bool built = false;
    if (built) return;
    auto& ids = ObjectIdType.members;
    ids.clear();  // a load that ran out of memory may have left a part
    by_object_id.cases.clear();
    by_object_id.members.clear();
    // The listed ids go in first, then the 128 grid members, 64 for each of the two grids.
    for (const EnumMember& m : object_ids) ids.push_back(m);
    for (const Grid* g : grids) {
        for (int block = 1; block <= 8; block++) {
            for (int rate = 1; rate <= 8; rate++)
                ids.push_back({grid_member(*g, block, rate), grid_value(*g, block, rate)});
        }
    }
    // Sorts the members by value, which places the grid members between 0xFFF704 and 0xFFFD1D.
    // Because the sort is stable, members with equal values keep the order in which they were
    // added.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const EnumMember& a, const EnumMember& b) { return a.value < b.value; });

    // Maps each record class to its one message branch, so records shared by several ids reuse a
    // single branch.
    std::unordered_map<const ClassDecl*, const Field*> branch_of;
    for (ClassDecl* r : records) {
        // Each record is referred to as a nested class of VornMessage, under the name the RECORD
        // macro gave it.
        rec_types.push_back(UserType{VornMessageName, Name{r->name}, true, {}});
        branches.push_back(child("message", rec_types.back()));
        branch_of[r] = &branches.back();
    }
    // Any object_id that matches no case selects DefaultRec.
    by_object_id.fallback = branch_of[&DefaultRec];
    // A plain row adds one case. A grid row adds 64 cases, with names made by keep.
    for (const CaseRow& row : case_rows) {
        const Field* branch = branch_of[row.rec];
        if (!row.grid) {
            add_case(row.member, branch);
            continue;
        }
        // Blocks are the outer loop and grid_rate_order is the inner loop. The active grid
        // therefore starts with tariff_active_block_1_rate_8, then rates 1 to 7, then block 2.
        for (int block = 1; block <= 8; block++) {
            for (int rate : grid_rate_order)
                add_case(keep(grid_member(*row.grid, block, rate)), branch);
        }
    }
    // Reached only after every table is complete.
    built = true;
}

// object_id drives the message switch. The records become nested classes in the order of the
// records array, which matches their order of definition.
ClassDecl VornMessage{
    .name = "VornMessage",
    .doc = "A message body. The layout of its data depends on the object being read; this class\n"
           "defines it for a number of known messages. Some of them follow the meter maker's\n"
           "documentation, most were worked out by studying the protocol itself.",
    .params = {"len_message", "object_id"},
    .enums = {&ObjectIdType, &DayOfWeekType, &ThreePhaseMeterType, &BacklightSettingType,
              &ThreePhaseMiddleOutput, &LoadSwitchSettingType, &ThreePhaseFittedFlag},
    .fields = {switch_on("message", by_object_id)},
    .nested = {std::begin(records), std::end(records)},
};

int exec(PyObject* m) {
    if (load_runtime(m, true) < 0) return -1;
    // build_tables allocates memory, and a C++ exception must not pass out of exec into the
    // interpreter's C code. A bad_alloc is therefore turned into a Python error here.
    try {
        build_tables();
    } catch (const std::bad_alloc&) {
        // Sets a MemoryError. Returning -1 then reports to the interpreter that module setup
        // failed.
        PyErr_NoMemory();
        return -1;
    }
    return add_class(module_ctx(m), VornMessage);
}

}  // namespace

VORN_MODULE(vorn_message, exec)
