#!/usr/bin/env bash
# Saves pictures of an advanced search's filter in its side pane beside the results, open and
# closed to its strip, under Xvfb at 1280x720 into docs/screenshots/custom-search-side-pane.png and
# custom-search-side-pane-closed.png. Needs the built window tests:
#   scripts/build --release kiv_search_window_tests && docs/screenshot-side-pane.sh build/release/search/window/kiv_search_window_tests
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'CustomSearches.TheFilterSitsInASidePaneThatClosesToAStripAndKeepsItsWidth' \
  custom-search-side-pane.png custom-search-side-pane-closed.png
