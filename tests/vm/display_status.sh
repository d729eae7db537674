# Sourced by the VM scripts that run korvel against the display emulator: where its status is, how
# to read it, waiting for a condition, and failing with korvel's log and the status shown.
# Needs `script` (the caller's name for messages) and `log` (korvel's log file) set first.

mount=$(findmnt -n -t functionfs -o TARGET | head -n 1)
[ -n "$mount" ] || { echo "$script: no FunctionFS mounted (run with --push-display)" >&2; exit 1; }
status="$mount.status"

field() { awk -v key="$1" '$1 == key { print $2 }' "$status"; }
# Around an unplug a read of the status can come back without a count: not yet enough.
good_at_least() { local good; good=$(field good); [ -n "$good" ] && [ "$good" -ge "$1" ]; }
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
fail() {
  echo "$script: $*" >&2
  echo "--- korvel's log" >&2
  cat "$log" >&2 || true
  echo "--- emulator status" >&2
  cat "$status" >&2 || true
  exit 1
}
