#!/bin/sh
# Runs one GoogleTest binary for ctest: its output as it is and its own exit status, except that a run that
# passed with a test skipped ends with 77, which the entry declares its skip code. A failure is never hidden
# behind a skip.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -eq 0 ] && printf '%s\n' "$out" | grep -q '^\[  SKIPPED \]'; then exit 77; fi
exit "$rc"
