from baseline.vorn_profile_log_1_response import VornProfileLog1Response as VornProfileLog1ResponseGenerated
from baseline.toplevel.vorn_profile_log_1_record import VornProfileLog1Record, vorn_profile_log_1_record_pretty_print
from kaitaistruct import BytesIO, KaitaiStream


class VornProfileLog1Response(VornProfileLog1ResponseGenerated):
    def _read(self):
        self.request_timestamp = self._io.read_u4be()
        self.records = []
        for i in range(4):
            _t = VornProfileLog1Record(self._io)
            _t._read()
            self.records.append(_t)

    def __str__(self):
        records = [vorn_profile_log_1_record_pretty_print(r) for r in self.records]
        return "VornProfileLog1Response(records=" + ", ".join(records) + ")"


def vorn_decode_profile_log_1_response(profile_log: bytes) -> VornProfileLog1Response:
    if type(profile_log) is not bytes:
        raise TypeError(f"profile_log must be bytes, not {type(profile_log).__name__}")
    _io = KaitaiStream(BytesIO(profile_log))
    log = VornProfileLog1Response(_io)
    log._read()
    return log
