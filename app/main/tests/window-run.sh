#!/usr/bin/env bash
# The program on a desktop: under Xvfb it opens its window on a folder given on the command line,
# scans it (the scan history learns of the finished scan), and on SIGINT closes the window as a
# user would, keeping the window's layout in its options. A saved scan named by -OPEN opens in the
# window, which stays until closed; named with an export, the run writes it without a window and
# ends. A folder named with exports is scanned in the window, which writes the exports once the
# scan is done and then closes, unless -CLOSEAFTEREXPORT False keeps it open. Usage: window-run.sh <vastmere binary>
set -euo pipefail
binary="$1"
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
# SIGINT closes the window as a user would; any other end (a crash, a sanitizer's report) fails.
close_window() {
  kill -INT "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 130 ] || { echo "the window ended with $status on SIGINT:" >&2; cat "$1" >&2; exit 1; }
}
mkdir -p "$work/tree/alpha/inner" "$work/tree/beta" "$work/config" "$work/home"
head -c 50000 /dev/zero >"$work/tree/alpha/inner/data.bin"
head -c 2000 /dev/zero >"$work/tree/beta/notes.txt"
# The program's files go to a home of its own, never the real user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
# Under the sanitizers the X11 keymap library reads with strndup past what strict string checks
# allow, and the D-Bus library keeps its connection buffers at exit: neither is ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0"
unset QT_QPA_PLATFORM
start_xvfb "$work" 1280x1024x24
# A first start asks for the user-interface level and opens the first-run wizard; this run is
# not about them.
"$binary" -ShowUILevelDialog false -ShowFirstRunWizard false "$work/tree" >"$work/out.txt" 2>&1 &
pid=$!
folder="$work/config/Kiv Software/Vastmere"
for _ in $(seq 1 600); do
  if [ -f "$folder/scanhistory.sqlite" ] &&
    sqlite3 "$folder/scanhistory.sqlite" "select count(*) from ROOTS" 2>/dev/null | grep -q '^[1-9]'; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended without a window:" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  sleep 0.2
done
sqlite3 "$folder/scanhistory.sqlite" .dump | grep -q "$work/tree/" || { echo "no scan of $work/tree in the history" >&2; exit 1; }
close_window "$work/out.txt"
grep -q "<SplitterV4>[0-9]" "$folder/GlobalOptions.xml" || { echo "the window kept no layout" >&2; cat "$work/out.txt" >&2; exit 1; }
if grep -q "^Usage:" "$work/out.txt"; then echo "the program printed its help instead of opening" >&2; exit 1; fi
echo "window opened, scanned $work/tree and kept its layout"

# A saved scan of the tree, written headless.
"$binary" -NOGUI "$work/tree" -XML "$work/scan.xml" >"$work/save.txt" 2>&1 || { echo "the scan was not saved:" >&2; cat "$work/save.txt" >&2; exit 1; }
# With an export the run writes it and ends, on a display too.
timeout 300 "$binary" -OPEN "$work/scan.xml" -CSV "$work/open.csv" >"$work/export.txt" 2>&1 ||
  { echo "-OPEN with -CSV failed on a display:" >&2; cat "$work/export.txt" >&2; exit 1; }
grep -q "alpha" "$work/open.csv" || { echo "the export of the saved scan lacks its folders" >&2; exit 1; }
# Alone, it opens in the window, which stays until it is closed.
"$binary" -ShowUILevelDialog false -ShowFirstRunWizard false -OPEN "$work/scan.xml" >"$work/open.txt" 2>&1 &
pid=$!
sleep 8
kill -0 "$pid" 2>/dev/null || { echo "-OPEN ended without a window:" >&2; cat "$work/open.txt" >&2; exit 1; }
close_window "$work/open.txt"
echo "a saved scan named by -OPEN opened in the window; with -CSV it was exported without one"

# Exports of a folder scanned in the window: written after the scan; the window then closes, as the
# option CloseAfterExport has it, unless the command line keeps it open.
timeout 300 "$binary" -ShowUILevelDialog false -ShowFirstRunWizard false "$work/tree" -CSV "$work/window.csv" \
  -TEXT "$work/window.txt" >"$work/window-export.txt" 2>&1 ||
  { echo "the window did not write its exports and close:" >&2; cat "$work/window-export.txt" >&2; exit 1; }
grep -q "alpha" "$work/window.csv" || { echo "the window's CSV lacks the scanned folders" >&2; exit 1; }
grep -q "alpha" "$work/window.txt" || { echo "the window's text report lacks the scanned folders" >&2; exit 1; }
"$binary" -ShowUILevelDialog false -ShowFirstRunWizard false "$work/tree" -CSV "$work/stays.csv" -CLOSEAFTEREXPORT False \
  >"$work/stays.txt" 2>&1 &
pid=$!
for _ in $(seq 1 600); do [ -s "$work/stays.csv" ] && break; sleep 0.2; done
grep -q "alpha" "$work/stays.csv" || { echo "the window wrote no export:" >&2; cat "$work/stays.txt" >&2; exit 1; }
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "the window closed with -CLOSEAFTEREXPORT False:" >&2; cat "$work/stays.txt" >&2; exit 1; }
close_window "$work/stays.txt"
echo "a folder scanned in the window was exported after its scan; the window closed unless kept open"
