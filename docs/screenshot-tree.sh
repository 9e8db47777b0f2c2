#!/usr/bin/env bash
# Saves the directory tree of a generated fixture tree under Xvfb into docs/screenshots
# (tree.png: values, names and bars; tree-preview.png: the content preview a folder's hover opens;
# tree-details.png: with the details columns; tree-find-dialog.png: the find dialog). Needs a built
# test binary:
#   scripts/build --asan kiv_presenters_views_tests && docs/screenshot-tree.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/presenters/views/kiv_presenters_views_tests}"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

source "$here/docs/screenshot-home-tree.sh"
make_home_tree "$tree"
mkdir -p "$tree/Empty folder"

mkdir -p "$here/docs/screenshots"
KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --gtest_filter='DirectoryTreeScreenshot.*'
