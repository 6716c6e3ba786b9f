#!/bin/sh
# Starts the window on a virtual display (96 dpi) with a throw-away home folder
# and saves a picture of it: scripts/screenshot.sh [OUT.png]
# Needs a build (scripts/build.sh) and the packages xvfb and xauth.
set -eu
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/main-window.png}")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A stored output folder, so the picture shows a typical path, not the temporary home.
mkdir -p "$home/.config"
printf '[Tallowin]\nText1=/home/ann/Desktop/\n' >"$home/.config/Quorvant.ini"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" \
    xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" ./build/tools/tallowin-screenshot "$out"
echo "Saved $out"
