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
