#!/usr/bin/env bash
# A first start on a desktop. With a fresh configuration the program asks for the user-interface
# level in a modal dialog; a stop signal while that dialog is open ends the program as a close of
# the window would. Started with "-UILevel Expert" it does not ask, opens its window and keeps that
# level. Usage: first-start-run.sh <vastmere binary>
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
command -v xdotool >/dev/null || { echo "xdotool is missing: skipped"; exit 0; }
mkdir -p "$work/tree/alpha" "$work/config" "$work/home"
head -c 20000 /dev/zero >"$work/tree/alpha/data.bin"
# The program's files go to a home of its own, never the real user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
# Under the sanitizers the X11 keymap library reads with strndup past what strict string checks
# allow, and the D-Bus library keeps its connection buffers at exit: neither is ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0"
unset QT_QPA_PLATFORM
start_xvfb "$work" 1280x720x24
folder="$work/config/Kiv Software/Vastmere"

# Waits until a window whose title matches $1 is shown, or the program has ended.
wait_for_window() {
  for _ in $(seq 1 600); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# Waits up to 30 s for the program to end; its exit status in $status.
wait_for_end() {
  for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      pid=""
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# 1. The level question is open: SIGTERM ends the program.
"$binary" >"$work/out1.txt" 2>&1 &
pid=$!
wait_for_window "User interface" || { echo "no user-interface question on the first start" >&2; cat "$work/out1.txt" >&2; exit 1; }
kill -TERM "$pid"
wait_for_end || { echo "SIGTERM with the question open left the program running" >&2; exit 1; }
if [ "$status" -ge 128 ] && [ "$status" -ne $((128 + 15)) ]; then
  echo "the program ended with status $status after SIGTERM" >&2
  cat "$work/out1.txt" >&2
  exit 1
fi

# 2. "-UILevel Expert" chooses the level: no question, the window opens and keeps it.
rm -rf "$work/config" && mkdir -p "$work/config"
"$binary" -UILevel Expert -ShowFirstRunWizard false "$work/tree" >"$work/out2.txt" 2>&1 &
pid=$!
wait_for_window " - Vastmere" || { echo "-UILevel Expert opened no window" >&2; cat "$work/out2.txt" >&2; exit 1; }
sleep 2
if xdotool search --onlyvisible --name "User interface" >/dev/null 2>&1; then
  echo "the user-interface question was asked although -UILevel chose the level" >&2
  exit 1
fi
kill -TERM "$pid"
wait_for_end || { echo "SIGTERM left the program running" >&2; exit 1; }
grep -qi "ShowUILevelDialog>false\|ShowUILevelDialog>0" "$folder/GlobalOptions.xml" 2>/dev/null || {
  echo "the chosen level was not kept (exit status $status)" >&2
  grep -i uilevel "$folder/GlobalOptions.xml" >&2 || true
  cat "$work/out2.txt" >&2
  exit 1
}
if grep -q "^Usage:" "$work/out2.txt"; then echo "-UILevel printed the help instead of opening" >&2; exit 1; fi
echo "the first start asked for the level and ended on SIGTERM; -UILevel Expert opened the window without asking"
