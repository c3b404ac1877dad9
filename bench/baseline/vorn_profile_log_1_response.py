import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO


class VornProfileLog1Response(ReadWriteKaitaiStruct):
    """Response to a profile log 1 request: a big-endian timestamp and four log 1 records.
    Decoded by vorn_frame_protocol.vorn_profile_log_1_response."""

    def __init__(self, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self

    def _read(self):
        pass

    def _fetch_instances(self):
        pass

    def _write__seq(self, io=None):
        super(VornProfileLog1Response, self)._write__seq(io)

    def _check(self):
        if hasattr(self, "_dirty"):
            self._dirty = False
