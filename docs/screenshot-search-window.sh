#!/usr/bin/env bash
# Saves pictures of the file-search window during and after a search of a generated tree of
# 15,000 files (the list filtered by "*.iso", its matches highlighted, the summary and check
# counts in the status bar), of a found folder opened to its entries and of the owner and
# attributes columns a filter brings, under Xvfb at 1280x720
# into docs/screenshots/search-window*.png.
# Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-window.sh
# The picture during the search is only saved when the search was still running at the time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'SearchWindow.Pictures:ExpandableFolderRows.Pictures:FileSearchPresenters.Pictures' \
  search-window.png search-window-running.png search-window-expanded-folder.png search-window-filter-columns.png
