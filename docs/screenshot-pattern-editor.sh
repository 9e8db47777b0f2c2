#!/usr/bin/env bash
# Saves pictures of the pattern editors at 1280x720 into docs/screenshots: the grid editor of a
# pattern list (pattern-editor-grid.png), the preview colouring a small generated folder by one
# pattern (pattern-editor-preview.png), the flat checked pattern list (pattern-editor-list.png)
# and the move options frame of scheduled file operations (move-options-frame.png); and the editors
# where the task editor of scheduled scans hosts them: its include and exclude fields
# (scheduler-pattern-fields.png), the grid and the preview the exclude field's "..." button opens
# (scheduler-pattern-dialog.png, scheduler-pattern-preview.png) and the file operation of a file
# search's task (scheduler-file-operation.png). Runs Xvfb with openbox (apt packages xvfb and
# openbox). Needs the built tests:
#   scripts/build --asan kiv_fileops_patterns_tests kiv_fileops_dialogs_tests kiv_scheduler_ui_tests &&
#   docs/screenshot-pattern-editor.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
patterns="${1:-$here/build/asan/fileops/dialogs/patterns/kiv_fileops_patterns_tests}"
dialogs="${2:-$here/build/asan/fileops/dialogs/kiv_fileops_dialogs_tests}"
scheduler="${3:-$here/build/asan/scheduler/ui/kiv_scheduler_ui_tests}"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$config" "$runtime"' EXIT
mkdir -p "$here/docs/screenshots"
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
run() {
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$@"
}
run "$patterns" --gtest_filter='PatternPictures.*'
run "$dialogs" --gtest_filter='MoveOptionsPictures.*'
run "$scheduler" --gtest_filter='SchedulerFormPictures.PatternFields'
ls -l "$here"/docs/screenshots/pattern-editor-*.png "$here"/docs/screenshots/move-options-frame.png \
  "$here"/docs/screenshots/scheduler-pattern-*.png "$here"/docs/screenshots/scheduler-file-operation.png
