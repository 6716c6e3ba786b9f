#!/bin/bash
# Starts the program by a menu entry's Exec line and saves a picture of the
# display, twice: as from the menu (no files) and as "Open with" on FILES.
#   picture-menu-entry.sh ENTRY.desktop PICTURE_DIR FILE...
# Runs on a display (xvfb-run); the program is found on the PATH. A window
# manager (openbox) frames the window with its title bar, as on a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
entry="$1" pictures="$2"
shift 2
read -r -a words <<<"$(sed -n 's/^Exec=//p' "$entry")"
mkdir -p "$pictures"
openbox &
manager=$!
trap 'kill "$manager"' EXIT

picture() { # NAME FILE...
    local name="$1" command=() word
    shift
    for word in "${words[@]}"; do
        if [ "$word" = "%F" ]; then command+=("$@"); else command+=("$word"); fi
    done
    "${command[@]}" &
    local window=$!
    sleep 3
    kill -0 "$window" || { echo "${command[0]} ended at start-up" >&2; return 1; }
    ./build/tools/tallowin-grab-screen "$pictures/$name.png"
    kill "$window"
    wait "$window" || true
    echo "saved $pictures/$name.png"
}

picture from-menu
picture open-with "$@"
