#!/usr/bin/env bash
# Saves a picture of the main window under Xvfb (1280x720) into docs/screenshots
# (level-of-detail.png): the treemap's level of detail opened under its ribbon button. Needs the
# built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-level-of-detail.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" \
  'PresenterActions.ScreenshotOfTheLevelOfDetail' level-of-detail.png
