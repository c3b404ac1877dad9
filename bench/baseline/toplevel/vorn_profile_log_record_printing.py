"""The status part of the profile log record texts: the six named flags."""


def status_text(status) -> str:
    return (f"VornProfileLogRecordStatus(reset={status.reset}, valid_data={status.valid_data}, "
            f"power_fail={status.power_fail}, minor_time_error={status.minor_time_error}, "
            f"major_time_error={status.major_time_error}, comms_error={status.comms_error})")
