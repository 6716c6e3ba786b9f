#!/bin/sh
# Installs what is missing, builds, and starts the window.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default
exec ./build/bin/tallowin "$@"
