#!/usr/bin/env bash
# Saves pictures of the input controls at 1280x720 into docs/screenshots: the folder box with the
# drop-down of the folders that complete a typed "/us" (input-controls-folder-box.png) and the
# user combo box open on this system's accounts (input-controls-user-combo.png). Runs Xvfb with
# openbox (apt packages xvfb and openbox). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-input-controls.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$config" "$runtime"' EXIT
mkdir -p "$here/docs/screenshots"
displayfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
pids+=("$!")
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=":$(head -n 1 "$displayfile")"
rm -f "$displayfile"
DISPLAY="$display" openbox >/dev/null 2>&1 &
pids+=("$!")
sleep 1
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$binary" --gtest_filter='FolderBox.Pictures'
ls -l "$here"/docs/screenshots/input-controls-*.png
