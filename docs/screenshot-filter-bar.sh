#!/usr/bin/env bash
# Saves pictures of the filter bar under Xvfb (1280x720) into docs/screenshots: the top-files list
# filtered to ">= 1 GB" and "*.iso" (filter-bar-top-files.png), a size the bar cannot read
# (filter-bar-bad-input.png), the date filter's choices (filter-bar-date-interval.png), and the
# details list as tiles (thumbnails-details.png) narrowed by the bar to "*.png"
# (filter-bar-thumbnails.png). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-filter-bar.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" \
  'FilterBarWindow.Screenshots:ThumbnailsWindow.Screenshots' \
  filter-bar-top-files.png filter-bar-bad-input.png filter-bar-date-interval.png thumbnails-details.png filter-bar-thumbnails.png
