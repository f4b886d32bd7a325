#!/usr/bin/env bash
# The main job on a fresh Debian machine: dependencies, release build, the plug-ins
# installed for this user, and the demo rendered into the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$PWD

"$root/scripts/deps.sh" build

cd "$root"
cmake --preset release
cmake --build --preset release --target Korvane_VST3 Korvane_LV2 Korvane_Standalone korvane-render

artefacts="$root/build/release/processor/Korvane_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Korvane.vst3" "$HOME/.lv2/Korvane.lv2"
cp -r "$artefacts/VST3/Korvane.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Korvane.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Korvane.vst3 and $HOME/.lv2/Korvane.lv2"
echo "Standalone app: $artefacts/Standalone/Korvane"

cd "$start"
"$root/build/release/korvane-render"
