#!/usr/bin/env bash
# Saves pictures of the file-search window's output commands: the ribbon's application menu with
# its "Export" entry open, the result list's context menu with its "Export" submenu and an
# imported path list in a search of its own, under Xvfb at 1280x720 into docs/screenshots
# (search-export-*.png, search-imported-list.png). Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-export.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'ResultExport.Pictures' \
  search-export-menu.png search-export-popup.png search-imported-list.png
