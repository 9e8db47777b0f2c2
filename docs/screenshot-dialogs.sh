#!/usr/bin/env bash
# Saves pictures of the update announcement and the freeze report dialog under Xvfb into
# docs/screenshots (update-available.png, freeze-report.png). Needs the built window tests:
#   scripts/build --asan -j2 kiv_main_window_tests && docs/screenshot-dialogs.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'UpdateCheckCommand.Screenshots*' update-available.png freeze-report.png
