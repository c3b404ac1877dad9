#!/bin/sh
# Runs a command with the sanitizer runtime preloaded and the sanitizer-built package first on
# the import path. Reports abort the process with a non-zero status.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
asan_lib="$(${CXX:-g++} -print-file-name=libasan.so)"
# The C++ runtime too: the sanitizer finds the runtime's exception throw only if it is loaded
# when the sanitizer starts, and aborts at the first C++ exception otherwise.
cxx_lib="$(${CXX:-g++} -print-file-name=libstdc++.so)"
export LD_PRELOAD="$asan_lib $cxx_lib"
export PYTHONMALLOC=malloc
export VORN_PACKAGE_ROOT="${ASAN_ROOT:-$root/build/asan/pkg}"
export PYTHONPATH="$VORN_PACKAGE_ROOT${PYTHONPATH:+:$PYTHONPATH}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$@"
