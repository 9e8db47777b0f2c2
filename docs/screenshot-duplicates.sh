#!/usr/bin/env bash
# Saves a picture of the file-search window's Duplicate Search page after a search of a small
# tree with copies (groups with their files, one file of every group unchecked, the Group ID
# column), under Xvfb at 1280x720 into docs/screenshots/duplicates-window.png.
# Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-duplicates.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'DuplicatesWindow.Pictures' \
  duplicates-window.png
