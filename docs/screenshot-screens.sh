#!/usr/bin/env bash
# Saves pictures of the whole screen, window manager frames included, into docs/screenshots at
# three screen sizes (1100x800, 1280x720, 1600x1000): screen-<size>-window.png where the window
# opens after the scan of a small home folder, -details-dates.png (its details list scrolled to the
# dates), -scan-tab.png (the ribbon's Scan tab), -scan-target.png and -wizard.png / -wizard-step.png
# (the dialogs over it) and -chart-<kind>.png for each chart card. Runs Xvfb with openbox (apt
# packages xvfb and openbox). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-screens.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
tree="$(mktemp -d)"
config="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tree" "$config"' EXIT
source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$tree"
mkdir -p "$here/docs/screenshots"
for size in ${SIZES:-1100x800 1280x720 1600x1000}; do
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  display=":$(head -n 1 "$displayfile")"
  rm -f "$displayfile"
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  wm=$!
  pids+=("$wm")
  sleep 1
  rm -rf "$config" && mkdir -p "$config"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" KIV_SCREENSHOT_PREFIX="screen-$size" \
    "$binary" --gtest_filter='MainWindowScreenshot.OnTheWholeScreen' || true
  kill "$wm" "$xvfb" 2>/dev/null || true
  ls -l "$here"/docs/screenshots/screen-"$size"-*.png
done
