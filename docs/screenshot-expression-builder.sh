#!/usr/bin/env bash
# Saves pictures of the options dialog's Filter page with a nested filter in the expression
# builder, light and dark, under Xvfb at 1280x720 into docs/screenshots/expression-builder-*.png.
# Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-expression-builder.sh
set -euo pipefail
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" \
  'ExpressionBuilderPicture.TheFilterPageWithANestedFilter' expression-builder-light.png expression-builder-dark.png
