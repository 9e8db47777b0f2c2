#!/usr/bin/env bash
# Saves the Extensions and Users cards of the main window, each list above its treemap panel, after
# the scan of a generated tree under Xvfb at 1280x720 into docs/screenshots:
# main-window-extensions-chart-panel.png and main-window-users-chart-panel.png. Needs the built
# window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-chart-panels.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
tree="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$tree" "$config"' EXIT
"${KIV_TOOLS_DIR:-$here/../shared/tools}/make-tree" --files "${FILES:-6000}" --dirs "${DIRS:-300}" --seed 7 "$tree" >/dev/null
mkdir -p "$here/docs/screenshots"
# The pictures are what matters here; fonts cached by rendering threads are not freed at exit.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x720x24" "$binary" --gtest_filter='MainWindowScreenshot.StatisticsCardsWithTheirChartPanels'
ls -l "$here"/docs/screenshots/main-window-*-chart-panel.png
