"""Message module: vocabulary, the 25 payload records, the object-id dispatch and the message's
read, forced evaluation, write and check; the pure-Python baseline serves as a second opinion."""
import enum
import importlib
import inspect
import pathlib
import struct
import sys
import types

import kaitaistruct
import pytest
from kaitaistruct import BytesIO, ConsistencyError, EndOfStreamError, KaitaiStream

from conftest import error_args, out_stream, stream, unchecked, write

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "bench"))
from baseline import vorn_message as py_message  # noqa: E402
from vorn_frame_protocol.generated import vorn_message  # noqa: E402

VornMessage = vorn_message.VornMessage
O = VornMessage.ObjectIdType
MODNAME = "vorn_frame_protocol.generated.vorn_message"
BOTH = pytest.mark.parametrize("mod", [vorn_message, py_message], ids=["native", "python"])

# ---------------------------------------------------------------- reference tables

# Object ids other than the block-by-rate grid, as the wire documents them.
OTHER_IDS = """
    0x000201 firmware_version
    0x000503 three_phase_hardware_configuration
    0x010700 instantaneous_active_power
    0x010800 three_phase_total_active_import
    0x020800 three_phase_total_active_export
    0x030700 instantaneous_reactive_power
    0x030800 three_phase_total_reactive_import
    0x040800 three_phase_total_reactive_export
    0x090800 three_phase_total_apparent_import
    0x0B0700 instantaneous_current
    0x0B1800 average_current
    0x0C0700 instantaneous_voltage
    0x0C1800 average_voltage
    0x0D0000 tariff_time_switch_element_a_or_single
    0x0D00FF tariff_time_switch_element_b
    0x0D0700 instantaneous_power_factor
    0x0E0700 instantaneous_frequency
    0x0E1800 average_frequency
    0x100800 three_phase_total_apparent_export
    0x150700 element_a_instantaneous_active_power_import
    0x200700 three_phase_instantaneous_voltage_l1
    0x290700 element_b_instantaneous_active_power_import
    0x340700 three_phase_instantaneous_voltage_l2
    0x480700 three_phase_instantaneous_voltage_l3
    0x600100 serial
    0x608000 hardware_version
    0x800800 time
    0xD7060A three_phase_read
    0xD70A0C three_phase_initiate_read
    0xD79600 active_import_demand
    0xD79601 active_export_demand
    0xD79602 reactive_import_demand
    0xD79603 reactive_export_demand
    0xD79604 reactive_energy_quadrant_1_demand
    0xD79605 reactive_energy_quadrant_2_demand
    0xD79606 reactive_energy_quadrant_3_demand
    0xD79607 reactive_energy_quadrant_4_demand
    0xD7FF10 three_phase_serial
    0xFFC802 prepay_balance
    0xFFC803 prepay_token_send
    0xFFC805 tariff_active_prepayment_emergency_credit
    0xFFC806 tariff_active_prepayment_ecredit_availability
    0xFFC807 tariff_active_prepayment_debt_recovery_rate
    0xFFC808 tariff_future_prepayment_emergency_credit
    0xFFC809 tariff_future_prepayment_ecredit_availability
    0xFFC80A tariff_future_prepayment_debt_recovery_rate
    0xFFC83E monetary_info_transaction_count
    0xFFC840 monetary_info_transaction_details
    0xFFC964 tariff_active_gas
    0xFFC965 tariff_future_gas
    0xFFF601 tariff_future_element_b_tou_rate_1
    0xFFF602 tariff_future_element_b_tou_rate_2
    0xFFF603 tariff_future_element_b_tou_rate_3
    0xFFF604 tariff_future_element_b_tou_rate_4
    0xFFF701 tariff_active_element_b_tou_rate_1
    0xFFF702 tariff_active_element_b_tou_rate_2
    0xFFF703 tariff_active_element_b_tou_rate_3
    0xFFF704 tariff_active_element_b_tou_rate_4
    0xFFFD1D csq_net_op
    0xFFFF0B daylight_savings_correction_flag
    0xFFFF0C decimal_places_displayed_in_energy_registers
    0xFFFF0D prepay_enabled_flag
    0xFFFF0E prepay_no_debt_recovery_when_emergency_credit_flag
    0xFFFF0F prepay_no_standing_charge_when_power_fail_flag
    0xFFFF10 backlight
    0xFFFF11 load_switch
    0xFFFF1E tariff_active_threshold_values
    0xFFFF1F tariff_future_threshold_values
    0xFFFF20 tariff_active_threshold_mask
    0xFFFF21 tariff_future_threshold_mask
    0xFFFF22 tariff_active_standing_charge
    0xFFFF23 tariff_future_standing_charge
    0xFFFF24 tariff_future_activation_datetime
    0xFFFF2B tariff_active_tou_rate
    0xFFFF2C tariff_active_block_rate
    0xFFFF2D tariff_active_price_index_current
    0xFFFF2E tariff_active_price
    0xFFFF49 event_log
    0xFFFF4B tariff_active_element_b_tou_rate
    0xFFFF4C tariff_active_element_b_price_index_current
    0xFFFF4D tariff_active_element_b_price
    0xFFFF4E tariff_active_tou_flag
    0xFFFF4F tariff_future_tou_flag
    0xFFFFF8 read_element_b
    0xFFFFFC read_element_a
"""
GRID = {f"tariff_{t}_block_{x}_rate_{y}": base + 8 * (x - 1) + y
        for t, base in (("future", 0xFFF800), ("active", 0xFFF900))
        for x in range(1, 9) for y in range(1, 9)}
ALL_IDS = {name: int(v, 16) for v, name in (line.split() for line in OTHER_IDS.strip().splitlines())}
ALL_IDS.update(GRID)

DISPATCH = {
    "MonetaryInfoTransactionCountRec": ["monetary_info_transaction_count"],
    "ThreePhaseInstantaneousVoltageL1Rec": ["three_phase_instantaneous_voltage_l1"],
    "SerialRec": ["serial", "three_phase_serial"],
    "PrepayBalanceRec": ["prepay_balance"],
    "ReadingRec": ["read_element_b", "read_element_a"],
    "PrepayTokenSendRec": ["prepay_token_send"],
    "U1ValueRec": ["tariff_active_tou_rate", "tariff_active_block_rate",
                   "tariff_active_price_index_current", "tariff_active_element_b_tou_rate",
                   "tariff_active_element_b_price_index_current", "tariff_future_tou_flag"],
    "ThreePhaseHardwareConfigurationRec": ["three_phase_hardware_configuration"],
    "LoadSwitchRec": ["load_switch"],
    "MonetaryInfoTransactionDetailsRec": ["monetary_info_transaction_details"],
    "CsqNetOpRec": ["csq_net_op"],
    "TariffThresholdMaskRec": ["tariff_active_threshold_mask", "tariff_future_threshold_mask"],
    "ThreePhaseInstantaneousVoltageL3Rec": ["three_phase_instantaneous_voltage_l3"],
    "FlagRec": ["daylight_savings_correction_flag", "prepay_enabled_flag",
                "prepay_no_debt_recovery_when_emergency_credit_flag",
                "prepay_no_standing_charge_when_power_fail_flag"],
    "InstantaneousVoltageRec": ["instantaneous_voltage"],
    "FirmwareRec": ["firmware_version"],
    "ThreePhaseInstantaneousVoltageL2Rec": ["three_phase_instantaneous_voltage_l2"],
    "U4leValueRec": list(GRID) + [
        "three_phase_total_active_import", "three_phase_total_active_export",
        "three_phase_total_reactive_import", "three_phase_total_reactive_export",
        "three_phase_total_apparent_import", "three_phase_total_apparent_export",
        "tariff_active_prepayment_emergency_credit", "tariff_active_prepayment_ecredit_availability",
        "tariff_active_prepayment_debt_recovery_rate", "tariff_future_prepayment_emergency_credit",
        "tariff_future_prepayment_ecredit_availability", "tariff_future_prepayment_debt_recovery_rate",
        "tariff_active_gas", "tariff_future_gas",
        *[f"tariff_{t}_element_b_tou_rate_{i}" for t in ("future", "active") for i in range(1, 5)],
        "tariff_active_standing_charge", "tariff_future_standing_charge",
        "tariff_future_activation_datetime", "tariff_active_price", "tariff_active_element_b_price"],
    "HardwareRec": ["hardware_version"],
    "BacklightRec": ["backlight"],
    "TariffTimeSwitchSettingsRec": ["tariff_time_switch_element_a_or_single",
                                    "tariff_time_switch_element_b"],
    "TariffThresholdValuesRec": ["tariff_active_threshold_values", "tariff_future_threshold_values"],
    "TimeRec": ["time"],
    "InstantaneousActivePowerRec": ["instantaneous_active_power",
                                    "element_a_instantaneous_active_power_import",
                                    "element_b_instantaneous_active_power_import"],
}
RECORD_OF = {member: rec for rec, members in DISPATCH.items() for member in members}
WITHOUT_CASE = [
    "instantaneous_reactive_power", "instantaneous_current", "average_current", "average_voltage",
    "instantaneous_power_factor", "instantaneous_frequency", "average_frequency",
    "three_phase_read", "three_phase_initiate_read", "active_import_demand",
    "active_export_demand", "reactive_import_demand", "reactive_export_demand",
    "reactive_energy_quadrant_1_demand", "reactive_energy_quadrant_2_demand",
    "reactive_energy_quadrant_3_demand", "reactive_energy_quadrant_4_demand",
    "decimal_places_displayed_in_energy_registers", "event_log", "tariff_active_tou_flag"]

