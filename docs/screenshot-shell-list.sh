#!/usr/bin/env bash
# Saves a picture of the base list of files with check boxes and thumbnails under Xvfb into
# docs/screenshots (shell-list-thumbnails.png): three pictures and a text file, two of them ticked.
# Needs the built shell control tests:
#   scripts/build --asan kiv_shell_controls_tests && docs/screenshot-shell-list.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "${1:-$here/build/asan/shell/controls/kiv_shell_controls_tests}" \
  'ShellListView.Screenshot' shell-list-thumbnails.png
