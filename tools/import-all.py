"""Imports every module of the installed package (run from outside the source tree)."""
import importlib
import pkgutil

import vorn_frame_protocol

names = [m.name for m in pkgutil.walk_packages(vorn_frame_protocol.__path__, "vorn_frame_protocol.")]
for name in names:
    importlib.import_module(name)
print(f"installed from {vorn_frame_protocol.__path__[0]}: {len(names)} modules import")
