# Sourced by the program-run tests: one X server of their own for the whole run, started and ended
# here, since an xvfb-run left its server running once on a slow machine after the run had ended.
xvfb=""

# start_xvfb <work folder> <screen geometry>: starts the server and exports its DISPLAY. Clients
# reach it by its abstract socket only: a socket file would leave /tmp/.X11-unix behind.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -nolisten unix 3>"$1/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 300); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$1/display")"
  export DISPLAY
}

# Ends the server and waits for it, so that none outlives the run; one that ignores the stop is
# killed after 10 s.
stop_xvfb() {
  [ -n "$xvfb" ] || return 0
  kill "$xvfb" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}
