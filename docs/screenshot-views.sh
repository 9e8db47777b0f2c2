#!/usr/bin/env bash
# Saves the overview strip, details list and status bar of a generated fixture tree under Xvfb into
# docs/screenshots (views-light.png and views-dark.png), and its extension, owner and top-files
# lists (statistics-light.png and statistics-dark.png). Needs a built test binary:
#   scripts/build --asan kiv_presenters_views_tests && docs/screenshot-views.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/asan/presenters/views/kiv_presenters_views_tests}"
tree="$(mktemp -d)"
# The run starts from the default options and never writes the user's own.
config="$(mktemp -d)"
trap 'rm -rf "$tree" "$config"' EXIT

mkfile() { mkdir -p "$(dirname "$tree/$1")"; head -c "$2" /dev/zero > "$tree/$1"; }
for i in 1 2 3 4 5 6; do mkfile "Documents/report-$i.pdf" $((i * 400000)); done
for i in $(seq 1 14); do mkfile "Pictures/2025/IMG_$i.jpg" $((1500000 + i * 120000)); done
for i in $(seq 1 10); do mkfile "Music/album-$((i % 3))/track-$i.flac" $((3000000 + i * 210000)); done
for i in $(seq 1 12); do mkfile "Projects/app/src/unit-$i.cpp" $((20000 + i * 3000)); done
mkfile "Downloads/installer.iso" 18000000
mkfile "Downloads/archive.zip" 4200000
mkfile "notes.txt" 4000
mkfile "todo.md" 1200

mkdir -p "$here/docs/screenshots"
XDG_CONFIG_HOME="$config" KIV_SCREENSHOT_DIR="$here/docs/screenshots" KIV_SCREENSHOT_TREE="$tree/" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --gtest_filter='ViewsScreenshot.*'
