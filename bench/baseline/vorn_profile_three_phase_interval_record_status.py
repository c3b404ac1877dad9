import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileThreePhaseIntervalRecordStatus(ReadWriteKaitaiStruct):
    """Status flags of a three-phase interval record: two bytes, flags taken from the most
    significant bit of the first byte on, the last seven bits reserved."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.valid_data = self._io.read_bits_int_be(1) != 0
        self.power_fail = self._io.read_bits_int_be(1) != 0
        self.phase_1_voltage_failure = self._io.read_bits_int_be(1) != 0
        self.phase_2_voltage_failure = self._io.read_bits_int_be(1) != 0
        self.phase_3_voltage_failure = self._io.read_bits_int_be(1) != 0
        self.security_access = self._io.read_bits_int_be(1) != 0
        self.md_reset = self._io.read_bits_int_be(1) != 0
        self.time_update = self._io.read_bits_int_be(1) != 0
        self.log_reset = self._io.read_bits_int_be(1) != 0
        self.reserved = self._io.read_bits_int_be(7)

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileThreePhaseIntervalRecordStatus, self)._write__seq(io)
        self._io.write_bits_int_be(1, int(self.valid_data))
        self._io.write_bits_int_be(1, int(self.power_fail))
        self._io.write_bits_int_be(1, int(self.phase_1_voltage_failure))
        self._io.write_bits_int_be(1, int(self.phase_2_voltage_failure))
        self._io.write_bits_int_be(1, int(self.phase_3_voltage_failure))
        self._io.write_bits_int_be(1, int(self.security_access))
        self._io.write_bits_int_be(1, int(self.md_reset))
        self._io.write_bits_int_be(1, int(self.time_update))
        self._io.write_bits_int_be(1, int(self.log_reset))
        self._io.write_bits_int_be(7, self.reserved)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