RECORDS = [
    "MonetaryInfoTransactionCountRec", "ThreePhaseInstantaneousVoltageL1Rec", "SerialRec",
    "PrepayBalanceRec", "ReadingRec", "PrepayTokenSendRec", "U1ValueRec",
    "ThreePhaseHardwareConfigurationRec", "LoadSwitchRec", "MonetaryInfoTransactionDetailsRec",
    "CsqNetOpRec", "TariffThresholdMaskRec", "ThreePhaseInstantaneousVoltageL3Rec", "FlagRec",
    "InstantaneousVoltageRec", "FirmwareRec", "ThreePhaseInstantaneousVoltageL2Rec",
    "U4leValueRec", "HardwareRec", "BacklightRec", "TariffTimeSwitchSettingsRec",
    "TariffThresholdValuesRec", "TimeRec", "DefaultRec", "InstantaneousActivePowerRec"]
ENUMS = ["ObjectIdType", "DayOfWeekType", "ThreePhaseMeterType", "BacklightSettingType",
         "ThreePhaseMiddleOutput", "LoadSwitchSettingType", "ThreePhaseFittedFlag"]
OPS = ["__init__", "_read", "_fetch_instances", "_write__seq", "_check"]


def fields(obj):
    """The public fields of a codec, in the order they were set."""
    return {k: v for k, v in vars(obj).items() if not k.startswith("_")}


def plain(value):
    """A field value comparable across the native module and the baseline (members by name)."""
    if isinstance(value, enum.Enum):
        return (type(value).__qualname__, value.name)
    return value


def plain_fields(obj):
    return {k: plain(v) for k, v in fields(obj).items()}


def record(name, mod=vorn_message, data=None, parent=None, root=None):
    """A record of `mod`, over `data` when given, not read."""
    return getattr(mod.VornMessage, name)(None if data is None else stream(data), parent, root)


def read_record(name, data, mod=vorn_message):
    r = record(name, mod, data)
    r._read()
    return r


def message(object_id, data=b"", mod=vorn_message, **kw):
    m = mod.VornMessage(len(data), object_id, stream(data), **kw)
    return m


def read_message(object_id, data=b"", mod=vorn_message):
    m = message(object_id, data, mod)
    m._read()
    return m


# ---------------------------------------------------------------- module and class shape

def test_module_namespace_holds_only_the_listed_names_in_order():
    own = [k for k in vars(vorn_message) if not k.startswith("__")]
    assert own == ["kaitaistruct", "ReadWriteKaitaiStruct", "KaitaiStream", "BytesIO", "Enum",
                   "VornMessage"]
    assert vorn_message.kaitaistruct is kaitaistruct
    assert vorn_message.Enum is enum.Enum
    assert vorn_message.__doc__ is None
    assert not hasattr(vorn_message, "ObjectIdType") and not hasattr(vorn_message, "TimeRec")


def test_vorn_message_class_has_its_37_attributes_in_order():
    assert VornMessage.__bases__ == (kaitaistruct.ReadWriteKaitaiStruct,)
    assert VornMessage.__module__ == MODNAME and VornMessage.__qualname__ == "VornMessage"
    doc = VornMessage.__doc__
    assert "object" in doc and "documentation" in doc and "protocol" in doc
    own = [k for k in vars(VornMessage) if k not in ("__module__", "__doc__")]
    assert own == ENUMS + OPS + RECORDS


@pytest.mark.parametrize("name", ENUMS)
def test_enumerations_are_plain_nested_enums(name):
    e = getattr(VornMessage, name)
    assert e.__bases__ == (enum.Enum,)
    assert not issubclass(e, int) and not issubclass(e, enum.Flag)
    assert e.__qualname__ == f"VornMessage.{name}" and e.__module__ == MODNAME
    assert e.__doc__ is None
    values = [m.value for m in e]
    assert len(set(values)) == len(values) == len(e.__members__)  # no aliases
    assert all(type(v) is int for v in values)
    first = next(iter(e))
    assert first != first.value and e(first.value) is first


@pytest.mark.parametrize("name", RECORDS)
def test_record_classes_have_only_the_five_operations(name):
    cls = getattr(VornMessage, name)
    assert cls.__bases__ == (kaitaistruct.ReadWriteKaitaiStruct,)
    assert type(cls) is type(kaitaistruct.ReadWriteKaitaiStruct)
    assert cls.__name__ == name and cls.__qualname__ == f"VornMessage.{name}"
    assert cls.__module__ == MODNAME
    assert [k for k in vars(cls) if k not in ("__module__", "__doc__")] == OPS
    if name == "ReadingRec":
        assert "element A or B" in cls.__doc__ and "total registers" in cls.__doc__
    else:
        assert cls.__doc__ is None


def test_the_130_functions_have_qualified_names_and_signatures():
    classes = [VornMessage] + [getattr(VornMessage, r) for r in RECORDS]
    seen = 0
    for cls in classes:
        for op in OPS:
            fn = vars(cls)[op]
            assert fn.__name__ == op
            assert fn.__qualname__ == f"{cls.__qualname__}.{op}"
            assert fn.__module__ == MODNAME
            seen += 1
    assert seen == 130
    sig = {op: str(inspect.signature(vars(VornMessage.TimeRec)[op])) for op in OPS}
    assert sig == {"__init__": "(self, _io=None, _parent=None, _root=None)", "_read": "(self)",
                   "_fetch_instances": "(self)", "_write__seq": "(self, io=None)",
                   "_check": "(self)"}
    assert str(inspect.signature(VornMessage.__init__)) == \
        "(self, len_message, object_id, _io=None, _parent=None, _root=None)"
    assert str(inspect.signature(VornMessage._write__seq)) == "(self, io=None)"


def fresh_import(fake_runtime):
    """Imports the message module anew with `fake_runtime` as kaitaistruct; restores both."""
    saved = {k: sys.modules[k] for k in ("kaitaistruct", MODNAME)}
    sys.modules["kaitaistruct"] = fake_runtime
    del sys.modules[MODNAME]
    try:
        return importlib.import_module(MODNAME)
    finally:
        sys.modules.update(saved)


def fake_runtime(**attrs):
    fake = types.ModuleType("kaitaistruct")
    fake.__dict__.update({k: v for k, v in vars(kaitaistruct).items() if not k.startswith("__")})
    del fake.API_VERSION
    fake.__version__ = "0.8-fake"
    fake.__dict__.update(attrs)
    return fake


