#!/usr/bin/env bash
# Builds the debug preset (JUCE assertions on) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh" test

cd "$root"
cmake --preset debug
cmake --build --preset debug
ctest --preset debug "$@"
