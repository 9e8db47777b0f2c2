#!/usr/bin/env bash
# Saves pictures of the file search over an opened ncdu scan file of a tree that is not on this
# disk: the main window with the scan, then the search window that Ctrl+F opened on it, searched
# for "*.log", under Xvfb at 1280x720 into docs/screenshots/scan-file-search*.png. Everything
# happens in a throw-away home. Needs the built program:
#   scripts/build --asan vastmere && docs/screenshot-scan-file-search.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/asan/app/main/vastmere}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" KIV_REGISTRY_ROOT="$work/registry"
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$here/search/engine/tests/data/server-scan.json" "$work/server-scan.json"
mkdir -p "$here/docs/screenshots"
main="$here/docs/screenshots/scan-file-search-main.png"
search="$here/docs/screenshots/scan-file-search.png"
xvfb-run -a -s "-screen 0 1280x720x24" dbus-run-session -- bash -c '
  "$1" -OPEN "$2" >/dev/null 2>&1 &
  sleep 12
  # The first start asks for the kind of user and offers the wizard: normal, and no wizard.
  xdotool key Return
  sleep 3
  xdotool key Escape
  sleep 2
  xdotool mousemove 250 227 click 1
  sleep 1
  import -window root "$3"
  xdotool key ctrl+f
  sleep 5
  xdotool type --delay 80 "*.log"
  xdotool key Return
  sleep 5
  import -window root "$4"
  kill %1' _ "$program" "$work/server-scan.json" "$main" "$search"
ls -l "$main" "$search"
