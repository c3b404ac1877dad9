// Pieces shared by the profile log record printers: "label=value" pairs and the status text,
// which shows the six named flags of VornProfileLogRecordStatus as True or False.
#pragma once

#include "vorn.hpp"

namespace vorn::profile_log {

inline Piece text(const char* t) { return Piece{Piece::TEXT, t}; }

inline Piece value(const char* attr) {
    Piece p{Piece::VALUE};
    p.attr = Name{attr};
    return p;
}

// The text of `attr` (or of the record itself when null) made by `sub`, when `when` holds.
inline Piece nested(const char* attr, const Printer& sub, const Expr* when = nullptr) {
    Piece p{Piece::NESTED};
    if (attr) p.attr = Name{attr};
    p.sub = &sub;
    p.when = when;
    return p;
}

inline const Printer status_printer{
    {},
    {text("VornProfileLogRecordStatus(reset="), value("reset"), text(", valid_data="),
     value("valid_data"), text(", power_fail="), value("power_fail"),
     text(", minor_time_error="), value("minor_time_error"), text(", major_time_error="),
     value("major_time_error"), text(", comms_error="), value("comms_error"), text(")")}};

// Binds `<name>(rec)`, the printing function of `p`, with its annotations held as text.
inline int add_printer(PyObject* module, const char* name, const Printer& p,
                       const char* rec_annotation) {
    Ref ann(Py_BuildValue("{ssss}", "rec", rec_annotation, "return", "str"));
    if (!ann) return -1;
    return add_function(module_ctx(module), FuncDesc{name, {"rec"}}, printer_impl, &p, ann.get());
}

}  // namespace vorn::profile_log
