import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from enum import Enum


class VornProfileThreePhaseIntervalsRequest(ReadWriteKaitaiStruct):
    """Request for the interval profile of a three-phase meter, by profile number and time
    window. It is the body of data format 0x14: the format byte must be 0x14 and is set
    by VornData, so this codec neither holds nor writes it. The meter answers over
    several response frames whose data portions make up response blocks."""

    class ProfileNumber(Enum):
        profile_0 = 0
        profile_1 = 1
        reset = 255

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.profile_number = KaitaiStream.resolve_enum(VornProfileThreePhaseIntervalsRequest.ProfileNumber, self._io.read_u1())
        self.start_time = self._io.read_u4be()
        self.end_time = self._io.read_u4be()
        self.trailing_fixed = self._io.read_bytes(4)

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileThreePhaseIntervalsRequest, self)._write__seq(io)
        self._io.write_u1(self.profile_number.value)
        self._io.write_u4be(self.start_time)
        self._io.write_u4be(self.end_time)
        self._io.write_bytes(self.trailing_fixed)

    def _check(self):
        if len(self.trailing_fixed) != 4:
            raise kaitaistruct.ConsistencyError(u"trailing_fixed", len(self.trailing_fixed), 4)
        if hasattr(self, "_dirty"):
            self._dirty = False
