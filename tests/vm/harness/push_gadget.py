#!/usr/bin/env python3
"""In the VM with the emulated Push 3 plugged in: the host side shows the sequencer client
"Ableton Push 3" with its two ports; each port carries messages both ways between the host side
and the gadget's own end (client "f_midi", where a test plays the Push); an unplug removes the
client and a plug brings it back, working."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import mido  # noqa: E402
from midipeer import Receiver, connect_output, seq_clients  # noqa: E402

HOST_PORTS = ["Ableton Push 3 MIDI 1", "Ableton Push 3 MIDI 2"]
GADGET_PORTS = ["f_midi-0", "f_midi-1"]


def check_clients():
    clients = seq_clients()
    assert clients.get("Ableton Push 3") == HOST_PORTS, f"host side: {clients}"
    assert clients.get("f_midi") == GADGET_PORTS, f"gadget side: {clients}"


def check_traffic(pairs):
    """Each (from, to, message) arrives, sent from an output connected to `from`."""
    for source, destination, message in pairs:
        receiver = Receiver.connect(destination)
        sender = connect_output(source)
        sender.send(message)
        receiver.expect(message)
        sender.close()
        receiver.close()


check_clients()
# Distinct messages per path, so that a crossed cable cannot pass for a straight one.
check_traffic([
    ("f_midi-0", "Ableton Push 3 MIDI 1", mido.Message("note_on", channel=0, note=36, velocity=127)),
    ("f_midi-1", "Ableton Push 3 MIDI 2", mido.Message("control_change", channel=0, control=85, value=127)),
    ("Ableton Push 3 MIDI 1", "f_midi-0", mido.Message("note_on", channel=0, note=37, velocity=5)),
    ("Ableton Push 3 MIDI 2", "f_midi-1", mido.Message("sysex", data=[0x00, 0x21, 0x1D, 0x01, 0x01, 0x02])),
])

subprocess.run(["push-gadget", "unplug"], check=True)
clients = seq_clients()
assert "Ableton Push 3" not in clients, f"still there after the unplug: {clients}"
subprocess.run(["push-gadget", "plug"], check=True)
check_clients()
check_traffic([
    ("f_midi-1", "Ableton Push 3 MIDI 2", mido.Message("note_off", channel=0, note=36, velocity=0)),
    ("Ableton Push 3 MIDI 2", "f_midi-1", mido.Message("control_change", channel=0, control=85, value=0)),
])

print("push: ports in place, traffic both ways on both ports, unplug and plug again")
