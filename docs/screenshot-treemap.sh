#!/usr/bin/env bash
# Saves the treemap of a generated fixture tree under Xvfb into docs/screenshots (treemap.png and
# its cushion, hot-track, extension and file-type group variants). Needs a built test binary:
#   scripts/build --asan kiv_charts_treemap_tests && docs/screenshot-treemap.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/charts/treemap/kiv_charts_treemap_tests}"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$tree"

mkdir -p "$here/docs/screenshots"
KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --gtest_filter='TreemapScreenshot.*'
