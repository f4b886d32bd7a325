#!/bin/sh
# Renders the thirteen editor images from the generator in art/ into images/.
# Usage: resources/render-images.sh [name ...]   (default: all thirteen)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/art/ensure-deps.sh"
korvane_art_deps
cd "$here/art"
exec /usr/bin/python3 -B render_images.py "$here/images" "$@"
