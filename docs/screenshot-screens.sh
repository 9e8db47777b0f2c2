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
source "$here/docs/screenshot-xvfb.sh"
make_home_tree "$tree"
mkdir -p "$here/docs/screenshots"
for size in ${SIZES:-1100x800 1280x720 1600x1000}; do
  start_xvfb_openbox "$size"
  rm -rf "$config" && mkdir -p "$config"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" KIV_SCREENSHOT_PREFIX="screen-$size" \
    "$binary" --gtest_filter='MainWindowScreenshot.OnTheWholeScreen' || true
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
  ls -l "$here"/docs/screenshots/screen-"$size"-*.png
done
