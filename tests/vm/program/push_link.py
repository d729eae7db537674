#!/usr/bin/env python3
"""The real program with the emulated USB Push 3: korvel finds the User Port ("… MIDI 2"), which
receives the User-mode command, the identity inquiry and the 58 palette reads, then the palette
install, the default pad settings and a full LED refresh; an unplug logs "Push 3 disappeared" and
a plug reconnects with every LED sent again; SIGTERM puts the palette back and the Push into Live
mode, and korvel exits with status 0."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvel_process import Korvel, sysex_bytes  # noqa: E402
from midipeer import seq_clients, wait_until  # noqa: E402
from push_peer import INQUIRY, LIVE_MODE, PUSH, USER_MODE, PlayedPush, command, pads_sent  # noqa: E402


def expect_connection(push, korvel, count, from_the_start):
    """The connection's messages. After a replug the peer reconnects to the gadget's end while
    korvel may already be connecting, so only the first connection is checked from its start."""
    korvel.wait_for_line("Push 3 User Port connected; switching to User mode", count)
    reads_needed = 58 if from_the_start else 0
    got = push.input.wait(lambda got: sum(command(m, 0x04) for m in got) >= reads_needed and len(pads_sent(got)) == 64,
                          "no palette reads and full LED refresh")
    data = [sysex_bytes(m) for m in got if sysex_bytes(m)]
    if from_the_start:
        assert data[0] == USER_MODE, f"first message: {data[0].hex()}"
        assert data[1] == INQUIRY, f"second message: {data[1].hex()}"
        reads = [d[7] for d in data if d[6:7] == b"\x04"]
        assert reads == list(range(64, 122)), f"palette reads: {reads}"
    installs = [d[7] for d in data if d[6:7] == b"\x03"]
    assert installs[:16] == list(range(64, 80)), f"palette install: {installs}"
    assert bytes(PUSH + [0x1E, 0x00, 0xF7]) in data, "no aftertouch mode"
    assert bytes(PUSH + [0x17, 0x68, 0xF7]) in data, "no touch-strip configuration"
    first_pad = next(i for i, m in enumerate(got) if m.type in ("note_on", "note_off"))
    last_install = max(i for i, m in enumerate(got) if command(m, 0x03) or command(m, 0x05))
    assert last_install < first_pad, "LEDs went out before the palette they use"


push = PlayedPush()
korvel = Korvel(sys.argv[1], "--no-display")
expect_connection(push, korvel, 1, from_the_start=True)
korvel.wait_for_line("Push identified: family 0x1969 member 1 firmware 1.2.345 serial 123456")

# The gadget's end is closed by the unplug: its reader sees the device go.
subprocess.run(["push-gadget", "unplug"], check=True)
korvel.wait_for_line("WARN  Push 3 disappeared")
# The gadget's end appears as soon as the gadget is bound, before the host has enumerated the
# device: the peer listens there before korvel can reconnect.
subprocess.run(["push-gadget", "plug", "--no-wait"], check=True)
wait_until(lambda: "f_midi" in seq_clients(), "the gadget's end did not come back")
push = PlayedPush()
expect_connection(push, korvel, 2, from_the_start=False)

# The hand-back: every LED dark, the 58 palette entries put back, the palette applied, Live mode.
push.input.clear()
status = korvel.terminate()
assert status == 0, f"exit status {status}"
got = push.input.wait(lambda got: any(sysex_bytes(m) == LIVE_MODE for m in got), "no Live-mode command")
data = [sysex_bytes(m) for m in got if sysex_bytes(m)]
assert data[-1] == LIVE_MODE, f"Live mode is the last word: {[m.hex() for m in got[-6:]]}"
restored = [d[7] for d in data if d[6:7] == b"\x03"]
assert restored == list(range(64, 122)), f"palette put back: {restored}"
assert bytes(PUSH + [0x05, 0xF7]) in data, "no palette reapply after the restore"
lit = [m for m in got if m.type == "note_on" and m.velocity > 0]
assert not lit, f"LEDs left lit: {lit[:5]}"
print("push link: connection, set-up, unplug and replug, hand-back at shutdown")
