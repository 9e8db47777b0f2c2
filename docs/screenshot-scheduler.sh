#!/usr/bin/env bash
# Saves pictures of the "Task Scheduler" window at 1280x720 into docs/screenshots: the export,
# options, advanced, command-line and schedule pages of a task being made, its account question, the shell script's save dialog, the list of tasks and
# the system log that "Check for errors" shows (scheduler-*.png). The tasks live in a stand-in
# crontab in a temporary folder; the user's own crontab is never read or written. Runs Xvfb with openbox (apt packages xvfb and openbox). Needs
# the built tests:
#   scripts/build --asan kiv_scheduler_ui_tests && docs/screenshot-scheduler.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/docs/screenshot-xvfb.sh"
run_picture_tests "${1:-$here/build/asan/scheduler/ui/kiv_scheduler_ui_tests}" 'SchedulerFormPictures.Pictures:SchedulerFormPictures.SystemLog:SchedulerFormPictures.AccountQuestion:SchedulerFormPictures.ScriptDialog'
ls -l "$here"/docs/screenshots/scheduler-*.png
