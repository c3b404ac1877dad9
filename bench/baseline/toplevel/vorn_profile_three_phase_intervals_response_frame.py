from baseline.vorn_profile_three_phase_intervals_response_frame import VornProfileThreePhaseIntervalsResponseFrame as VornProfileThreePhaseIntervalsResponseFrameGenerated


class VornProfileThreePhaseIntervalsResponseFrame(VornProfileThreePhaseIntervalsResponseFrameGenerated):
    def __str__(self) -> "str":
        text = vorn_profile_three_phase_intervals_response_frame_pretty_print(self)
        if text is not None and type(text) is not str:
            raise TypeError(f"Expected str, got {type(text).__name__}")
        return text


def vorn_profile_three_phase_intervals_response_frame_pretty_print(rec: "VornProfileThreePhaseIntervalsResponseFrame") -> "str":
    return (f"VornProfileThreePhaseIntervalsResponseFrame(block_number={rec.block_number}, block_is_last_flag={rec.block_is_last_flag}, "
            f"frame_number={rec.frame_number}, frame_is_last_flag={rec.frame_is_last_flag}, frame_data={rec.frame_data.hex()})")
