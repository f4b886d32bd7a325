#!/usr/bin/env bash
# Regenerates the demo's speech sample with espeak-ng and sox (Debian packages).
# The result is committed; the build embeds it in korvane-render.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "make-demo-speech: needs $tool (apt-get install espeak-ng sox)" >&2; exit 2; }
done
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en-us -s 135 -p 45 -w "$tmp/raw.wav" \
    "This is Korvane. A voice on the main input, a synthesizer on the sidechain. Every word becomes a chord."
# 44.1 kHz mono, normalised, 16-bit FLAC: small enough to keep in the repository.
sox "$tmp/raw.wav" -r 44100 -b 16 -c 1 "$here/demo/speech.flac" norm -1 rate -v 44100
ls -l "$here/demo/speech.flac"
