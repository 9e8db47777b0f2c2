#!/usr/bin/env bash
# Saves pictures of the file-search window's inputs under Xvfb at 1280x720 into docs/screenshots:
# the search box with its history suggestions (search-inputs-box.png), the path panel with its
# overflow list open (search-inputs-panel.png) and an entry's remove button
# (search-inputs-panel-remove.png), an entry edited in place with the recent paths below it
# (search-inputs-edit.png), and the options dialog's pages: Templates, Search Engine (also as
# experts see it), Exclude Filter, Export, Email, View, File Groups and Application (search-options-*.png). Needs
# the built window tests:
#   scripts/build --asan kiv_search_window_tests && docs/screenshot-search-inputs.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/search/window/kiv_search_window_tests}" \
  'SearchOptionsDialog.Pictures' \
  search-inputs-box.png search-inputs-panel.png search-inputs-panel-remove.png search-inputs-edit.png search-options-templates.png search-options-engine.png \
  search-options-exclude.png search-options-export.png search-options-email.png search-options-view.png search-options-file-groups.png \
  search-options-application.png search-options-engine-expert.png search-options-engine-threads.png
