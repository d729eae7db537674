#!/usr/bin/env bash
# korvel and korvel-simulator's "tour" on one sequencer: the tour's checks decide; korvel must
# also end with status 0 on SIGTERM afterwards. korvel's log is shown when anything failed.
set -euo pipefail

korvel=${1:?korvel} simulator=${2:?korvel-simulator}
log=/tmp/korvel.log

"$korvel" --no-display --log "$log" &
pid=$!
tour=0
"$simulator" --script tour || tour=$?

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$tour" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "tour.sh: tour status $tour, korvel status $status" >&2
  echo "--- korvel's log" >&2
  cat "$log" >&2 || true
  exit 1
fi
echo "tour.sh: passed"
