#!/usr/bin/env bash
# Saves pictures of the folder box and the folder browser at 1280x720 into docs/screenshots: the
# box's list dropped down with the volumes, the user's folders and a recently scanned folder
# (folder-box-open.png), and the scan-target dialog of Compare with folder starting at the scanned folder
# (folder-browser.png). Runs Xvfb with openbox (apt packages xvfb and openbox). Needs the built
# window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-folder-box.sh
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
  KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$binary" \
  --gtest_filter='ScanCommands.ARecentFolderPickedInTheFolderBoxIsComparedWithAFolderChosenInTheBrowser'
ls -l "$here"/docs/screenshots/folder-box-open.png "$here"/docs/screenshots/folder-browser.png
