import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from baseline import vorn_profile_log_record_status


class VornProfileLog1Record(ReadWriteKaitaiStruct):
    """Profile logs are a special kind of message of the VORN protocol. The response to a
    profile log 1 request is a fixed 80 bytes that contain four of these 14-byte records."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.timestamp = self._io.read_u4le()
        self.status = vorn_profile_log_record_status.VornProfileLogRecordStatus(self._io)
        self.status._read()
        self.import_a = self._io.read_u4le()
        self.import_b = self._io.read_u4le()

    def _fetch_instances(self):
        self.status._fetch_instances()

    def _write__seq(self, io=None):
        super(VornProfileLog1Record, self)._write__seq(io)
        self._io.write_u4le(self.timestamp)
        self.status._write__seq(self._io)
        self._io.write_u4le(self.import_a)
        self._io.write_u4le(self.import_b)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
