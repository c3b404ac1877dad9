// Pieces shared by the profile log record printers: "label=value" pairs and the status text,
// which shows the six named flags of VornProfileLogRecordStatus as True or False.
#pragma once

#include "vorn.hpp"

namespace vorn::profile_log {

inline const Printer status_printer{
    {},
    {text("VornProfileLogRecordStatus(reset="), value("reset"), text(", valid_data="),
     value("valid_data"), text(", power_fail="), value("power_fail"),
     text(", minor_time_error="), value("minor_time_error"), text(", major_time_error="),
     value("major_time_error"), text(", comms_error="), value("comms_error"), text(")")}};

}  // namespace vorn::profile_log
