#!/usr/bin/env bash
# Saves docs/screenshots/main-window-preview-pane.png under Xvfb: the main window with the preview
# pane open right of the cards, showing the first page of the PDF selected in Top files and the
# file's properties below it. Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-preview.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$here/docs/screenshots"
# The pictures are what matters here; fonts cached by rendering threads are not freed at exit.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x720x24" "$binary" --gtest_filter='PreviewPane.*'
ls -l "$here"/docs/screenshots/main-window-preview-pane.png
