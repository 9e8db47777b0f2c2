#!/usr/bin/env bash
# Saves pictures of every page of the options dialog, light and dark, under Xvfb into
# docs/screenshots/options-{light,dark}-PAGE.png, pages taller than the dialog also scrolled to
# their end (PAGE-end.png). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-options.sh
set -euo pipefail
pages="ViewGeneralSheet ViewDirectoryTreeSheet ViewFileGroupsSheet ViewAgeOfFilesSheet ChartsTabSheet TopFilesSheet
       ScanGeneralSheet ScanFilterSheet ExportPrinterSheet ExportPdfSheet ExportExcelSheet ExportHtmlSheet ExportCsvSheet
       SQLiteSheet ExportTextSheet ExportEmailSheet SystemStartSheet SystemContextMenuSheet SystemDirectoryServiceSheet"
pictures=()
for style in light dark; do
  for page in $pages; do pictures+=("options-$style-$page.png"); done
done
KIV_SCREEN="${KIV_SCREEN:-1280x720x24}" exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'OptionsDialog.ScreenshotOfThePages' \
  "${pictures[@]}"
