#!/usr/bin/env python3
"""In the VM: the kernel's sequencer is real. A note and a system-exclusive message sent from one
peer's virtual output reach another peer's virtual input through the kernel's "Midi Through"
client, wired up by alsa-utils."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import mido  # noqa: E402
from midipeer import Receiver, aconnect, seq_clients  # noqa: E402

clients = seq_clients()
assert clients.get("Midi Through") == ["Midi Through Port-0"], f"no Midi Through client: {clients}"

sender = mido.open_output("probe out", client_name="vm probe sender")
receiver = Receiver.virtual("probe in", client_name="vm probe receiver")
aconnect("vm probe sender:0", "Midi Through:0")
aconnect("Midi Through:0", "vm probe receiver:0")

for message in [
    mido.Message("note_on", channel=0, note=60, velocity=100),
    mido.Message("sysex", data=[0x00, 0x21, 0x1D, 0x01, 0x01, 0x0A, 0x7F]),
    mido.Message("control_change", channel=15, control=71, value=0),
]:
    sender.send(message)
    receiver.expect(message)

print("alsa: notes, controls and sysex pass through the kernel's sequencer")
