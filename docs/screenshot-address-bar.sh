#!/usr/bin/env bash
# Saves pictures of the address bar under Xvfb into docs/screenshots (address-bar.png and
# address-bar-dark.png): back, forward, recent locations and up on the left, the levels of a
# folder, the drop-down of one level's sub-folders open, refresh on the right; in the light and
# the dark palette. Needs the built shell control tests:
#   scripts/build --asan kiv_shell_controls_tests && docs/screenshot-address-bar.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "${1:-$here/build/asan/shell/controls/kiv_shell_controls_tests}" \
  'BreadCrumbBar.Screenshot' address-bar.png address-bar-dark.png
