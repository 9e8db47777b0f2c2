#!/usr/bin/env bash
# Saves pictures of the address bar under Xvfb into docs/screenshots (address-bar.png and
# address-bar-dark.png): back, forward, recent locations and up on the left, the levels of a
# folder, the drop-down of one level's sub-folders open, refresh and the search box on the right;
# in the light and the dark palette. Then the scan-target dialog's Directory page with the bar
# above the folder tree (scan-target-directory-page.png), and the same page showing the hits of a
# search typed in the box (scan-target-directory-search.png). Needs the built shell control and
# window tests:
#   scripts/build --asan kiv_shell_controls_tests kiv_main_window_tests && docs/screenshot-address-bar.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" "$here/docs/screenshot-window-test.sh" "$here/build/asan/shell/controls/kiv_shell_controls_tests" \
  'BreadCrumbBar.Screenshot' address-bar.png address-bar-dark.png
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "$here/build/asan/app/main/window/kiv_main_window_tests" \
  'AddressBarDialog.Picture' scan-target-directory-page.png scan-target-directory-search.png
