#!/usr/bin/env bash
# DNS-SD advertising against a real Avahi daemon, in mount and network namespaces of its own so
# that nothing reaches a real network: a private system bus, the daemon on a veth pair, another
# program already holding the name "Push3 MCU". korvel's advertiser must take Avahi's alternative
# name for that session, log it, and publish the other under its own name; Avahi's browser checks.
# Usage (as root): dnssd_sandbox.sh PROBE_EXECUTABLE
if [ -z "${KORVEL_DNSSD_SANDBOX:-}" ]; then
    exec env KORVEL_DNSSD_SANDBOX=1 unshare --mount --net "$0" "$@"
fi
set -euo pipefail
probe=$1
source "$(dirname "$0")/script-support.sh"

mount -t tmpfs tmpfs /run # the daemon's pid file and socket, private to this test
ip link set lo up
ip link add korvel0 type veth peer name korvel1
ip link set korvel0 up
ip link set korvel1 up
ip addr add 10.254.0.1/24 dev korvel0

cat > "$work/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
XML
cat > "$work/avahi.conf" <<INI
[server]
host-name=korvel-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=korvel0
[publish]
publish-hinfo=no
publish-workstation=no
# The veth has an IPv6 link-local address; its AAAA record on this IPv4 interface would let a
# resolve answer with it instead of 10.254.0.1.
publish-aaaa-on-ipv4=no
INI
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile > "$work/bus.log" 2>&1 &
pids+=($!)
timeout 10 sh -c "until [ -S '$work/bus' ]; do sleep 0.05; done"
avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits > "$work/avahi.log" 2>&1 &
pids+=($!)
wait_for "$work/avahi.log" "Server startup complete" -F

avahi-publish -s "Push3 MCU" _apple-midi._udp 6000 > "$work/other.log" 2>&1 &
pids+=($!)
wait_for "$work/other.log" "Established under name 'Push3 MCU'" -F

"$probe" "Push3 MCU" 5004 "LPProMK3 DAW" 5006 > "$work/probe.log" 2>&1 &
pids+=($!)
wait_for "$work/probe.log" 'the name "Push3 MCU" is taken on the network; advertising as "Push3 MCU #2"' -F
wait_for "$work/probe.log" 'advertising "Push3 MCU #2" on port 5004' -F
wait_for "$work/probe.log" 'advertising "LPProMK3 DAW" on port 5006' -F

timeout 10 avahi-browse --resolve --parsable --terminate _apple-midi._udp > "$work/browse.log" 2>&1
# avahi-browse escapes a space as \032 and "#" as \035.
for expected in 'Push3\032MCU\032\0352;_apple-midi._udp;local;korvel-test.local;10.254.0.1;5004;' \
                'LPProMK3\032DAW;_apple-midi._udp;local;korvel-test.local;10.254.0.1;5006;' \
                'Push3\032MCU;_apple-midi._udp;local;korvel-test.local;10.254.0.1;6000;'; do
    wait_for "$work/browse.log" "$expected" -F
done
echo "1 passed, 0 failed"
