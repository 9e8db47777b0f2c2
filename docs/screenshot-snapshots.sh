#!/usr/bin/env bash
# Saves the picture of the snapshot choice under Xvfb into docs/screenshots: a folder of a btrfs
# volume (made and loop-mounted by the test, so it runs as root) was scanned and "Compare with
# snapshot" lists the folder's snapshot (snapshot-form.png). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-snapshots.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
KIV_SCREEN="1280x720x24" exec "$here/docs/screenshot-window-test.sh" "$here/build/asan/app/main/window/kiv_main_window_tests" \
  'ScanCommands.ABtrfsFolderIsComparedWithTheSnapshotChosenInTheForm' snapshot-form.png
