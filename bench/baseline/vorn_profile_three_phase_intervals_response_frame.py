import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileThreePhaseIntervalsResponseFrame(ReadWriteKaitaiStruct):
    """Body of one three-phase intervals response frame: a byte holding the block number
    (7 bits) and a last-block flag (lowest bit), a byte holding the frame number within
    the block (7 bits) and a last-frame flag, then the frame's share of the block's data
    up to the end of the body. The data portions of a block's frames, in frame order,
    make up the response block."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        self.block_number = self._io.read_bits_int_be(7)
        self.block_is_last_flag = self._io.read_bits_int_be(1) != 0
        self.frame_number = self._io.read_bits_int_be(7)
        self.frame_is_last_flag = self._io.read_bits_int_be(1) != 0
        self.frame_data = self._io.read_bytes_full()

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileThreePhaseIntervalsResponseFrame, self)._write__seq(io)
        self._io.write_bits_int_be(7, self.block_number)
        self._io.write_bits_int_be(1, int(self.block_is_last_flag))
        self._io.write_bits_int_be(7, self.frame_number)
        self._io.write_bits_int_be(1, int(self.frame_is_last_flag))
        self._io.write_bytes(self.frame_data)
        if not self._io.is_eof():
            raise kaitaistruct.ConsistencyError(u"frame_data", self._io.size() - self._io.pos(), 0)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
