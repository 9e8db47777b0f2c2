#!/usr/bin/env bash
# Saves a picture of the details list shown as large tiles under Xvfb (1280x720) into
# docs/screenshots (thumbnails-details.png): two pictures with cached thumbnails, one without and a
# text file with their icons; then the filter bar over the tiles (filter-bar-thumbnails.png).
# Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-thumbnails.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'ThumbnailsWindow.Screenshots' \
  thumbnails-details.png filter-bar-thumbnails.png
