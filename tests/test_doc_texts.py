"""Documentation texts of every class and enumeration of the package.

A class carries a text only where one is called for; enumerations, nested record classes
other than ReadingRec, the decoding and printing subclasses and the codecs that only serve
them carry none. The table covers every class the modules define: a class added without a
row fails the coverage test.
"""
import importlib
import pkgutil

import pytest

import vorn_frame_protocol
import vorn_frame_protocol.generated

MESSAGE_ENUMS = ("ObjectIdType", "DayOfWeekType", "ThreePhaseMeterType", "BacklightSettingType",
                 "ThreePhaseMiddleOutput", "LoadSwitchSettingType", "ThreePhaseFittedFlag")
MESSAGE_RECORDS_WITHOUT_TEXT = (
    "U4leValueRec", "InstantaneousVoltageRec", "InstantaneousActivePowerRec", "SerialRec",
    "FirmwareRec", "HardwareRec", "TimeRec", "U1ValueRec", "FlagRec", "BacklightRec",
    "LoadSwitchRec", "CsqNetOpRec", "PrepayBalanceRec", "PrepayTokenSendRec",
    "MonetaryInfoTransactionCountRec", "MonetaryInfoTransactionDetailsRec",
    "TariffThresholdValuesRec", "TariffThresholdMaskRec", "TariffTimeSwitchSettingsRec",
    "ThreePhaseHardwareConfigurationRec", "ThreePhaseInstantaneousVoltageL1Rec",
    "ThreePhaseInstantaneousVoltageL2Rec", "ThreePhaseInstantaneousVoltageL3Rec", "DefaultRec")

G = "generated."

# (module below vorn_frame_protocol, qualified name, expected __doc__)
DOCS = [
    # frame envelope
    (G + "vorn_frame", "VornFrame",
     "The VORN protocol lets a client program talk to the meter maker's smart meters.\n"
     "All information is exchanged in frames of one fixed format; this class describes\n"
     "that frame as the maker's interface document defines it."),
    (G + "vorn_frame", "VornFrame.AckNakCodes", None),
    (G + "vorn_default_request_response", "VornDefaultRequestResponse",
     "Body of data format 0x01, shared by requests and responses: a three-byte object id,\n"
     "a read/write flag and a payload. A request's payload is usually empty, a response's\n"
     "usually not."),
    (G + "vorn_default_request_response", "VornDefaultRequestResponse.ReadWriteFlags", None),
    # message vocabulary
    (G + "vorn_message", "VornMessage",
     "A message body. The layout of its data depends on the object being read; this class\n"
     "defines it for a number of known messages. Some of them follow the meter maker's\n"
     "documentation, most were worked out by studying the protocol itself."),
    *[(G + "vorn_message", f"VornMessage.{name}", None) for name in MESSAGE_ENUMS],
    (G + "vorn_message", "VornMessage.ReadingRec",
     "A single reading of element A or B: the element's total registers, as the meter's\n"
     "object list defines them."),
    *[(G + "vorn_message", f"VornMessage.{name}", None) for name in MESSAGE_RECORDS_WITHOUT_TEXT],
    # event log
    (G + "vorn_event_log_request", "VornEventLogRequest",
     "Event log request, the body of data format 0x05. It has the shape of the first four\n"
     "bytes of the default body (object id, read/write flag, payload), except that the\n"
     "read/write byte becomes log_idx, an index from 0 to 9 that selects one range of\n"
     "event log entries, and no payload follows. The format byte 0x05 is not part of this\n"
     "body: set the format and the read/write value properly when building the VornData\n"
     "that carries it."),
    (G + "vorn_event_log_response", "VornEventLogResponse", None),
    (G + "vorn_event_log_response", "VornEventLogResponse.EventIdType", None),
    (G + "vorn_event_log_response", "VornEventLogResponse.ReadWriteFlags", None),
    (G + "vorn_event_log_response", "VornEventLogResponse.EventRec", None),
    # half-hourly profile logs
    (G + "vorn_profile_log_request", "VornProfileLogRequest",
     "The request travels under the data formats 0x03 and 0x04 of VornData. The caller\n"
     "must set the format in the wrapping VornData: the format byte is no part of this\n"
     "body."),
    (G + "vorn_profile_log_response", "VornProfileLogResponse",
     "Body of a profile log response, for profile logs 1 and 2 alike."),
    (G + "vorn_profile_log_record_status", "VornProfileLogRecordStatus",
     "Profile log records reserve two bytes for status flags. This type defines the flags\n"
     "in those two bytes."),
    (G + "vorn_profile_log_1_record", "VornProfileLog1Record",
     "Profile logs are a special kind of message of the VORN protocol. The response to a\n"
     "profile log 1 request is a fixed 80 bytes that contain four of these 14-byte records."),
    (G + "vorn_profile_log_2_record", "VornProfileLog2Record",
     "Profile logs are a special kind of message of the VORN protocol. The response to a\n"
     "profile log 2 request takes one of two forms, depending on whether the meter is a\n"
     "twin-element meter; both return 80 bytes. A single-element meter returns three\n"
     "22-byte records for three half-hour periods, a twin-element meter two 34-byte\n"
     "records for two half-hour periods."),
    ("vorn_profile_log_1_response", "VornProfileLog1Response", None),
    ("vorn_profile_log_2_response", "VornProfileLog2Response", None),
    # three-phase interval profile
    (G + "vorn_profile_three_phase_intervals_request", "VornProfileThreePhaseIntervalsRequest",
     "The format byte of this request must be 0x14. VornData sets it, so this codec\n"
     "neither holds nor writes that byte."),
    (G + "vorn_profile_three_phase_intervals_request",
     "VornProfileThreePhaseIntervalsRequest.ProfileNumber", None),
    (G + "vorn_profile_three_phase_intervals_response_block",
     "VornProfileThreePhaseIntervalsResponseBlock",
     "Three-phase intervals are requested from meters by a profile request. Responses are\n"
     "returned over a number of frames; a block is the data portion of several frames\n"
     "joined together, plus a block header. This module defines the shape of a block."),
    ("vorn_profile_three_phase_interval_record_status",
     "VornProfileThreePhaseIntervalRecordStatus", None),
    ("vorn_profile_three_phase_interval_record", "VornProfileThreePhaseIntervalRecord", None),
    ("vorn_profile_three_phase_intervals_block_header",
     "VornProfileThreePhaseIntervalsBlockHeader", None),
    ("vorn_profile_three_phase_intervals_response_frame",
     "VornProfileThreePhaseIntervalsResponseFrame", None),
    # codecs that only serve the modules above
    (G + "vorn_data", "VornData", None),
    (G + "vorn_profile_log_1_response", "VornProfileLog1Response", None),
    (G + "vorn_profile_log_2_response", "VornProfileLog2Response", None),
    (G + "vorn_profile_three_phase_interval_record_status",
     "VornProfileThreePhaseIntervalRecordStatus", None),
    (G + "vorn_profile_three_phase_interval_record", "VornProfileThreePhaseIntervalRecord", None),
    (G + "vorn_profile_three_phase_intervals_block_header",
     "VornProfileThreePhaseIntervalsBlockHeader", None),
    (G + "vorn_profile_three_phase_intervals_response_frame",
     "VornProfileThreePhaseIntervalsResponseFrame", None),
]


