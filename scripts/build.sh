#!/bin/sh
# Configures and builds one preset (default: "default") with every core.
set -eu
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" -G Ninja >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
