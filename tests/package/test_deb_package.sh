#!/usr/bin/env bash
# Makes the .deb of a build, unpacks it into a temp root and checks that what
# a user runs works from there: orpa-sync's demo (database, store, provider
# library and a run both ways) and the desktop program's start, both from
# the links in usr/bin.
#
#   test_deb_package.sh BUILD_DIR [CPACK]
set -euo pipefail

build=$(cd "$1" && pwd)
cpack=${2:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && "$cpack" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
}
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"

# The package names what it needs at run time, found or declared.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libsqlite3-0 firebird3.0-server-core; do
    case "$depends" in
    *"$package"*) ;;
    *) fail "Depends lacks $package: $depends" ;;
    esac
done

root="$work/root"
dpkg -x "$deb" "$root"
app="$root/usr/lib/orpa-outlook-sync"
for path in usr/bin/orpa-outlook-sync usr/bin/orpa-sync usr/bin/localmapi \
    usr/lib/orpa-outlook-sync/libmapi32.so usr/lib/orpa-outlook-sync/Languages/English.lng \
    usr/lib/orpa-outlook-sync/Languages/Deutsch.lng usr/lib/orpa-outlook-sync/orpa-outlook-sync.html \
    usr/share/applications/orpa-outlook-sync.desktop usr/share/doc/orpa-outlook-sync/orpa-outlook-sync.html \
    usr/share/icons/hicolor/48x48/apps/orpa-outlook-sync.png \
    usr/share/icons/hicolor/256x256/apps/orpa-outlook-sync.png; do
    [ -e "$root/$path" ] || fail "the package lacks /$path"
done
# The links must stay inside the package: relative, resolving within the root.
[ "$(readlink "$root/usr/bin/orpa-sync")" = "../lib/orpa-outlook-sync/orpa-sync" ] ||
    fail "usr/bin/orpa-sync links to $(readlink "$root/usr/bin/orpa-sync")"
grep -qx "Exec=orpa-outlook-sync" "$root/usr/share/applications/orpa-outlook-sync.desktop" ||
    fail "the menu entry does not start the program by name"

# Nothing of the user's: settings, profiles and data in the temp folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
unset LOCALMAPI_PROFILE_DIR ORPA_BIN_DIR

"$root/usr/bin/orpa-sync" demo "$work/demo" >"$work/demo.log" 2>&1 || {
    cat "$work/demo.log" >&2
    fail "orpa-sync demo from the package failed"
}
grep -q "^contacts: " "$work/demo.log" || {
    cat "$work/demo.log" >&2
    fail "the demo printed no summary"
}
# The desktop program starts from the package, finds its language files and
# the provider, runs the demo database once and ends (its screenshot mode).
settings="$XDG_CONFIG_HOME/ORPA-Outlook Sync"
cat >"$settings/ORPA-Outlook Sync.ini" <<INI
[Options]
DBType=0
LocDBFile=$work/demo/demo.orpa
SyncItems=29
DeleteItems=1
INI
LOCALMAPI_PROFILE_DIR="$work/demo/profiles" ORPA_SCREENSHOT_DIR="$work/shots" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/orpa-outlook-sync" >"$work/desktop.log" 2>&1 || {
    cat "$work/desktop.log" >&2
    fail "the desktop program from the package ended with an error"
}
[ -s "$work/shots/main.png" ] || fail "the desktop program showed no main window"
# Its run is logged for the main window's status area.
grep -q " both contacts: " "$settings/runs.log" || fail "the desktop program's run is not in runs.log"
echo "PASS: $deb installs into a root of its own and runs"
