#!/usr/bin/env bash
# The main job on a fresh Debian machine: dependencies, release build, the plug-ins
# installed for this user, and the demo rendered into the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$PWD

"$root/scripts/deps.sh" build

cd "$root"
cmake --preset release
cmake --build --preset release --target Korvane_VST3 Korvane_LV2 Korvane_Standalone \
    KorvaneSplit_VST3 KorvaneSplit_LV2 korvane-render korvane-lv2-preset-files korvane-vst3-preset-files

artefacts="$root/build/release/processor/Korvane_artefacts/Release"
split="$root/build/release/processor/KorvaneSplit_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Korvane.vst3" "$HOME/.lv2/Korvane.lv2" "$HOME/.vst3/Korvane Split.vst3" "$HOME/.lv2/Korvane Split.lv2"
cp -r "$artefacts/VST3/Korvane.vst3" "$split/VST3/Korvane Split.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Korvane.lv2" "$split/LV2/Korvane Split.lv2" "$HOME/.lv2/"
# The factory presets: in the LV2 bundles already; for VST3, the standard user folder.
presets="$HOME/.vst3/presets/HALVERN"
mkdir -p "$presets"
rm -rf "$presets/Korvane" "$presets/Korvane Split"
cp -r "$root/build/release/presets/vst3/HALVERN/Korvane" "$root/build/release/presets/vst3/HALVERN/Korvane Split" "$presets/"
echo "Installed Korvane and Korvane Split: $HOME/.vst3/Korvane.vst3, $HOME/.vst3/Korvane Split.vst3,"
echo "  $HOME/.lv2/Korvane.lv2 and $HOME/.lv2/Korvane Split.lv2, and their presets in $presets"
echo "Standalone app: $artefacts/Standalone/Korvane"

cd "$start"
"$root/build/release/korvane-render"
