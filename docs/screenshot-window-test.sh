#!/usr/bin/env bash
# Runs screenshot tests of the window test binary under Xvfb with a throw-away options folder and
# lists the pictures they saved into docs/screenshots. Used by the docs/screenshot-*.sh scripts:
#   docs/screenshot-window-test.sh BINARY GTEST_FILTER PICTURE...   (an empty BINARY: the ASan build's)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
filter="$2"
shift 2
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$here/docs/screenshots"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 ${KIV_SCREEN:-1400x900x24}" "$binary" --gtest_filter="$filter"
for picture in "$@"; do ls -l "$here/docs/screenshots/$picture"; done
