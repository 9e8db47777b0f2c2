#!/usr/bin/env bash
# Saves a picture of the main window under Xvfb (1280x720) into docs/screenshots (find-option.png):
# the "Find option" popup opened with Ctrl+Q over the ribbon's right end, listing what
# "treemap colo" finds (the treemap's colour schemes, found by their hints). Needs the built
# window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-actions.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'MainWindowFindOption.Screenshot' \
  find-option.png
