from baseline.vorn_profile_three_phase_interval_record import VornProfileThreePhaseIntervalRecord as VornProfileThreePhaseIntervalRecordGenerated
from baseline.toplevel.vorn_profile_three_phase_interval_record_status import vorn_profile_three_phase_interval_record_status_pretty_print


class VornProfileThreePhaseIntervalRecord(VornProfileThreePhaseIntervalRecordGenerated):
    def __str__(self) -> "str":
        text = vorn_profile_three_phase_interval_record_pretty_print(self)
        if text is not None and type(text) is not str:
            raise TypeError(f"Expected str, got {type(text).__name__}")
        return text


def vorn_profile_three_phase_interval_record_pretty_print(rec: "VornProfileThreePhaseIntervalRecordGenerated") -> "str":
    values = ", ".join(str(v) for v in rec.channel_data)
    return f"VornProfileThreePhaseIntervalRecord(values=({values}), status={vorn_profile_three_phase_interval_record_status_pretty_print(rec.status)})"
