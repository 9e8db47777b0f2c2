#!/usr/bin/env bash
# Saves pictures of the main window under Xvfb into docs/screenshots: main-window-scanning.png
# during the scan of a generated tree, main-window.png (details card), main-window-ribbon-view.png
# (the ribbon's View tab), main-window-treemap.png and main-window-extensions.png after it,
# column-chooser-details.png, and the chart cards: main-window-charts-<kind>.png for each kind of
# the Charts card, main-window-charts-extensions-map.png and main-window-charts-owners-map.png (the
# Extensions and Users cards with their treemaps), main-window-history.png and main-window-file-ages.png, and the output commands on
# the ribbon: main-window-ribbon-home-export.png and main-window-ribbon-chart-tools.png, and the Scan
# tab's file commands: main-window-ribbon-scan.png. Needs the built window
# tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-main-window.sh
# FILTER (the tests), SCREEN (the Xvfb screen), FILES and DIRS (the tree) change what it takes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/app/main/window/kiv_main_window_tests}"
tree="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$tree" "$config"' EXIT
# Large enough that the scan is still running when the first picture is taken.
"${KIV_TOOLS_DIR:-$here/testsupport/tools}/make-tree" --files "${FILES:-60000}" --dirs "${DIRS:-3000}" --seed 7 "$tree" >/dev/null
mkdir -p "$here/docs/screenshots"
# The pictures are what matters here; fonts cached by rendering threads are not freed at exit.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 ${SCREEN:-1400x900x24}" "$binary" --gtest_filter="${FILTER:-MainWindowScreenshot.*:ViewCommands.ColumnChoices*}"
ls -l "$here"/docs/screenshots/main-window*.png "$here"/docs/screenshots/column-chooser*.png
