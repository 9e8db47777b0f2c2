#!/usr/bin/env bash
# Saves a picture of the directory tree's popup menu under Xvfb into
# docs/screenshots/context-menu-tree.png. Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-context-menu.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'FileCommands.ScreenshotOfTheTreesMenu' context-menu-tree.png
