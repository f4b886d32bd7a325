# Sourced by render-images.sh and preview.sh: installs the Debian packages the
# image generator needs (Python with numpy and Pillow, and the two font
# families it draws text with).  Re-renders are byte-identical on Debian 12
# (bookworm) with these packages.
KORVANE_ART_PACKAGES="python3-numpy python3-pil fonts-play fonts-roboto-unhinted"

korvane_art_deps() {
    missing=""
    for p in $KORVANE_ART_PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    tries=0
    # another apt-get may hold the dpkg lock for a while: wait for it
    until DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing; do
        tries=$((tries + 1))
        if [ "$tries" -ge 40 ]; then
            echo "could not install:$missing" >&2
            return 1
        fi
        [ "$tries" -eq 1 ] && $sudo apt-get update || true
        sleep 15
    done
}
