import kaitaistruct
from kaitaistruct import ReadWriteKaitaiStruct, KaitaiStream, BytesIO
from baseline import vorn_default_request_response


class VornData(ReadWriteKaitaiStruct):

    def __init__(self, len_data, _io=None, _parent=None, _root=None):
        self._io = _io
        self._parent = _parent
        self._root = _root if _root else self
        self.len_data = len_data

    def _read(self):
        if self.len_data > 0:
            self.format = self._io.read_u1()
        if self.len_data > 0:
            _on = self.format
            if _on == 1:
                self.body = vorn_default_request_response.VornDefaultRequestResponse(self.len_data - 1, self._io)
                self.body._read()
            else:
                self.body = self._io.read_bytes(self.len_data - 1)

    def _fetch_instances(self):
        if self.len_data > 0:
            pass
        if self.len_data > 0:
            _on = self.format
            if _on == 1:
                self.body._fetch_instances()

    def _write__seq(self, io=None):
        super(VornData, self)._write__seq(io)
        if self.len_data > 0:
            self._io.write_u1(self.format)
        if self.len_data > 0:
            _on = self.format
            if _on == 1:
                self.body._write__seq(self._io)
            else:
                self._io.write_bytes(self.body)

    def _check(self):
        if self.len_data > 0:
            pass
        if self.len_data > 0:
            _on = self.format
            if _on == 1:
                if self.body.len_data != self.len_data - 1:
                    raise kaitaistruct.ConsistencyError(u"body", self.body.len_data, self.len_data - 1)
            else:
                if len(self.body) != self.len_data - 1:
                    raise kaitaistruct.ConsistencyError(u"body", len(self.body), self.len_data - 1)
        if hasattr(self, "_dirty"):
            self._dirty = False
