import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from enum import Enum


class VornDefaultRequestResponse(ReadWriteKaitaiStruct):

    class ReadWriteFlags(Enum):
        read = 0
        write = 1

    def __init__(self, len_data, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.len_data = len_data

    def _read(self):
        self.object_id = self._io.read_bytes(3)
        self.read_write = KaitaiStream.resolve_enum(VornDefaultRequestResponse.ReadWriteFlags, self._io.read_u1())
        self.payload = self._io.read_bytes(self.len_data - 4)

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornDefaultRequestResponse, self)._write__seq(io)
        self._io.write_bytes(self.object_id)
        self._io.write_u1(self.read_write.value)
        self._io.write_bytes(self.payload)

    def _check(self):
        if len(self.object_id) != 3:
            raise kaitaistruct.ConsistencyError(u"object_id", len(self.object_id), 3)
        if len(self.payload) != self.len_data - 4:
            raise kaitaistruct.ConsistencyError(u"payload", len(self.payload), self.len_data - 4)
        if hasattr(self, "_dirty"):
            self._dirty = False
