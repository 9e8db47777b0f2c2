#!/usr/bin/env bash
# Saves the prompt that signing in to a SharePoint site shows (user name and password, and whether
# the login is kept) under Xvfb into docs/screenshots/sharepoint-sign-in.png. Needs the built
# window tests:
#   scripts/build --release kiv_main_window_tests && docs/screenshot-sharepoint-sign-in.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "$here/build/release/app/main/window/kiv_main_window_tests" \
  'LoginDialog.SharePointSignInPicture' sharepoint-sign-in.png