def test_runtime_api_gate():
    with pytest.raises(Exception) as e:
        fresh_import(fake_runtime(API_VERSION=(0, 8)))
    assert type(e.value) is Exception
    assert e.value.args == ("Incompatible Kaitai Struct Python API: 0.9 or later is required, "
                            "but you have 0.8-fake",)
    for ok in ({}, {"API_VERSION": (0, 9)}, {"API_VERSION": (1, 0)}):
        mod = fresh_import(fake_runtime(**ok))
        # a fresh load builds the same vocabulary again
        assert [m.name for m in mod.VornMessage.ObjectIdType] == [m.name for m in O]
        assert len(mod.VornMessage.ObjectIdType) == 213


# ---------------------------------------------------------------- enumerations

def test_object_id_type_members_and_order():
    assert {m.name: m.value for m in O} == ALL_IDS
    values = [m.value for m in O]
    assert values == sorted(values) and len(set(values)) == 213
    assert all(0 < v < 1 << 24 for v in values)
    assert next(iter(O)) is O.firmware_version and list(O)[-1] is O.read_element_a
    assert list(O)[-2] is O.read_element_b
    tops = [v >> 16 for v in values]
    assert (sum(t < 0xD7 for t in tops), tops.count(0xD7), tops.count(0xFF)) == (27, 11, 175)
    groups = {g: sum(v >> 8 == g for v in values)
              for g in (0xFFC8, 0xFFC9, 0xFFF6, 0xFFF7, 0xFFF8, 0xFFF9, 0xFFFD, 0xFFFF)}
    assert groups == {0xFFC8: 10, 0xFFC9: 2, 0xFFF6: 4, 0xFFF7: 4, 0xFFF8: 64, 0xFFF9: 64,
                      0xFFFD: 1, 0xFFFF: 26}


def test_block_by_rate_members_sit_between_element_b_rates_and_csq():
    names = [m.name for m in O]
    i = names.index("tariff_active_element_b_tou_rate_4")
    expected = [f"tariff_{t}_block_{x}_rate_{y}" for t in ("future", "active")
                for x in range(1, 9) for y in range(1, 9)]
    assert names[i + 1:i + 129] == expected
    assert names[i + 129] == "csq_net_op"


@pytest.mark.parametrize("value, name", [
    (0xFFF901, "tariff_active_block_1_rate_1"), (0xFFF840, "tariff_future_block_8_rate_8"),
    (0xFFF801, "tariff_future_block_1_rate_1"), (0xFFF915, "tariff_active_block_3_rate_5"),
    (0xFFF940, "tariff_active_block_8_rate_8"), (0x800800, "time"), (0x600100, "serial")])
def test_object_id_lookup_by_value(value, name):
    assert O(value) is getattr(O, name) and O(value).name == name


@pytest.mark.parametrize("value", [0, 0xFFF800, 0xFFF841, 0xFFF900, 0xFFF941, 0xFFC804, 0xFFFF4A,
                                   1 << 24])
def test_object_ids_without_member(value):
    with pytest.raises(ValueError):
        O(value)


def test_members_never_equal_numbers():
    assert O.serial.value == 0x600100 == 6291712
    assert O.serial != 6291712
    assert VornMessage.DayOfWeekType.sunday != 0
    assert VornMessage.DayOfWeekType(0) is VornMessage.DayOfWeekType.sunday


VALUE_ENUMS = {
    "DayOfWeekType": [("sunday", 0), ("monday", 1), ("tuesday", 2), ("wednesday", 3),
                      ("thursday", 4), ("friday", 5), ("saturday", 6)],
    "ThreePhaseMeterType": [("cx_ct_operated", 0), ("ax_whole_current", 1)],
    "BacklightSettingType": [("normal_sp_or_always_off_3p", 0)]
    + [(f"n{i}_seconds_turn_off_3p", i) for i in range(1, 31)]
    + [("always_off_sp", 0x66), ("always_on_sp", 0x77), ("always_on_3p", 0xFF)],
    "ThreePhaseMiddleOutput": [("auxiliary_relay_fitted", 0), ("pulse_output_fitted", 1)],
    "LoadSwitchSettingType": [("normal_button_always", 0x00), ("no_button_prepay_mode", 0x66),
                              ("no_button_credit_mode", 0x77), ("never_button_required", 0x88)],
    "ThreePhaseFittedFlag": [("not_fitted", 0), ("fitted", 1)],
}


@pytest.mark.parametrize("name", VALUE_ENUMS)
def test_value_enumerations_letter_for_letter(name):
    e = getattr(VornMessage, name)
    assert [(m.name, m.value) for m in e] == VALUE_ENUMS[name]


def test_value_enumeration_edge_cases():
    L, B = VornMessage.LoadSwitchSettingType, VornMessage.BacklightSettingType
    assert L(0x88) is L.never_button_required
    assert KaitaiStream.resolve_enum(L, 1) == 1
    assert B.always_on_3p.value == 255 and len(B) == 34
    for v in (31, 101, 103, 254):
        assert KaitaiStream.resolve_enum(B, v) == v
    assert VornMessage.ThreePhaseFittedFlag.fitted != VornMessage.ThreePhaseMiddleOutput.pulse_output_fitted
    assert B.always_off_sp != L.no_button_prepay_mode


# ---------------------------------------------------------------- records: reads and round trips

D = VornMessage.DayOfWeekType
F = VornMessage.ThreePhaseFittedFlag
HEX = bytes.fromhex

