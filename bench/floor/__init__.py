"""The benchmark's floor routines (vorn_floor.cpp), built by `make build` into <build>/floor/.

load() gives the module set up with the package's classes, or None when it was not built.
"""
import glob
import importlib.util
import os

from kaitaistruct import BytesIO, KaitaiStream

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_loaded = []


def path():
    """The built module's file, or None."""
    build = os.path.join(ROOT, os.environ.get("BUILD", "build/dev"))
    found = glob.glob(os.path.join(build, "floor", "vorn_floor.*.so"))
    return found[0] if found else None


def load():
    if not _loaded:
        _loaded.append(_load())
    return _loaded[0]


def _load():
    file = path()
    if file is None:
        return None
    from vorn_frame_protocol.generated import (vorn_data, vorn_default_request_response,
                                               vorn_event_log_response, vorn_frame, vorn_message)
    spec = importlib.util.spec_from_file_location("vorn_floor", file)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.setup(KaitaiStream=KaitaiStream, BytesIO=BytesIO,
                 VornEventLogResponse=vorn_event_log_response.VornEventLogResponse,
                 VornFrame=vorn_frame.VornFrame, VornData=vorn_data.VornData,
                 VornDefaultRequestResponse=vorn_default_request_response.VornDefaultRequestResponse,
                 VornMessage=vorn_message.VornMessage)
    return module
