#!/usr/bin/env bash
# Saves pictures of the dialogs a program start can show under Xvfb into docs/screenshots:
# scan-target-dialog.png (the Directory page with two folders ticked), scan-target-drives.png (the
# Drives page with each volume's space), scan-target-suggested.png (the Suggested page with two of
# three paths ticked), wizard-first-steps.png (the first-run
# wizard on the first step of a scenario) and user-interface-question.png. Needs the built window
# tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-startup-dialogs.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'StartupDialogPictures.*' scan-target-dialog.png scan-target-drives.png scan-target-suggested.png wizard-first-steps.png user-interface-question.png
