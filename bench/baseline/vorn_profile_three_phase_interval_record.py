import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from baseline import vorn_profile_three_phase_interval_record_status


class VornProfileThreePhaseIntervalRecord(ReadWriteKaitaiStruct):
    """One interval record of a three-phase response block: an unsigned 32-bit
    little-endian value for each of the block's channels, then two status bytes."""

    def __init__(self, num_channel_data, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.num_channel_data = num_channel_data

    def _read(self):
        self.channel_data = []
        for i in range(self.num_channel_data):
            self.channel_data.append(self._io.read_u4le())

        self.status = vorn_profile_three_phase_interval_record_status.VornProfileThreePhaseIntervalRecordStatus(self._io)
        self.status._read()

    def _fetch_instances(self):
        for i in range(len(self.channel_data)):
            pass

        self.status._fetch_instances()

    def _write__seq(self, io=None):
        super(VornProfileThreePhaseIntervalRecord, self)._write__seq(io)
        for i in range(len(self.channel_data)):
            self._io.write_u4le(self.channel_data[i])

        self.status._write__seq(self._io)

    def _check(self):
        if len(self.channel_data) != self.num_channel_data:
            raise kaitaistruct.ConsistencyError(u"channel_data", len(self.channel_data), self.num_channel_data)
        for i in range(len(self.channel_data)):
            pass

        if hasattr(self, "_dirty"):

            self._dirty = False
