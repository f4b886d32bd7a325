#!/bin/sh
# Composes the panel, enabled and disabled side by side, from images/ into
# preview.png (or the file given as the first argument).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/preview.png}"
. "$here/art/ensure-deps.sh"
korvane_art_deps
cd "$here/art"
exec /usr/bin/python3 -B compose_preview.py "$here/images" "$out"
