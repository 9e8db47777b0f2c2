#!/usr/bin/env bash
# Saves pictures of the update announcement, the freeze report dialog and the owner prompt under
# Xvfb into docs/screenshots (update-available.png, freeze-report.png, owner-prompt.png). Needs the
# built window tests:
#   scripts/build --asan -j2 kiv_main_window_tests && docs/screenshot-dialogs.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'UpdateCheckCommand.Screenshots*:FileCommands.ScreenshotOfTheOwnerPrompt' \
  update-available.png freeze-report.png owner-prompt.png
