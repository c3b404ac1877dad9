from baseline.vorn_profile_log_2_record import VornProfileLog2Record
from baseline.toplevel.vorn_profile_log_record_printing import status_text


def vorn_profile_log_2_record_pretty_print(rec: "VornProfileLog2Record") -> "str":
    text = (f"VornProfileLog2Record(timestamp={rec.timestamp}, status={status_text(rec.status)}, "
            f"active_export_a={rec.active_export_a}, reactive_import_a={rec.reactive_import_a}, "
            f"reactive_export_a={rec.reactive_export_a}, voltage={rec.voltage}")
    if rec.is_twin_element:
        text += (f", active_export_b={rec.active_export_b}, "
                 f"reactive_import_b={rec.reactive_import_b}, "
                 f"reactive_export_b={rec.reactive_export_b}")
    return text + ")"
