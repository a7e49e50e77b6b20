#!/usr/bin/env bash
# Takes PNG screenshots of the desktop program under a virtual X server: the
# main window, the options dialog, the progress window during a run, the
# main window after the run (its status area showing the run's figures), the
# conflict preview and the run's closing message.
#
#   tests/screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
#
# BUILD_DIR defaults to "build" (the programs are in BUILD_DIR/bin), OUTPUT_DIR
# to "screenshots". Nothing outside a temp folder is touched: the settings
# folder, the provider's profiles, the demo database and the store live there.
# The program photographs its own windows (ORPA_SCREENSHOT_DIR) and ends on
# its own after one run. When the run meets no conflict, the preview is shown
# with sample rows.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
out=${2:-screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin="$build/bin"
for program in orpa-outlook-sync orpa-sync localmapi libmapi32.so; do
    [ -e "$bin/$program" ] || { echo "missing $bin/$program: build the project first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

# Sample data: an ORPA database and a store with contacts, synchronized once.
# The demo keeps the provider's profiles in its own folder.
"$bin/orpa-sync" demo "$work/demo" >/dev/null
export LOCALMAPI_PROFILE_DIR="$work/demo/profiles"

# The desktop program's settings: the demo database, all kinds.
settings="$XDG_CONFIG_HOME/ORPA-Outlook Sync"
mkdir -p "$settings"
cat >"$settings/ORPA-Outlook Sync.ini" <<INI
[Options]
DBType=0
LocDBFile=$work/demo/demo.orpa
SyncItems=29
DeleteItems=1
INI

rm -f "$out"/{main,options,progress,status,changes,preview,message}.png
ORPA_SCREENSHOT_DIR="$out" xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/orpa-outlook-sync" || {
    echo "the program ended with exit code $?" >&2
    exit 1
}

missing=0
for shot in main options changes progress status preview; do
    if [ -s "$out/$shot.png" ]; then
        echo "$out/$shot.png"
    else
        echo "no screenshot of the $shot window" >&2
        missing=1
    fi
done
for shot in message; do
    [ -s "$out/$shot.png" ] && echo "$out/$shot.png"
done
exit $missing
