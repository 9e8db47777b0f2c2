#!/usr/bin/env bash
# Saves pictures of the deduplication summary (with one file that could not be replaced, before
# and after its error list is opened) and of the custom-combination dialog of the duplicate
# search, under Xvfb at 1280x720 into docs/screenshots/.
# Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-deduplication.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'DeduplicationWindow.Pictures:DuplicatesWindow.Pictures' \
  deduplication-summary.png deduplication-summary-errors.png duplicates-custom-combination.png duplicates-window.png