# record, bytes, fields read; every sample writes back to its own bytes
SAMPLES = [
    ("MonetaryInfoTransactionCountRec", HEX("0501"), {"count": 0x105}),
    ("ThreePhaseInstantaneousVoltageL1Rec", HEX("e600"), {"voltage": 230}),
    ("ThreePhaseInstantaneousVoltageL2Rec", HEX("ffff"), {"voltage": 65535}),
    ("ThreePhaseInstantaneousVoltageL3Rec", HEX("0100"), {"voltage": 1}),
    ("InstantaneousVoltageRec", HEX("e700"), {"voltage": 231}),
    ("InstantaneousActivePowerRec", HEX("ffff"), {"power": 65535}),
    ("PrepayBalanceRec", HEX("ffffffff"), {"balance": -1}),
    ("PrepayBalanceRec", HEX("00000080"), {"balance": -2147483648}),
    ("U4leValueRec", HEX("2c010000"), {"value": 300}),
    ("U4leValueRec", HEX("00000080"), {"value": 2147483648}),
    ("U1ValueRec", HEX("07"), {"value": 7}),
    ("FlagRec", HEX("02"), {"enabled_flag": 2}),
    ("LoadSwitchRec", HEX("88"), {"setting": VornMessage.LoadSwitchSettingType.never_button_required}),
    ("BacklightRec", HEX("77"), {"setting": VornMessage.BacklightSettingType.always_on_sp}),
    ("TimeRec", HEX("180c1f173b3b06"), {"year": 24, "month": 12, "date": 31, "hour": 23,
                                        "minute": 59, "second": 59, "day_of_week": D.saturday}),
    ("TimeRec", HEX("ff0d00633b3b00"), {"year": 255, "month": 13, "date": 0, "hour": 99,
                                        "minute": 59, "second": 59, "day_of_week": D.sunday}),
    ("ReadingRec", HEX("01000000020000000300000004000000"),
     {"import_active": 1, "export_active": 2, "import_reactive": 3, "export_reactive": 4}),
    ("ReadingRec", HEX("ffffffff") * 4, {"import_active": 4294967295, "export_active": 4294967295,
                                         "import_reactive": 4294967295,
                                         "export_reactive": 4294967295}),
    ("PrepayTokenSendRec", b"1234 5678\x00\x01\x7f   ABCD ", {"token": "1234 5678\x00\x01\x7f   ABCD "}),
    ("MonetaryInfoTransactionDetailsRec", HEX("0102030405060708") + HEX("ffffffff") + HEX("ffffffff"),
     {"undecoded_bytes": HEX("0102030405060708"), "payment_time": 4294967295,
      "payment_value": -1}),
    ("TariffTimeSwitchSettingsRec", bytes(range(80)), {"switch_settings": bytes(range(80))}),
    ("TariffThresholdValuesRec", HEX("3412") + bytes(12),
     {"th1": 0x1234, "th2": 0, "th3": 0, "th4": 0, "th5": 0, "th6": 0, "th7": 0}),
    ("CsqNetOpRec", HEX("5f"), {"network_operator": 2, "csq": 31}),
    ("CsqNetOpRec", HEX("e3"), {"network_operator": 7, "csq": 3}),
    ("TariffThresholdMaskRec", HEX("81"), {f"rate{i}": i in (8, 1) for i in range(8, 0, -1)}),
    ("TariffThresholdMaskRec", HEX("05"), {f"rate{i}": i in (3, 1) for i in range(8, 0, -1)}),
    ("ThreePhaseHardwareConfigurationRec", HEX("b4000000"),
     {"meter_type": VornMessage.ThreePhaseMeterType.ax_whole_current,
      "middle_output_terminals": VornMessage.ThreePhaseMiddleOutput.auxiliary_relay_fitted,
      "disconnect_switch": F.fitted, "gsm_communications": F.fitted,
      "real_time_clock": F.not_fitted, "magnetic_detection": F.fitted,
      "terminal_cover_tamper_switch": F.not_fitted, "top_cover_tamper_switch": F.not_fitted,
      "unused": bytes(3)}),
    ("ThreePhaseHardwareConfigurationRec", HEX("7f010203"),
     {"meter_type": VornMessage.ThreePhaseMeterType.cx_ct_operated,
      "middle_output_terminals": VornMessage.ThreePhaseMiddleOutput.pulse_output_fitted,
      **{k: F.fitted for k in ("disconnect_switch", "gsm_communications", "real_time_clock",
                               "magnetic_detection", "terminal_cover_tamper_switch",
                               "top_cover_tamper_switch")},
      "unused": HEX("010203")}),
    ("SerialRec", HEX("41420000"), {"serial": "AB\x00\x00"}),
    ("SerialRec", b"", {"serial": ""}),
    ("HardwareRec", b"HW 1.2\r\n", {"hardware": "HW 1.2\r\n"}),
    ("FirmwareRec", HEX("0102b0ff"), {"version_bytes": [1, 2, 0xB0, 0xFF]}),
    ("FirmwareRec", b"", {"version_bytes": []}),
    ("DefaultRec", HEX("00b0ff7e"), {"payload": HEX("00b0ff7e")}),
    ("DefaultRec", b"", {"payload": b""}),
]
SAMPLE_IDS = [f"{r}-{d.hex() or 'empty'}"[:60] for r, d, _ in SAMPLES]
# records that take a fixed number of bytes
SIZES = {"MonetaryInfoTransactionCountRec": 2, "ThreePhaseInstantaneousVoltageL1Rec": 2,
         "ThreePhaseInstantaneousVoltageL2Rec": 2, "ThreePhaseInstantaneousVoltageL3Rec": 2,
         "InstantaneousVoltageRec": 2, "InstantaneousActivePowerRec": 2, "PrepayBalanceRec": 4,
         "U4leValueRec": 4, "U1ValueRec": 1, "FlagRec": 1, "LoadSwitchRec": 1, "BacklightRec": 1,
         "TimeRec": 7, "ReadingRec": 16, "PrepayTokenSendRec": 20,
         "MonetaryInfoTransactionDetailsRec": 16, "TariffTimeSwitchSettingsRec": 80,
         "TariffThresholdValuesRec": 14, "CsqNetOpRec": 1, "TariffThresholdMaskRec": 1,
         "ThreePhaseHardwareConfigurationRec": 4}
EOS_RECORDS = ["SerialRec", "HardwareRec", "FirmwareRec", "DefaultRec"]


@pytest.mark.parametrize("name, data, expected", SAMPLES, ids=SAMPLE_IDS)
def test_record_read_check_write_round_trip(name, data, expected):
    r = read_record(name, data)
    assert fields(r) == expected
    assert list(fields(r)) == list(expected)  # read order
    assert all(type(r.__dict__[k]) is type(v) for k, v in expected.items())
    assert r._io.pos() == len(data)
    assert r._check() is None and r._dirty is False
    assert write(r, len(data)) == data
    py = read_record(name, data, py_message)
    assert plain_fields(py) == plain_fields(r)


@pytest.mark.parametrize("name", SIZES)
def test_fixed_records_leave_trailing_bytes_unread(name):
    data = bytes(range(1, SIZES[name] + 1)) + b"\xee\xee"
    r = read_record(name, data)
    assert r._io.pos() == SIZES[name]
    assert r._io.read_bytes_full() == b"\xee\xee"


@pytest.mark.parametrize("name", SIZES)
def test_truncated_record_keeps_fields_read_before_the_end(name):
    data = bytes(range(0x21, 0x21 + SIZES[name]))
    for n in range(SIZES[name]):
        r, py = record(name, data=data[:n]), record(name, py_message, data[:n])
        with pytest.raises(EndOfStreamError):
            r._read()
        with pytest.raises(EndOfStreamError):
            py._read()
        assert plain_fields(r) == plain_fields(py)
        assert len(fields(r)) < len(read_record(name, data).__dict__)


@pytest.mark.parametrize("name, n, expected_set", [
    ("TimeRec", 4, ["year", "month", "date", "hour"]),
    ("TariffThresholdValuesRec", 13, ["th1", "th2", "th3", "th4", "th5", "th6"]),
    ("ThreePhaseHardwareConfigurationRec", 3,
     ["meter_type", "middle_output_terminals", "disconnect_switch", "gsm_communications",
      "real_time_clock", "magnetic_detection", "terminal_cover_tamper_switch",
      "top_cover_tamper_switch"]),
    ("MonetaryInfoTransactionCountRec", 1, []),
    ("CsqNetOpRec", 0, []),
    ("ReadingRec", 15, ["import_active", "export_active", "import_reactive"]),
])
def test_truncation_examples(name, n, expected_set):
    r = record(name, data=bytes(n))
    with pytest.raises(EndOfStreamError):
        r._read()
    assert list(fields(r)) == expected_set


@pytest.mark.parametrize("name, byte, field, value", [
    ("LoadSwitchRec", 0x01, "setting", 1),
    ("BacklightRec", 0x1F, "setting", 31),
    ("BacklightRec", 0xFE, "setting", 254),
])
def test_enumerated_byte_without_member_reads_as_plain_integer(name, byte, field, value):
    r = read_record(name, bytes([byte]))
    assert type(getattr(r, field)) is int and getattr(r, field) == value


def test_day_of_week_without_member_reads_as_plain_integer():
    r = read_record("TimeRec", HEX("180c1f173b3b07"))
    assert r.day_of_week == 7 and type(r.day_of_week) is int


@pytest.mark.parametrize("name, field, value", [
    ("LoadSwitchRec", "setting", 1),
    ("BacklightRec", "setting", 31),
    ("TimeRec", "day_of_week", 7),
    ("ThreePhaseHardwareConfigurationRec", "meter_type", 1),
])
def test_writing_plain_integer_in_enumerated_field_fails_like_python(name, field, value):
    data = {"LoadSwitchRec": b"\x00", "BacklightRec": b"\x00", "TimeRec": bytes(7),
            "ThreePhaseHardwareConfigurationRec": bytes(4)}[name]
    for mod in (vorn_message, py_message):
        r = read_record(name, data, mod)
        setattr(r, field, value)
        r._check()
        with pytest.raises(AttributeError, match="'int' object has no attribute 'value'"):
            write(r, len(data))


def test_three_phase_flag_holding_member_of_another_enum_writes_its_value():
    r = read_record("ThreePhaseHardwareConfigurationRec", bytes(4))
    r.meter_type = VornMessage.ThreePhaseFittedFlag.fitted
    r._check()
    assert write(r, 4) == HEX("80000000")


@pytest.mark.parametrize("values, byte", [
    ({f"rate{i}": i in (8, 1) for i in range(1, 9)}, 0x81),
    ({f"rate{i}": int(i in (8, 1)) for i in range(1, 9)}, 0x81),
    ({f"rate{i}": True for i in range(1, 9)}, 0xFF),
])
def test_threshold_mask_writes_flags_through_int(values, byte):
    r = record("TariffThresholdMaskRec")
    for k, v in values.items():
        setattr(r, k, v)
    r._check()
    assert write(r, 1) == bytes([byte])


