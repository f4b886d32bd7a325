#!/bin/sh
# Renders the demo's speech through Korvane at 32 and at 8 bands with korvane-render and
# draws the speech, the carrier and the two results as spectrograms side by side into
# docs/pictures/spectrograms.png. Run after ./scripts/build-and-install.sh (or it builds
# the renderer itself).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/resources/art/ensure-deps.sh"
korvane_art_deps

render="$root/build/release/korvane-render"
if [ ! -x "$render" ]; then
    "$root/scripts/deps.sh" build
    (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target korvane-render)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$render" --demo-inputs . --quiet
"$render" --modulator korvane-demo-speech.wav --carrier korvane-demo-carrier.wav --output vocoded-32.wav --quiet
"$render" --modulator korvane-demo-speech.wav --carrier korvane-demo-carrier.wav --output vocoded-8.wav \
    --set dbBand32=0 --set dbBand16=0 --set dbBand8=1 --quiet

/usr/bin/python3 -B "$here/spectrograms.py" "$here/spectrograms.png" \
    "Speech (the voice)" korvane-demo-speech.wav \
    "Carrier (sawtooth chord)" korvane-demo-carrier.wav \
    "Korvane, 32 bands" vocoded-32.wav \
    "Korvane, 8 bands" vocoded-8.wav
echo "Wrote $here/spectrograms.png"
