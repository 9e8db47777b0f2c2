#!/usr/bin/env bash
# Saves pictures of the expression builder dialog (Apply/Close, with the small toolbar beside the
# row under the mouse and the summary after Apply) and of a permissions row's popup in its advanced
# and basic views, under Xvfb at 1280x720 into docs/screenshots/builder-*.png. Needs the built
# builder tests:
#   scripts/build --asan kiv_ui_expressions_tests && docs/screenshot-builder-dialog.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$here/docs/screenshot-window-test.sh" \
  "${1:-$here/build/asan/ui/frames/expressions/kiv_ui_expressions_tests}" \
  'ExpressionBuilderPicture.TheDialogAndThePermissionsPopup' \
  builder-dialog.png builder-permissions-popup.png builder-permissions-popup-basic.png
