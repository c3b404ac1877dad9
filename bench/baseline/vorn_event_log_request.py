import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornEventLogRequest(ReadWriteKaitaiStruct):
    """Event log request, the body of data format 0x05. It has the shape of the first four
    bytes of the default body (object id, read/write flag, payload), except that the
    read/write byte becomes log_idx, an index from 0 to 9 that selects one range of
    event log entries, and no payload follows. The format byte 0x05 is not part of this
    body: set the format and the read/write value properly when building the VornData
    that carries it."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.object_id = self._io.read_bytes(3)
        self.log_idx = self._io.read_u1()

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornEventLogRequest, self)._write__seq(io)
        self._io.write_bytes(self.object_id)
        self._io.write_u1(self.log_idx)

    def _check(self):
        if len(self.object_id) != 3:
            raise kaitaistruct.ConsistencyError(u"object_id", len(self.object_id), 3)
        if hasattr(self, "_dirty"):
            self._dirty = False
