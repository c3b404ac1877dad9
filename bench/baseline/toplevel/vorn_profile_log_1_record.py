from baseline.vorn_profile_log_1_record import VornProfileLog1Record
from baseline.toplevel.vorn_profile_log_record_printing import status_text


def vorn_profile_log_1_record_pretty_print(rec: "VornProfileLog1Record") -> "str":
    return (f"VornProfileLog1Record(timestamp={rec.timestamp}, status={status_text(rec.status)}, "
            f"import_a={rec.import_a}, import_b={rec.import_b})")
