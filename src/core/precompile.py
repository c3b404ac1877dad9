"""Writes the module codes of the engine's functions, compiled and marshalled, as a C++ include
(the build runs it: python precompile.py OUT). The engine makes every function's code from the
module code of its signature (func.cpp, compiled_module); with these it unmarshals that code at
import instead of compiling it. A source missing here is compiled at import, as before; the
tests name any such source, to be added below as they give it.
"""
import importlib.util
import marshal
import sys
import warnings

SOURCES = [
    # the entry's call, by signature
    "def f(self):\n    return 'entry'(self)\n",
    "def f(self, io):\n    return 'entry'(self, io)\n",
    "def f(self, _io, _parent, _root):\n    return 'entry'(self, _io, _parent, _root)\n",
    "def f(self, len_data, _io, _parent, _root):\n"
    "    return 'entry'(self, len_data, _io, _parent, _root)\n",
    "def f(self, len_message, object_id, _io, _parent, _root):\n"
    "    return 'entry'(self, len_message, object_id, _io, _parent, _root)\n",
    "def f(self, is_twin_element, _io, _parent, _root):\n"
    "    return 'entry'(self, is_twin_element, _io, _parent, _root)\n",
    "def f(self, num_channel_data, _io, _parent, _root):\n"
    "    return 'entry'(self, num_channel_data, _io, _parent, _root)\n",
    "def f(seconds):\n    return 'entry'(seconds)\n",
    "def f(rec):\n    return 'entry'(rec)\n",
    "def f(profile_log):\n    return 'entry'(profile_log)\n",
    "def f(is_twin_element, profile_log):\n    return 'entry'(is_twin_element, profile_log)\n",
    # the write-back handler: a closure over the record
    "def outer():\n"
    "    self = None\n"
    "    def f(parent, _io__raw_data):\n"
    "        return 'entry'(parent, _io__raw_data) if True else (self, )\n"
    "    return f\n",
    # functions whose body is Python code
    "def f(self):\n    pass\n",
    "def f(self):\n    if (self.len_data > 5):\n        pass\n",
]


def c_string(s):
    """`s` as a C string literal: plain characters as they are, every other one escaped (each
    escape ending its literal, so that a digit after it is not read into it)."""
    plain = lambda c: (c.isascii() and c.isalnum()) or c in " _.,:()'=<>+-"
    return '"' + "".join(c if plain(c) else f'\\x{ord(c):02x}""' for c in s) + '"'


def main(out):
    lines = ["// Made by precompile.py at build time: module codes, marshalled.",
             "constexpr long PRECOMPILED_MAGIC = %d;"
             % int.from_bytes(importlib.util.MAGIC_NUMBER, "little"),
             "struct Precompiled { const char* src; const char* data; Py_ssize_t size; };",
             "constexpr Precompiled PRECOMPILED[] = {"]
    for src in SOURCES:
        with warnings.catch_warnings():  # (calls of a constant warn)
            warnings.simplefilter("ignore")
            data = marshal.dumps(compile(src, "<vorn_frame_protocol>", "exec"))
        lines.append(f"    {{{c_string(src)},\n     {c_string(data.decode('latin-1'))}, {len(data)}}},")
    lines.append("};")
    text = "\n".join(lines) + "\n"
    try:
        with open(out) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1])