def test_threshold_mask_flag_refused_by_int():
    r = read_record("TariffThresholdMaskRec", b"\x00")
    r.rate5 = None
    r._check()
    with pytest.raises(TypeError):
        write(r, 1)


def test_csq_net_op_write():
    r = record("CsqNetOpRec")
    r.network_operator, r.csq = 2, 17
    r._check()
    assert write(r, 1) == HEX("51")


@pytest.mark.parametrize("name, field, value, error", [
    ("MonetaryInfoTransactionCountRec", "count", 65536, struct.error),
    ("U4leValueRec", "value", -1, struct.error),
    ("PrepayBalanceRec", "balance", 2147483648, struct.error),
    ("U1ValueRec", "value", 256, struct.error),
    ("TimeRec", "year", "24", struct.error),
])
def test_out_of_range_values_fail_in_the_stream_after_a_passing_check(name, field, value, error):
    size = SIZES[name]
    kinds = []
    for mod in (vorn_message, py_message):
        r = read_record(name, bytes(size), mod)
        setattr(r, field, value)
        assert r._check() is None
        with pytest.raises(error) as e:
            write(r, size)
        kinds.append((type(e.value), str(e.value)))
    assert kinds[0] == kinds[1]


@pytest.mark.parametrize("name", RECORDS)
def test_construction_stores_links_unchanged(name):
    cls = getattr(VornMessage, name)
    r = cls()
    assert (r._io, r._parent, r._root) == (None, None, None)
    assert fields(r) == {}
    io, parent = stream(b""), object()
    r = cls(io, parent, None)
    assert r._io is io and r._parent is parent and r._root is None
    root = object()
    r = cls(_root=root, _parent=parent, _io=io)
    assert r._root is root and r._parent is parent and r._io is io
    assert list(vars(r)) == ["_io", "_dirty", "_parent", "_root"]


@pytest.mark.parametrize("call, message", [
    (lambda c: c(1, 2, 3, 4), "VornMessage.TimeRec.__init__() takes from 1 to 4 positional "
                              "arguments but 5 were given"),
    (lambda c: c(_stream=1), "VornMessage.TimeRec.__init__() got an unexpected keyword argument "
                             "'_stream'"),
    (lambda c: c(1, _io=2), "VornMessage.TimeRec.__init__() got multiple values for argument "
                            "'_io'"),
    (lambda c: c()._read(1), "VornMessage.TimeRec._read() takes 1 positional argument but 2 were "
                             "given"),
    (lambda c: c._check(), "VornMessage.TimeRec._check() missing 1 required positional "
                           "argument: 'self'"),
    (lambda c: c()._write__seq(1, 2), "VornMessage.TimeRec._write__seq() takes from 1 to 2 "
                                      "positional arguments but 3 were given"),
    (lambda c: c()._fetch_instances(None), "VornMessage.TimeRec._fetch_instances() takes 1 "
                                           "positional argument but 2 were given"),
])
def test_record_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call(VornMessage.TimeRec)
    assert str(e.value) == message


def test_record_write_without_io_uses_the_stream_held():
    out = out_stream(2)
    r = VornMessage.InstantaneousVoltageRec(out)
    r.voltage = 0x1234
    r._check()
    assert r._write__seq() is None
    assert out.to_byte_array() == HEX("3412")
    r._check()
    out2 = out_stream(2)
    VornMessage.InstantaneousVoltageRec._write__seq(self=r, io=out2)
    assert r._io is out2 and out2.to_byte_array() == HEX("3412")


def test_record_write_refuses_an_unchecked_record():
    r = read_record("U1ValueRec", b"\x05")
    r.value = 6
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        r._write__seq(out_stream(1))


@pytest.mark.parametrize("name", [n for n in RECORDS if n not in ("FirmwareRec",)])
def test_check_and_fetch_of_records_without_rules_on_unset_fields(name):
    r = getattr(VornMessage, name)()
    assert r._fetch_instances() is None
    if name in ("PrepayTokenSendRec", "MonetaryInfoTransactionDetailsRec",
                "TariffTimeSwitchSettingsRec", "ThreePhaseHardwareConfigurationRec"):
        with pytest.raises(AttributeError):
            r._check()
    else:
        assert r._check() is None


def test_unset_field_fails_the_write_after_earlier_fields():
    out = out_stream(7)
    r = VornMessage.TimeRec()
    r.year, r.month = 24, 12
    unchecked(r)
    with pytest.raises(AttributeError, match="hour|date"):
        r._write__seq(out)
    assert r._io is out and out.pos() == 2
    assert out.to_byte_array() == HEX("180c") + bytes(5)


# ---------------------------------------------------------------- records: checks and text

@pytest.mark.parametrize("name, field, value, expected", [
    ("PrepayTokenSendRec", "token", "x" * 19, ("token", 19, 20)),
    ("PrepayTokenSendRec", "token", "x" * 21, ("token", 21, 20)),
    ("PrepayTokenSendRec", "token", "", ("token", 0, 20)),
    ("MonetaryInfoTransactionDetailsRec", "undecoded_bytes", bytes(7), ("undecoded_bytes", 7, 8)),
    ("TariffTimeSwitchSettingsRec", "switch_settings", bytes(81), ("switch_settings", 81, 80)),
    ("ThreePhaseHardwareConfigurationRec", "unused", bytes(2), ("unused", 2, 3)),
    ("ThreePhaseHardwareConfigurationRec", "unused", bytes(4), ("unused", 4, 3)),
])
def test_length_rules(name, field, value, expected):
    for mod in (vorn_message, py_message):
        r = read_record(name, bytes(SIZES[name]), mod)
        setattr(r, field, value)
        with pytest.raises(ConsistencyError) as e:
            r._check()
        assert error_args(e) == expected
        assert r._dirty is True


def test_short_token_written_without_the_check_takes_its_own_length():
    r = read_record("PrepayTokenSendRec", b"a" * 20)
    r.token = "b" * 19
    unchecked(r)
    out = out_stream(20)
    r._write__seq(out)
    assert out.pos() == 19 and out.to_byte_array() == b"b" * 19 + b"\x00"


def test_non_ascii_token():
    r = read_record("PrepayTokenSendRec", b"a" * 20)
    r.token = "é" + "a" * 19
    with pytest.raises(UnicodeEncodeError):
        r._check()
    unchecked(r)
    out = out_stream(20)
    with pytest.raises(UnicodeEncodeError):
        r._write__seq(out)
    assert r._io is out and out.pos() == 0


def test_length_rule_of_a_value_without_length():
    r = read_record("ThreePhaseHardwareConfigurationRec", bytes(4))
    r.unused = 5
    with pytest.raises(TypeError):
        r._check()


@pytest.mark.parametrize("name, data", [
    ("SerialRec", b"AB\xb0C"), ("HardwareRec", b"\x80"),
    ("PrepayTokenSendRec", b"a" * 19 + b"\xff" + b"tail"),
])
def test_non_ascii_text_fails_the_read_and_leaves_the_field_unset(name, data):
    r = record(name, data=data)
    with pytest.raises(UnicodeDecodeError):
        r._read()
    assert fields(r) == {}
    assert r._io.pos() == (20 if name == "PrepayTokenSendRec" else len(data))


def test_bytes_above_0x7f_are_plain_bytes_in_firmware_and_default():
    assert read_record("FirmwareRec", b"\xb0").version_bytes == [0xB0]
    assert read_record("DefaultRec", b"\xb0").payload == b"\xb0"


# ---------------------------------------------------------------- end-of-stream records

EOS_EMPTY = [("SerialRec", "serial", ""), ("HardwareRec", "hardware", ""),
             ("FirmwareRec", "version_bytes", []), ("DefaultRec", "payload", b"")]


@pytest.mark.parametrize("name, field, empty", EOS_EMPTY)
def test_eos_records_empty_stream(name, field, empty):
    r = read_record(name, b"")
    assert getattr(r, field) == empty
    r._check()
    assert write(r, 0) == b""
    r._check()
    with pytest.raises(ConsistencyError) as e:
        r._write__seq(out_stream(3))
    assert error_args(e) == (field, 3, 0)


