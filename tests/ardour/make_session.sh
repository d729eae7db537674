#!/usr/bin/env bash
# make_session.sh DIR NAME TRACK... : a new Ardour session with those audio tracks and Ardour's
# Mackie surface enabled. Made on Ardour's own dummy backend: on a loaded machine the JACK backend
# garbled its requests to jackd while a session was being made.
set -euo pipefail
dir=$1 name=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
ardour7-lua "$here/make_session.lua" "$dir" "$name" "$@" >"$dir.make.log" 2>&1 || {
  cat "$dir.make.log" >&2; exit 1; }
file=$dir/$name.ardour
grep -q '<Protocol name="Mackie" active="0"/>' "$file"
sed -i 's|<Protocol name="Mackie" active="0"/>|<Protocol name="Mackie" active="1"/>|' "$file"
