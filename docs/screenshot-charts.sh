#!/usr/bin/env bash
# Saves each chart kind (folder pie and bar, extension and owner pies, file ages, history) of a
# generated fixture tree under Xvfb into docs/screenshots: chart-*.png are the exported pictures,
# window-chart-*.png the controls as they stand in their windows. Needs a built test binary:
#   scripts/build --asan kiv_charts_chart_tests && docs/screenshot-charts.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/charts/chart/kiv_charts_chart_tests}"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$tree"

mkdir -p "$here/docs/screenshots"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --gtest_filter='ChartScreenshot.*'
