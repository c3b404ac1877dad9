import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileLog2Response(ReadWriteKaitaiStruct):
    """Response to a profile log 2 request: a big-endian timestamp and three log 2 records
    (single-element meter) or two (twin-element meter).
    Decoded by vorn_frame_protocol.vorn_profile_log_2_response."""

    def __init__(self, is_twin_element, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.is_twin_element = is_twin_element

    def _read(self):
        pass

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileLog2Response, self)._write__seq(io)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
