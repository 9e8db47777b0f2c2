#!/usr/bin/env bash
# Installs a build into a temporary prefix and saves a picture of the whole screen with the
# installed program's window, its icon in the title bar, as docs/screenshots/installed-window.png.
# Runs Xvfb with openbox and takes the picture with ImageMagick's import (apt packages xvfb,
# openbox, imagemagick). Usage: docs/screenshot-installed.sh [build dir, default build/release]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" --strip >/dev/null
source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$work/home"
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
displayfile="$(mktemp -p "$work")"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=":$(head -n 1 "$displayfile")"
DISPLAY="$display" openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd "$work/home" && ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_DATA_DIRS="$work/usr/share:/usr/share" "$work/usr/bin/vastmere" -ShowScanDialogOnStartup false \
  -UILevel Normal "$work/home" >/dev/null 2>&1) &
pids+=($!)
sleep "${WAIT:-12}"
mkdir -p "$here/docs/screenshots"
DISPLAY="$display" import -window root "$here/docs/screenshots/installed-window.png"
ls -l "$here/docs/screenshots/installed-window.png"
