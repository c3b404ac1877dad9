from baseline.vorn_profile_log_2_response import VornProfileLog2Response as VornProfileLog2ResponseGenerated
from baseline.toplevel.vorn_profile_log_2_record import VornProfileLog2Record, vorn_profile_log_2_record_pretty_print
from kaitaistruct import BytesIO, KaitaiStream


class VornProfileLog2Response(VornProfileLog2ResponseGenerated):
    def _read(self):
        self.request_timestamp = self._io.read_u4be()
        self.records = []
        for i in range(2 if self.is_twin_element else 3):
            _t = VornProfileLog2Record(self.is_twin_element, self._io)
            _t._read()
            self.records.append(_t)

    def __str__(self):
        records = [vorn_profile_log_2_record_pretty_print(r) for r in self.records]
        return "VornProfileLog2Response(records=" + ", ".join(records) + ")"


def vorn_decode_profile_log_2_response(is_twin_element: bool, profile_log: bytes) -> VornProfileLog2Response:
    is_twin_element = True if is_twin_element else False
    if type(profile_log) is not bytes:
        raise TypeError(f"profile_log must be bytes, not {type(profile_log).__name__}")
    _io = KaitaiStream(BytesIO(profile_log))
    log = VornProfileLog2Response(is_twin_element, _io=_io)
    log._read()
    return log
