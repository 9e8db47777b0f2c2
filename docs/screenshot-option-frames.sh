#!/usr/bin/env bash
# Saves pictures of the option frames at 1280x720 into docs/screenshots: the media options of the
# HTML and CSV reports (option-frames-media-html.png, option-frames-media-csv.png), the e-mail
# settings (option-frames-mail.png) and the file-age intervals (option-frames-file-ages.png), and
# prints the order Tab walks each one's fields in. Runs Xvfb with openbox (apt packages xvfb and
# openbox). Needs the built frame tests:
#   scripts/build --asan kiv_ui_frames_tests && docs/screenshot-option-frames.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/ui/frames/kiv_ui_frames_tests}"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$config" "$runtime"' EXIT
mkdir -p "$here/docs/screenshots"
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$binary" --gtest_filter='FramePictures.*'
ls -l "$here"/docs/screenshots/option-frames-*.png
