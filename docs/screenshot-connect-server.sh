#!/usr/bin/env bash
# Saves a picture of Tools > Connect to server at 1280x720 into docs/screenshots
# (connect-server.png): an SMB address with the recent ones offered, user, domain and the refused
# login the dialog shows. Runs Xvfb with openbox (apt packages xvfb and openbox). Needs the built
# shell control tests:
#   scripts/build --release kiv_shell_controls_tests &&
#     docs/screenshot-connect-server.sh build/release/shell/controls/kiv_shell_controls_tests
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/docs/screenshot-xvfb.sh"
run_picture_tests "${1:-$here/build/asan/shell/controls/kiv_shell_controls_tests}" 'NetConnectionDialog.Screenshot'
ls -l "$here/docs/screenshots/connect-server.png"
