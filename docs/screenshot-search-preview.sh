#!/usr/bin/env bash
# Saves docs/screenshots/search-window-preview-pane.png under Xvfb at 1280x720: the file-search
# window after a content search, the selected result's text in the preview pane with the hits
# marked and scrolled to, its properties below. Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-preview.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'SearchPreview.Pictures' \
  search-window-preview-pane.png
