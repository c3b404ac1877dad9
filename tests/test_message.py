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
