#!/usr/bin/env bash
# Saves a picture of the main window with the drive list under Xvfb (1280x720) into
# docs/screenshots (drive-list.png): this machine's volumes and three tmpfs the test mounts, filled
# to show the bar's normal, warning and error colours (the mounts need root; without it the
# machine's volumes alone). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-drive-list.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'ScanCommands.DriveListScreenshot' \
  drive-list.png
