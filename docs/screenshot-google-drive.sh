#!/usr/bin/env bash
# Saves pictures of the Google Drive sign-in prompt at 1280x720 into docs/screenshots: before the
# browser sign-in (google-drive-sign-in.png) and once it has named the account
# (google-drive-signed-in.png). Runs Xvfb with openbox (apt packages xvfb and openbox). Needs the
# built control tests:
#   scripts/build --release kiv_ui_controls_tests && docs/screenshot-google-drive.sh build/release/ui/controls/kiv_ui_controls_tests
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/ui/controls/kiv_ui_controls_tests}"
source "$here/docs/screenshot-xvfb.sh"
run_picture_tests "$binary" 'InputDialogs.GoogleDriveSignInPictures'
ls -l "$here"/docs/screenshots/google-drive-sign-in.png "$here"/docs/screenshots/google-drive-signed-in.png
