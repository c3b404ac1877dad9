import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileThreePhaseIntervalsBlockHeader(ReadWriteKaitaiStruct):
    """Header of a three-phase intervals response block: the start time of the block's
    first interval (seconds, unsigned 32-bit big-endian, like the request's times), the
    interval length in minutes, the channel count and a 3-byte id for each channel."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.block_start_time = self._io.read_u4be()
        self.interval_duration = self._io.read_u1()
        self.num_channel_ids = self._io.read_u1()
        self.channel_ids = []
        for i in range(self.num_channel_ids):
            self.channel_ids.append(self._io.read_bytes(3))

    def _fetch_instances(self):
        for i in range(len(self.channel_ids)):
            pass

    def _write__seq(self, io=None):
        super(VornProfileThreePhaseIntervalsBlockHeader, self)._write__seq(io)
        self._io.write_u4be(self.block_start_time)
        self._io.write_u1(self.interval_duration)
        self._io.write_u1(self.num_channel_ids)
        for i in range(len(self.channel_ids)):
            self._io.write_bytes(self.channel_ids[i])

    def _check(self):
        if len(self.channel_ids) != self.num_channel_ids:
            raise kaitaistruct.ConsistencyError(u"channel_ids", len(self.channel_ids), self.num_channel_ids)
        for i in range(len(self.channel_ids)):
            if len(self.channel_ids[i]) != 3:
                raise kaitaistruct.ConsistencyError(u"channel_ids", len(self.channel_ids[i]), 3)

        if hasattr(self, "_dirty"):

            self._dirty = False
