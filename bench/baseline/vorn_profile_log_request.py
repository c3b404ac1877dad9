import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileLogRequest(ReadWriteKaitaiStruct):
    """Body of a profile log request: the time of the records asked for. It travels under
    the data formats 0x03 and 0x04 of VornData; the caller sets the format in the
    wrapping VornData, since the format byte is no part of this body."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.timestamp = self._io.read_u4be()

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileLogRequest, self)._write__seq(io)
        self._io.write_u4be(self.timestamp)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
