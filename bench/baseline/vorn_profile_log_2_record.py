import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from baseline import vorn_profile_log_record_status


class VornProfileLog2Record(ReadWriteKaitaiStruct):
    """Profile logs are a special kind of message of the VORN protocol. The response to a
    profile log 2 request takes one of two forms, depending on whether the meter is a
    twin-element meter; both return 80 bytes. A single-element meter returns three
    22-byte records for three half-hour periods, a twin-element meter two 34-byte
    records for two half-hour periods."""

    def __init__(self, is_twin_element, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.is_twin_element = is_twin_element

    def _read(self):
        self.timestamp = self._io.read_u4le()
        self.status = vorn_profile_log_record_status.VornProfileLogRecordStatus(self._io)
        self.status._read()
        self.active_export_a = self._io.read_u4le()
        self.reactive_import_a = self._io.read_u4le()
        self.reactive_export_a = self._io.read_u4le()
        self.voltage = self._io.read_u4le()
        if self.is_twin_element:
            self.active_export_b = self._io.read_u4le()
        if self.is_twin_element:
            self.reactive_import_b = self._io.read_u4le()
        if self.is_twin_element:
            self.reactive_export_b = self._io.read_u4le()

    def _fetch_instances(self):
        self.status._fetch_instances()
        if self.is_twin_element:
            pass
        if self.is_twin_element:
            pass
        if self.is_twin_element:
            pass

    def _write__seq(self, io=None):
        super(VornProfileLog2Record, self)._write__seq(io)
        self._io.write_u4le(self.timestamp)
        self.status._write__seq(self._io)
        self._io.write_u4le(self.active_export_a)
        self._io.write_u4le(self.reactive_import_a)
        self._io.write_u4le(self.reactive_export_a)
        self._io.write_u4le(self.voltage)
        if self.is_twin_element:
            self._io.write_u4le(self.active_export_b)
        if self.is_twin_element:
            self._io.write_u4le(self.reactive_import_b)
        if self.is_twin_element:
            self._io.write_u4le(self.reactive_export_b)

    def _check(self):
        if self.is_twin_element:
            pass
        if self.is_twin_element:
            pass
        if self.is_twin_element:
            pass
        if hasattr(self, "_dirty"):
            self._dirty = False
