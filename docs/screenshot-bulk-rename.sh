#!/usr/bin/env bash
# Saves pictures of the "Bulk Rename" window at 1280x720 into docs/screenshots: the preview of
# three rules over a small folder (bulk-rename.png), the numbering page (bulk-rename-serialize.png)
# and the list after a run in which one name was taken (bulk-rename-run.png). Runs Xvfb with
# openbox (apt packages xvfb and openbox). Needs the built tests:
#   scripts/build --asan kiv_fileops_rename_ui_tests && docs/screenshot-bulk-rename.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tests="${1:-$here/build/asan/fileops/rename/ui/kiv_fileops_rename_ui_tests}"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$config" "$runtime"' EXIT
mkdir -p "$here/docs/screenshots"
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" \
  QT_QPA_PLATFORM=xcb KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$tests" --gtest_filter='RenameDialogPictures.*'
ls -l "$here"/docs/screenshots/bulk-rename*.png
