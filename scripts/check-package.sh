#!/bin/sh
# Builds the Debian package from build/ (after scripts/build.sh), installs it
# into a scratch root and runs the installed programs from there, checks the
# package, the menu entry and the AppStream metainfo, and takes pictures of the
# installed window as a user starts it from the menu:
#   scripts/check-package.sh [PICTURE_DIR]    (default build/package/screenshots)
set -eu
cd "$(dirname "$0")/.."
pictures="$(realpath -m "${1:-build/package/screenshots}")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

rm -f build/package/tallowin_*.deb
(cd build && cpack -G DEB >/dev/null)
deb="$(ls build/package/tallowin_*.deb)"
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

# apt resolves the package's dependencies from Debian's archive.
apt-get install --simulate --quiet "./$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt cannot install the package"; }

root="$scratch/root"
dpkg-deb --extract "$deb" "$root"
version="$(sed -n 's/^project(Tallowin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
for program in tallowin tallowin-batch; do
    [ -L "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not a link"
    shown="$("$root/usr/bin/$program" --version)"
    [ "$shown" = "$program $version" ] || fail "$program --version says \"$shown\""
    echo "$shown"
done

# A highlight of the installed samples, once in one run and once split over
# several local jobs with GNU parallel, as docs/usage.md shows: the same outputs.
samples="$root/usr/lib/tallowin/Samples"
mkdir "$scratch/one" "$scratch/split"
"$root/usr/bin/tallowin-batch" --position 3 --chars C1 --output "$scratch/one" "$samples"
find "$samples" -name '*.xlsx' -print0 |
    parallel -0 -j 3 -n 1 "$root/usr/bin/tallowin-batch" --jobs 1 --position 3 --chars C1 --output "$scratch/split"
count=0
for source in "$samples"/*.xlsx; do
    name="$(basename "$source")"
    cmp -s "$scratch/one/$name" "$scratch/split/$name" || fail "$name differs between one run and parallel jobs"
    cmp -s "$source" "$scratch/one/$name" && fail "$name was not highlighted"
    count=$((count + 1))
done
[ "$count" -ge 1 ] || fail "the package holds no sample workbook"
echo "highlighted $count samples, the same in one run and in parallel jobs"

# The installed bash completion completes a scope.
completion="$root/usr/share/bash-completion/completions/tallowin-batch"
offered="$(bash -c '. /usr/share/bash-completion/bash_completion && . "$1" &&
    COMP_LINE="tallowin-batch --scope c" COMP_POINT=24 && COMP_WORDS=($COMP_LINE) COMP_CWORD=2 &&
    _tallowin_batch && echo "${COMPREPLY[*]}"' sh "$completion")"
[ "$offered" = "columns cells" ] || fail "the bash completion offers \"$offered\" after --scope c"

desktop="$(ls "$root"/usr/share/applications/*.desktop)"
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
lintian --fail-on error "$deb"

# The window as a user starts it from the menu, on a virtual display with a
# throw-away home. The first start's sample record shows that the program found
# Samples/ beside its real executable, though it was started through the link.
home="$scratch/home"
mkdir -p "$home/.config" "$home/Desktop"
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" PATH="$root/usr/bin:$PATH" \
    xvfb-run -a -s "-screen 0 800x700x24 -dpi 96" ./scripts/picture-menu-entry.sh "$desktop" "$pictures" \
    "$samples/Order List.xlsx" "$samples/Inventory.xlsx"
grep -q '^Snapshot=..*' "$home/.config/Quorvant.ini" || fail "the installed program found no sample files"
echo "package checks passed"
