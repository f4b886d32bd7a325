#!/usr/bin/env bash
# Installs the Debian packages that are missing from the given groups.
#   scripts/deps.sh build      what the plug-ins, the renderer and the package need
#   scripts/deps.sh test       plus what the tests need
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# What the build needs is debian/control's Build-Depends (one list for the package and
# for a build from this tree), with the compiler and Debian's build tools
# (build-essential, which dpkg-buildpackage asks for), and the face the dialogs use.
build=(build-essential
       fonts-ipafont-gothic)   # a Japanese face the editor's dialogs can draw with
while read -r pkg; do
    build+=("$pkg")
done < <(awk '
    /^#/ { next }
    /^[A-Za-z-]+:/ { field = $1 }
    field == "Build-Depends:" {
        line = $0; sub(/^Build-Depends:/, "", line)
        n = split(line, parts, ",")
        for (i = 1; i <= n; ++i) {
            p = parts[i]; sub(/\(.*\)/, "", p); gsub(/[ \t]/, "", p)
            if (p == "debhelper-compat") p = "debhelper"
            if (p != "") print p
        }
    }' "$here/../debian/control")
test=(libgtest-dev libgmock-dev lilv-utils sordi xvfb xauth gdb
      libxtst-dev                   # a user's clicks and keys on the Standalone's window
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
