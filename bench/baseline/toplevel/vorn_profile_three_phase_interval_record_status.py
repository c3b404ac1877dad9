from baseline.vorn_profile_three_phase_interval_record_status import VornProfileThreePhaseIntervalRecordStatus as VornProfileThreePhaseIntervalRecordStatusGenerated


class VornProfileThreePhaseIntervalRecordStatus(VornProfileThreePhaseIntervalRecordStatusGenerated):
    def __str__(self) -> "str":
        text = vorn_profile_three_phase_interval_record_status_pretty_print(self)
        if text is not None and type(text) is not str:
            raise TypeError(f"Expected str, got {type(text).__name__}")
        return text


def vorn_profile_three_phase_interval_record_status_pretty_print(rec: "VornProfileThreePhaseIntervalRecordStatusGenerated") -> "str":
    return (f"VornProfileThreePhaseIntervalRecordStatus(valid_data={rec.valid_data}, power_fail={rec.power_fail}, "
            f"phase_1_voltage_failure={rec.phase_1_voltage_failure}, phase_2_voltage_failure={rec.phase_2_voltage_failure}, "
            f"phase_3_voltage_failure={rec.phase_3_voltage_failure}, security_access={rec.security_access}, "
            f"md_reset={rec.md_reset}, time_update={rec.time_update}, log_reset={rec.log_reset}, )")
