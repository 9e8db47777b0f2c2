#!/usr/bin/env bash
# Saves a picture of the file-search window's results as tiles, the parts of each caption that the
# search matched marked, under Xvfb at 1280x720 into docs/screenshots/tiles-search-highlights.png.
# Needs the built window tests:
#   scripts/build --release kiv_search_window_tests && docs/screenshot-tiles.sh build/release/search/window/kiv_search_window_tests
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'SearchWindow.TheTilesMarkTheSearchsMatchesInTheirCaptions' \
  tiles-search-highlights.png
