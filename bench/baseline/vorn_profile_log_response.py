import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileLogResponse(ReadWriteKaitaiStruct):
    """Body of a profile log response, for profile logs 1 and 2 alike: a timestamp and, in
    a body longer than 5 bytes, 80 bytes that hold the log records undecoded."""

    def __init__(self, len_data, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.len_data = len_data

    def _read(self):
        self.timestamp = self._io.read_u4le()
        if self.len_data > 5:
            self.payload = self._io.read_bytes(80)

    def _fetch_instances(self):
        if self.len_data > 5:
            pass

    def _write__seq(self, io=None):
        super(VornProfileLogResponse, self)._write__seq(io)
        self._io.write_u4le(self.timestamp)
        if self.len_data > 5:
            self._io.write_bytes(self.payload)

    def _check(self):
        if self.len_data > 5:
            if len(self.payload) != 80:
                raise kaitaistruct.ConsistencyError(u"payload", len(self.payload), 80)
        if hasattr(self, "_dirty"):
            self._dirty = False
