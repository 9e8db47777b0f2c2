#!/usr/bin/env bash
# Saves pictures under Xvfb (1280x720) of the menu Shift+F10 opens on a row of the details list and
# of the details list with a column added for an extension, into docs/screenshots. Needs the built
# window tests:  scripts/build --asan kiv_main_window_tests && docs/screenshot-list-keys.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" \
  'ListKeys.ScreenshotOf*' context-menu-keyboard.png details-added-column.png
