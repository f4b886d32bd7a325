#!/usr/bin/env bash
# Prints the path of the LLVM symbolizer the sanitizer presets use (CMakePresets.json
# names the same path), or stops with an error if it is missing.
set -euo pipefail
path=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ ! -x "$path" ]; then
    echo "symbolizer.sh: $path is missing (Debian's llvm-14 package): sanitizer reports would have no function names and their suppressions would match nothing" >&2
    exit 1
fi
echo "$path"
