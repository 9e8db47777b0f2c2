#!/usr/bin/env bash
# Runs a test binary of a sanitizer build. LeakSanitizer's own tracer thread now and then dies at
# the binary's exit on a busy machine ("Tracer caught signal 11") after every test has passed;
# such a run is repeated, up to three times. A reported leak or a failed test still fails at once.
set -uo pipefail
log="$(mktemp "${TMPDIR:-/tmp}/kiv-test-run.XXXXXX")"
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  [ "$status" -ne 0 ] || exit 0
  if [ "$attempt" -lt 3 ] && grep -q "Tracer caught signal" "$log" &&
     grep -q "LeakSanitizer has encountered a fatal error" "$log" &&
     ! grep -q "LeakSanitizer: detected memory leaks" "$log" && ! grep -q '^\[  FAILED  \]' "$log" &&
     grep -q '^\[  PASSED  \]' "$log"; then
    echo "run-test-binary: LeakSanitizer's tracer died at the exit after the tests passed; running again" >&2
    continue
  fi
  exit "$status"
done
exit "$status"
