#!/usr/bin/env bash
# Saves pictures of the about box and its licences view (about.png, licences.png), the installed
# change log that "What is new?" shows without a site (whats-new.png), the wizard's
# header on a chosen sub-scenario (wizard-header.png) and its task list with the file-search tasks
# after the line (wizard-tasks.png), the search window's task list with the main window's after the
# line (wizard-search-window.png) under Xvfb at 1280x720 into docs/screenshots. Needs the built
# tests:
#   scripts/build --asan -j3 kiv_ui_controls_tests kiv_main_window_tests && docs/screenshot-help-about.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export KIV_SCREEN=1280x720x24
"$here/docs/screenshot-window-test.sh" "$here/build/asan/ui/controls/kiv_ui_controls_tests" 'TChromeTest.AboutBox*:TChromeTest.WhatIsNew*' \
  about.png licences.png whats-new.png
"$here/docs/screenshot-window-test.sh" "" 'Wizard.TheHeader*:WizardCatalogue.EachSearch*:SearchWindowWizard.ShowWizard*' \
  wizard-header.png wizard-tasks.png wizard-search-window.png
