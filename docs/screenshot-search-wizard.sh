#!/usr/bin/env bash
# Pictures of the wizard in the file-search window and of its hand-over to the main window, each of
# the whole screen, into docs/screenshots:
#   search-window-wizard.png: "vastmere -SEARCH -SHOWWIZARD <task>", the search window as the
#     program's only window with the wizard on that task beside it;
#   search-wizard-to-main.png: after Next on a main-window task ("Show the top 100 largest files")
#     the search window has closed and the program has started again on the main window, whose
#     wizard goes on with the task (the first start's question about the user interface answered).
# Runs Xvfb with openbox at 1280x720, clicks with xdotool and takes the pictures with ImageMagick's
# import (apt packages xvfb, openbox, xdotool, imagemagick). Needs the built program:
#   scripts/build --asan -j3 vastmere && docs/screenshot-search-wizard.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/asan/app/main/vastmere}"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
source "$here/docs/screenshot-xvfb.sh"
start_xvfb_openbox 1280x720
mkdir -p "$work/home" "$work/config" "$work/runtime" "$here/docs/screenshots"
chmod 700 "$work/runtime"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
start() {
  (cd "$work/home" && exec "$program" -SEARCH -SHOWWIZARD "$1" >/dev/null 2>&1) &
  pids+=($!)
  sleep "${WAIT:-15}"
}
# Clicks the button of that caption in the window of that title (its place from the picture's layout).
click_in() {
  local window x y
  window="$(timeout 30 xdotool search --sync --name "$1" | head -n 1)"
  x="$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')"
  y="$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')"
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}
start "Find very old files"
import -window root "$here/docs/screenshots/search-window-wizard.png"
kill "${pids[-1]}"
start "Show the top 100 largest files"
# Next, at the wizard's bottom right.
click_in "First steps" 343 605
sleep "${WAIT:-15}"
# The first start of the main window asks for the user interface: normal.
click_in "^User interface$" 84 220
sleep 5
main="$(xdotool search --name "^Vastmere \(" | head -n 1)"
pids+=("$(xdotool getwindowpid "$main")")
import -window root "$here/docs/screenshots/search-wizard-to-main.png"
ls -l "$here/docs/screenshots/search-window-wizard.png" "$here/docs/screenshots/search-wizard-to-main.png"
