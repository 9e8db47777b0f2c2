#!/usr/bin/env bash
# Saves a picture under Xvfb into docs/screenshots (shell-check-states.png): the folder tree with
# one folder ticked and the folders above it partly ticked, beside the folder list whose boxes show
# ticked, clear, unchangeable and partly ticked items. Needs the built shell control tests:
#   scripts/build --asan kiv_shell_controls_tests && docs/screenshot-shell-check-states.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "${1:-$here/build/asan/shell/controls/kiv_shell_controls_tests}" \
  'SelectionStateImages.Screenshot' shell-check-states.png
