#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program on the demo reference database.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display is available for the Pylo window; try it under a virtual one: xvfb-run ./run.sh" >&2
    exit 1
fi

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target pylo

# build/bin/pylo finds the demo reference database beside itself, in build/bin/data/pylo.sqlite.
exec build/bin/pylo
