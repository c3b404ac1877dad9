#!/bin/sh
# Print the path of a CPython 3.13 interpreter that has its C headers.
for cand in \
    "$VORN_PYTHON" \
    $( (pyenv root 2>/dev/null || echo "$HOME/.pyenv") | sed 's|$|/versions|' | xargs -I{} sh -c 'ls -d {}/3.13*/bin/python3.13 2>/dev/null' ) \
    /usr/local/bin/python3.13 /usr/bin/python3.13 python3.13
do
    [ -n "$cand" ] || continue
    command -v "$cand" >/dev/null 2>&1 || continue
    if "$cand" -c 'import sys, sysconfig, os; sys.exit(0 if sys.version_info[:2] == (3, 13) and os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)' 2>/dev/null; then
        command -v "$cand"
        exit 0
    fi
done
echo "find-python: no CPython 3.13 with headers found (set VORN_PYTHON)" >&2
exit 1
