#!/usr/bin/env bash
# Every program answers --version with its name and the project's version,
# and --help with its usage, both with status 0 and without a display.
# Usage: version-and-help.sh VERSION PROGRAM...
set -uo pipefail
version=$1
shift
failures=0
for program in "$@"; do
    name=$(basename "$program")
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --version 2>&1)
    status=$?
    if [ $status -ne 0 ] || [ "$answer" != "$name $version" ]; then
        echo "FAIL: $name --version gave status $status and \"$answer\""
        failures=$((failures + 1))
    fi
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --help 2>&1)
    status=$?
    if [ $status -ne 0 ] || ! grep -q "^Usage: $name" <<<"$answer"; then
        echo "FAIL: $name --help gave status $status and \"$answer\""
        failures=$((failures + 1))
    fi
done
exit $failures
