# Sourced by the screenshot scripts: start_xvfb_openbox WIDTHxHEIGHT starts Xvfb on a free display
# with a screen of that size and openbox on it, sets display, xvfb_pid and wm_pid, and adds both
# processes to the caller's array pids (apt packages xvfb and openbox).
start_xvfb_openbox() {
  local displayfile
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  display=":$(head -n 1 "$displayfile")"
  rm -f "$displayfile"
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  wm_pid=$!
  pids+=("$wm_pid")
  sleep 1
}

# run_picture_tests BINARY FILTER: runs the picture tests of a test binary under a new Xvfb of
# 1280x720 with openbox, with a configuration and runtime folder of their own, saving the
# pictures into docs/screenshots. Everything it started ends with the calling script.
run_picture_tests() {
  local here config runtime
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  config="$(mktemp -d)"
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "'"$config"'" "'"$runtime"'"' EXIT
  mkdir -p "$here/docs/screenshots"
  start_xvfb_openbox 1280x720
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb KIV_SCREENSHOT_DIR="$here/docs/screenshots" "$1" --gtest_filter="$2"
}
