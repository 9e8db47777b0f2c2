#!/usr/bin/env bash
# Saves pictures of every page of the options dialog, light and dark, under Xvfb into
# docs/screenshots/options-{light,dark}-PAGE.png. Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-options.sh
set -euo pipefail
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'OptionsDialog.ScreenshotOfThePages' \
  options-light-ViewGeneralSheet.png options-light-ViewDirectoryTreeSheet.png options-light-ViewFileGroupsSheet.png options-light-ViewAgeOfFilesSheet.png options-light-ChartsTabSheet.png options-light-TopFilesSheet.png options-light-ScanGeneralSheet.png options-light-ScanFilterSheet.png \
  options-dark-ViewGeneralSheet.png options-dark-ViewDirectoryTreeSheet.png options-dark-ViewFileGroupsSheet.png options-dark-ViewAgeOfFilesSheet.png options-dark-ChartsTabSheet.png options-dark-TopFilesSheet.png options-dark-ScanGeneralSheet.png options-dark-ScanFilterSheet.png