@pytest.mark.parametrize("mod", [vorn_message, py_message], ids=["native", "python"])
def test_serial_written_into_a_larger_stream(mod):
    r = read_record("SerialRec", b"12345678", mod)
    r._check()
    out = out_stream(10)
    with pytest.raises(ConsistencyError) as e:
        r._write__seq(out)
    assert error_args(e) == ("serial", 2, 0)
    assert out.to_byte_array() == b"12345678\x00\x00"


@pytest.mark.parametrize("size, written, error", [
    (3, HEX("010203"), None),
    (2, HEX("0102"), ("version_bytes", 0, 0)),
    (5, HEX("0102030000"), ("version_bytes", 2, 0)),
])
@BOTH
def test_firmware_write_against_the_stream_size(mod, size, written, error):
    r = record("FirmwareRec", mod)
    r.version_bytes = [1, 2, 3]
    r._check()
    out = out_stream(size)
    if error:
        with pytest.raises(ConsistencyError) as e:
            r._write__seq(out)
        assert error_args(e) == error
    else:
        r._write__seq(out)
    assert out.to_byte_array() == written


def test_firmware_accepts_any_indexable_sequence():
    r = record("FirmwareRec")
    r.version_bytes = (9, 8)
    r._check()
    assert write(r, 2) == HEX("0908")


@pytest.mark.parametrize("value, error", [(None, TypeError), (5, TypeError)])
def test_firmware_version_bytes_without_length(value, error):
    r = record("FirmwareRec")
    r.version_bytes = value
    for op in (r._fetch_instances, r._check):
        with pytest.raises(error):
            op()
    unchecked(r)
    out = out_stream(2)
    with pytest.raises(error):
        r._write__seq(out)
    assert out.pos() == 0


def test_firmware_unset_fails_fetch_check_and_write():
    r = record("FirmwareRec")
    for op in (r._fetch_instances, r._check):
        with pytest.raises(AttributeError, match="version_bytes"):
            op()
    unchecked(r)
    out = out_stream(1)
    with pytest.raises(AttributeError, match="version_bytes"):
        r._write__seq(out)
    assert r._io is out and out.pos() == 0


def test_serial_check_passes_unset_but_write_fails():
    r = record("SerialRec")
    assert r._check() is None
    out = out_stream(0)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert r._io is out


def test_serial_holding_no_text_fails_before_writing():
    r = record("SerialRec")
    r.serial = b"bytes"
    r._check()
    out = out_stream(5)
    with pytest.raises(AttributeError):
        r._write__seq(out)
    assert out.pos() == 0


def test_eos_read_twice_yields_empty_second_time():
    r = read_record("DefaultRec", b"abc")
    r._read()
    assert r.payload == b""


# ---------------------------------------------------------------- message construction

class Truthy:
    def __bool__(self):
        return True


class Explodes:
    def __bool__(self):
        raise RuntimeError("no truth")


def test_message_construction_stores_in_order():
    io, parent = stream(b""), object()
    m = VornMessage(None, O.time, io, parent)
    assert list(vars(m)) == ["_io", "_dirty", "_parent", "_root", "len_message", "object_id"]
    assert m._io is io and m._parent is parent and m._root is m
    assert m.len_message is None and m.object_id is O.time
    assert not hasattr(m, "message")


@pytest.mark.parametrize("root", [None, False, 0, "", b""])
def test_message_with_false_root_is_its_own_root(root):
    m = VornMessage(1, O.time, _root=root)
    assert m._root is m


def test_message_with_true_root_keeps_it_and_hands_it_to_the_record():
    root = Truthy()
    m = VornMessage(7, O.time, stream(bytes(7)), None, root)
    assert m._root is root
    m._read()
    assert m.message._root is root and m.message._parent is m
    m._check()


def test_root_truth_test_failure_leaves_io_and_parent():
    m = VornMessage.__new__(VornMessage)
    with pytest.raises(RuntimeError, match="no truth"):
        VornMessage.__init__(m, 1, O.time, "io", "parent", Explodes())
    assert vars(m) == {"_io": "io", "_dirty": True, "_parent": "parent"}


@pytest.mark.parametrize("call, message", [
    (lambda: VornMessage(), "VornMessage.__init__() missing 2 required positional arguments: "
                            "'len_message' and 'object_id'"),
    (lambda: VornMessage(1), "VornMessage.__init__() missing 1 required positional argument: "
                             "'object_id'"),
    (lambda: VornMessage(1, 2, 3, 4, 5, 6), "VornMessage.__init__() takes from 3 to 6 positional "
                                            "arguments but 7 were given"),
    (lambda: VornMessage(1, 2, root=3), "VornMessage.__init__() got an unexpected keyword "
                                        "argument 'root'. Did you mean '_root'?"),
    (lambda: VornMessage(1, O.time)._read(1), "VornMessage._read() takes 1 positional argument "
                                              "but 2 were given"),
    (lambda: VornMessage._check(), "VornMessage._check() missing 1 required positional argument: "
                                   "'self'"),
    (lambda: VornMessage._fetch_instances(1, 2), "VornMessage._fetch_instances() takes 1 "
                                                 "positional argument but 2 were given"),
    (lambda: VornMessage._write__seq(1, 2, 3), "VornMessage._write__seq() takes from 1 to 2 "
                                               "positional arguments but 3 were given"),
    (lambda: VornMessage._write__seq(io=None), "VornMessage._write__seq() missing 1 required "
                                               "positional argument: 'self'"),
    (lambda: VornMessage._check(VornMessage(1, 2), self=3), "VornMessage._check() got multiple "
                                                            "values for argument 'self'"),
])
def test_message_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_message_keyword_construction():
    m = VornMessage(object_id=O.serial, len_message=3, _io=stream(b"abc"))
    m._read()
    assert m.message.serial == "abc"


# ---------------------------------------------------------------- read dispatch

def payload_for(rec_name):
    return bytes(SIZES.get(rec_name, 5))


@pytest.mark.parametrize("member", list(O), ids=lambda m: m.name)
def test_dispatch_of_every_member(member):
    rec = RECORD_OF.get(member.name, "DefaultRec")
    data = payload_for(rec)
    m = read_message(member, data)
    assert type(m.message) is getattr(VornMessage, rec)
    assert m.message._io is m._io and m.message._parent is m and m.message._root is m
    assert m._io.pos() == len(data)
    py = read_message(py_message.VornMessage.ObjectIdType[member.name], data, py_message)
    assert type(py.message).__name__ == rec
    assert plain_fields(py.message) == plain_fields(m.message)


def test_members_without_case():
    assert [m.name for m in O if m.name not in RECORD_OF] == WITHOUT_CASE
    assert len(RECORD_OF) == 193
    counts = {rec: len(members) for rec, members in DISPATCH.items()}
    assert counts["U4leValueRec"] == 155 and counts["U1ValueRec"] == 6


class Other(enum.Enum):
    time = 0x800800


@pytest.mark.parametrize("object_id", [0x800800, O.time.value, None, b"\x80\x08\x00", "time",
                                       Other.time, 1.5, (O.time,)],
                         ids=repr)
def test_values_that_are_not_members_take_the_fallback(object_id):
    m = read_message(object_id, bytes(7))
    assert type(m.message) is VornMessage.DefaultRec
    assert m.message.payload == bytes(7)
    assert m.object_id is object_id


@pytest.mark.parametrize("member", ["event_log", "tariff_active_tou_flag", "average_voltage"])
def test_members_without_case_keep_all_bytes(member):
    m = read_message(getattr(O, member), b"\x01\x02\x03")
    assert type(m.message) is VornMessage.DefaultRec and m.message.payload == b"\x01\x02\x03"


def test_time_message_example():
    m = read_message(O.time, HEX("180c1f173b3b06"))
    assert type(m.message) is VornMessage.TimeRec
    assert fields(m.message)["day_of_week"] is D.saturday
    assert m.message._parent is m and m.message._root is m


def test_longer_stream_leaves_bytes_and_len_message_plays_no_part():
    m = VornMessage("any", O.prepay_balance, stream(HEX("feffffff0102")))
    m._read()
    assert m.message.balance == -2 and m._io.pos() == 4
    assert m.len_message == "any"


