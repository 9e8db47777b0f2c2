#!/usr/bin/env bash
# The program as the file-search window: "-SEARCH -SCAN <folder>" opens that window alone on
# the folder (a path with a blank stays one argument), never the main window, and SIGINT closes it
# without writing the product options. Usage: search-window-run.sh <vastmere binary>
set -euo pipefail
binary="$1"
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 77; }
work="$(mktemp -d)"
# The programs this starts keep their temporaries (their private folder "kiv-<uid>") in it too.
export TMPDIR="$work"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb-session.sh"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/tree/a b" "$work/config" "$work/home"
head -c 3000 /dev/zero >"$work/tree/a b/disc.iso"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0"
unset QT_QPA_PLATFORM
start_xvfb "$work" 1280x720x24
"$binary" -SEARCH -NOSPLASH -SCAN "$work/tree/a b" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  xdotool search --onlyvisible --name "File Search" >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended without a window:" >&2; cat "$work/out.txt" >&2; exit 1; }
  sleep 0.2
done
xdotool search --onlyvisible --name "File Search" >/dev/null || { echo "no search window" >&2; exit 1; }
# On a first start the first-steps wizard stands beside it; nothing else may open.
others="$(for w in $(xdotool search --onlyvisible --name "Vastmere"); do xdotool getwindowname "$w"; done |
          grep -v -e "File Search" -e "First steps" || true)"
[ -z "$others" ] || { echo "another window opened too: $others" >&2; exit 1; }
kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 130 ] || { echo "the window ended with $status" >&2; cat "$work/out.txt" >&2; exit 1; }
[ ! -e "$work/config/Kiv Software/Vastmere/GlobalOptions.xml" ] || { echo "the search window wrote the options" >&2; exit 1; }
echo "the search window opened alone on $work/tree/a b and closed on SIGINT"
