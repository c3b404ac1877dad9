import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileLogRecordStatus(ReadWriteKaitaiStruct):
    """Profile log records reserve two bytes for status flags. This type defines the flags
    in those two bytes."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.unused_4 = self._io.read_bits_int_be(1) != 0
        self.unused_5 = self._io.read_bits_int_be(1) != 0
        self.unused_6 = self._io.read_bits_int_be(1) != 0
        self.unused_7 = self._io.read_bits_int_be(1) != 0
        self.unused_8 = self._io.read_bits_int_be(1) != 0
        self.unused_9 = self._io.read_bits_int_be(1) != 0
        self.unused_10 = self._io.read_bits_int_be(1) != 0
        self.reset = self._io.read_bits_int_be(1) != 0
        self.valid_data = self._io.read_bits_int_be(1) != 0
        self.power_fail = self._io.read_bits_int_be(1) != 0
        self.minor_time_error = self._io.read_bits_int_be(1) != 0
        self.major_time_error = self._io.read_bits_int_be(1) != 0
        self.comms_error = self._io.read_bits_int_be(1) != 0
        self.unused_1 = self._io.read_bits_int_be(1) != 0
        self.unused_2 = self._io.read_bits_int_be(1) != 0
        self.unused_3 = self._io.read_bits_int_be(1) != 0

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileLogRecordStatus, self)._write__seq(io)
        self._io.write_bits_int_be(1, int(self.unused_4))
        self._io.write_bits_int_be(1, int(self.unused_5))
        self._io.write_bits_int_be(1, int(self.unused_6))
        self._io.write_bits_int_be(1, int(self.unused_7))
        self._io.write_bits_int_be(1, int(self.unused_8))
        self._io.write_bits_int_be(1, int(self.unused_9))
        self._io.write_bits_int_be(1, int(self.unused_10))
        self._io.write_bits_int_be(1, int(self.reset))
        self._io.write_bits_int_be(1, int(self.valid_data))
        self._io.write_bits_int_be(1, int(self.power_fail))
        self._io.write_bits_int_be(1, int(self.minor_time_error))
        self._io.write_bits_int_be(1, int(self.major_time_error))
        self._io.write_bits_int_be(1, int(self.comms_error))
        self._io.write_bits_int_be(1, int(self.unused_1))
        self._io.write_bits_int_be(1, int(self.unused_2))
        self._io.write_bits_int_be(1, int(self.unused_3))

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