def test_shorter_stream_leaves_record_stored_without_field():
    m = message(O.prepay_balance, HEX("010203"))
    with pytest.raises(EndOfStreamError):
        m._read()
    assert type(m.message) is VornMessage.PrepayBalanceRec
    assert fields(m.message) == {}


def test_message_without_stream_fails_in_the_record():
    m = VornMessage(0, O.time)
    with pytest.raises(AttributeError):
        m._read()
    assert type(m.message) is VornMessage.TimeRec


def test_non_ascii_serial_leaves_record_stored():
    m = message(O.serial, b"\xff")
    with pytest.raises(UnicodeDecodeError):
        m._read()
    assert type(m.message) is VornMessage.SerialRec and fields(m.message) == {}


def test_two_reads_on_one_stream_read_two_payloads():
    m = message(O.instantaneous_voltage, HEX("e600e700"))
    m._read()
    first = m.message
    m._read()
    assert m.message is not first
    assert (first.voltage, m.message.voltage) == (230, 231)


def test_changing_object_id_after_read_changes_nothing_until_next_read():
    m = message(O.time, bytes(7) + b"\x05\x06")
    m._read()
    m.object_id = O.serial
    assert type(m.message) is VornMessage.TimeRec
    m._read()
    assert type(m.message) is VornMessage.SerialRec and m.message.serial == "\x05\x06"


@pytest.mark.parametrize("member, rec", [("serial", "SerialRec"),
                                         ("three_phase_serial", "SerialRec"),
                                         ("read_element_a", "ReadingRec"),
                                         ("read_element_b", "ReadingRec"),
                                         ("tariff_future_tou_flag", "U1ValueRec")])
def test_shared_records(member, rec):
    assert type(read_message(getattr(O, member), bytes(16)).message).__name__ == rec


# ---------------------------------------------------------------- the case walk

class Spy:
    """A stand-in record that records the calls it receives."""

    def __init__(self, parent=None, root=None, result="ignored"):
        self._parent, self._root, self.result, self.calls = parent, root, result, []

    def _fetch_instances(self, *args):
        self.calls.append(("_fetch_instances", args))
        return self.result

    def _write__seq(self, *args):
        self.calls.append(("_write__seq", args))
        return self.result

    def _check(self, *args):
        self.calls.append(("_check", args))


class Probe:
    """An object id whose == records what it is compared with and holds only for `target`."""

    def __init__(self, target=None, result=None):
        self.target, self.result, self.seen = target, result, []

    def __eq__(self, other):
        self.seen.append(other)
        if self.result is not None:
            return self.result(other)
        return self.target is other

    __hash__ = None


def walk_order(mod=vorn_message):
    p = Probe()
    read_message(p, b"", mod)
    return p.seen


def test_walk_order_covers_the_193_members_once():
    order = walk_order()
    assert len(order) == 193 and len(set(order)) == 193
    assert all(type(m) is O for m in order)
    assert {m.name for m in order} == set(RECORD_OF)
    assert order[0] is O.element_b_instantaneous_active_power_import
    assert order[-1] is O.tariff_active_block_8_rate_7
    assert [m.name for m in walk_order(py_message)] == [m.name for m in order]


def test_direct_lookup_and_walk_agree_for_every_member_and_stop_at_the_first_hit():
    order = walk_order()
    for member in O:
        data = payload_for(RECORD_OF.get(member.name, "DefaultRec"))
        direct = read_message(member, data)
        p = Probe(member)
        walked = read_message(p, data)
        assert type(walked.message) is type(direct.message), member
        assert fields(walked.message) == fields(direct.message)
        if member.name in RECORD_OF:
            i = order.index(member)
            assert p.seen == order[:i + 1], member
        else:
            assert p.seen == order, member


@pytest.mark.parametrize("object_id", [0x290700, None, Other.time, "serial"], ids=repr)
def test_direct_lookup_and_walk_agree_for_non_members(object_id):
    data = bytes(5)
    p = Probe(result=lambda other: object_id == other)
    assert type(read_message(p, data).message) is type(read_message(object_id, data).message) \
        is VornMessage.DefaultRec
    assert len(p.seen) == 193


def test_member_with_its_own_equality_takes_the_walk(monkeypatch):
    order = [m.name for m in walk_order()]
    seen = []

    def eq(self, other):
        seen.append(other)
        return self is other
    monkeypatch.setattr(O, "__eq__", eq, raising=False)
    m = read_message(O.time, bytes(7))
    assert type(m.message) is VornMessage.TimeRec
    assert [o.name for o in seen] == order[:order.index("time") + 1]
    monkeypatch.undo()
    seen.clear()
    read_message(O.time, bytes(7))
    assert seen == []


def test_equality_true_for_everything_selects_the_first_case():
    p = Probe(result=lambda other: True)
    m = read_message(p, HEX("0100"))
    assert type(m.message) is VornMessage.InstantaneousActivePowerRec and len(p.seen) == 1


class Boom(Exception):
    pass


def raise_boom(other):
    raise Boom(other)


class BadTruth:
    def __bool__(self):
        raise Boom("truth")


@pytest.mark.parametrize("result", [raise_boom, lambda other: BadTruth()],
                         ids=["raising ==", "raising truth"])
@pytest.mark.parametrize("op", ["_read", "_fetch_instances", "_write__seq", "_check"])
def test_failing_comparison_ends_every_operation_before_its_branch(op, result):
    m = read_message(O.time, bytes(7))
    spy = Spy()
    m.message = spy
    m.object_id = Probe(result=result)
    unchecked(m)
    out = out_stream(7)
    with pytest.raises(Boom):
        getattr(m, op)(*([out] if op == "_write__seq" else []))
    assert len(m.object_id.seen) == 1
    assert m.message is spy and spy.calls == []
    if op == "_write__seq":
        assert m._io is out  # the base step ran first


def test_truth_of_comparison_results_is_taken():
    answers = {O.serial: 1, O.time: "yes"}
    p = Probe(result=lambda other: answers.get(other, 0))
    m = read_message(p, b"12")
    assert type(m.message) is VornMessage.SerialRec


def test_lookups_happen_at_call_time(monkeypatch):
    class MyTime(VornMessage.TimeRec):
        pass

    class Patched(VornMessage):
        TimeRec = MyTime
    monkeypatch.setattr(vorn_message, "VornMessage", Patched)
    m = VornMessage(7, O.time, stream(bytes(7)))
    m._read()
    assert type(m.message) is MyTime
    monkeypatch.delattr(vorn_message, "VornMessage")
    with pytest.raises(NameError, match="VornMessage"):
        m._read()
    with pytest.raises(NameError, match="VornMessage"):
        m._check()


def test_rebound_enumeration_is_used_by_the_walk(monkeypatch):
    class Patched(VornMessage):
        ObjectIdType = enum.Enum("ObjectIdType", [(m.name, m.value) for m in O])
    monkeypatch.setattr(vorn_message, "VornMessage", Patched)
    m = VornMessage(7, O.time, stream(bytes(7)))
    m._read()
    assert type(m.message) is VornMessage.DefaultRec
    m = VornMessage(7, Patched.ObjectIdType.time, stream(bytes(7)))
    m._read()
    assert type(m.message) is VornMessage.TimeRec


# ---------------------------------------------------------------- forced evaluation, write, check

@pytest.mark.parametrize("object_id", [O.time, O.element_b_instantaneous_active_power_import,
                                       O.tariff_active_block_8_rate_7, O.event_log,
                                       O.tariff_active_tou_flag, 0x800800, None],
                         ids=repr)
def test_fetch_and_write_make_one_call_whatever_the_object_id(object_id):
    m = VornMessage(0, object_id)
    m.message = spy = Spy(m, m)
    assert m._fetch_instances() is None
    assert spy.calls == [("_fetch_instances", ())]
    spy.calls.clear()
    m._check()
    out = out_stream(0)
    assert m._write__seq(out) is None
    assert spy.calls == [("_write__seq", (out,))]
    assert m._io is out


def test_fetch_passes_to_the_record():
    m = read_message(O.firmware_version, b"\x01")
    assert m._fetch_instances() is None
    del m.message.version_bytes
    with pytest.raises(AttributeError, match="version_bytes"):
        m._fetch_instances()


