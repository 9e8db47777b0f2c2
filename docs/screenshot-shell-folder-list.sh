#!/usr/bin/env bash
# Saves a picture of the folder list beside the folder tree, the two linked, under Xvfb into
# docs/screenshots (shell-folder-list.png): a folder of sub-folders and files, one of them cut and
# two selected; and the column chooser of its header menu (shell-column-chooser.png). Needs the
# built shell control tests:
#   scripts/build --asan kiv_shell_controls_tests && docs/screenshot-shell-folder-list.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "${1:-$here/build/asan/shell/controls/kiv_shell_controls_tests}" \
  'ShellList.Screenshot:ShellColumnSelectionDialog.Screenshot' shell-folder-list.png shell-column-chooser.png
