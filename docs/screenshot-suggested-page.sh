#!/usr/bin/env bash
# Saves a picture of the scan-target dialog's Suggested page under Xvfb (1280x720) into
# docs/screenshots (suggested-page.png): three suggested folders with their sizes, file counts and
# dates, one selected, and the totals under the list. Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-suggested-page.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'ScanTargetDialog.SuggestedPageScreenshot' \
  suggested-page.png
