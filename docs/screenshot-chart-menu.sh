#!/usr/bin/env bash
# Saves a picture of the chart's popup menu under Xvfb into docs/screenshots/chart-popup-menu.png.
# Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-chart-menu.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'OutputCommands.ScreenshotOfTheChartMenu' chart-popup-menu.png
