#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program on the demo reference database.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target pylo-screen demo_database

echo "The windows are not built yet: running the command-line screener pylo-screen on the"
echo "sample prescription of the demo reference database (demo/sample-review.json)."
echo
exec build/bin/pylo-screen group --input demo/sample-review.json
