#!/usr/bin/env bash
# Installs the Debian packages that are missing from the given groups.
#   scripts/deps.sh build      what the plug-ins and the renderer need
#   scripts/deps.sh test       plus what the tests need
set -euo pipefail

build=(cmake make g++ pkg-config juce-modules-source lv2-dev
       libasound2-dev libcurl4-gnutls-dev libflac-dev libvorbis-dev libogg-dev
       libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libx11-dev libxext-dev
       libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev libfontconfig-dev
       libsoxr-dev             # the renderer's band-limited resampling of a carrier
       libsndfile1-dev         # the renderer's audio files (WAV, RF64, W64, AIFF, FLAC, Ogg, Opus, CAF)
       libjack-jackd2-dev      # the Standalone's JACK client (libjack itself is loaded at run time)
       fonts-ipafont-gothic)   # a Japanese face the editor's dialogs can draw with
test=(libgtest-dev libgmock-dev lilv-utils sordi xvfb xauth gdb
      clang-14 libclang-rt-14-dev llvm-14   # the asan and tsan presets, libFuzzer, the symbolizer
      ardour                        # a DAW that renders through the built plug-ins
      jackd2)                       # a JACK server (dummy backend) for the Standalone's ports

wanted=()
for group in "$@"; do
    case "$group" in
        build) wanted+=("${build[@]}") ;;
        test)  wanted+=("${build[@]}" "${test[@]}") ;;
        *) echo "deps.sh: unknown group '$group' (build or test)" >&2; exit 2 ;;
    esac
done

missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "deps.sh: need root or sudo to install ${missing[*]}" >&2; exit 2; }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
