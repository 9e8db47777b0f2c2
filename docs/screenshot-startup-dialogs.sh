#!/usr/bin/env bash
# Saves pictures of the dialogs a program start can show under Xvfb into docs/screenshots:
# scan-target-dialog.png (the Directory page on a folder), wizard-first-steps.png (the first-run
# wizard on the first step of a scenario) and user-interface-question.png. Needs the built window
# tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-startup-dialogs.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$here/docs/screenshots"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x900x24" "$binary" --gtest_filter='StartupDialogPictures.*'
ls -l "$here"/docs/screenshots/{scan-target-dialog,wizard-first-steps,user-interface-question}.png
