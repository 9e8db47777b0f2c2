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
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$binary" --gtest_filter='FolderBox.Pictures'
ls -l "$here"/docs/screenshots/input-controls-*.png