@pytest.mark.parametrize("op", ["_fetch_instances", "_write__seq", "_check"])
def test_operations_without_record_fail_after_the_walk(op):
    p = Probe()
    m = VornMessage(0, p, out_stream(0))
    unchecked(m)
    with pytest.raises(AttributeError, match="message"):
        getattr(m, op)()
    assert len(p.seen) == 193


@pytest.mark.parametrize("record_value", [None, object()], ids=["None", "object"])
def test_fetch_and_write_of_records_without_operations(record_value):
    m = VornMessage(0, O.time, out_stream(0))
    m.message = record_value
    with pytest.raises(AttributeError, match="_fetch_instances"):
        m._fetch_instances()
    unchecked(m)
    with pytest.raises(AttributeError, match="_write__seq"):
        m._write__seq()


def test_write_of_time_message_example():
    m = VornMessage(7, O.time)
    rec = VornMessage.TimeRec(None, m, m)
    rec.year, rec.month, rec.date, rec.hour, rec.minute, rec.second = 24, 1, 2, 3, 4, 5
    rec.day_of_week = D.tuesday
    m.message = rec
    for obj in (m, rec):
        obj._check()
    out = out_stream(7)
    assert m._write__seq(out) is None
    assert out.to_byte_array() == HEX("18010203040502")
    assert rec._io is out and m._io is out


def test_write_without_io_hands_the_held_stream_to_the_record():
    out = out_stream(2)
    m = VornMessage(2, O.instantaneous_voltage, out)
    m.message = rec = VornMessage.InstantaneousVoltageRec(None, m, m)
    rec.voltage = 0x0102
    m._check(), rec._check()
    VornMessage._write__seq(self=m)
    assert out.to_byte_array() == HEX("0201") and rec._io is out
    m._check(), rec._check()
    out2 = out_stream(2)
    VornMessage._write__seq(self=m, io=out2)
    assert out2.to_byte_array() == HEX("0201") and rec._io is out2


def test_write_of_mismatched_record_writes_the_record():
    m = VornMessage(7, O.serial)
    m.message = rec = read_record("TimeRec", HEX("180c1f173b3b06"))
    rec._parent = rec._root = m
    m._check(), rec._check()
    assert write(m, 7) == HEX("180c1f173b3b06")


@BOTH
def test_default_payload_into_a_larger_stream(mod):
    m = read_message(mod.VornMessage.ObjectIdType.event_log, b"abc", mod)
    m._check(), m.message._check()
    out = out_stream(5)
    with pytest.raises(ConsistencyError) as e:
        m._write__seq(out)
    assert error_args(e) == ("payload", 2, 0)
    assert out.to_byte_array() == b"abc\x00\x00"


def test_write_refuses_an_unchecked_message():
    m = read_message(O.time, bytes(7))
    m.message._check()
    with pytest.raises(kaitaistruct.ConsistencyNotCheckedError):
        m._write__seq(out_stream(7))


def test_write_of_a_non_message_fails_in_the_base_step():
    class NotAMessage:
        object_id = O.time
    with pytest.raises(TypeError):
        VornMessage._write__seq(NotAMessage(), out_stream(0))


@pytest.mark.parametrize("member", [m for m in O], ids=lambda m: m.name)
def test_every_message_passes_its_check_and_writes_back(member):
    rec = RECORD_OF.get(member.name, "DefaultRec")
    data = next((d for r, d, _ in SAMPLES if r == rec and d), None) or bytes(range(9))
    m = read_message(member, data)
    assert m._check() is None and m._dirty is False
    m.message._check()
    m._fetch_instances()
    assert write(m, len(data)) == data


# Each builds, with the message class M, the message to check, the (parent, root) its record
# gets, and the expected error arguments.
def record_without_root(M):
    m = M(0, None)
    return m, (m, None), ("message", None, m)


def record_of_another_message(M):
    first, second = M(0, None), M(0, None)
    return second, (first, first), ("message", first, second)


def record_of_another_message_sharing_the_root(M):
    root = Truthy()
    first, second = M(0, None, _root=root), M(0, None, _root=root)
    return second, (first, root), ("message", first, second)


def record_missing_the_true_root(M):
    root = Truthy()
    m = M(0, None, _root=root)
    return m, (m, m), ("message", m, root)


def both_links_broken(M):
    m = M(0, None)
    return m, (None, None), ("message", None, m)  # only the root rule is reported


@pytest.mark.parametrize("case", [record_without_root, record_of_another_message,
                                  record_of_another_message_sharing_the_root,
                                  record_missing_the_true_root, both_links_broken])
@BOTH
def test_check_link_rules(mod, case):
    M = mod.VornMessage
    m, (parent, root), expected = case(M)
    for object_id in (M.ObjectIdType.time, M.ObjectIdType.event_log, 0x800800):
        m.object_id = object_id
        m.message = M.TimeRec(None, parent, root)
        with pytest.raises(ConsistencyError) as e:
            m._check()
        assert error_args(e) == expected
        assert m._dirty is True


@pytest.mark.parametrize("object_id", [O.event_log, 0x800800, None, O.serial], ids=repr)
def test_check_ignores_object_id_and_record_fields(object_id):
    m = VornMessage(0, object_id)
    m.message = rec = VornMessage.PrepayTokenSendRec(None, m, m)
    rec.token = "short"
    assert m._check() is None
    with pytest.raises(ConsistencyError):
        rec._check()


def test_check_reads_error_arguments_afresh():
    class Shifty:
        """A record whose _root changes each time it is read."""
        reads = 0

        @property
        def _root(self):
            Shifty.reads += 1
            return Shifty.reads
        _parent = None
    m = VornMessage(0, O.time)
    m.message = Shifty()
    with pytest.raises(ConsistencyError) as e:
        m._check()
    assert error_args(e) == ("message", 2, m)


def test_check_consistency_error_taken_from_the_module_runtime(monkeypatch):
    class MyError(Exception):
        pass
    fake = types.SimpleNamespace(ConsistencyError=MyError)
    monkeypatch.setattr(vorn_message, "kaitaistruct", fake)
    m = VornMessage(0, O.time)
    m.message = VornMessage.TimeRec(None, m, m)
    assert m._check() is None  # a rule that holds looks nothing up
    m.message._root = None
    with pytest.raises(MyError) as e:
        m._check()
    assert e.value.args == ("message", None, m)


def test_check_passes_the_record_class_against_any_object_id():
    m = VornMessage(0, O.time)
    m.message = VornMessage.SerialRec(None, m, m)
    assert m._check() is None


def test_check_without_record_and_with_record_without_links():
    m = VornMessage(0, O.time)
    with pytest.raises(AttributeError, match="message"):
        m._check()
    m.message = None
    with pytest.raises(AttributeError, match="_root"):
        m._check()


def test_message_operations_by_keyword_self():
    m = read_message(O.time, bytes(7))
    assert VornMessage._check(self=m) is None
    assert VornMessage._fetch_instances(self=m) is None
    m.message._check()
    out = out_stream(7)
    VornMessage._write__seq(self=m, io=out)
    assert out.to_byte_array() == bytes(7)


# ---------------------------------------------------------------- demo

def test_demo_decodes_the_samples_and_builds_the_clock_request(capsys):
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
    demo = importlib.import_module("demo_20_message")
    demo.run()
    text = capsys.readouterr().out
    for expected in ["= time", "day_of_week = DayOfWeekType.tuesday (0x2)", "serial = 'VRN0012345'",
                     "import_active = 123456", "= tariff_active_block_3_rate_5", "value = 1530",
                     "setting = BacklightSettingType.always_on_sp (0x77)",
                     "version_bytes = [3, 2, 17]", "= instantaneous_current", "DefaultRec",
                     "message payload: 19 03 0e 09 1a 35 05"]:
        assert expected in text
    frame = bytes.fromhex(text.split("request frame:")[1].strip())
    assert frame[:2] == b"\x7e\x18" and frame[11:16] == HEX("0180080001")
    assert frame[16:23] == HEX("19030e091a3505")
