#!/usr/bin/env bash
# Saves pictures of the file-search window's ribbon (the Home and View tabs after a search, the
# basic search's tab, the duplicate list's tab, the duplicate search's tab with its comparison
# methods, the View tab's key tips) under Xvfb at 1280x720 and 1600x1000 into
# docs/screenshots/search-ribbon-*-<size>.png. Needs the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-ribbon.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
for size in 1280x720 1600x1000; do
  pictures=()
  for tab in home view basic duplicates comparison keytips; do pictures+=("search-ribbon-$tab-$size.png"); done
  KIV_SCREEN="${size}x24" "$here/docs/screenshot-window-test.sh" \
    "${1:-$here/build/asan/search/window/kiv_search_window_tests}" 'SearchRibbon.Pictures' "${pictures[@]}"
done
