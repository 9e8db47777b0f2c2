#!/usr/bin/env bash
# Saves pictures under Xvfb (1280x720) of the "New" and "Open with" submenus of a file's menu in the
# details list and of the menu of the list's empty background, into docs/screenshots. Needs the
# built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-shell-menus.sh
set -euo pipefail
KIV_SCREEN="1280x720x24" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" \
  'ShellMenus.Screenshot*' context-menu-new.png context-menu-open-with.png context-menu-background.png
