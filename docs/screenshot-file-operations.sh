#!/usr/bin/env bash
# Saves pictures of the file-operations dialog at 1280x720 into docs/screenshots: a move with its
# preview of the new paths and the undo script asked for (file-operations-move.png), passing the
# items to a program one after the other (file-operations-execute.png) and the
# deduplication preview of a duplicate group (file-operations-deduplicate.png), and the whole
# screen with the dialog as it opens for an archive and a move with nothing chosen yet
# (file-operations-archive-defaults.png, file-operations-move-defaults.png). Runs Xvfb with
# openbox (apt packages xvfb and openbox). Needs the built tests:
#   scripts/build --asan kiv_fileops_dialogs_tests && docs/screenshot-file-operations.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dialogs="${1:-$here/build/asan/fileops/dialogs/kiv_fileops_dialogs_tests}"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$config" "$runtime"' EXIT
mkdir -p "$here/docs/screenshots"
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" \
  QT_QPA_PLATFORM=xcb KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$dialogs" --gtest_filter='FileOperationsDialog.Pictures:FileOperationsDialogDefaults.TheDialogFitsTheScreenWithItsButtons'
ls -l "$here"/docs/screenshots/file-operations-*.png
