#!/usr/bin/env bash
# Saves a picture of the whole screen with the file-search window started as the program's only
# window on a wizard task ("vastmere -SEARCH -SHOWWIZARD <task>"), the wizard docked beside it, as
# docs/screenshots/search-window-wizard.png. Runs Xvfb with openbox at 1280x720 and takes the
# picture with ImageMagick's import (apt packages xvfb, openbox, imagemagick). Needs the built
# program: scripts/build --asan -j3 vastmere && docs/screenshot-search-wizard.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/asan/app/main/vastmere}"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
(cd "$work/home" && ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  "$program" -SEARCH -SHOWWIZARD "${TASK:-Find very old files}" >/dev/null 2>&1) &
pids+=($!)
sleep "${WAIT:-15}"
mkdir -p "$here/docs/screenshots"
DISPLAY="$display" import -window root "$here/docs/screenshots/search-window-wizard.png"
ls -l "$here/docs/screenshots/search-window-wizard.png"
