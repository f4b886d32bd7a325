#!/usr/bin/env bash
# Builds the debug preset (JUCE assertions on) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh" test

cd "$root"
cmake --preset debug
cmake --build --preset debug
# The editor tests need an X display: use a virtual one unless there is a real one.
if [ -n "${DISPLAY:-}" ]; then
    ctest --preset debug "$@"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset debug "$@"
fi
