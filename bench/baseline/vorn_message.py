import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from enum import Enum


class VornMessage(ReadWriteKaitaiStruct):
    """A message body. The layout of its data depends on the object being read or written;
    this class defines it for a number of known objects. Some of them follow the meter
    maker's documentation, most were worked out by studying the protocol itself. Objects
    without a layout of their own keep their payload as raw bytes (DefaultRec).
    """

    class ObjectIdType(Enum):
        firmware_version = 0x000201
        three_phase_hardware_configuration = 0x000503
        instantaneous_active_power = 0x010700
        three_phase_total_active_import = 0x010800
        three_phase_total_active_export = 0x020800
        instantaneous_reactive_power = 0x030700
        three_phase_total_reactive_import = 0x030800
        three_phase_total_reactive_export = 0x040800
        three_phase_total_apparent_import = 0x090800
        instantaneous_current = 0x0b0700
        average_current = 0x0b1800
        instantaneous_voltage = 0x0c0700
        average_voltage = 0x0c1800
        tariff_time_switch_element_a_or_single = 0x0d0000
        tariff_time_switch_element_b = 0x0d00ff
        instantaneous_power_factor = 0x0d0700
        instantaneous_frequency = 0x0e0700
        average_frequency = 0x0e1800
        three_phase_total_apparent_export = 0x100800
        element_a_instantaneous_active_power_import = 0x150700
        three_phase_instantaneous_voltage_l1 = 0x200700
        element_b_instantaneous_active_power_import = 0x290700
        three_phase_instantaneous_voltage_l2 = 0x340700
        three_phase_instantaneous_voltage_l3 = 0x480700
        serial = 0x600100
        hardware_version = 0x608000
        time = 0x800800
        three_phase_read = 0xd7060a
        three_phase_initiate_read = 0xd70a0c
        active_import_demand = 0xd79600
        active_export_demand = 0xd79601
        reactive_import_demand = 0xd79602
        reactive_export_demand = 0xd79603
        reactive_energy_quadrant_1_demand = 0xd79604
        reactive_energy_quadrant_2_demand = 0xd79605
        reactive_energy_quadrant_3_demand = 0xd79606
        reactive_energy_quadrant_4_demand = 0xd79607
        three_phase_serial = 0xd7ff10
        prepay_balance = 0xffc802
        prepay_token_send = 0xffc803
        tariff_active_prepayment_emergency_credit = 0xffc805
        tariff_active_prepayment_ecredit_availability = 0xffc806
        tariff_active_prepayment_debt_recovery_rate = 0xffc807
        tariff_future_prepayment_emergency_credit = 0xffc808
        tariff_future_prepayment_ecredit_availability = 0xffc809
        tariff_future_prepayment_debt_recovery_rate = 0xffc80a
        monetary_info_transaction_count = 0xffc83e
        monetary_info_transaction_details = 0xffc840
        tariff_active_gas = 0xffc964
        tariff_future_gas = 0xffc965
        tariff_future_element_b_tou_rate_1 = 0xfff601
        tariff_future_element_b_tou_rate_2 = 0xfff602
        tariff_future_element_b_tou_rate_3 = 0xfff603
        tariff_future_element_b_tou_rate_4 = 0xfff604
        tariff_active_element_b_tou_rate_1 = 0xfff701
        tariff_active_element_b_tou_rate_2 = 0xfff702
        tariff_active_element_b_tou_rate_3 = 0xfff703
        tariff_active_element_b_tou_rate_4 = 0xfff704
        tariff_future_block_1_rate_1 = 0xfff801
        tariff_future_block_1_rate_2 = 0xfff802
        tariff_future_block_1_rate_3 = 0xfff803
        tariff_future_block_1_rate_4 = 0xfff804
        tariff_future_block_1_rate_5 = 0xfff805
        tariff_future_block_1_rate_6 = 0xfff806
        tariff_future_block_1_rate_7 = 0xfff807
        tariff_future_block_1_rate_8 = 0xfff808
        tariff_future_block_2_rate_1 = 0xfff809
        tariff_future_block_2_rate_2 = 0xfff80a
        tariff_future_block_2_rate_3 = 0xfff80b
        tariff_future_block_2_rate_4 = 0xfff80c
        tariff_future_block_2_rate_5 = 0xfff80d
        tariff_future_block_2_rate_6 = 0xfff80e
        tariff_future_block_2_rate_7 = 0xfff80f
        tariff_future_block_2_rate_8 = 0xfff810
        tariff_future_block_3_rate_1 = 0xfff811
        tariff_future_block_3_rate_2 = 0xfff812
        tariff_future_block_3_rate_3 = 0xfff813
        tariff_future_block_3_rate_4 = 0xfff814
        tariff_future_block_3_rate_5 = 0xfff815
        tariff_future_block_3_rate_6 = 0xfff816
        tariff_future_block_3_rate_7 = 0xfff817
        tariff_future_block_3_rate_8 = 0xfff818
        tariff_future_block_4_rate_1 = 0xfff819
        tariff_future_block_4_rate_2 = 0xfff81a
        tariff_future_block_4_rate_3 = 0xfff81b
        tariff_future_block_4_rate_4 = 0xfff81c
        tariff_future_block_4_rate_5 = 0xfff81d
        tariff_future_block_4_rate_6 = 0xfff81e
        tariff_future_block_4_rate_7 = 0xfff81f
        tariff_future_block_4_rate_8 = 0xfff820
        tariff_future_block_5_rate_1 = 0xfff821
        tariff_future_block_5_rate_2 = 0xfff822
        tariff_future_block_5_rate_3 = 0xfff823
        tariff_future_block_5_rate_4 = 0xfff824
        tariff_future_block_5_rate_5 = 0xfff825
        tariff_future_block_5_rate_6 = 0xfff826
        tariff_future_block_5_rate_7 = 0xfff827
        tariff_future_block_5_rate_8 = 0xfff828
        tariff_future_block_6_rate_1 = 0xfff829
        tariff_future_block_6_rate_2 = 0xfff82a
        tariff_future_block_6_rate_3 = 0xfff82b
        tariff_future_block_6_rate_4 = 0xfff82c
        tariff_future_block_6_rate_5 = 0xfff82d
        tariff_future_block_6_rate_6 = 0xfff82e
        tariff_future_block_6_rate_7 = 0xfff82f
        tariff_future_block_6_rate_8 = 0xfff830
        tariff_future_block_7_rate_1 = 0xfff831
        tariff_future_block_7_rate_2 = 0xfff832
        tariff_future_block_7_rate_3 = 0xfff833
        tariff_future_block_7_rate_4 = 0xfff834
        tariff_future_block_7_rate_5 = 0xfff835
        tariff_future_block_7_rate_6 = 0xfff836
        tariff_future_block_7_rate_7 = 0xfff837
        tariff_future_block_7_rate_8 = 0xfff838
        tariff_future_block_8_rate_1 = 0xfff839
        tariff_future_block_8_rate_2 = 0xfff83a
        tariff_future_block_8_rate_3 = 0xfff83b
        tariff_future_block_8_rate_4 = 0xfff83c
        tariff_future_block_8_rate_5 = 0xfff83d
        tariff_future_block_8_rate_6 = 0xfff83e
        tariff_future_block_8_rate_7 = 0xfff83f
        tariff_future_block_8_rate_8 = 0xfff840
        tariff_active_block_1_rate_1 = 0xfff901
        tariff_active_block_1_rate_2 = 0xfff902
        tariff_active_block_1_rate_3 = 0xfff903
        tariff_active_block_1_rate_4 = 0xfff904
        tariff_active_block_1_rate_5 = 0xfff905
        tariff_active_block_1_rate_6 = 0xfff906
        tariff_active_block_1_rate_7 = 0xfff907
        tariff_active_block_1_rate_8 = 0xfff908
        tariff_active_block_2_rate_1 = 0xfff909
        tariff_active_block_2_rate_2 = 0xfff90a
        tariff_active_block_2_rate_3 = 0xfff90b
        tariff_active_block_2_rate_4 = 0xfff90c
        tariff_active_block_2_rate_5 = 0xfff90d
        tariff_active_block_2_rate_6 = 0xfff90e
        tariff_active_block_2_rate_7 = 0xfff90f
        tariff_active_block_2_rate_8 = 0xfff910
        tariff_active_block_3_rate_1 = 0xfff911
        tariff_active_block_3_rate_2 = 0xfff912
        tariff_active_block_3_rate_3 = 0xfff913
        tariff_active_block_3_rate_4 = 0xfff914
        tariff_active_block_3_rate_5 = 0xfff915
        tariff_active_block_3_rate_6 = 0xfff916
        tariff_active_block_3_rate_7 = 0xfff917
        tariff_active_block_3_rate_8 = 0xfff918
        tariff_active_block_4_rate_1 = 0xfff919
        tariff_active_block_4_rate_2 = 0xfff91a
        tariff_active_block_4_rate_3 = 0xfff91b
        tariff_active_block_4_rate_4 = 0xfff91c
        tariff_active_block_4_rate_5 = 0xfff91d
        tariff_active_block_4_rate_6 = 0xfff91e
        tariff_active_block_4_rate_7 = 0xfff91f
        tariff_active_block_4_rate_8 = 0xfff920
        tariff_active_block_5_rate_1 = 0xfff921
        tariff_active_block_5_rate_2 = 0xfff922
        tariff_active_block_5_rate_3 = 0xfff923
        tariff_active_block_5_rate_4 = 0xfff924
        tariff_active_block_5_rate_5 = 0xfff925
        tariff_active_block_5_rate_6 = 0xfff926
        tariff_active_block_5_rate_7 = 0xfff927
        tariff_active_block_5_rate_8 = 0xfff928
        tariff_active_block_6_rate_1 = 0xfff929
        tariff_active_block_6_rate_2 = 0xfff92a
        tariff_active_block_6_rate_3 = 0xfff92b
        tariff_active_block_6_rate_4 = 0xfff92c
        tariff_active_block_6_rate_5 = 0xfff92d
        tariff_active_block_6_rate_6 = 0xfff92e
        tariff_active_block_6_rate_7 = 0xfff92f
        tariff_active_block_6_rate_8 = 0xfff930
        tariff_active_block_7_rate_1 = 0xfff931
        tariff_active_block_7_rate_2 = 0xfff932
        tariff_active_block_7_rate_3 = 0xfff933
        tariff_active_block_7_rate_4 = 0xfff934
        tariff_active_block_7_rate_5 = 0xfff935
        tariff_active_block_7_rate_6 = 0xfff936
        tariff_active_block_7_rate_7 = 0xfff937
        tariff_active_block_7_rate_8 = 0xfff938
        tariff_active_block_8_rate_1 = 0xfff939
        tariff_active_block_8_rate_2 = 0xfff93a
        tariff_active_block_8_rate_3 = 0xfff93b
        tariff_active_block_8_rate_4 = 0xfff93c
        tariff_active_block_8_rate_5 = 0xfff93d
        tariff_active_block_8_rate_6 = 0xfff93e
        tariff_active_block_8_rate_7 = 0xfff93f
        tariff_active_block_8_rate_8 = 0xfff940
        csq_net_op = 0xfffd1d
        daylight_savings_correction_flag = 0xffff0b
        decimal_places_displayed_in_energy_registers = 0xffff0c
        prepay_enabled_flag = 0xffff0d
        prepay_no_debt_recovery_when_emergency_credit_flag = 0xffff0e
        prepay_no_standing_charge_when_power_fail_flag = 0xffff0f
        backlight = 0xffff10
        load_switch = 0xffff11
        tariff_active_threshold_values = 0xffff1e
        tariff_future_threshold_values = 0xffff1f
        tariff_active_threshold_mask = 0xffff20
        tariff_future_threshold_mask = 0xffff21
        tariff_active_standing_charge = 0xffff22
        tariff_future_standing_charge = 0xffff23
        tariff_future_activation_datetime = 0xffff24
        tariff_active_tou_rate = 0xffff2b
        tariff_active_block_rate = 0xffff2c
        tariff_active_price_index_current = 0xffff2d
        tariff_active_price = 0xffff2e
        event_log = 0xffff49
        tariff_active_element_b_tou_rate = 0xffff4b
        tariff_active_element_b_price_index_current = 0xffff4c
        tariff_active_element_b_price = 0xffff4d
        tariff_active_tou_flag = 0xffff4e
        tariff_future_tou_flag = 0xffff4f
        read_element_b = 0xfffff8
        read_element_a = 0xfffffc

    class DayOfWeekType(Enum):
        sunday = 0
        monday = 1
        tuesday = 2
        wednesday = 3
        thursday = 4
        friday = 5
        saturday = 6

    class ThreePhaseMeterType(Enum):
        cx_ct_operated = 0
        ax_whole_current = 1

    class BacklightSettingType(Enum):
        normal_sp_or_always_off_3p = 0
        n1_seconds_turn_off_3p = 1
        n2_seconds_turn_off_3p = 2
        n3_seconds_turn_off_3p = 3
        n4_seconds_turn_off_3p = 4
        n5_seconds_turn_off_3p = 5
        n6_seconds_turn_off_3p = 6
        n7_seconds_turn_off_3p = 7
        n8_seconds_turn_off_3p = 8
        n9_seconds_turn_off_3p = 9
        n10_seconds_turn_off_3p = 10
        n11_seconds_turn_off_3p = 11
        n12_seconds_turn_off_3p = 12
        n13_seconds_turn_off_3p = 13
        n14_seconds_turn_off_3p = 14
        n15_seconds_turn_off_3p = 15
        n16_seconds_turn_off_3p = 16
        n17_seconds_turn_off_3p = 17
        n18_seconds_turn_off_3p = 18
        n19_seconds_turn_off_3p = 19
        n20_seconds_turn_off_3p = 20
        n21_seconds_turn_off_3p = 21
        n22_seconds_turn_off_3p = 22
        n23_seconds_turn_off_3p = 23
        n24_seconds_turn_off_3p = 24
        n25_seconds_turn_off_3p = 25
        n26_seconds_turn_off_3p = 26
        n27_seconds_turn_off_3p = 27
        n28_seconds_turn_off_3p = 28
        n29_seconds_turn_off_3p = 29
        n30_seconds_turn_off_3p = 30
        always_off_sp = 102
        always_on_sp = 119
        always_on_3p = 255

    class ThreePhaseMiddleOutput(Enum):
        auxiliary_relay_fitted = 0
        pulse_output_fitted = 1

    class LoadSwitchSettingType(Enum):
        normal_button_always = 0
        no_button_prepay_mode = 102
        no_button_credit_mode = 119
        never_button_required = 136

    class ThreePhaseFittedFlag(Enum):
        not_fitted = 0
        fitted = 1

    def __init__(self, len_message, object_id, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.len_message = len_message
        self.object_id = object_id

    def _read(self):
        _on = self.object_id
        if _on == VornMessage.ObjectIdType.element_b_instantaneous_active_power_import:
            self.message = VornMessage.InstantaneousActivePowerRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_count:
            self.message = VornMessage.MonetaryInfoTransactionCountRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l1:
            self.message = VornMessage.ThreePhaseInstantaneousVoltageL1Rec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.serial:
            self.message = VornMessage.SerialRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_serial:
            self.message = VornMessage.SerialRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.prepay_balance:
            self.message = VornMessage.PrepayBalanceRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.read_element_b:
            self.message = VornMessage.ReadingRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.read_element_a:
            self.message = VornMessage.ReadingRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.prepay_token_send:
            self.message = VornMessage.PrepayTokenSendRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_tou_rate:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_rate:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_price_index_current:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price_index_current:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_tou_flag:
            self.message = VornMessage.U1ValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_hardware_configuration:
            self.message = VornMessage.ThreePhaseHardwareConfigurationRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.load_switch:
            self.message = VornMessage.LoadSwitchRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_details:
            self.message = VornMessage.MonetaryInfoTransactionDetailsRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.csq_net_op:
            self.message = VornMessage.CsqNetOpRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_mask:
            self.message = VornMessage.TariffThresholdMaskRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_mask:
            self.message = VornMessage.TariffThresholdMaskRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l3:
            self.message = VornMessage.ThreePhaseInstantaneousVoltageL3Rec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.daylight_savings_correction_flag:
            self.message = VornMessage.FlagRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.prepay_enabled_flag:
            self.message = VornMessage.FlagRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.prepay_no_debt_recovery_when_emergency_credit_flag:
            self.message = VornMessage.FlagRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.prepay_no_standing_charge_when_power_fail_flag:
            self.message = VornMessage.FlagRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.instantaneous_voltage:
            self.message = VornMessage.InstantaneousVoltageRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.firmware_version:
            self.message = VornMessage.FirmwareRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l2:
            self.message = VornMessage.ThreePhaseInstantaneousVoltageL2Rec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_import:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_export:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_import:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_export:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_import:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_export:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_emergency_credit:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_ecredit_availability:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_debt_recovery_rate:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_emergency_credit:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_ecredit_availability:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_debt_recovery_rate:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_gas:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_gas:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_standing_charge:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_standing_charge:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_activation_datetime:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_price:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.hardware_version:
            self.message = VornMessage.HardwareRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.backlight:
            self.message = VornMessage.BacklightRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_a_or_single:
            self.message = VornMessage.TariffTimeSwitchSettingsRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_b:
            self.message = VornMessage.TariffTimeSwitchSettingsRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_values:
            self.message = VornMessage.TariffThresholdValuesRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_values:
            self.message = VornMessage.TariffThresholdValuesRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.time:
            self.message = VornMessage.TimeRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.instantaneous_active_power:
            self.message = VornMessage.InstantaneousActivePowerRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.element_a_instantaneous_active_power_import:
            self.message = VornMessage.InstantaneousActivePowerRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_8:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_1:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_2:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_3:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_4:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_5:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_6:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_7:
            self.message = VornMessage.U4leValueRec(self._io, self, self._root)
            self.message._read()
        else:
            self.message = VornMessage.DefaultRec(self._io, self, self._root)
            self.message._read()

    def _fetch_instances(self):
        _on = self.object_id
        if _on == VornMessage.ObjectIdType.element_b_instantaneous_active_power_import:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_count:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.serial:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_serial:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.prepay_balance:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.read_element_b:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.read_element_a:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.prepay_token_send:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_tou_rate:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_rate:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_price_index_current:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price_index_current:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_tou_flag:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_hardware_configuration:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.load_switch:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_details:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.csq_net_op:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_mask:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_mask:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.daylight_savings_correction_flag:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.prepay_enabled_flag:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.prepay_no_debt_recovery_when_emergency_credit_flag:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.prepay_no_standing_charge_when_power_fail_flag:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.instantaneous_voltage:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.firmware_version:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_import:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_export:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_import:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_export:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_import:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_export:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_emergency_credit:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_ecredit_availability:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_debt_recovery_rate:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_emergency_credit:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_ecredit_availability:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_debt_recovery_rate:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_gas:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_gas:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_standing_charge:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_standing_charge:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_activation_datetime:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_price:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.hardware_version:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.backlight:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_a_or_single:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_b:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_values:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_values:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.time:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.instantaneous_active_power:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.element_a_instantaneous_active_power_import:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_7:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_8:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_1:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_2:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_3:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_4:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_5:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_6:
            self.message._fetch_instances()
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_7:
            self.message._fetch_instances()
        else:
            self.message._fetch_instances()

    def _write__seq(self, io=None):
        super(VornMessage, self)._write__seq(io)
        _on = self.object_id
        if _on == VornMessage.ObjectIdType.element_b_instantaneous_active_power_import:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_count:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.serial:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_serial:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.prepay_balance:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.read_element_b:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.read_element_a:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.prepay_token_send:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_tou_rate:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_rate:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_price_index_current:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price_index_current:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_tou_flag:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_hardware_configuration:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.load_switch:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_details:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.csq_net_op:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_mask:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_mask:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.daylight_savings_correction_flag:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.prepay_enabled_flag:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.prepay_no_debt_recovery_when_emergency_credit_flag:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.prepay_no_standing_charge_when_power_fail_flag:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.instantaneous_voltage:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.firmware_version:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_import:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_export:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_import:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_export:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_import:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_export:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_emergency_credit:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_ecredit_availability:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_debt_recovery_rate:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_emergency_credit:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_ecredit_availability:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_debt_recovery_rate:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_gas:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_gas:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_standing_charge:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_standing_charge:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_activation_datetime:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_price:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.hardware_version:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.backlight:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_a_or_single:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_b:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_values:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_values:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.time:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.instantaneous_active_power:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.element_a_instantaneous_active_power_import:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_7:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_8:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_1:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_2:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_3:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_4:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_5:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_6:
            self.message._write__seq(self._io)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_7:
            self.message._write__seq(self._io)
        else:
            self.message._write__seq(self._io)

    def _check(self):
        _on = self.object_id
        if _on == VornMessage.ObjectIdType.element_b_instantaneous_active_power_import:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_count:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.serial:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_serial:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.prepay_balance:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.read_element_b:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.read_element_a:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.prepay_token_send:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_tou_rate:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_rate:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_price_index_current:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price_index_current:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_tou_flag:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_hardware_configuration:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.load_switch:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.monetary_info_transaction_details:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.csq_net_op:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_mask:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_mask:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.daylight_savings_correction_flag:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.prepay_enabled_flag:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.prepay_no_debt_recovery_when_emergency_credit_flag:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.prepay_no_standing_charge_when_power_fail_flag:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.instantaneous_voltage:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.firmware_version:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_instantaneous_voltage_l2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_import:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_active_export:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_import:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_reactive_export:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_import:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.three_phase_total_apparent_export:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_emergency_credit:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_ecredit_availability:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_prepayment_debt_recovery_rate:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_emergency_credit:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_ecredit_availability:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_prepayment_debt_recovery_rate:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_gas:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_gas:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_element_b_tou_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_tou_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_standing_charge:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_standing_charge:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_activation_datetime:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_price:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_element_b_price:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.hardware_version:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.backlight:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_a_or_single:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_time_switch_element_b:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_threshold_values:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_threshold_values:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.time:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.instantaneous_active_power:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.element_a_instantaneous_active_power_import:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_1_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_2_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_3_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_4_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_5_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_6_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_7_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_future_block_8_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_1_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_2_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_3_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_4_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_5_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_6_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_7_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_8:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_1:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_2:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_3:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_4:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_5:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_6:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        elif _on == VornMessage.ObjectIdType.tariff_active_block_8_rate_7:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        else:
            if self.message._root != self._root:
                raise kaitaistruct.ConsistencyError(u"message", self.message._root, self._root)
            if self.message._parent != self:
                raise kaitaistruct.ConsistencyError(u"message", self.message._parent, self)
        if hasattr(self, "_dirty"):
            self._dirty = False

    class MonetaryInfoTransactionCountRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.count = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.MonetaryInfoTransactionCountRec, self)._write__seq(io)
            self._io.write_u2le(self.count)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class ThreePhaseInstantaneousVoltageL1Rec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.voltage = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.ThreePhaseInstantaneousVoltageL1Rec, self)._write__seq(io)
            self._io.write_u2le(self.voltage)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class SerialRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.serial = (self._io.read_bytes_full()).decode(u"ASCII")

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.SerialRec, self)._write__seq(io)
            self._io.write_bytes((self.serial).encode(u"ASCII"))
            if not self._io.is_eof():
                raise kaitaistruct.ConsistencyError(u"serial", self._io.size() - self._io.pos(), 0)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class PrepayBalanceRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.balance = self._io.read_s4le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.PrepayBalanceRec, self)._write__seq(io)
            self._io.write_s4le(self.balance)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class ReadingRec(ReadWriteKaitaiStruct):
        """A single reading of element A or B: the element's total registers, as the meter's
object list defines them."""

        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.import_active = self._io.read_u4le()
            self.export_active = self._io.read_u4le()
            self.import_reactive = self._io.read_u4le()
            self.export_reactive = self._io.read_u4le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.ReadingRec, self)._write__seq(io)
            self._io.write_u4le(self.import_active)
            self._io.write_u4le(self.export_active)
            self._io.write_u4le(self.import_reactive)
            self._io.write_u4le(self.export_reactive)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class PrepayTokenSendRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.token = (self._io.read_bytes(20)).decode(u"ASCII")

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.PrepayTokenSendRec, self)._write__seq(io)
            self._io.write_bytes((self.token).encode(u"ASCII"))

        def _check(self):
            if len((self.token).encode(u"ASCII")) != 20:
                raise kaitaistruct.ConsistencyError(u"token", len((self.token).encode(u"ASCII")), 20)
            if hasattr(self, "_dirty"):
                self._dirty = False

    class U1ValueRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.value = self._io.read_u1()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.U1ValueRec, self)._write__seq(io)
            self._io.write_u1(self.value)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class ThreePhaseHardwareConfigurationRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.meter_type = KaitaiStream.resolve_enum(VornMessage.ThreePhaseMeterType, self._io.read_bits_int_be(1))
            self.middle_output_terminals = KaitaiStream.resolve_enum(VornMessage.ThreePhaseMiddleOutput, self._io.read_bits_int_be(1))
            self.disconnect_switch = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.gsm_communications = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.real_time_clock = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.magnetic_detection = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.terminal_cover_tamper_switch = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.top_cover_tamper_switch = KaitaiStream.resolve_enum(VornMessage.ThreePhaseFittedFlag, self._io.read_bits_int_be(1))
            self.unused = self._io.read_bytes(3)

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.ThreePhaseHardwareConfigurationRec, self)._write__seq(io)
            self._io.write_bits_int_be(1, self.meter_type.value)
            self._io.write_bits_int_be(1, self.middle_output_terminals.value)
            self._io.write_bits_int_be(1, self.disconnect_switch.value)
            self._io.write_bits_int_be(1, self.gsm_communications.value)
            self._io.write_bits_int_be(1, self.real_time_clock.value)
            self._io.write_bits_int_be(1, self.magnetic_detection.value)
            self._io.write_bits_int_be(1, self.terminal_cover_tamper_switch.value)
            self._io.write_bits_int_be(1, self.top_cover_tamper_switch.value)
            self._io.write_bytes(self.unused)

        def _check(self):
            if len(self.unused) != 3:
                raise kaitaistruct.ConsistencyError(u"unused", len(self.unused), 3)
            if hasattr(self, "_dirty"):
                self._dirty = False

    class LoadSwitchRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.setting = KaitaiStream.resolve_enum(VornMessage.LoadSwitchSettingType, self._io.read_u1())

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.LoadSwitchRec, self)._write__seq(io)
            self._io.write_u1(self.setting.value)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class MonetaryInfoTransactionDetailsRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.undecoded_bytes = self._io.read_bytes(8)
            self.payment_time = self._io.read_u4le()
            self.payment_value = self._io.read_s4le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.MonetaryInfoTransactionDetailsRec, self)._write__seq(io)
            self._io.write_bytes(self.undecoded_bytes)
            self._io.write_u4le(self.payment_time)
            self._io.write_s4le(self.payment_value)

        def _check(self):
            if len(self.undecoded_bytes) != 8:
                raise kaitaistruct.ConsistencyError(u"undecoded_bytes", len(self.undecoded_bytes), 8)
            if hasattr(self, "_dirty"):
                self._dirty = False

    class CsqNetOpRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.network_operator = self._io.read_bits_int_be(3)
            self.csq = self._io.read_bits_int_be(5)

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.CsqNetOpRec, self)._write__seq(io)
            self._io.write_bits_int_be(3, self.network_operator)
            self._io.write_bits_int_be(5, self.csq)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class TariffThresholdMaskRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.rate8 = self._io.read_bits_int_be(1) != 0
            self.rate7 = self._io.read_bits_int_be(1) != 0
            self.rate6 = self._io.read_bits_int_be(1) != 0
            self.rate5 = self._io.read_bits_int_be(1) != 0
            self.rate4 = self._io.read_bits_int_be(1) != 0
            self.rate3 = self._io.read_bits_int_be(1) != 0
            self.rate2 = self._io.read_bits_int_be(1) != 0
            self.rate1 = self._io.read_bits_int_be(1) != 0

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.TariffThresholdMaskRec, self)._write__seq(io)
            self._io.write_bits_int_be(1, int(self.rate8))
            self._io.write_bits_int_be(1, int(self.rate7))
            self._io.write_bits_int_be(1, int(self.rate6))
            self._io.write_bits_int_be(1, int(self.rate5))
            self._io.write_bits_int_be(1, int(self.rate4))
            self._io.write_bits_int_be(1, int(self.rate3))
            self._io.write_bits_int_be(1, int(self.rate2))
            self._io.write_bits_int_be(1, int(self.rate1))

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class ThreePhaseInstantaneousVoltageL3Rec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.voltage = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.ThreePhaseInstantaneousVoltageL3Rec, self)._write__seq(io)
            self._io.write_u2le(self.voltage)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class FlagRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.enabled_flag = self._io.read_u1()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.FlagRec, self)._write__seq(io)
            self._io.write_u1(self.enabled_flag)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class InstantaneousVoltageRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.voltage = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.InstantaneousVoltageRec, self)._write__seq(io)
            self._io.write_u2le(self.voltage)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class FirmwareRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.version_bytes = []
            i = 0
            while not self._io.is_eof():
                self.version_bytes.append(self._io.read_u1())
                i += 1

        def _fetch_instances(self):
            for i in range(len(self.version_bytes)):
                pass

        def _write__seq(self, io=None):
            super(VornMessage.FirmwareRec, self)._write__seq(io)
            for i in range(len(self.version_bytes)):
                if self._io.is_eof():
                    raise kaitaistruct.ConsistencyError(u"version_bytes", self._io.size() - self._io.pos(), 0)
                self._io.write_u1(self.version_bytes[i])
            if not self._io.is_eof():
                raise kaitaistruct.ConsistencyError(u"version_bytes", self._io.size() - self._io.pos(), 0)

        def _check(self):
            for i in range(len(self.version_bytes)):
                pass
            if hasattr(self, "_dirty"):
                self._dirty = False

    class ThreePhaseInstantaneousVoltageL2Rec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.voltage = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.ThreePhaseInstantaneousVoltageL2Rec, self)._write__seq(io)
            self._io.write_u2le(self.voltage)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class U4leValueRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.value = self._io.read_u4le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.U4leValueRec, self)._write__seq(io)
            self._io.write_u4le(self.value)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class HardwareRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.hardware = (self._io.read_bytes_full()).decode(u"ASCII")

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.HardwareRec, self)._write__seq(io)
            self._io.write_bytes((self.hardware).encode(u"ASCII"))
            if not self._io.is_eof():
                raise kaitaistruct.ConsistencyError(u"hardware", self._io.size() - self._io.pos(), 0)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class BacklightRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.setting = KaitaiStream.resolve_enum(VornMessage.BacklightSettingType, self._io.read_u1())

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.BacklightRec, self)._write__seq(io)
            self._io.write_u1(self.setting.value)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class TariffTimeSwitchSettingsRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.switch_settings = self._io.read_bytes(80)

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.TariffTimeSwitchSettingsRec, self)._write__seq(io)
            self._io.write_bytes(self.switch_settings)

        def _check(self):
            if len(self.switch_settings) != 80:
                raise kaitaistruct.ConsistencyError(u"switch_settings", len(self.switch_settings), 80)
            if hasattr(self, "_dirty"):
                self._dirty = False

    class TariffThresholdValuesRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.th1 = self._io.read_u2le()
            self.th2 = self._io.read_u2le()
            self.th3 = self._io.read_u2le()
            self.th4 = self._io.read_u2le()
            self.th5 = self._io.read_u2le()
            self.th6 = self._io.read_u2le()
            self.th7 = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.TariffThresholdValuesRec, self)._write__seq(io)
            self._io.write_u2le(self.th1)
            self._io.write_u2le(self.th2)
            self._io.write_u2le(self.th3)
            self._io.write_u2le(self.th4)
            self._io.write_u2le(self.th5)
            self._io.write_u2le(self.th6)
            self._io.write_u2le(self.th7)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class TimeRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.year = self._io.read_u1()
            self.month = self._io.read_u1()
            self.date = self._io.read_u1()
            self.hour = self._io.read_u1()
            self.minute = self._io.read_u1()
            self.second = self._io.read_u1()
            self.day_of_week = KaitaiStream.resolve_enum(VornMessage.DayOfWeekType, self._io.read_u1())

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.TimeRec, self)._write__seq(io)
            self._io.write_u1(self.year)
            self._io.write_u1(self.month)
            self._io.write_u1(self.date)
            self._io.write_u1(self.hour)
            self._io.write_u1(self.minute)
            self._io.write_u1(self.second)
            self._io.write_u1(self.day_of_week.value)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class DefaultRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.payload = self._io.read_bytes_full()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.DefaultRec, self)._write__seq(io)
            self._io.write_bytes(self.payload)
            if not self._io.is_eof():
                raise kaitaistruct.ConsistencyError(u"payload", self._io.size() - self._io.pos(), 0)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

    class InstantaneousActivePowerRec(ReadWriteKaitaiStruct):
        def __init__(self, _io=None, _parent=None, _root=None):
            self._io = _io
            self._parent = _parent
            self._root = _root

        def _read(self):
            self.power = self._io.read_u2le()

        def _fetch_instances(self):
            pass

        def _write__seq(self, io=None):
            super(VornMessage.InstantaneousActivePowerRec, self)._write__seq(io)
            self._io.write_u2le(self.power)

        def _check(self):
            if hasattr(self, "_dirty"):
                self._dirty = False

