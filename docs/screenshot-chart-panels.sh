#!/usr/bin/env bash
# Saves the Extensions and Users cards of the main window, each list above its treemap panel, after
# the scan of a generated tree under Xvfb at 1280x720 into docs/screenshots:
# main-window-extensions-chart-panel.png and main-window-users-chart-panel.png. Needs the built
# window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-chart-panels.sh
here="$(cd "$(dirname "$0")/.." && pwd)"
FILTER='MainWindowScreenshot.StatisticsCardsWithTheirChartPanels' SCREEN=1280x720x24 FILES="${FILES:-6000}" DIRS="${DIRS:-300}" \
  exec "$here/docs/screenshot-main-window.sh" "$@"
