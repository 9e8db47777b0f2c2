#!/usr/bin/env bash
# Saves pictures of the file-search window's result-list commands: the list's context menu with
# its "&Check" submenu open, the command bar's "So&rt by" menu and the duplicate page's menu, under Xvfb at 1280x720 into
# docs/screenshots/search-results-*.png. Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-results.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'ResultCommands.Pictures' \
  search-results-menu.png search-results-sort.png search-results-duplicates-menu.png
