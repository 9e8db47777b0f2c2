#!/usr/bin/env bash
# Saves a picture of the file-search window with two custom searches (one made from a template,
# one run over a generated tree into its own list), and one of a permission template's search
# with the permissions column its condition brings, under Xvfb at 1280x720 into
# docs/screenshots/custom-searches.png and custom-search-permissions-column.png. Needs the built
# window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-custom-searches.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'CustomSearches.Pictures:CustomSearches.APermissionTemplateFindsWhatTheUsersGroupMayChangeAndShowsEachFilesPermissions' \
  custom-searches.png custom-search-permissions-column.png
