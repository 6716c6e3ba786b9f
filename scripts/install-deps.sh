#!/bin/sh
# Installs, from Debian's packages only, everything the build, the tests and
# the package checks need.
# Run as root or as a user who may use sudo.
set -eu

packages="build-essential cmake pkg-config ninja-build
 qt6-base-dev zlib1g-dev libdeflate-dev libisal-dev libpugixml-dev libgsf-1-dev
 libgtest-dev libgmock-dev
 fonts-liberation python3 python3-openpyxl python3-xlwt python3-xlrd libreoffice-calc-nogui
 python3-uno python3-xlsxwriter
 python3-odf
 xvfb xauth
 hyperfine
 dpkg-dev file lintian desktop-file-utils appstream parallel bash-completion openbox"

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $as_root apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
fi
