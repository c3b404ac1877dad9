"""Pure-Python codecs written the way generated Kaitai Struct Python code is: the yardstick
for `make bench` and a second opinion in the equivalence tests."""
