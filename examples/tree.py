"""Prints a decoded tree: public fields in the order they were set, nested codecs indented."""
import enum

from kaitaistruct import KaitaiStruct


def fmt(value):
    if isinstance(value, (bytes, bytearray)):
        return value.hex(" ") if value else "(empty)"
    if isinstance(value, enum.Enum):
        return f"{type(value).__name__}.{value.name} ({value.value:#x})"
    return repr(value)


def show(obj, title=None, indent=0, out=print):
    pad = "  " * indent
    out(f"{pad}{title or type(obj).__name__}")
    for name, value in vars(obj).items():
        if name.startswith("_"):
            continue
        if isinstance(value, KaitaiStruct):
            show(value, f"{name}: {type(value).__name__}", indent + 1, out)
        elif isinstance(value, list) and value and isinstance(value[0], KaitaiStruct):
            out(f"{pad}  {name}: [{len(value)}]")
            for i, item in enumerate(value):
                show(item, f"[{i}] {type(item).__name__}", indent + 2, out)
        else:
            out(f"{pad}  {name} = {fmt(value)}")
