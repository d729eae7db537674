#!/usr/bin/env bash
# Measures Ardour's Mackie fader law on a private JACK dummy server: a session with one track and
# the Mackie surface enabled, a bare surface peer, and fader_law.lua inside ardour7-lua.
# Prints "position dB" pairs for the gains set in Ardour, then for the positions the peer sent.
# measure_fader_law.sh [GAINS]: GAINS the dB values to set, separated by commas ("-inf" for none).
set -euo pipefail
[ $# -gt 0 ] && export FADER_LAW_GAINS=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# A fixed name: see ardour_rig.py.
export JACK_DEFAULT_SERVER=korvel-ardour-law
export HOME=$work XDG_CONFIG_HOME=$work/config
log=$work/log

jackd -n "$JACK_DEFAULT_SERVER" -t 30000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
cleanup() {
  kill ${holder_pid:-} ${peer_pid:-} 2>/dev/null || true
  kill "$jackd_pid" 2>/dev/null || true
  for _ in $(seq 30); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.5; done
  kill -9 "$jackd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done

"$here/make_session.sh" "$work/session" law "Track 1"

mkfifo "$work/fifo"
/usr/bin/python3 "$here/mackie_peer.py" --name mcupeer --log "$log" <"$work/fifo" &
peer_pid=$!
sleep infinity >"$work/fifo" &
holder_pid=$!
for _ in $(seq 50); do jack_lsp | grep -q mcupeer:in && break; sleep 0.2; done

timeout 120 ardour7-lua "$here/fader_law.lua" "$work/session" law "$log" "$work/fifo" >"$work/lua.log" 2>&1 || {
  cat "$work/lua.log" >&2; exit 1; }
[ -n "${KEEP_LOG:-}" ] && cp "$log" "$KEEP_LOG"

"$here/law_table.py" "$log"
