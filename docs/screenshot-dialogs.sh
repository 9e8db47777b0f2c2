#!/usr/bin/env bash
# Saves pictures of the update announcement, the freeze report dialog, the owner prompt and a copy's
# progress window held by its Pause button under Xvfb into docs/screenshots (update-available.png,
# freeze-report.png, owner-prompt.png, progress-paused.png). Needs the
# built window tests:
#   scripts/build --asan -j2 kiv_main_window_tests && docs/screenshot-dialogs.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'UpdateCheckCommand.Screenshots*:FileCommands.ScreenshotOfTheOwnerPrompt:FileOperationCommands.ACopyHeld*' \
  update-available.png freeze-report.png owner-prompt.png progress-paused.png
