from baseline.vorn_profile_three_phase_intervals_block_header import VornProfileThreePhaseIntervalsBlockHeader as VornProfileThreePhaseIntervalsBlockHeaderGenerated
from baseline.toplevel.util import vorn_epoch_seconds_to_datetime


class VornProfileThreePhaseIntervalsBlockHeader(VornProfileThreePhaseIntervalsBlockHeaderGenerated):
    def __str__(self) -> "str":
        text = vorn_profile_three_phase_intervals_block_header_pretty_print(self)
        if text is not None and type(text) is not str:
            raise TypeError(f"Expected str, got {type(text).__name__}")
        return text


def vorn_profile_three_phase_intervals_block_header_pretty_print(rec: "VornProfileThreePhaseIntervalsBlockHeaderGenerated") -> "str":
    ids = ", ".join(c.hex() for c in rec.channel_ids)
    return (f"VornProfileThreePhaseIntervalsBlockHeader(block_start_time={vorn_epoch_seconds_to_datetime(rec.block_start_time)}, "
            f"interval_duration={rec.interval_duration}, num_channel_ids={rec.num_channel_ids}, channel_ids=({ids}))")
