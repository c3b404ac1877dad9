from datetime import datetime, timedelta, timezone

VORN_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)


def vorn_epoch_seconds_to_datetime(seconds) -> "datetime":
    return VORN_EPOCH + timedelta(seconds=seconds)
