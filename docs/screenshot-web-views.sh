#!/usr/bin/env bash
# Saves two pictures under Xvfb at 1280x720: docs/screenshots/web-preview-html.png, an HTML file
# shown as a page by the preview control (the list it was chosen in beside it), and
# docs/screenshots/manual-on-f1.png, the manual's window that F1 in the directory tree opens, on
# the project's own pages. Needs the built web tests:
#   scripts/build --release kiv_ui_web_tests kiv_shell_preview_web_tests && docs/screenshot-web-views.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
source "$here/docs/screenshot-xvfb.sh"
# The web engine runs as root only without its sandbox.
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox"
# Each in a subshell of its own, so that its X server and folders end with it.
(run_picture_tests "$build/shell/preview/web/kiv_shell_preview_web_tests" 'Pictures.*')
(run_picture_tests "$build/ui/web/kiv_ui_web_tests" 'Pictures.*')
ls -l "$here"/docs/screenshots/web-preview-html.png "$here"/docs/screenshots/manual-on-f1.png