def package_modules():
    """Every module of the package and of its generated sub-package, imported."""
    names = []
    for pkg in (vorn_frame_protocol, vorn_frame_protocol.generated):
        names += [m.name for m in pkgutil.iter_modules(pkg.__path__, pkg.__name__ + ".")
                  if not m.ispkg]
    return [importlib.import_module(n) for n in sorted(names)]


def defined_classes(module):
    """(module, qualified name) of each class the module defines, nested ones included; classes
    bound from other modules are left to those."""
    found = []

    def walk(cls):
        found.append((module.__name__.removeprefix("vorn_frame_protocol."), cls.__qualname__))
        for v in vars(cls).values():
            if isinstance(v, type) and v.__qualname__ == f"{cls.__qualname__}.{v.__name__}":
                walk(v)

    for v in vars(module).values():
        if isinstance(v, type) and v.__module__ == module.__name__ and "." not in v.__qualname__:
            walk(v)
    return found


def lookup(modname, qualname):
    obj = importlib.import_module("vorn_frame_protocol." + modname)
    for part in qualname.split("."):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("modname,qualname,expected", DOCS,
                         ids=[f"{m}:{q}" for m, q, _ in DOCS])
def test_documentation_text(modname, qualname, expected):
    obj = lookup(modname, qualname)
    assert obj.__module__ == "vorn_frame_protocol." + modname
    assert obj.__doc__ == expected


def test_table_covers_every_class_and_enumeration():
    modules = package_modules()
    # both packages were searched: the codec modules and the printing and decoding modules
    assert {m.__name__.rsplit(".", 1)[0] for m in modules} == {
        "vorn_frame_protocol", "vorn_frame_protocol.generated"}
    found = [key for m in modules for key in defined_classes(m)]
    table = [(m, q) for m, q, _ in DOCS]
    assert len(table) == len(set(table)), "a class has two rows"
    assert sorted(found) == sorted(table)
