#!/usr/bin/env bash
# The real program with the emulated Push 3 and its display: korvel connects to the User Port,
# opens the display ("display opened") and keeps sending whole frames of a drawn page; SIGTERM
# leaves it showing a blank page, and korvel exits with status 0.
set -euo pipefail

korvel=${1:?korvel}
mount=$(findmnt -n -t functionfs -o TARGET | head -n 1)
[ -n "$mount" ] || { echo "display.sh: no FunctionFS mounted (run with --push-display)" >&2; exit 1; }
status="$mount.status" log=/tmp/korvel.log

field() { awk -v key="$1" '$1 == key { print $2 }' "$status"; }
good_at_least() { [ "$(field good)" -ge "$1" ]; }
logged() { grep -q "$1" "$log" 2>/dev/null; }
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
fail() {
  echo "display.sh: $*" >&2
  echo "--- korvel's log" >&2
  cat "$log" >&2 || true
  echo "--- emulator status" >&2
  cat "$status" >&2 || true
  exit 1
}

wait_for 10 test -s "$status" || fail "the emulator wrote no status"
"$korvel" --log "$log" &
pid=$!
wait_for 30 logged "Push 3 User Port connected" || fail "no connection to the Push"
wait_for 30 logged "INFO  display opened" || fail "the display was not opened"
wait_for 30 good_at_least 30 || fail "fewer than 30 whole frames"
drawn() { [ "$(field uniform)" = no ]; }
wait_for 30 drawn || fail "no page was drawn: every frame is one colour"

kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "exit status $code"
[ "$(field bad)" -eq 0 ] || fail "bad frames received"
[ "$(field uniform)" = yes ] || fail "the display was not left showing a blank page"
echo "display.sh: $(field good) whole frames, a page drawn, left blank"
